import type { SVGAttributes } from "react";
import { cn } from "./cn";

export type IconMotion = "none" | "lift" | "select" | "ring" | "spin";

const MOTION: Record<IconMotion, string> = {
  none: "",
  lift: "motion-safe:transition-transform motion-safe:duration-200 motion-safe:ease-out-back motion-safe:group-hover:-translate-y-0.5 motion-safe:group-focus-visible:-translate-y-0.5",
  select:
    "motion-safe:transition-transform motion-safe:duration-200 motion-safe:ease-out-back motion-safe:group-data-[active]:scale-110",
  ring: "motion-safe:group-hover:animate-[ping_1s_ease-out_1]",
  spin: "motion-safe:animate-spin",
};

export interface IconProps extends SVGAttributes<SVGSVGElement> {
  motion?: IconMotion;
  label?: string;
}

/** A 24-unit line icon frame; motion variants apply only when motion is allowed. */
export function Icon({ motion = "none", label, className, children, ...rest }: IconProps) {
  return (
    <svg
      data-slot="dirozuvo-icon"
      data-dirozuvo-icon=""
      data-motion={motion}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.75}
      strokeLinecap="round"
      strokeLinejoin="round"
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      className={cn("size-icon shrink-0", MOTION[motion], className)}
      {...rest}
    >
      {children}
    </svg>
  );
}
