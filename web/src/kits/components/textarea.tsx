import { forwardRef, type TextareaHTMLAttributes } from "react";
import { cn } from "./cn";

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function Textarea(
  { className, ...rest },
  ref,
) {
  return (
    <textarea
      ref={ref}
      data-slot="textarea"
      className={cn(
        "min-h-20 w-full rounded-md border border-input bg-surface-1 px-3 py-2 text-sm [scrollbar-gutter:stable] outline-none placeholder:text-muted-foreground",
        "focus-visible:border-ring-focus focus-visible:ring-2 focus-visible:ring-ring-focus disabled:cursor-not-allowed disabled:opacity-55 aria-invalid:border-destructive-border",
        className,
      )}
      {...rest}
    />
  );
});
