import { Slot } from "radix-ui";
import { createContext, type HTMLAttributes, type LabelHTMLAttributes, useContext, useId } from "react";
import {
  Controller,
  type ControllerProps,
  type FieldPath,
  type FieldValues,
  FormProvider,
  useFormContext,
  useFormState,
} from "react-hook-form";
import { cn } from "./cn";

export const Form = FormProvider;

const FormFieldContext = createContext<{ name: string } | null>(null);
const FormItemContext = createContext<{ id: string } | null>(null);

/** Binds one field of the form by name; its parts read the field's state. */
export function FormField<V extends FieldValues, N extends FieldPath<V>>(props: ControllerProps<V, N>) {
  return (
    <FormFieldContext.Provider value={{ name: props.name }}>
      <Controller {...props} />
    </FormFieldContext.Provider>
  );
}

export function useFormField() {
  const field = useContext(FormFieldContext);
  const item = useContext(FormItemContext);
  const form = useFormContext();
  if (!field || !item || !form) throw new Error("Form components must be wrapped in <FormField> and <FormItem>");
  const state = form.getFieldState(field.name, useFormState({ name: field.name }));
  return {
    name: field.name,
    formItemId: `${item.id}-form-item`,
    formDescriptionId: `${item.id}-form-item-description`,
    formMessageId: `${item.id}-form-item-message`,
    error: state.error,
    invalid: state.invalid,
  };
}

export function FormItem({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  const id = useId();
  return (
    <FormItemContext.Provider value={{ id }}>
      <div data-slot="form-item" className={cn("grid gap-1.5", className)} {...rest} />
    </FormItemContext.Provider>
  );
}

export function FormLabel({ className, ...rest }: LabelHTMLAttributes<HTMLLabelElement>) {
  const { formItemId, error } = useFormField();
  return (
    <label
      data-slot="form-label"
      data-error={error ? "" : undefined}
      htmlFor={formItemId}
      className={cn(
        "inline-flex items-center gap-1 text-sm font-medium",
        error && "text-destructive-foreground",
        className,
      )}
      {...rest}
    />
  );
}

/** The "*" of a required field's label. */
export function FormRequired({ className, ...rest }: HTMLAttributes<HTMLSpanElement>) {
  return (
    <span data-slot="form-required" aria-hidden className={cn("text-destructive-foreground", className)} {...rest}>
      *
    </span>
  );
}

export function FormControl(props: HTMLAttributes<HTMLElement>) {
  const { formItemId, formDescriptionId, formMessageId, error } = useFormField();
  return (
    <Slot.Root
      data-slot="form-control"
      id={formItemId}
      aria-describedby={error ? `${formDescriptionId} ${formMessageId}` : formDescriptionId}
      aria-invalid={Boolean(error)}
      {...props}
    />
  );
}

export function FormDescription({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  const { formDescriptionId } = useFormField();
  return (
    <p
      data-slot="form-description"
      id={formDescriptionId}
      className={cn("text-xs text-muted-foreground", className)}
      {...rest}
    />
  );
}

/** Shows the field's error text, or its own children when there is none. */
export function FormMessage({ className, children, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  const { formMessageId, error } = useFormField();
  const body = error?.message ? String(error.message) : children;
  if (!body) return null;
  return (
    <p
      data-slot="form-message"
      id={formMessageId}
      className={cn("text-xs text-destructive-foreground", className)}
      {...rest}
    >
      {body}
    </p>
  );
}
