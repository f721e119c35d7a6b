import { type ComponentType, useEffect, useMemo, useState } from "react";
import { Button, Input, MultiSelect, NativeSelect, TagTextField } from "@/kits/components";
import { unsignedZero } from "../codecs";
import type { Arity, FieldDefinition, FieldOption, OperatorId } from "../types";
import type { KueryTexts } from "./texts";

/** Loads a field's options for a search; the builder aborts superseded calls. */
export type OptionLoader = (request: {
  field: string;
  search: string;
  selectedValues: readonly string[];
  signal: AbortSignal;
}) => Promise<readonly FieldOption[]>;

export interface ValueEditorProps {
  id: string;
  field: FieldDefinition;
  operator: OperatorId;
  arity: Arity;
  value: unknown;
  options: readonly FieldOption[];
  loadOptions?: OptionLoader | undefined;
  onChange(value: unknown): void;
  texts: KueryTexts;
  "aria-label": string;
  "aria-invalid"?: boolean | undefined;
  "aria-describedby"?: string | undefined;
}

export type ValueEditor = ComponentType<ValueEditorProps>;
export type ValueEditors = Readonly<Record<string, ValueEditor>>;

/** The editor ids to try, best first, for a field and an operator. */
export function editorCandidates(field: FieldDefinition, arity: Arity): string[] {
  const base = field.fieldType.defaultValueEditor ?? "text";
  const candidates: string[] = [];
  if (field.options && field.options.length > 0) candidates.push(`options.${arity}`);
  candidates.push(`${base}.${arity}`, base, "text");
  return candidates;
}

export function chooseEditorId(field: FieldDefinition, arity: Arity, editors: ValueEditors): string {
  return editorCandidates(field, arity).find((id) => id in editors) ?? "text";
}

