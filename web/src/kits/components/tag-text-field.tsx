import { X } from "lucide-react";
import { type HTMLAttributes, type KeyboardEvent, useId, useMemo, useRef, useState } from "react";
import { cn } from "./cn";
import { editKeepingFocus } from "./focus-return";
import { isComposing } from "./ime";

export const DEFAULT_INVALID_TAG = "Invalid tag";

export interface TagTextFieldProps {
  value?: readonly string[];
  defaultValue?: readonly string[];
  onChange?: (tags: string[]) => void;
  /** Typing one of these commits the text before it (default ","). */
  separators?: readonly string[];
  maxTags?: number;
  /** Returns true (or nothing) to accept, false or a message to mark the tag invalid. */
  validate?: (tag: string) => boolean | string | undefined;
  suggestions?: readonly string[];
  maxSuggestions?: number;
  allowDuplicates?: boolean;
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  /** The on-screen keyboard the input asks for, for example "decimal" for number tags. */
  inputMode?: HTMLAttributes<HTMLInputElement>["inputMode"];
  "aria-label"?: string;
  /** Accessible name of the list of suggestions. */
  suggestionsLabel?: string;
  /** Accessible name of a tag's remove button. */
  removeLabel?: (tag: string) => string;
}

export function splitOnSeparators(
  text: string,
  separators: readonly string[],
): { committed: string[]; pending: string } {
  const pieces: string[] = [];
  let rest = text;
  for (;;) {
    let cut = -1;
    let width = 0;
    for (const separator of separators) {
      const at = separator ? rest.indexOf(separator) : -1;
      if (at >= 0 && (cut < 0 || at < cut)) {
        cut = at;
        width = separator.length;
      }
    }
    if (cut < 0) break;
    pieces.push(rest.slice(0, cut).trim());
    rest = rest.slice(cut + width);
  }
  return { committed: pieces, pending: rest };
}

const TAG = '[data-slot="tag-textfield-tag"]';

