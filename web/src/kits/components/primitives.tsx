// Thin wrappers over the primitives library: the kit's classes and data-slot,
// every other property passed through.
import { Check, ChevronDown, Minus } from "lucide-react";
import {
  Checkbox as CheckboxPrimitive,
  Label as LabelPrimitive,
  RadioGroup as RadioPrimitive,
  Separator as SeparatorPrimitive,
  Switch as SwitchPrimitive,
} from "radix-ui";
import {
  type ComponentProps,
  type FocusEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  createContext,
  forwardRef,
  type SelectHTMLAttributes,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { useControlKeepingFocus } from "./button";
import { cn, tv, type VariantProps } from "./cn";
import { fieldStateAttributes, type FieldStateProps, fieldVariants } from "./field-styles";
import { useWholeTextShown, WholeTextTooltip } from "./truncated-text";

export const labelVariants = tv({
  base: "inline-flex items-center gap-1 leading-none font-medium select-none peer-disabled:cursor-not-allowed peer-disabled:opacity-60",
  variants: {
    intent: {
      primary: "text-foreground",
      muted: "text-muted-foreground",
      informative: "text-informative-foreground",
      positive: "text-positive-foreground",
      cautionary: "text-cautionary-foreground",
      destructive: "text-destructive-foreground",
    },
    size: { sm: "text-xs", md: "text-sm", lg: "text-base" },
  },
  defaultVariants: { intent: "primary", size: "md" },
});

export function Label({
  intent,
  size,
  className,
  ...rest
}: ComponentProps<typeof LabelPrimitive.Root> & VariantProps<typeof labelVariants>) {
  return <LabelPrimitive.Root data-slot="label" className={labelVariants({ intent, size, className })} {...rest} />;
}

export function Separator({
  className,
  orientation = "horizontal",
  decorative = true,
  ...rest
}: ComponentProps<typeof SeparatorPrimitive.Root>) {
  return (
    <SeparatorPrimitive.Root
      data-slot="separator"
      orientation={orientation}
      decorative={decorative}
      className={cn(
        "shrink-0 bg-border data-[orientation=horizontal]:h-px data-[orientation=horizontal]:w-full data-[orientation=vertical]:h-full data-[orientation=vertical]:w-px",
        className,
      )}
      {...rest}
    />
  );
}

/** Disabled while it holds the keyboard's focus (its change saving), it keeps the focus (`useControlKeepingFocus`). */
export function Switch({ className, disabled, ...rest }: ComponentProps<typeof SwitchPrimitive.Root>) {
  const keeping = useControlKeepingFocus(disabled);
  return (
    <SwitchPrimitive.Root
      data-slot="switch"
      className={cn(
        "peer inline-flex h-5 w-9 shrink-0 items-center rounded-full border border-transparent bg-input transition-colors outline-none focus-visible:ring-2 focus-visible:ring-ring-focus disabled:cursor-not-allowed disabled:opacity-55 data-[inactive]:cursor-not-allowed data-[inactive]:opacity-55 data-[state=checked]:bg-primary",
        className,
      )}
      {...keeping.props}
      {...rest}
    >
      <SwitchPrimitive.Thumb
        data-slot="switch-thumb"
        className="pointer-events-none block size-4 translate-x-0.5 rounded-full bg-background shadow-rest transition-transform duration-200 ease-out-back data-[state=checked]:translate-x-4.5"
      />
    </SwitchPrimitive.Root>
  );
}

const checkbox = tv({
  base: [
    "peer inline-flex shrink-0 items-center justify-center rounded-[5px] border border-input bg-surface-1 text-primary-foreground outline-none",
    "focus-visible:ring-2 focus-visible:ring-ring-focus disabled:cursor-not-allowed disabled:opacity-55 aria-invalid:border-destructive-border",
    "data-[inactive]:cursor-not-allowed data-[inactive]:opacity-55",
    "data-[state=checked]:border-primary-border data-[state=checked]:bg-primary data-[state=indeterminate]:border-primary-border data-[state=indeterminate]:bg-primary",
    "pointer-coarse:after:absolute pointer-coarse:after:-inset-2 pointer-coarse:after:content-[''] relative",
  ],
  variants: { size: { sm: "size-3.5 [&_svg]:size-3", md: "size-4 [&_svg]:size-3.5", lg: "size-5 [&_svg]:size-4" } },
  defaultVariants: { size: "md" },
});

/** Shows a check, or a dash for the mixed state. Disabled while it holds the keyboard's focus, it keeps it. */
export function Checkbox({
  className,
  size,
  disabled,
  ...rest
}: ComponentProps<typeof CheckboxPrimitive.Root> & { size?: "sm" | "md" | "lg" }) {
  const keeping = useControlKeepingFocus(disabled);
  return (
    <CheckboxPrimitive.Root data-slot="checkbox" className={checkbox({ size, className })} {...keeping.props} {...rest}>
      <CheckboxPrimitive.Indicator data-slot="checkbox-indicator" className="flex items-center justify-center">
        {rest.checked === "indeterminate" ? (
          <Minus data-slot="checkbox-mixed" strokeWidth={3} aria-hidden />
        ) : (
          <Check data-slot="checkbox-check" strokeWidth={3} aria-hidden />
        )}
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
}

type RadioSize = "sm" | "md" | "lg";
const RadioSizeContext = createContext<RadioSize>("md");
const radioItem = tv({
  base: "relative inline-flex shrink-0 items-center justify-center rounded-full border border-input bg-surface-1 outline-none focus-visible:ring-2 focus-visible:ring-ring-focus disabled:opacity-55 data-[state=checked]:border-primary-border",
  variants: { size: { sm: "size-3.5", md: "size-4", lg: "size-5" } },
});

const ARROW_KEYS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]);

