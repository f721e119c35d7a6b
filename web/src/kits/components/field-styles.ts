import { tv } from "./cn";

/** Field states shared by inputs, selects, text fields and pickers. */
export const fieldVariants = tv({
  base: [
    "w-full min-w-0 rounded-md border text-sm text-foreground transition-[border-color,box-shadow,background-color] duration-150 outline-none",
    "placeholder:text-muted-foreground focus-visible:border-ring-focus focus-visible:ring-2 focus-visible:ring-ring-focus",
    "disabled:cursor-not-allowed disabled:opacity-55 data-[disabled]:cursor-not-allowed data-[disabled]:opacity-55",
    "read-only:bg-muted/60 data-[readonly]:bg-muted/60",
  ],
  variants: {
    size: { sm: "h-8 px-2.5 lg:h-9", md: "h-9 px-3 lg:h-10", lg: "h-10 px-3.5 text-base lg:h-12" },
    variant: {
      filled: "border-input bg-surface-1",
      outline: "border-input bg-transparent",
      ghost: "border-transparent bg-transparent shadow-none",
    },
    error: {
      true: "border-destructive-border focus-visible:border-destructive-foreground focus-visible:ring-destructive-foreground",
    },
    success: { true: "" },
  },
  compoundVariants: [
    { error: false, success: true, class: "border-positive-border focus-visible:ring-positive-foreground" },
  ],
  defaultVariants: { size: "md", variant: "filled", error: false, success: false },
});

export type FieldSize = "sm" | "md" | "lg";
export type FieldVariant = "filled" | "outline" | "ghost";

export interface FieldStateProps {
  size?: FieldSize;
  variant?: FieldVariant;
  error?: boolean;
  success?: boolean;
}

/** Error wins over success, and sets the invalid marker. */
export function fieldStateAttributes({
  error,
  success,
  readOnly,
  disabled,
}: {
  error?: boolean | undefined;
  success?: boolean | undefined;
  readOnly?: boolean | undefined;
  disabled?: boolean | undefined;
}) {
  return {
    "aria-invalid": error ? true : undefined,
    "data-error": error ? "" : undefined,
    "data-success": !error && success ? "" : undefined,
    "data-readonly": readOnly ? "" : undefined,
    "data-disabled": disabled ? "" : undefined,
  } as const;
}
