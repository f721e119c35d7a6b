import { X } from "lucide-react";
import type { ButtonHTMLAttributes, HTMLAttributes } from "react";
import { cn, tv, type VariantProps } from "./cn";

export const INTENTS = [
  "primary",
  "secondary",
  "tertiary",
  "informative",
  "positive",
  "cautionary",
  "destructive",
] as const;
export type Intent = (typeof INTENTS)[number];

export const badgeVariants = tv({
  base: "inline-flex max-w-full items-center gap-1 rounded-full border font-medium whitespace-nowrap [&_svg]:size-3",
  variants: {
    intent: {
      primary: "border-primary-border text-primary-on-surface",
      secondary: "border-secondary-border text-secondary-on-surface",
      tertiary: "border-border text-foreground",
      informative: "border-informative-border text-informative-foreground",
      positive: "border-positive-border text-positive-foreground",
      cautionary: "border-cautionary-border text-cautionary-foreground",
      destructive: "border-destructive-border text-destructive-foreground",
    },
    variant: {
      solid: "",
      outline: "bg-transparent",
      overlay: "border-glass-border bg-glass text-foreground backdrop-blur-md",
    },
    size: {
      sm: "h-5 px-2 text-[11px]",
      md: "h-6 px-2.5 text-xs",
      lg: "h-7 px-3 text-sm",
      icon: "size-6 justify-center p-0",
    },
  },
  compoundVariants: [
    { variant: "solid", intent: "primary", class: "bg-primary text-primary-foreground" },
    { variant: "solid", intent: "secondary", class: "bg-secondary text-secondary-foreground" },
    { variant: "solid", intent: "tertiary", class: "bg-tertiary" },
    { variant: "solid", intent: "informative", class: "bg-informative" },
    { variant: "solid", intent: "positive", class: "bg-positive" },
    { variant: "solid", intent: "cautionary", class: "bg-cautionary" },
    { variant: "solid", intent: "destructive", class: "bg-destructive" },
  ],
  defaultVariants: { intent: "tertiary", variant: "outline", size: "md" },
});

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement>, VariantProps<typeof badgeVariants> {}

export function Badge({ intent, variant, size, className, ...rest }: BadgeProps) {
  return <span data-slot="badge" className={badgeVariants({ intent, variant, size, className })} {...rest} />;
}

/** The dismiss button of a badge: a close icon with a larger hit area on coarse pointers. */
export function BadgeDismiss({ className, type = "button", ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      data-slot="badge-dismiss"
      type={type}
      className={cn(
        "relative -mr-1 inline-flex size-4 items-center justify-center rounded-full opacity-70 hover:opacity-100 focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:outline-none",
        "pointer-coarse:after:absolute pointer-coarse:after:-inset-2.5 pointer-coarse:after:content-['']",
        className,
      )}
      {...rest}
    >
      <X aria-hidden />
    </button>
  );
}
