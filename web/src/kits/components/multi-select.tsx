import { Check, ChevronDown, X } from "lucide-react";
import { useRef, useState } from "react";
import { cn } from "./cn";
import { fieldVariants } from "./field-styles";
import { editKeepingFocus } from "./focus-return";
import { Popover, PopoverContent, PopoverTrigger } from "./floating";

export interface MultiSelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface MultiSelectProps {
  options: readonly MultiSelectOption[];
  value: readonly string[];
  onChange: (value: string[]) => void;
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  "aria-label"?: string;
  /** Accessible name of the list of options. */
  listLabel?: string;
  /** Accessible name of a chosen value's remove button. */
  removeLabel?: (label: string) => string;
}

const REMOVE = "[data-multi-select-remove]";

/** Toggles values on click; chosen values show as badges that can be removed. */
export function MultiSelect({
  options,
  value,
  onChange,
  placeholder = "Select options",
  disabled = false,
  className,
  "aria-label": ariaLabel,
  listLabel = "Options",
  removeLabel = (label) => `Remove ${label}`,
}: MultiSelectProps) {
  const [open, setOpen] = useState(false);
  const chosen = options.filter((option) => value.includes(option.value));
  const toggle = (item: string) => onChange(value.includes(item) ? value.filter((v) => v !== item) : [...value, item]);
  const trigger = useRef<HTMLDivElement>(null);
  // A chosen value's remove button goes with its badge: the focus goes to the remove button now at that place, else
  // the one before it, else the field itself, rather than to the page (or a dialog's box).
  const removeByButton = (item: string) => {
    const at = chosen.findIndex((option) => option.value === item);
    const buttons = () => [...(trigger.current?.querySelectorAll<HTMLElement>(REMOVE) ?? [])];
    editKeepingFocus(() => toggle(item), [() => buttons()[at], () => buttons()[at - 1], () => trigger.current]);
  };
  return (
    <div data-slot="multi-select" className={cn("relative w-full", className)}>
      <Popover open={open} onOpenChange={(next) => setOpen(next && !disabled)}>
        <PopoverTrigger asChild>
          <div
            ref={trigger}
            role="combobox"
            tabIndex={disabled ? -1 : 0}
            aria-label={ariaLabel}
            aria-expanded={open}
            aria-disabled={disabled || undefined}
            data-slot="multi-select-trigger"
            onKeyDown={(event) => {
              if (event.target !== event.currentTarget) return;
              if (event.key === "Enter" || event.key === " " || event.key === "ArrowDown") {
                event.preventDefault();
                if (!disabled) setOpen(true);
              }
            }}
            className={fieldVariants({
              className: "flex h-auto min-h-9 cursor-default flex-wrap items-center gap-1 py-1 pr-8",
            })}
          >
            {chosen.length === 0 ? <span className="text-muted-foreground">{placeholder}</span> : null}
            {chosen.map((option) => (
              <span
                key={option.value}
                className="inline-flex h-6 items-center gap-1 rounded-full border border-border bg-tertiary px-2 text-xs"
              >
                {option.label}
                <button
                  type="button"
                  aria-label={removeLabel(option.label)}
                  data-multi-select-remove=""
                  disabled={disabled}
                  className="inline-flex size-4 items-center justify-center rounded-full opacity-70 hover:opacity-100"
                  onPointerDown={(event) => event.stopPropagation()}
                  onClick={(event) => {
                    event.stopPropagation();
                    removeByButton(option.value);
                  }}
                >
                  <X aria-hidden className="size-3" />
                </button>
              </span>
            ))}
            <ChevronDown
              aria-hidden
              className="absolute top-1/2 right-2.5 size-4 -translate-y-1/2 text-muted-foreground"
            />
          </div>
        </PopoverTrigger>
        <PopoverContent size="trigger" align="start" className="p-1" data-slot="multi-select-content">
          <ul
            role="listbox"
            aria-label={listLabel}
            aria-multiselectable
            data-slot="multi-select-list"
            className="max-h-64 overflow-y-auto"
          >
            {options.map((option) => {
              const selected = value.includes(option.value);
              return (
                <li
                  key={option.value}
                  role="option"
                  aria-selected={selected}
                  aria-disabled={option.disabled || undefined}
                  tabIndex={-1}
                  data-slot="multi-select-item"
                  onClick={() => !option.disabled && toggle(option.value)}
                  onKeyDown={(event) => {
                    if ((event.key === "Enter" || event.key === " ") && !option.disabled) {
                      event.preventDefault();
                      toggle(option.value);
                    }
                  }}
                  className="flex h-9 cursor-default items-center gap-2 rounded-md px-2 text-sm outline-none hover:bg-tertiary-hover focus:bg-tertiary-hover aria-disabled:opacity-50"
                >
                  <span
                    className={cn(
                      "inline-flex size-4 items-center justify-center rounded border border-input",
                      selected && "border-primary-border bg-primary text-primary-foreground",
                    )}
                  >
                    {selected ? <Check aria-hidden className="size-3" /> : null}
                  </span>
                  {option.label}
                </li>
              );
            })}
          </ul>
        </PopoverContent>
      </Popover>
    </div>
  );
}
