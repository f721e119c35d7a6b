import type { HTMLAttributes } from "react";
import { cn, tv, type VariantProps } from "./cn";

export const cardVariants = tv({
  base: "flex flex-col gap-4 rounded-xl border text-foreground",
  variants: {
    variant: {
      default: "border-border bg-card shadow-rest",
      elevated: "border-border bg-card shadow-soft-lg",
      muted: "border-transparent bg-muted",
      soft: "border-border/60 bg-surface-1 shadow-soft",
      glass: "glass-frosted border-glass-border bg-glass shadow-glass backdrop-blur-xl",
      plain: "border-transparent bg-transparent",
    },
    interactive: {
      true: "cursor-pointer transition-[box-shadow,transform] duration-200 ease-apple hover:shadow-hover active:press",
    },
  },
  defaultVariants: { variant: "default" },
});

export interface CardProps extends HTMLAttributes<HTMLDivElement>, VariantProps<typeof cardVariants> {}

export function Card({ variant, interactive, className, ...rest }: CardProps) {
  return <div data-slot="card" className={cardVariants({ variant, interactive, className })} {...rest} />;
}
export function CardHeader({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="card-header" className={cn("flex flex-col gap-1 px-5 pt-5", className)} {...rest} />;
}
export function CardTitle({ className, ...rest }: HTMLAttributes<HTMLHeadingElement>) {
  return <h3 data-slot="card-title" className={cn("text-base leading-tight font-semibold", className)} {...rest} />;
}
export function CardDescription({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  return <p data-slot="card-description" className={cn("text-sm text-muted-foreground", className)} {...rest} />;
}
export function CardContent({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="card-content" className={cn("px-5 pb-5", className)} {...rest} />;
}
