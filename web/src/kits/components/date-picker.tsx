import { CalendarDays, X } from "lucide-react";
import {
  createContext,
  type HTMLAttributes,
  type ReactNode,
  useContext,
  useId,
  useMemo,
  useRef,
  useState,
} from "react";
import { Button } from "./button";
import { Calendar, calendarLocale } from "./calendar";
import { cn } from "./cn";
import {
  compareYmd,
  type DateConstraints,
  DEFAULT_RANGE_PRESETS,
  formatInstant,
  formatRange,
  type InstantRange,
  maskDateDigits,
  parseTypedDate,
  type RangePreset,
  resolvePickerLocale,
  selectRangeDay,
  startOfDayIn,
  typeRangeBoundary,
  type Ymd,
  ymdInZone,
} from "./date-input";
import { type FieldSize, fieldVariants } from "./field-styles";
import { Popover, PopoverContent, PopoverTrigger } from "./floating";

const ymdOf = (date: Date): Ymd => ({ year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() });

const triggerClass = (className?: string) =>
  fieldVariants({
    className: cn("inline-flex items-center gap-2 text-left data-[placeholder]:text-muted-foreground", className),
  });

/* ---------------------------------------------------------------- single date */

interface DatePickerState {
  value: Date | null;
  onChange: (value: Date | null) => void;
  locale: string;
  timeZone: string;
  disabled: boolean;
  withTime: boolean;
  constraints: DateConstraints;
  open: boolean;
  setOpen: (open: boolean) => void;
  trigger: React.RefObject<HTMLButtonElement | null>;
  now: () => Date;
}

const DatePickerContext = createContext<DatePickerState | null>(null);

function useDatePicker(): DatePickerState {
  const state = useContext(DatePickerContext);
  if (!state) throw new Error("DatePicker components must be wrapped in <DatePickerRoot>");
  return state;
}

export interface DatePickerRootProps extends DateConstraints {
  value: Date | null;
  onChange: (value: Date | null) => void;
  locale: string;
  timeZone: string;
  disabled?: boolean;
  /** The toolbar offers "now" instead of "today". */
  withTime?: boolean;
  now?: () => Date;
  children?: ReactNode;
}

export function DatePickerRoot({
  value,
  onChange,
  locale,
  timeZone,
  disabled = false,
  withTime = false,
  now = () => new Date(),
  children,
  startMonth,
  endMonth,
  isDisabled,
}: DatePickerRootProps) {
  const resolved = resolvePickerLocale(locale);
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const state: DatePickerState = {
    value,
    onChange,
    locale: resolved,
    timeZone,
    disabled,
    withTime,
    constraints: { startMonth, endMonth, isDisabled },
    open,
    setOpen,
    trigger,
    now,
  };
  return (
    <DatePickerContext.Provider value={state}>
      <Popover open={open} onOpenChange={(next) => setOpen(next && !disabled)}>
        <div data-slot="date-picker" className="relative inline-flex w-full items-center">
          {children}
        </div>
      </Popover>
    </DatePickerContext.Provider>
  );
}

export function DatePickerTrigger({
  placeholder = "Select date",
  className,
  clearLabel = "Clear date",
}: {
  placeholder?: string;
  className?: string;
  clearLabel?: string;
}) {
  const state = useDatePicker();
  const text = state.value ? formatInstant(state.value, state.locale, state.timeZone) : null;
  return (
    <>
      <PopoverTrigger asChild>
        <button
          ref={state.trigger}
          type="button"
          data-slot="date-picker-trigger"
          data-placeholder={text ? undefined : ""}
          disabled={state.disabled}
          className={triggerClass(cn(text && !state.disabled && "pr-9", className))}
        >
          <CalendarDays
            data-slot="date-picker-trigger-icon"
            aria-hidden
            className="size-4 shrink-0 text-muted-foreground"
          />
          <span className="truncate">{text ?? placeholder}</span>
        </button>
      </PopoverTrigger>
      {text && !state.disabled ? (
        <button
          type="button"
          data-slot="date-picker-clear"
          aria-label={clearLabel}
          className="absolute right-2 inline-flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-tertiary-hover hover:text-foreground"
          onClick={() => {
            state.onChange(null);
            state.trigger.current?.focus();
          }}
        >
          <X aria-hidden className="size-3.5" />
        </button>
      ) : null}
    </>
  );
}