const textOf = (value: unknown): string =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : "";

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function TextEditor({ id, value, onChange, ...rest }: ValueEditorProps) {
  return (
    <Input
      id={id}
      size="sm"
      value={textOf(value)}
      aria-label={rest["aria-label"]}
      aria-invalid={rest["aria-invalid"]}
      aria-describedby={rest["aria-describedby"]}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

const asNumber = (text: string): string | number => (text.trim() === "" ? "" : unsignedZero(Number(text)));

// A number input is given the number itself, not its text: React then leaves the field alone while what it
// shows reads as that number ("1.0" on the way to "1.05", "-0" on the way to "-0.5"), where the text "1" or
// "0" would overwrite it under the person's fingers.
const numberShown = (value: unknown): string | number => (typeof value === "number" ? value : textOf(value));

function NumberEditor({ id, value, onChange, ...rest }: ValueEditorProps) {
  return (
    <Input
      id={id}
      size="sm"
      type="number"
      inputMode="decimal"
      value={numberShown(value)}
      aria-label={rest["aria-label"]}
      aria-invalid={rest["aria-invalid"]}
      aria-describedby={rest["aria-describedby"]}
      onChange={(event) => onChange(asNumber(event.target.value))}
    />
  );
}

function TextListEditor({ value, onChange, texts, ...rest }: ValueEditorProps) {
  return (
    <TagTextField
      value={listOf(value).map(textOf)}
      aria-label={rest["aria-label"]}
      removeLabel={(tag) => texts.t("addFilter.removeValue", { value: tag })}
      onChange={(tags) => onChange(tags)}
    />
  );
}

function NumberListEditor({ value, onChange, texts, ...rest }: ValueEditorProps) {
  return (
    <TagTextField
      value={listOf(value).map(textOf)}
      inputMode="decimal"
      aria-label={rest["aria-label"]}
      removeLabel={(tag) => texts.t("addFilter.removeValue", { value: tag })}
      onChange={(tags) => onChange(tags.map((tag) => (tag.trim() === "" ? tag : unsignedZero(Number(tag)))))}
    />
  );
}

/** Two editors of one kind for a from/to pair. */
function rangeEditor(kind: "number" | "date"): ValueEditor {
  return function RangeEditor({ id, value, onChange, texts, ...rest }: ValueEditorProps) {
    const pair = listOf(value);
    const end = (index: 0 | 1) => (kind === "number" ? numberShown(pair[index]) : textOf(pair[index]));
    const set = (index: 0 | 1, text: string) => {
      const next: unknown[] = [pair[0] ?? "", pair[1] ?? ""];
      next[index] = kind === "number" ? asNumber(text) : text;
      onChange(next);
    };
    const label = rest["aria-label"];
    return (
      <span className="inline-flex items-center gap-2">
        {([0, 1] as const).map((index) => (
          <span key={index} className="contents">
            {index === 1 ? (
              <span aria-hidden className="text-muted-foreground">
                ~
              </span>
            ) : null}
            <Input
              id={`${id}-${index === 0 ? "from" : "to"}`}
              size="sm"
              type={kind}
              {...(kind === "number" ? { inputMode: "decimal" as const } : {})}
              value={end(index)}
              aria-label={`${label} ${texts.t(index === 0 ? "addFilter.valueFrom" : "addFilter.valueTo")}`}
              aria-invalid={rest["aria-invalid"]}
              aria-describedby={rest["aria-describedby"]}
              onChange={(event) => set(index, event.target.value)}
            />
          </span>
        ))}
      </span>
    );
  };
}

function DateEditor({ id, value, onChange, ...rest }: ValueEditorProps) {
  return (
    <Input
      id={id}
      size="sm"
      type="date"
      value={textOf(value)}
      aria-label={rest["aria-label"]}
      aria-invalid={rest["aria-invalid"]}
      aria-describedby={rest["aria-describedby"]}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

/* ------------------------------------------------------------ option loading */

export const OPTION_SEARCH_DELAY_MS = 200;

export type OptionStatus = "ready" | "loading" | "error";

interface Loaded {
  field: string;
  search: string;
  options: readonly FieldOption[];
}

/** The selected values of an options editor: a list's texts, or the one non-empty text. */
export function selectedValuesOf(value: unknown): string[] {
  if (Array.isArray(value)) return value.filter((element): element is string => typeof element === "string");
  return typeof value === "string" && value !== "" ? [value] : [];
}

function unionByValue(...lists: (readonly FieldOption[])[]): FieldOption[] {
  const byValue = new Map<string, FieldOption>();
  for (const list of lists) for (const option of list) byValue.set(option.value, option);
  return [...byValue.values()];
}

/**
 * Loads a field's options through the builder's loader: at once for an empty
 * search, 200 ms after typing otherwise; every change cancels the pending timer
 * and aborts the call in flight, whose late answer is dropped.
 */
export function useOptionLoading(
  field: FieldDefinition,
  value: unknown,
  loadOptions: OptionLoader | undefined,
): {
  search: string;
  setSearch(search: string): void;
  status: OptionStatus;
  retry(): void;
  options: FieldOption[];
  empty: boolean;
} {
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<OptionStatus>("ready");
  const [retries, setRetries] = useState(0);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const selected = selectedValuesOf(value);
  const selectedKey = JSON.stringify(selected);
  const fieldName = field.name;

  useEffect(() => {
    if (!loadOptions) return;
    const controller = new AbortController();
    const selectedValues = JSON.parse(selectedKey) as string[];
    const timer = setTimeout(
      () => {
        setStatus("loading");
        loadOptions({ field: fieldName, search, selectedValues, signal: controller.signal }).then(
          (options) => {
            if (controller.signal.aborted) return;
            setLoaded((previous) => {
              const kept =
                previous && previous.field === fieldName
                  ? previous.options.filter((option) => selectedValues.includes(option.value))
                  : [];
              return { field: fieldName, search, options: unionByValue(kept, options) };
            });
            setStatus("ready");
          },
          () => {
            if (!controller.signal.aborted) setStatus("error");
          },
        );
      },
      search === "" ? 0 : OPTION_SEARCH_DELAY_MS,
    );
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [loadOptions, fieldName, search, selectedKey, retries]);

  const own = field.options ?? [];
  const options = useMemo(() => {
    if (!loadOptions) return [...own];
    const chosen = new Set(selected);
    const current = loaded && loaded.field === fieldName ? loaded : null;
    const fromLoad = current
      ? current.search === search
        ? current.options
        : current.options.filter((option) => chosen.has(option.value))
      : [];
    return unionByValue(
      selected.map((selectedValue) => ({ value: selectedValue })),
      own.filter((option) => chosen.has(option.value)),
      fromLoad,
    );
    // selectedKey stands for the selected list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loadOptions, own, selectedKey, loaded, fieldName, search]);

  const shownStatus: OptionStatus = loadOptions ? status : "ready";
  const empty =
    shownStatus === "ready" &&
    (options.length === 0 || (search !== "" && options.every((option) => selected.includes(option.value))));
  return {
    search,
    setSearch,
    status: shownStatus,
    retry: () => setRetries((count) => count + 1),
    options,
    empty,
  };
}

function OptionLoadStatus({
  status,
  empty,
  retry,
  texts,
}: {
  status: OptionStatus;
  empty: boolean;
  retry(): void;
  texts: KueryTexts;
}) {
  if (status === "loading")
    return <p className="text-xs text-muted-foreground">{texts.t("addFilter.options.loading")}</p>;
  if (status === "error")
    return (
      <div role="alert" className="flex items-center gap-2 text-xs text-destructive-foreground">
        {texts.t("addFilter.options.error")}
        <Button type="button" size="sm" variant="ghost" onClick={retry}>
          {texts.t("addFilter.options.retry")}
        </Button>
      </div>
    );
  if (empty) return <p className="text-xs text-muted-foreground">{texts.t("addFilter.options.empty")}</p>;
  return null;
}

function OptionSearch({ value, onChange, texts }: { value: string; onChange(text: string): void; texts: KueryTexts }) {
  return (
    <Input
      type="search"
      size="sm"
      autoComplete="off"
      aria-label={texts.t("addFilter.options.search")}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

function SingleOptionEditor(props: ValueEditorProps) {
  const { id, field, value, onChange, texts, loadOptions } = props;
  const loading = useOptionLoading(field, value, loadOptions);
  const select = (
    <NativeSelect
      id={id}
      size="sm"
      value={textOf(value)}
      aria-label={props["aria-label"]}
      aria-invalid={props["aria-invalid"]}
      aria-describedby={props["aria-describedby"]}
      onChange={(event) => onChange(event.target.value)}
    >
      <option value="">{texts.t("addFilter.valuePlaceholder")}</option>
      {loading.options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label !== undefined ? texts.resolveLabel(option.label) : option.value}
        </option>
      ))}
    </NativeSelect>
  );
  if (!loadOptions) return select;
  return (
    <div data-kuery-dynamic-options="" className="flex flex-col gap-1">
      <OptionSearch value={loading.search} onChange={loading.setSearch} texts={texts} />
      {select}
      <OptionLoadStatus status={loading.status} empty={loading.empty} retry={loading.retry} texts={texts} />
    </div>
  );
}

function ListOptionEditor(props: ValueEditorProps) {
  const { field, value, onChange, texts, loadOptions } = props;
  const loading = useOptionLoading(field, value, loadOptions);
  const select = (
    <MultiSelect
      options={loading.options.map((option) => ({
        value: option.value,
        label: option.label !== undefined ? texts.resolveLabel(option.label) : option.value,
      }))}
      value={selectedValuesOf(value)}
      placeholder={texts.t("addFilter.valuePlaceholder")}
      aria-label={props["aria-label"]}
      listLabel={texts.t("addFilter.options.list")}
      removeLabel={(label) => texts.t("addFilter.removeValue", { value: label })}
      onChange={(next) => onChange(next)}
    />
  );
  if (!loadOptions) return select;
  return (
    <div data-kuery-dynamic-options="" className="flex flex-col gap-1">
      <OptionSearch value={loading.search} onChange={loading.setSearch} texts={texts} />
      {select}
      <OptionLoadStatus status={loading.status} empty={loading.empty} retry={loading.retry} texts={texts} />
    </div>
  );
}

/** The kit's own editors; a builder's widgets are merged over them. */
export const DEFAULT_VALUE_EDITORS: ValueEditors = {
  text: TextEditor,
  "text.list": TextListEditor,
  number: NumberEditor,
  "number.list": NumberListEditor,
  "number.range": rangeEditor("number"),
  date: DateEditor,
  "date.range": rangeEditor("date"),
  "options.single": SingleOptionEditor,
  "options.list": ListOptionEditor,
};

/** The default operand of an operator: null, [], ["", ""] or "". */
export function defaultOperand(arity: Arity | undefined): unknown {
  if (arity === "none") return null;
  if (arity === "list") return [];
  if (arity === "range") return ["", ""];
  return "";
}
