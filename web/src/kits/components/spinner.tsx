import type { HTMLAttributes } from "react";
import { tv } from "./cn";

const spinner = tv({
  base: "inline-flex items-center justify-center text-current",
  variants: { size: { xs: "size-3", sm: "size-4", md: "size-5", lg: "size-6", xl: "size-8" } },
  defaultVariants: { size: "md" },
});

export interface SpinnerProps extends HTMLAttributes<HTMLSpanElement> {
  size?: "xs" | "sm" | "md" | "lg" | "xl";
  label?: string;
}

/** A status element with a polite live region and a visually hidden label. */
export function Spinner({ size, label = "Loading", className, ...rest }: SpinnerProps) {
  return (
    <span data-slot="spinner" role="status" aria-live="polite" className={spinner({ size, className })} {...rest}>
      <svg viewBox="0 0 24 24" fill="none" className="size-full animate-spin" aria-hidden>
        <circle cx="12" cy="12" r="9" stroke="currentColor" strokeOpacity="0.25" strokeWidth="3" />
        <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
      </svg>
      <span className="sr-only">{label}</span>
    </span>
  );
}
