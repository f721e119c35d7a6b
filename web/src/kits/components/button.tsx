import { Slot } from "radix-ui";
import {
  type ButtonHTMLAttributes,
  type FocusEvent,
  forwardRef,
  type KeyboardEvent,
  type MouseEvent,
  useState,
} from "react";
import { tv, type VariantProps } from "./cn";
import { Spinner } from "./spinner";

export const buttonVariants = tv({
  base: [
    "relative inline-flex shrink-0 items-center justify-center gap-2 whitespace-nowrap rounded-md border font-medium select-none",
    "transition-[background-color,border-color,color,box-shadow,transform] duration-150 ease-apple outline-none",
    "focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:ring-offset-1 focus-visible:ring-offset-background",
    "active:press-sm data-[inactive]:cursor-not-allowed data-[inactive]:opacity-55 data-[inactive]:active:scale-100",
    "pointer-coarse:after:absolute pointer-coarse:after:-inset-1.5 pointer-coarse:after:content-['']",
    "[&_svg]:pointer-events-none [&_svg]:shrink-0",
  ],
  variants: {
    variant: {
      solid: "",
      outline: "bg-transparent",
      ghost: "border-transparent bg-transparent",
      link: "h-auto border-transparent bg-transparent p-0 underline-offset-4 hover:underline",
    },
    intent: {
      primary: "",
      secondary: "",
      tertiary: "",
      informative: "",
      positive: "",
      cautionary: "",
      destructive: "",
    },
    size: {
      sm: "h-8 px-3 text-sm lg:h-9 [&_svg]:size-4",
      md: "h-9 px-4 text-sm lg:h-10 [&_svg]:size-4",
      lg: "h-10 px-5 text-base lg:h-12 [&_svg]:size-5",
      xl: "h-12 px-6 text-base lg:h-13 [&_svg]:size-5",
      "icon-sm": "size-8 p-0 lg:size-9 [&_svg]:size-4",
      icon: "size-9 p-0 lg:size-10 [&_svg]:size-icon",
    },
  },
  compoundVariants: [
    {
      variant: "solid",
      intent: "primary",
      class: "border-primary-border bg-primary text-primary-foreground hover:bg-primary-hover",
    },
    {
      variant: "solid",
      intent: "secondary",
      class: "border-secondary-border bg-secondary text-secondary-foreground hover:bg-secondary-hover",
    },
    {
      variant: "solid",
      intent: "tertiary",
      class: "border-tertiary-border bg-tertiary text-foreground hover:bg-tertiary-hover",
    },
    {
      variant: "solid",
      intent: "informative",
      class: "border-informative-border bg-informative text-informative-foreground",
    },
    { variant: "solid", intent: "positive", class: "border-positive-border bg-positive text-positive-foreground" },
    {
      variant: "solid",
      intent: "cautionary",
      class: "border-cautionary-border bg-cautionary text-cautionary-foreground",
    },
    {
      variant: "solid",
      intent: "destructive",
      class: "border-transparent bg-destructive-solid text-destructive-solid-foreground hover:opacity-90",
    },
    {
      variant: "outline",
      intent: "primary",
      class: "border-primary-border text-primary-on-surface hover:bg-primary/10",
    },
    {
      variant: "outline",
      intent: "secondary",
      class: "border-secondary-border text-secondary-on-surface hover:bg-secondary",
    },
    { variant: "outline", intent: "tertiary", class: "border-border text-foreground hover:bg-tertiary-hover" },
    {
      variant: "outline",
      intent: "informative",
      class: "border-informative-border text-informative-foreground hover:bg-informative",
    },
    {
      variant: "outline",
      intent: "positive",
      class: "border-positive-border text-positive-foreground hover:bg-positive",
    },
    {
      variant: "outline",
      intent: "cautionary",
      class: "border-cautionary-border text-cautionary-foreground hover:bg-cautionary",
    },
    {
      variant: "outline",
      intent: "destructive",
      class: "border-destructive-border text-destructive-foreground hover:bg-destructive",
    },
    { variant: "ghost", intent: "primary", class: "text-primary-on-surface hover:bg-primary/10" },
    { variant: "ghost", intent: "secondary", class: "text-secondary-on-surface hover:bg-secondary" },
    { variant: "ghost", intent: "tertiary", class: "text-foreground hover:bg-tertiary-hover" },
    { variant: "ghost", intent: ["informative", "positive", "cautionary"], class: "hover:bg-tertiary-hover" },
    { variant: "ghost", intent: "destructive", class: "text-destructive-foreground hover:bg-destructive" },
    { variant: "link", intent: "primary", class: "text-primary-on-surface" },
    { variant: "link", intent: "destructive", class: "text-destructive-foreground" },
  ],
  defaultVariants: { variant: "outline", intent: "tertiary", size: "md" },
});

// Whether the latest press was the pointer's (the keyboard's place is what the rule below keeps; a pointer user
// has no place to lose).
let pointerPressed = false;
if (typeof document !== "undefined") {
  document.addEventListener("pointerdown", () => (pointerPressed = true), true);
  document.addEventListener("keydown", () => (pointerPressed = false), true);
}

/** Follows whether the element holds a focus the keyboard brought (or a script, after a key). */
function useKeyboardFocus() {
  const [focused, setFocused] = useState(false);
  return {
    focused,
    onFocus: () => setFocused(!pointerPressed),
    onBlur: () => setFocused(false),
    // A key pressed on it: its focus is the keyboard's, whatever brought it.
    onKeyDown: () => setFocused(true),
  };
}