/**
 * An arrow key chooses the item it moves the focus to, also when pressed quickly on a busy page. The library moves
 * the focus a task after the key goes down, and chooses the item the focus lands on only if no key went up
 * meanwhile (as its listeners on the document hear them); a key-up that waited with the key-down behind the page's
 * work comes first, and the focus moved without the choice. The group follows the same key events and chooses
 * that item itself when the library will not.
 */
function useArrowChoice() {
  // The item an arrow key was pressed on, whose move of the focus is still to come.
  const movingFrom = useRef<EventTarget | null>(null);
  const arrowDown = useRef(false);
  useEffect(() => {
    const down = (event: KeyboardEvent) => {
      if (ARROW_KEYS.has(event.key)) arrowDown.current = true;
    };
    const up = () => {
      arrowDown.current = false;
    };
    document.addEventListener("keydown", down);
    document.addEventListener("keyup", up);
    return () => {
      document.removeEventListener("keydown", down);
      document.removeEventListener("keyup", up);
    };
  }, []);
  return {
    onKeyDownCapture: () => {
      movingFrom.current = null;
    },
    // Bubbling up from an item: the library took an arrow (prevented) when it will move the focus.
    onKeyDown: (event: ReactKeyboardEvent) => {
      if (ARROW_KEYS.has(event.key) && event.defaultPrevented) movingFrom.current = event.target;
    },
    onFocus: (event: FocusEvent) => {
      const from = movingFrom.current;
      if (from === null || event.target === from) return;
      movingFrom.current = null;
      if (!arrowDown.current && event.target instanceof HTMLElement && event.target.getAttribute("role") === "radio")
        event.target.click();
    },
    onBlur: (event: FocusEvent) => {
      if (!event.currentTarget.contains(event.relatedTarget)) movingFrom.current = null;
    },
    onPointerDownCapture: () => {
      movingFrom.current = null;
    },
  };
}

/**
 * The group's size applies to every item. Disabled while one of its items holds the keyboard's focus, the group
 * keeps the focus on that item and ignores the keys and presses that would choose another.
 */
export function RadioGroup({
  className,
  size = "md",
  disabled,
  ...rest
}: ComponentProps<typeof RadioPrimitive.Root> & { size?: RadioSize }) {
  const keeping = useControlKeepingFocus(disabled);
  const arrows = useArrowChoice();
  return (
    <RadioSizeContext.Provider value={size}>
      <RadioPrimitive.Root
        data-slot="radio-group"
        data-size={size}
        className={cn("grid gap-2 data-[inactive]:opacity-55", className)}
        {...arrows}
        {...keeping.props}
        onKeyDownCapture={(event) => {
          arrows.onKeyDownCapture();
          keeping.props.onKeyDownCapture(event);
        }}
        {...rest}
      />
    </RadioSizeContext.Provider>
  );
}

export function RadioGroupItem({ className, ...rest }: ComponentProps<typeof RadioPrimitive.Item>) {
  const size = useContext(RadioSizeContext);
  return (
    <RadioPrimitive.Item
      data-slot="radio-group-item"
      data-size={size}
      className={radioItem({ size, className })}
      {...rest}
    >
      <RadioPrimitive.Indicator
        data-slot="radio-group-indicator"
        className="flex size-full items-center justify-center"
      >
        <span className="size-[45%] rounded-full bg-primary" />
      </RadioPrimitive.Indicator>
    </RadioPrimitive.Item>
  );
}

/**
 * Props for a select whose choice is applied elsewhere and comes back as `value`: the select shows `value`
 * whenever it changes, and no other render sets it back. A controlled select is reset to the rendered value by
 * every render, so one that lands between a person's choice and its change event (pending work finished first)
 * made the handler read the old value and drop the choice.
 */