/** A field of tags: typed text becomes tags at separators, on Enter and when the field is left. */
export function TagTextField({
  value,
  defaultValue,
  onChange,
  separators = [","],
  maxTags,
  validate,
  suggestions = [],
  maxSuggestions = 5,
  allowDuplicates = false,
  placeholder,
  disabled = false,
  className,
  inputMode,
  "aria-label": ariaLabel,
  suggestionsLabel = "Tag suggestions",
  removeLabel = (tag) => `Remove ${tag}`,
}: TagTextFieldProps) {
  const [internal, setInternal] = useState<readonly string[]>(defaultValue ?? []);
  const tags = value ?? internal;
  const [pending, setPending] = useState("");
  const [errors, setErrors] = useState<ReadonlyMap<string, string>>(new Map());
  const [focusedSuggestion, setFocusedSuggestion] = useState(-1);
  const listId = useId();
  const full = maxTags !== undefined && tags.length >= maxTags;

  const shown = useMemo(() => {
    const query = pending.trim().toLowerCase();
    if (!query) return [];
    return suggestions
      .filter((s) => s.toLowerCase().includes(query) && (allowDuplicates || !tags.includes(s)))
      .slice(0, maxSuggestions);
  }, [pending, suggestions, allowDuplicates, tags, maxSuggestions]);

  const commit = (candidates: readonly string[]): void => {
    const next = [...tags];
    const nextErrors = new Map(errors);
    for (const raw of candidates) {
      const tag = raw.trim();
      if (!tag || (!allowDuplicates && next.includes(tag))) continue;
      if (maxTags !== undefined && next.length >= maxTags) break;
      const verdict = validate?.(tag);
      if (verdict === false || typeof verdict === "string")
        nextErrors.set(tag, typeof verdict === "string" ? verdict : DEFAULT_INVALID_TAG);
      next.push(tag);
    }
    setFocusedSuggestion(-1);
    if (next.length === tags.length) return;
    setErrors(nextErrors);
    if (value === undefined) setInternal(next);
    onChange?.(next);
  };

  const remove = (index: number) => {
    const next = tags.filter((_, i) => i !== index);
    if (value === undefined) setInternal(next);
    onChange?.(next);
  };
  const field = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  // A tag's remove button goes with its tag: the focus goes to the remove button now at that place, else the one
  // before it, else the text box, rather than to the page (or a dialog's box).
  const removeByButton = (index: number) => {
    const buttons = () => [...(field.current?.querySelectorAll<HTMLElement>(`${TAG} > button`) ?? [])];
    editKeepingFocus(() => remove(index), [() => buttons()[index], () => buttons()[index - 1], () => input.current]);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const suggestion = focusedSuggestion >= 0 ? shown[focusedSuggestion] : undefined;
    switch (event.key) {
      case "Enter":
        if (isComposing(event)) return;
        event.preventDefault();
        if (suggestion !== undefined) commit([suggestion]);
        else commit([pending]);
        setPending("");
        return;
      case "Tab":
        if (suggestion === undefined) return;
        event.preventDefault();
        commit([suggestion]);
        setPending("");
        return;
      case "Backspace":
        if (pending === "" && tags.length > 0) {
          event.preventDefault();
          remove(tags.length - 1);
        }
        return;
      case "ArrowDown":
      case "ArrowUp": {
        if (shown.length === 0) return;
        event.preventDefault();
        const step = event.key === "ArrowDown" ? 1 : -1;
        setFocusedSuggestion((current) =>
          current < 0 ? (step > 0 ? 0 : shown.length - 1) : (current + step + shown.length) % shown.length,
        );
        return;
      }
      case "Escape":
        if (pending !== "") {
          event.preventDefault();
          setPending("");
          setFocusedSuggestion(-1);
        } else if (focusedSuggestion >= 0) {
          event.preventDefault();
          setFocusedSuggestion(-1);
        }
        return;
      default:
    }
  };

  return (
    <div
      ref={field}
      data-slot="tag-textfield"
      data-disabled={disabled ? "" : undefined}
      className={cn(
        "relative flex min-h-9 w-full flex-wrap items-center gap-1.5 rounded-md border border-input bg-surface-1 px-2 py-1 text-sm focus-within:border-ring-focus focus-within:ring-2 focus-within:ring-ring-focus data-[disabled]:opacity-55",
        className,
      )}
    >
      {tags.map((tag, index) => {
        const error = errors.get(tag);
        return (
          <span
            key={`${tag}-${index}`}
            data-slot="tag-textfield-tag"
            data-invalid={error ? "" : undefined}
            title={error}
            className={cn(
              "inline-flex h-6 items-center gap-1 rounded-full border border-border bg-tertiary px-2 text-xs",
              error && "border-destructive-border bg-destructive text-destructive-foreground",
            )}
          >
            {tag}
            {error ? <span className="sr-only">{error}</span> : null}
            <button
              type="button"
              aria-label={removeLabel(tag)}
              disabled={disabled}
              onClick={() => removeByButton(index)}
              className="inline-flex size-4 items-center justify-center rounded-full opacity-70 hover:opacity-100"
            >
              <X aria-hidden className="size-3" />
            </button>
          </span>
        );
      })}
      <input
        ref={input}
        aria-label={ariaLabel}
        inputMode={inputMode}
        placeholder={tags.length === 0 ? placeholder : undefined}
        disabled={disabled || full}
        value={pending}
        role="combobox"
        aria-expanded={shown.length > 0}
        aria-controls={shown.length > 0 ? listId : undefined}
        aria-autocomplete="list"
        aria-activedescendant={
          focusedSuggestion >= 0 && shown.length > 0 ? `${listId}-${focusedSuggestion}` : undefined
        }
        className="min-w-24 flex-1 bg-transparent outline-none placeholder:text-muted-foreground"
        onChange={(event) => {
          const { committed, pending: rest } = splitOnSeparators(event.target.value, separators);
          if (committed.length > 0) commit(committed);
          setPending(rest);
          setFocusedSuggestion(-1);
        }}
        onKeyDown={onKeyDown}
        onBlur={() => {
          if (pending.trim()) commit([pending]);
          setPending("");
        }}
      />
      {shown.length > 0 ? (
        <ul
          id={listId}
          role="listbox"
          aria-label={suggestionsLabel}
          className="absolute top-full left-0 z-10 mt-1 w-full overflow-hidden rounded-md border border-border bg-popover p-1 shadow-elevated"
        >
          {shown.map((suggestion, index) => (
            <li
              key={suggestion}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === focusedSuggestion}
              className="cursor-default rounded px-2 py-1.5 aria-selected:bg-tertiary-hover"
              onMouseDown={(event) => {
                event.preventDefault();
                commit([suggestion]);
                setPending("");
              }}
            >
              {suggestion}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