/**
 * The rule of the kit's button for a plain button element: disabled while it holds the focus, it keeps the focus,
 * inactive by aria-disabled (its owner ignores presses while `inactive`), until the focus leaves it.
 */
export function useDisabledKeepingFocus(disabled: boolean) {
  const { focused, onFocus, onBlur, onKeyDown } = useKeyboardFocus();
  const keepsFocus = disabled && focused;
  return {
    inactive: disabled,
    props: {
      disabled: disabled && !keepsFocus,
      "aria-disabled": keepsFocus || undefined,
      onFocus,
      onBlur,
      onKeyDown,
    },
  };
}

// Keys that act on a control: toggle it, choose, move the choice, pick by typing. Tab, Escape and shortcuts pass.
const ACTING_KEYS = new Set([" ", "Enter", "Home", "End", "PageUp", "PageDown"]);
function actsOn(event: KeyboardEvent) {
  if (event.ctrlKey || event.metaKey || event.altKey) return false;
  return ACTING_KEYS.has(event.key) || event.key.startsWith("Arrow") || event.key.length === 1;
}

/**
 * The same rule for the kit's other controls (switch, check box, radio group, select): disabled while it holds the
 * keyboard's focus (its own change saving), the control keeps the focus, marked aria-disabled, and ignores the
 * presses and the keys that would act on it until it is enabled again. A natively disabled control would drop the
 * focus to the page body (WebKit blurs it), and the next key would reach another control. The handlers are the
 * capture phase's, so that they come before the control's own (a radio group's items, a primitive's toggle).
 */
export function useControlKeepingFocus(disabled: boolean | undefined) {
  const { inactive, props } = useDisabledKeepingFocus(Boolean(disabled));
  const keepsFocus = props["aria-disabled"] === true;
  const swallow = (event: MouseEvent | KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
  };
  return {
    keepsFocus,
    props: {
      disabled: props.disabled,
      "aria-disabled": props["aria-disabled"],
      "data-inactive": keepsFocus ? "" : undefined,
      onFocusCapture: props.onFocus,
      onBlurCapture: props.onBlur,
      onKeyDownCapture: (event: KeyboardEvent) => {
        props.onKeyDown();
        if (inactive && actsOn(event)) swallow(event);
      },
      onClickCapture: (event: MouseEvent) => {
        if (inactive) swallow(event);
      },
      // A select's list opens on the press itself.
      onMouseDownCapture: (event: MouseEvent) => {
        if (inactive) swallow(event);
      },
    },
  };
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {
  asChild?: boolean;
  loading?: boolean;
  loadingLabel?: string;
}

/**
 * An inactive button (disabled, aria-disabled or loading) swallows clicks and
 * Enter or Space, also when it renders its child element instead of a button.
 * A button disabled while it holds a keyboard's focus (pressed, then busy
 * with its request) stays focusable and inactive by aria-disabled until the
 * focus leaves it: a disabled button would drop the focus to the page body.
 */
export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  {
    asChild = false,
    loading = false,
    loadingLabel = "Loading",
    disabled,
    variant,
    intent,
    size,
    className,
    children,
    type,
    onClick,
    onKeyDown,
    onFocus,
    onBlur,
    ...rest
  },
  ref,
) {
  const keyboardFocus = useKeyboardFocus();
  const keepsFocus = Boolean(disabled) && keyboardFocus.focused && !asChild;
  const ariaDisabled = rest["aria-disabled"] === true || rest["aria-disabled"] === "true" || keepsFocus;
  const inactive = Boolean(disabled) || ariaDisabled || loading;
  // A child element rendered in place of the button keeps its own content.
  const showSpinner = loading && !disabled && !asChild;
  const swallow = (event: MouseEvent | KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
  };
  const Component = asChild ? Slot.Root : "button";
  return (
    <Component
      ref={ref}
      data-slot="button"
      type={asChild ? undefined : (type ?? "button")}
      disabled={asChild || keepsFocus ? undefined : disabled}
      aria-busy={(loading && !disabled) || undefined}
      data-loading={loading && !disabled ? "" : undefined}
      data-inactive={inactive ? "" : undefined}
      className={buttonVariants({ variant, intent, size, className })}
      {...rest}
      aria-disabled={(asChild && inactive) || keepsFocus ? true : rest["aria-disabled"]}
      onFocus={(event: FocusEvent<HTMLButtonElement>) => {
        keyboardFocus.onFocus();
        onFocus?.(event);
      }}
      onBlur={(event: FocusEvent<HTMLButtonElement>) => {
        keyboardFocus.onBlur();
        onBlur?.(event);
      }}
      onClick={(event: MouseEvent<HTMLButtonElement>) => {
        if (inactive) return swallow(event);
        onClick?.(event);
      }}
      onKeyDown={(event: KeyboardEvent<HTMLButtonElement>) => {
        keyboardFocus.onKeyDown();
        if (inactive && (event.key === "Enter" || event.key === " ")) return swallow(event);
        onKeyDown?.(event);
      }}
    >
      {showSpinner ? (
        <>
          <Spinner size="sm" label={loadingLabel} className="absolute" />
          <span className="invisible inline-flex items-center gap-2">{children}</span>
        </>
      ) : (
        children
      )}
    </Component>
  );
});
