import { createContext, forwardRef, type HTMLAttributes, type InputHTMLAttributes, useContext } from "react";
import { cn, tv } from "./cn";
import { fieldStateAttributes, type FieldStateProps } from "./field-styles";
import { imeSafeSelective } from "./ime";

const frame = tv({
  base: [
    "flex w-full min-w-0 items-center gap-2 rounded-md border text-sm transition-[border-color,box-shadow] duration-150",
    "focus-within:border-ring-focus focus-within:ring-2 focus-within:ring-ring-focus data-[disabled]:cursor-not-allowed data-[disabled]:opacity-55",
  ],
  variants: {
    size: { sm: "h-8 px-2.5 lg:h-9", md: "h-9 px-3 lg:h-10", lg: "h-10 px-3.5 text-base lg:h-12" },
    variant: {
      filled: "border-input bg-surface-1",
      outline: "border-input bg-transparent",
      ghost: "border-transparent bg-transparent",
    },
    error: { true: "border-destructive-border focus-within:ring-destructive-foreground" },
    success: { true: "" },
  },
  compoundVariants: [{ error: false, success: true, class: "border-positive-border" }],
  defaultVariants: { size: "md", variant: "filled", error: false, success: false },
});

interface FrameState {
  error?: boolean | undefined;
  success?: boolean | undefined;
  disabled?: boolean | undefined;
  readOnly?: boolean | undefined;
}
const TextFieldContext = createContext<FrameState>({});

export interface TextFieldProps extends HTMLAttributes<HTMLDivElement>, FieldStateProps {
  disabled?: boolean;
  readOnly?: boolean;
}

/** A field frame holding an input and adornment slots. */
export function TextField({ size, variant, error, success, disabled, readOnly, className, ...rest }: TextFieldProps) {
  return (
    <TextFieldContext.Provider value={{ error, success, disabled, readOnly }}>
      <div
        data-slot="textfield"
        {...fieldStateAttributes({ error, success, readOnly, disabled })}
        aria-invalid={undefined}
        className={frame({ size, variant, error: Boolean(error), success: Boolean(success), className })}
        {...rest}
      />
    </TextFieldContext.Provider>
  );
}

export const TextFieldInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(
  function TextFieldInput({ className, onKeyDown, disabled, readOnly, ...rest }, ref) {
    const state = useContext(TextFieldContext);
    return (
      <input
        ref={ref}
        data-slot="textfield-input"
        disabled={disabled ?? state.disabled}
        readOnly={readOnly ?? state.readOnly}
        aria-invalid={state.error || undefined}
        className={cn(
          "h-full min-w-0 flex-1 bg-transparent outline-none placeholder:text-muted-foreground disabled:cursor-not-allowed",
          className,
        )}
        onKeyDown={imeSafeSelective(onKeyDown)}
        {...rest}
      />
    );
  },
);

export function TextFieldSlot({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div
      data-slot="textfield-slot"
      className={cn("flex shrink-0 items-center text-muted-foreground [&_svg]:size-4", className)}
      {...rest}
    />
  );
}
