import { Slot } from "radix-ui";
import {
  createContext,
  type HTMLAttributes,
  type LabelHTMLAttributes,
  useContext,
  useId,
  useLayoutEffect,
  useMemo,
  useState,
} from "react";
import { cn } from "./cn";

interface FieldContextValue {
  id: string;
  invalid: boolean;
  hasDescription: boolean;
  setHasDescription: (present: boolean) => void;
}

const FieldContext = createContext<FieldContextValue | null>(null);

function useField(): FieldContextValue {
  const field = useContext(FieldContext);
  if (!field) throw new Error("Field components must be wrapped in <Field>");
  return field;
}

export interface FieldProps extends HTMLAttributes<HTMLDivElement> {
  invalid?: boolean;
}

/** A labelled group: the control, its description and its error share one generated id. */
export function Field({ invalid = false, className, ...rest }: FieldProps) {
  const id = useId();
  const [hasDescription, setHasDescription] = useState(false);
  const value = useMemo(() => ({ id, invalid, hasDescription, setHasDescription }), [id, invalid, hasDescription]);
  return (
    <FieldContext.Provider value={value}>
      <div
        data-slot="field"
        data-invalid={invalid ? "" : undefined}
        className={cn("grid gap-1.5", className)}
        {...rest}
      />
    </FieldContext.Provider>
  );
}

export function FieldLabel({ className, ...rest }: LabelHTMLAttributes<HTMLLabelElement>) {
  const { id, invalid } = useField();
  return (
    <label
      data-slot="field-label"
      htmlFor={`${id}-control`}
      className={cn("text-sm leading-none font-medium", invalid && "text-destructive-foreground", className)}
      {...rest}
    />
  );
}

/** Names the description when there is one, and the error only while the field is invalid. */
export function FieldControl(props: HTMLAttributes<HTMLElement>) {
  const { id, invalid, hasDescription } = useField();
  const describedBy = [hasDescription ? `${id}-description` : null, invalid ? `${id}-error` : null]
    .filter(Boolean)
    .join(" ");
  return (
    <Slot.Root
      data-slot="field-control"
      id={`${id}-control`}
      aria-describedby={describedBy || undefined}
      aria-invalid={invalid || undefined}
      {...props}
    />
  );
}

export function FieldDescription({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  const { id, setHasDescription } = useField();
  useLayoutEffect(() => {
    setHasDescription(true);
    return () => setHasDescription(false);
  }, [setHasDescription]);
  return (
    <p
      data-slot="field-description"
      id={`${id}-description`}
      className={cn("text-xs text-muted-foreground", className)}
      {...rest}
    />
  );
}

export function FieldError({ className, children, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  const { id, invalid } = useField();
  if (!invalid || !children) return null;
  return (
    <p
      data-slot="field-error"
      id={`${id}-error`}
      role="alert"
      className={cn("text-xs text-destructive-foreground", className)}
      {...rest}
    >
      {children}
    </p>
  );
}

export function FieldSet({ className, ...rest }: HTMLAttributes<HTMLFieldSetElement>) {
  return (
    <fieldset
      data-slot="field-set"
      className={cn("grid gap-3 rounded-lg border border-border p-4", className)}
      {...rest}
    />
  );
}

export function FieldLegend({ className, ...rest }: HTMLAttributes<HTMLLegendElement>) {
  return <legend data-slot="field-legend" className={cn("px-1 text-sm font-semibold", className)} {...rest} />;
}