export function useFollowedSelect(value: string) {
  const ref = useRef<HTMLSelectElement>(null);
  useLayoutEffect(() => {
    if (ref.current && ref.current.value !== value) ref.current.value = value;
  }, [value]);
  return { ref, defaultValue: value };
}

export interface NativeSelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "size">, FieldStateProps {
  /**
   * The value changes only by a choice: made in the opened list (Space or Enter opens it) or with the pointer. A
   * closed select otherwise changes its value, with a change event, on each arrow, Page Up or Down, Home, End or
   * typed letter; where a change acts at once on what the person keeps, each option passed on the way would act.
   */
  choiceOnly?: boolean;
}

// The keys with which a closed select looks through its options in place, choosing each one it passes.
const LOOKING_KEYS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown", "Home", "End"]);

/** Whether a key pressed on a closed select would choose another option in place (a typed character chooses the
 * next option it starts; Space opens the list instead). */
function looksThroughOptions(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey">) {
  if (LOOKING_KEYS.has(event.key)) return true;
  return [...event.key].length === 1 && event.key !== " " && !event.ctrlKey && !event.altKey && !event.metaKey;
}

/** The chosen option's text, and whether the select's box cuts it: `probe` lays the text out in the select's font. */
function chosenText(select: HTMLSelectElement, probe: HTMLElement) {
  const text = select.selectedOptions[0]?.text ?? "";
  const style = getComputedStyle(select);
  Object.assign(probe.style, {
    fontFamily: style.fontFamily,
    fontSize: style.fontSize,
    fontWeight: style.fontWeight,
    fontStyle: style.fontStyle,
    letterSpacing: style.letterSpacing,
  });
  probe.textContent = text;
  const room = select.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  const cut = probe.scrollWidth > room;
  // Emptied again at once: a label around the select would otherwise hold the chosen text twice in its own text.
  probe.textContent = "";
  return { text, cut };
}

/**
 * The platform's select element with the kit's field look and a chevron. It keeps to its box whatever its options:
 * the chosen option's text ends in an ellipsis where the box cuts it (its paint is contained, or WebKit widens the
 * page by the rest of it), and the whole text shows as the kit's tooltip on hover and on keyboard focus.
 */
export const NativeSelect = forwardRef<HTMLSelectElement, NativeSelectProps>(function NativeSelect(
  { className, size, variant, error, success, disabled, onChange, choiceOnly, onKeyDown, ...rest },
  ref,
) {
  // Disabled while it holds the keyboard's focus (its choice saving), it keeps the focus and ignores keys.
  const keeping = useControlKeepingFocus(disabled);
  const [select, setSelect] = useState<HTMLSelectElement | null>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const [chosen, setChosen] = useState({ text: "", cut: false });
  const measure = useCallback(() => {
    if (!select || !probe.current) return;
    const next = chosenText(select, probe.current);
    setChosen((previous) => (previous.text === next.text && previous.cut === next.cut ? previous : next));
  }, [select]);
  // Every render may have changed the options or the value; the box's width changes without one.
  useLayoutEffect(measure);
  useEffect(() => {
    if (!select || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(select);
    return () => observer.disconnect();
  }, [select, measure]);
  const { shown, dismiss } = useWholeTextShown(select, select, chosen.cut, measure);
  const setRefs = useCallback(
    (element: HTMLSelectElement | null) => {
      setSelect(element);
      if (typeof ref === "function") ref(element);
      else if (ref) ref.current = element;
    },
    [ref],
  );
  return (
    <span className={cn("relative inline-flex w-full min-w-0", className)}>
      <select
        ref={setRefs}
        data-slot="native-select"
        data-cut={chosen.cut || undefined}
        onChange={(event) => {
          onChange?.(event);
          measure();
        }}
        onKeyDown={(event) => {
          onKeyDown?.(event);
          // While the list is open its keys go to the list, not here.
          if (choiceOnly && looksThroughOptions(event)) event.preventDefault();
        }}
        {...fieldStateAttributes({ error, success, disabled })}
        className={fieldVariants({
          size,
          variant,
          error: Boolean(error),
          success: Boolean(success),
          className: "appearance-none truncate pr-8 contain-paint",
        })}
        {...keeping.props}
        {...rest}
      />
      <ChevronDown
        aria-hidden
        className="pointer-events-none absolute top-1/2 right-2.5 size-4 -translate-y-1/2 text-muted-foreground"
      />
      {/* Lays the chosen text out on one line in a box of no width, so that it reaches past nothing. */}
      <span
        ref={probe}
        aria-hidden
        className="pointer-events-none invisible absolute top-0 left-0 h-0 w-0 overflow-hidden whitespace-nowrap"
      />
      {shown ? <WholeTextTooltip text={chosen.text} onDismiss={dismiss} /> : null}
    </span>
  );
});