export function DatePickerToolbar({
  className,
  children,
  todayLabel = "Today",
  nowLabel = "Now",
}: {
  className?: string;
  children?: ReactNode;
  todayLabel?: string;
  nowLabel?: string;
}) {
  const state = useDatePicker();
  const choose = () => {
    const now = state.now();
    state.onChange(state.withTime ? now : startOfDayIn(ymdInZone(now, state.timeZone), state.timeZone));
    state.setOpen(false);
  };
  return (
    <div
      data-slot="date-picker-toolbar"
      className={cn("flex items-center justify-end gap-2 border-t border-border pt-2", className)}
    >
      {children}
      <Button size="sm" variant="ghost" onClick={choose}>
        {state.withTime ? nowLabel : todayLabel}
      </Button>
    </div>
  );
}

export function DatePickerContent({ children, className }: { children?: ReactNode; className?: string }) {
  const state = useDatePicker();
  const selected = state.value ?? undefined;
  const { startMonth, endMonth, isDisabled } = state.constraints;
  return (
    <PopoverContent size="sm" className={cn("w-auto p-2", className)} align="start">
      <Calendar
        mode="single"
        locale={calendarLocale(state.locale)}
        timeZone={state.timeZone}
        selected={selected}
        defaultMonth={selected}
        {...(startMonth ? { startMonth: new Date(startMonth.year, startMonth.month - 1, 1) } : {})}
        {...(endMonth ? { endMonth: new Date(endMonth.year, endMonth.month - 1, 1) } : {})}
        {...(isDisabled ? { disabled: (date: Date) => isDisabled(ymdOf(date)) } : {})}
        onSelect={(date: Date | undefined) => {
          if (!date) return;
          state.onChange(startOfDayIn(ymdOf(date), state.timeZone));
          state.setOpen(false);
        }}
      />
      {children ?? <DatePickerToolbar />}
    </PopoverContent>
  );
}

export type DatePickerProps = Omit<DatePickerRootProps, "children"> & { placeholder?: string; className?: string };

export function DatePicker({ placeholder, className, ...root }: DatePickerProps) {
  return (
    <DatePickerRoot {...root}>
      <DatePickerTrigger {...(placeholder ? { placeholder } : {})} {...(className ? { className } : {})} />
      <DatePickerContent />
    </DatePickerRoot>
  );
}

/* ---------------------------------------------------------------- ranges */

interface BoundaryFieldProps {
  label: string;
  value: Date | null;
  locale: string;
  timeZone: string;
  constraints: DateConstraints;
  /** Returns false when the typed day is refused. */
  onCommit: (day: Ymd) => boolean;
  disabled?: boolean;
  /** Told whenever the field starts or stops showing a refused date. */
  onRefusedChange?: (refused: boolean) => void;
  "aria-describedby"?: string;
}

/** A typed boundary: digits in the locale's order, separators added as parts complete. */
export function DateBoundaryField({
  label,
  value,
  locale,
  timeZone,
  constraints,
  onCommit,
  disabled,
  onRefusedChange,
  "aria-describedby": describedBy,
}: BoundaryFieldProps) {
  const shown = value ? formatInstant(value, locale, timeZone) : "";
  const [draft, setDraft] = useState<{ text: string; digits: string } | null>(null);
  const [refused, setRefusedState] = useState(false);
  const setRefused = (next: boolean) => {
    setRefusedState(next);
    if (next !== refused) onRefusedChange?.(next);
  };
  return (
    <input
      aria-label={label}
      aria-describedby={refused ? describedBy : undefined}
      inputMode="numeric"
      disabled={disabled}
      aria-invalid={refused || undefined}
      value={draft?.text ?? shown}
      className={fieldVariants({ size: "sm", error: refused, className: "w-36 tabular-nums" })}
      onPaste={(event) => {
        // A pasted date with its own separators ("2024-03-09") is read as year, month and day.
        const text = event.clipboardData.getData("text");
        if (!/[./-]/.test(text)) return;
        event.preventDefault();
        const day = parseTypedDate(text, locale, constraints);
        setDraft({ text: text.trim(), digits: "" });
        setRefused(!(day !== null && onCommit(day)));
      }}
      onChange={(event) => {
        const raw = event.target.value;
        let digits = raw.replace(/\D/g, "");
        // Deleting only a separator removes the digit before it.
        if (draft && raw.length < draft.text.length && digits === draft.digits) digits = digits.slice(0, -1);
        const masked = maskDateDigits(digits, locale);
        setDraft({ text: masked.text, digits: masked.digits });
        if (masked.digits.length < 8) {
          setRefused(false);
          return;
        }
        const day = parseTypedDate(masked.digits, locale, constraints);
        const ok = day !== null && onCommit(day);
        setRefused(!ok);
      }}
      onBlur={() => {
        setDraft(null);
        setRefused(false);
      }}
    />
  );
}

