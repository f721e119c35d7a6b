import { useEffect, useRef } from "react";
import { cn } from "./cn";

/**
 * A status line that takes the focus when it appears, so the news is announced where the user is: in place of a
 * control that went with the change, it shows the keyboard's focus as a control does.
 */
export function FocusedStatusLine({ text, slot, className }: { text: string; slot: string; className?: string }) {
  const ref = useRef<HTMLParagraphElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <p
      ref={ref}
      role="status"
      tabIndex={-1}
      data-slot={slot}
      className={cn(
        "rounded-sm text-sm text-muted-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring-focus",
        className,
      )}
    >
      {text}
    </p>
  );
}
