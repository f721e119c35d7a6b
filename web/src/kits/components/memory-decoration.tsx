import type { SVGAttributes } from "react";
import { cn } from "./cn";

/** The archive illustration of the loading and error screens: a stack of kept posts. */
export function MemoryDecoration({ className, ...rest }: SVGAttributes<SVGSVGElement>) {
  return (
    <svg
      data-slot="memory-decoration"
      data-kind="archive"
      viewBox="0 0 120 96"
      fill="none"
      aria-hidden
      className={cn("h-24 w-30 text-primary-on-surface", className)}
      {...rest}
    >
      <rect
        x="22"
        y="18"
        width="76"
        height="58"
        rx="10"
        className="fill-surface-2"
        stroke="currentColor"
        strokeOpacity="0.25"
        transform="rotate(-6 60 47)"
      />
      <rect
        x="22"
        y="18"
        width="76"
        height="58"
        rx="10"
        className="fill-surface-1"
        stroke="currentColor"
        strokeOpacity="0.35"
        transform="rotate(4 60 47)"
      />
      <rect
        x="24"
        y="20"
        width="72"
        height="54"
        rx="9"
        className="fill-card"
        stroke="currentColor"
        strokeOpacity="0.5"
      />
      <circle cx="42" cy="38" r="7" fill="currentColor" fillOpacity="0.35" />
      <path
        d="M30 66l18-16 12 10 10-8 18 14"
        stroke="currentColor"
        strokeOpacity="0.7"
        strokeWidth="2.5"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
