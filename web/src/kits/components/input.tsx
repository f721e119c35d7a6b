import { forwardRef, type InputHTMLAttributes } from "react";
import { fieldStateAttributes, type FieldStateProps, fieldVariants } from "./field-styles";
import { imeSafe } from "./ime";

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "size">, FieldStateProps {}

/** A text input whose key handler never sees keys that belong to an input-method composition. */
export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { size, variant, error, success, className, onKeyDown, readOnly, disabled, ...rest },
  ref,
) {
  return (
    <input
      ref={ref}
      data-slot="input"
      readOnly={readOnly}
      disabled={disabled}
      {...fieldStateAttributes({ error, success, readOnly, disabled })}
      className={fieldVariants({ size, variant, error: Boolean(error), success: Boolean(success), className })}
      onKeyDown={imeSafe(onKeyDown)}
      {...rest}
    />
  );
});
