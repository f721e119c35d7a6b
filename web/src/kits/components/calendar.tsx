import { ChevronLeft, ChevronRight } from "lucide-react";
import { type ChangeEvent, type ComponentProps, useEffect, useRef } from "react";
import { type DayButtonProps, DayPicker, type DayPickerLocale, type DropdownProps } from "react-day-picker";
import { enUS, ja, ko } from "react-day-picker/locale";
import { cn } from "./cn";
import { isoDate } from "./date-input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./floating";

function rangePosition(modifiers: DayButtonProps["modifiers"]): "start" | "middle" | "end" | "single" | undefined {
  if (modifiers.range_start && modifiers.range_end) return "single";
  if (modifiers.range_start) return "start";
  if (modifiers.range_end) return "end";
  if (modifiers.range_middle) return "middle";
  return undefined;
}

/** A day button that carries its ISO date, selection, today and range position, and takes focus when focused. */
function CalendarDayButton({ day, modifiers, className, ...rest }: DayButtonProps) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (modifiers.focused) ref.current?.focus();
  }, [modifiers.focused]);
  const date = day.date;
  const range = rangePosition(modifiers);
  return (
    <button
      ref={ref}
      type="button"
      data-day={isoDate({ year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() })}
      data-selected={modifiers.selected ? "" : undefined}
      data-today={modifiers.today ? "" : undefined}
      data-range={range}
      className={cn(
        "inline-flex size-9 items-center justify-center rounded-md text-sm tabular-nums outline-none hover:bg-tertiary-hover focus-visible:ring-2 focus-visible:ring-ring-focus",
        "data-[today]:font-semibold data-[today]:not-data-[selected]:text-primary-on-surface",
        "data-[selected]:bg-primary data-[selected]:text-primary-foreground data-[range=middle]:rounded-none data-[range=middle]:bg-primary/15 data-[range=middle]:text-foreground",
        "disabled:pointer-events-none disabled:opacity-40",
        className,
      )}
      {...rest}
    />
  );
}

/** Caption drop-downs drawn with the kit's select. */
function CalendarDropdown({ options = [], value, onChange, "aria-label": label, disabled }: DropdownProps) {
  return (
    <Select
      value={String(value ?? "")}
      onValueChange={(next) => onChange?.({ target: { value: next } } as ChangeEvent<HTMLSelectElement>)}
    >
      <SelectTrigger
        aria-label={label}
        disabled={disabled}
        variant="ghost"
        className="h-8 w-auto gap-1 px-2 font-medium"
      >
        <SelectValue />
      </SelectTrigger>
      <SelectContent width="content" className="max-h-72">
        {options.map((option) => (
          <SelectItem key={option.value} value={String(option.value)} disabled={option.disabled}>
            {option.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

const DAY_LOCALES: Readonly<Record<string, DayPickerLocale>> = { en: enUS, ja, ko };

/**
 * The date library's own locale for a picker's language tag (month and weekday
 * names, the first day of the week, the navigation labels); English for the rest.
 */
export function calendarLocale(tag: string): DayPickerLocale {
  return DAY_LOCALES[tag.split("-")[0]!.toLowerCase()] ?? enUS;
}

export type CalendarProps = ComponentProps<typeof DayPicker>;

/** The month grid of the kit's pickers. */
export function Calendar({ className, classNames, components, ...rest }: CalendarProps) {
  return (
    <div data-slot="calendar" className={cn("p-2", className)}>
      <DayPicker
        showOutsideDays
        classNames={{
          months: "relative flex flex-col gap-4 sm:flex-row",
          month: "flex flex-col gap-3",
          month_caption: "flex h-8 items-center justify-center text-sm font-medium",
          dropdowns: "flex items-center gap-1",
          // The bar spans the caption to put its arrows at the two ends; only the arrows take the pointer, so the
          // caption's month and year drop-downs between them are reached by a press too.
          nav: "pointer-events-none absolute inset-x-0 top-0 flex items-center justify-between",
          button_previous:
            "pointer-events-auto inline-flex size-8 items-center justify-center rounded-md hover:bg-tertiary-hover disabled:opacity-40",
          button_next:
            "pointer-events-auto inline-flex size-8 items-center justify-center rounded-md hover:bg-tertiary-hover disabled:opacity-40",
          weekdays: "flex",
          weekday: "w-9 text-center text-xs font-normal text-muted-foreground",
          week: "mt-1 flex",
          day: "p-0 text-center",
          outside: "text-footnote-foreground",
          hidden: "invisible",
          ...classNames,
        }}
        components={{
          DayButton: CalendarDayButton,
          Dropdown: CalendarDropdown,
          Chevron: ({ orientation }) =>
            orientation === "left" ? <ChevronLeft className="size-4" /> : <ChevronRight className="size-4" />,
          ...components,
        }}
        {...rest}
      />
    </div>
  );
}
