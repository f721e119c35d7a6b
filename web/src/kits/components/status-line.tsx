import { useEffect, useRef } from "react";
import { cn } from "./cn";

/** A status line that takes the focus when it appears, so the news is announced where the user is. */
export function FocusedStatusLine({ text, slot, className }: { text: string; slot: string; className?: string }) {
  const ref = useRef<HTMLParagraphElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <p
      ref={ref}
      role="status"
      tabIndex={-1}
      data-slot={slot}
      className={cn("text-sm text-muted-foreground outline-none", className)}
    >
      {text}
    </p>
  );
}