export interface DateRangePickerProps extends DateConstraints {
  value: InstantRange;
  onChange: (value: InstantRange) => void;
  locale: string;
  timeZone: string;
  disabled?: boolean;
  /** Renders the panel in place instead of in a popover. */
  inline?: boolean;
  presets?: readonly RangePreset[];
  /** Accessible name of the group of preset ranges. */
  presetsLabel?: string;
  placeholder?: string;
  fromLabel?: string;
  toLabel?: string;
  now?: () => Date;
  className?: string;
  /** "column" lists the ranges beside the month; "roomy" puts them in a wrapping row under it. */
  toolbar?: "column" | "roomy";
  /** "dropdown" gives the month caption month and year drop-downs. */
  captionLayout?: "label" | "dropdown";
  size?: FieldSize;
  /** Accessible name of the pair of typed boundary fields. */
  boundaryLabel?: string;
  /** Shown while a typed boundary is refused. */
  invalidText?: string;
  /** With a label, a clear button appears beside the trigger while a value is set. */
  clearLabel?: string;
  /** What the range chooses: the name of its popover (else the trigger's, the range shown). */
  label?: string;
}

export function DateRangePickerRoot({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="date-range-picker" className={cn("inline-flex w-full flex-col", className)} {...rest} />;
}

export function DateRangePickerTrigger({
  text,
  placeholder,
  disabled,
  className,
  size,
  ref,
}: {
  text: string;
  placeholder: string;
  disabled?: boolean | undefined;
  className?: string | undefined;
  size?: FieldSize | undefined;
  ref?: React.Ref<HTMLButtonElement> | undefined;
}) {
  return (
    <PopoverTrigger asChild>
      <button
        ref={ref}
        type="button"
        data-slot="date-range-picker-trigger"
        data-placeholder={text ? undefined : ""}
        disabled={disabled}
        className={fieldVariants({
          size,
          className: cn("inline-flex items-center gap-2 text-left data-[placeholder]:text-muted-foreground", className),
        })}
      >
        <CalendarDays aria-hidden className="size-4 shrink-0 text-muted-foreground" />
        <span className="truncate">{text || placeholder}</span>
      </button>
    </PopoverTrigger>
  );
}

export function DateRangePickerContent({
  children,
  className,
  label,
}: {
  children?: ReactNode;
  className?: string;
  /** The dialog's name: what the range chooses. */
  label?: string | undefined;
}) {
  return (
    <PopoverContent size="2xl" align="start" className={cn("w-auto p-0", className)} aria-label={label}>
      {children}
    </PopoverContent>
  );
}

function RangePanel({
  value,
  onChange,
  locale,
  timeZone,
  disabled,
  presets,
  presetsLabel,
  fromLabel,
  toLabel,
  now,
  startMonth,
  endMonth,
  isDisabled,
  toolbar = "column",
  captionLayout = "label",
  boundaryLabel,
  invalidText,
}: Omit<DateRangePickerProps, "inline" | "placeholder" | "className" | "size" | "clearLabel" | "label"> & {
  now: () => Date;
  presets: readonly RangePreset[];
  presetsLabel: string;
  fromLabel: string;
  toLabel: string;
}) {
  const constraints = { startMonth, endMonth, isDisabled };
  const errorId = useId();
  const [refused, setRefused] = useState<{ from: boolean; to: boolean }>({ from: false, to: false });
  const showError = invalidText !== undefined && (refused.from || refused.to);
  const fromDay = value.from ? ymdInZone(value.from, timeZone) : null;
  const toDay = value.to ? ymdInZone(value.to, timeZone) : null;
  const modifiers = useMemo(() => {
    const same = (day: Ymd | null) => (date: Date) => day !== null && compareYmd(ymdOf(date), day) === 0;
    return {
      selected: (date: Date) => {
        const day = ymdOf(date);
        if (fromDay && toDay) return compareYmd(day, fromDay) >= 0 && compareYmd(day, toDay) <= 0;
        return (fromDay !== null && compareYmd(day, fromDay) === 0) || (toDay !== null && compareYmd(day, toDay) === 0);
      },
      range_start: same(fromDay),
      range_end: same(toDay),
      range_middle: (date: Date) =>
        fromDay !== null &&
        toDay !== null &&
        compareYmd(ymdOf(date), fromDay) > 0 &&
        compareYmd(ymdOf(date), toDay) < 0,
    };
  }, [fromDay, toDay]);
  const roomy = toolbar === "roomy";
  const ranges = (
    <div
      data-slot="date-range-picker-toolbar"
      data-variant={toolbar}
      className={
        roomy
          ? "flex flex-wrap items-center gap-2 border-t border-border pt-2"
          : "flex flex-col gap-1 border-border sm:border-r sm:pr-2"
      }
      role="group"
      aria-label={presetsLabel}
    >
      {presets.map((preset) => (
        <Button
          key={preset.id}
          size="sm"
          variant={roomy ? "outline" : "ghost"}
          className={roomy ? undefined : "justify-start"}
          disabled={disabled}
          onClick={() => onChange(preset.range(now(), timeZone))}
        >
          {preset.label}
        </Button>
      ))}
    </div>
  );
  return (
    <div data-slot="date-range-picker-panel" className={cn("flex flex-col gap-2 p-2", !roomy && "sm:flex-row")}>
      {roomy ? null : ranges}
      <div className="flex flex-col gap-2">
        <div
          data-slot="date-range-picker-boundaries"
          className="flex items-center gap-2"
          {...(boundaryLabel ? { role: "group", "aria-label": boundaryLabel } : {})}
        >
          <DateBoundaryField
            label={fromLabel}
            value={value.from}
            locale={locale}
            timeZone={timeZone}
            constraints={constraints}
            disabled={disabled}
            aria-describedby={showError ? errorId : undefined}
            onRefusedChange={(from) => setRefused((current) => ({ ...current, from }))}
            onCommit={(day) => {
              const next = typeRangeBoundary(value, "from", day, timeZone);
              if (next) onChange(next);
              return next !== null;
            }}
          />
          <span aria-hidden className="text-muted-foreground">
            ~
          </span>
          <DateBoundaryField
            label={toLabel}
            value={value.to}
            locale={locale}
            timeZone={timeZone}
            constraints={constraints}
            disabled={disabled}
            aria-describedby={showError ? errorId : undefined}
            onRefusedChange={(to) => setRefused((current) => ({ ...current, to }))}
            onCommit={(day) => {
              const next = typeRangeBoundary(value, "to", day, timeZone);
              if (next) onChange(next);
              return next !== null;
            }}
          />
        </div>
        {showError ? (
          <p id={errorId} role="alert" className="text-xs text-destructive-foreground">
            {invalidText}
          </p>
        ) : null}
        <Calendar
          locale={calendarLocale(locale)}
          timeZone={timeZone}
          numberOfMonths={1}
          captionLayout={captionLayout}
          defaultMonth={value.from ?? undefined}
          modifiers={modifiers}
          {...(startMonth ? { startMonth: new Date(startMonth.year, startMonth.month - 1, 1) } : {})}
          {...(endMonth ? { endMonth: new Date(endMonth.year, endMonth.month - 1, 1) } : {})}
          {...(isDisabled ? { disabled: (date: Date) => isDisabled(ymdOf(date)) } : {})}
          onDayClick={(date: Date) => {
            if (!disabled) onChange(selectRangeDay(value, ymdOf(date), timeZone));
          }}
        />
        {roomy ? ranges : null}
      </div>
    </div>
  );
}

export function DateRangePicker({
  inline = false,
  placeholder = "Select dates",
  className,
  locale,
  presets = DEFAULT_RANGE_PRESETS,
  presetsLabel = "Ranges",
  fromLabel = "From",
  toLabel = "To",
  now = () => new Date(),
  size,
  clearLabel,
  label,
  ...rest
}: DateRangePickerProps) {
  const resolved = resolvePickerLocale(locale);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const panel = (
    <RangePanel
      locale={resolved}
      presets={presets}
      presetsLabel={presetsLabel}
      fromLabel={fromLabel}
      toLabel={toLabel}
      now={now}
      {...rest}
    />
  );
  if (inline) return <DateRangePickerRoot className={className}>{panel}</DateRangePickerRoot>;
  const text = formatRange(rest.value, resolved, rest.timeZone);
  const clearable = clearLabel !== undefined && !rest.disabled && (rest.value.from !== null || rest.value.to !== null);
  return (
    <DateRangePickerRoot className={className}>
      <Popover>
        <div className="relative inline-flex w-full items-center">
          <DateRangePickerTrigger
            ref={trigger}
            text={text}
            placeholder={placeholder}
            disabled={rest.disabled}
            size={size}
            className={clearable ? "pr-9" : undefined}
          />
          {clearable ? (
            <button
              type="button"
              data-slot="date-range-picker-clear"
              aria-label={clearLabel}
              className="absolute right-2 inline-flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-tertiary-hover hover:text-foreground"
              onClick={() => {
                rest.onChange({ from: null, to: null });
                trigger.current?.focus();
              }}
            >
              <X aria-hidden className="size-3.5" />
            </button>
          ) : null}
        </div>
        <DateRangePickerContent label={label}>{panel}</DateRangePickerContent>
      </Popover>
    </DateRangePickerRoot>
  );
}
