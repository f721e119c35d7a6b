import type { CSSProperties, HTMLAttributes } from "react";
import { useLayoutInsets, useSafeArea } from "@/kits/overlay";
import { tv } from "./cn";

const stickyHeader = tv({
  base: "top-(--pinned-top) z-[80] flex items-center gap-2",
  variants: {
    position: { sticky: "sticky", responsive: "sticky lg:static", static: "static" },
    variant: {
      solid: "border-b border-border bg-background",
      glass: "glass-frosted border-b border-glass-border bg-glass backdrop-blur-xl",
      ghost: "bg-transparent",
    },
  },
  defaultVariants: { position: "sticky", variant: "solid" },
});

export interface StickyHeaderProps extends HTMLAttributes<HTMLElement> {
  position?: "sticky" | "responsive" | "static";
  variant?: "solid" | "glass" | "ghost";
}

/**
 * Sticks at the top inset of the layout; its top padding adds the part of the
 * safe area that the inset does not already cover.
 */
export function StickyHeader({ position, variant, className, style, ...rest }: StickyHeaderProps) {
  const top = useLayoutInsets()?.top ?? 0;
  const safeTop = useSafeArea().top;
  const uncovered = Math.max(0, safeTop - top);
  return (
    <header
      data-slot="sticky-header"
      className={stickyHeader({ position, variant, className })}
      style={{ "--pinned-top": `${top}px`, paddingTop: uncovered || undefined, ...style } as CSSProperties}
      {...rest}
    />
  );
}
