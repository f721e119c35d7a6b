import { createContext, type FormEvent, memo, useContext, useEffect, useId, useMemo, useRef, useState } from "react";
import { tabbable } from "tabbable";
import { uuidv7 } from "uuidv7";
import { Badge, Button, editKeepingFocus, NativeSelect, TruncatedText } from "@/kits/components";
import { cn } from "@/kits/components/cn";
import { appendChild, groupEntries, pathOf, placeGroup, placeRule, removeAt, setCombinator } from "../edit";
import { arityOf, takesOperand } from "../operators";
import { print } from "../text/print";
import type {
  Arity,
  Combinator,
  FieldOption,
  Filter,
  FilterNode,
  Group,
  IssueCode,
  OperatorId,
  Registry,
  RelativeDatePreset,
  Rule,
  ValueSource,
} from "../types";
import { countRules, validate } from "../validate";
import {
  chooseEditorId,
  DEFAULT_VALUE_EDITORS,
  defaultOperand,
  type OptionLoader,
  selectedValuesOf,
  type ValueEditors,
} from "./editors";
import {
  useOptionalQueryController,
  type ValidateFilter,
  ZazarQueryActions,
  ZazarQueryController,
  ZazarQueryInput,
} from "./query-controller";
import {
  createZazarSession,
  useZazarSession,
  useZazarSessionStore,
  ZazarProvider,
  ZazarSessionContext,
} from "./session";
import { combinatorWord, ENGLISH_TEXTS, fieldLabel, type KueryTexts, operatorLabel, ruleSummaryParts } from "./texts";

export interface BuilderWidgets {
  valueEditors?: ValueEditors;
  loadOptions?: OptionLoader | undefined;
}

interface BuilderContextValue {
  registry: Registry;
  texts: KueryTexts;
  editors: ValueEditors;
  loadOptions: OptionLoader | undefined;
  tree: boolean;
  maxDepth: number;
  /** Edits that read the current draft when they run, so chips need no new callbacks. */
  edit: {
    /** `control` is the node's remove control, where the focus may stand. */
    remove(node: FilterNode, control: HTMLElement): void;
    combinator(group: Group, combinator: Combinator): void;
    addGroupTo(group: Group): void;
  };
}

const BuilderContext = createContext<BuilderContextValue | null>(null);

function useBuilder(): BuilderContextValue {
  const value = useContext(BuilderContext);
  if (!value) throw new Error("[kuery] builder parts must be used within a <ZazarFilterBuilder>");
  return value;
}

const ITEM = "[data-kuery-item]";
const REMOVE = "[data-kuery-remove]";

/**
 * The stand-ins for a node's remove control once the node goes: the remove control of the node after it in its
 * group, else of the one before it; the same for its group's place when the group goes with it (left empty), and
 * so up. The root's has none.
 */
function removalStandIns(control: Element): HTMLElement[] {
  const found: HTMLElement[] = [];
  for (let item = control.closest(ITEM); item?.parentElement; item = item.parentElement.closest(ITEM)) {
    const siblings = [...item.parentElement.children];
    const at = siblings.indexOf(item);
    for (const sibling of [...siblings.slice(at + 1), ...siblings.slice(0, at).reverse()]) {
      // A group's own remove control comes before its children's.
      const remove = sibling.querySelector<HTMLElement>(REMOVE);
      if (remove) found.push(remove);
    }
  }
  return found;
}

/** Keys for siblings: the id, and a count for an id that repeats. */
function childKeys(children: readonly FilterNode[]): string[] {
  const seen = new Map<string, number>();
  return children.map((child) => {
    const count = seen.get(child.id) ?? 0;
    seen.set(child.id, count + 1);
    return count === 0 ? child.id : `${child.id}#${count}`;
  });
}

/* ------------------------------------------------------------------ chips */

/** Option labels for a chip's values, loaded once per field and value set. */
function useChipOptionLabels(rule: Rule): readonly FieldOption[] {
  const { registry, loadOptions } = useBuilder();
  const definition = registry.fields.get(rule.field);
  const hasOptions = Boolean(definition?.options?.length);
  const selected = JSON.stringify(selectedValuesOf(rule.value));
  const [loaded, setLoaded] = useState<readonly FieldOption[]>([]);
  useEffect(() => {
    if (!loadOptions || !hasOptions) return;
    const controller = new AbortController();
    loadOptions({
      field: rule.field,
      search: "",
      selectedValues: JSON.parse(selected) as string[],
      signal: controller.signal,
    }).then(
      (options) => {
        if (!controller.signal.aborted) setLoaded(options);
      },
      () => undefined,
    );
    return () => controller.abort();
  }, [loadOptions, hasOptions, rule.field, selected]);
  return loaded;
}

const Chip = memo(function Chip({ rule }: { rule: Rule }) {
  const { registry, texts, edit } = useBuilder();
  const loaded = useChipOptionLabels(rule);
  const parts = ruleSummaryParts(texts, registry, rule, loaded);
  const condition = [parts.field, parts.operator, ...(parts.value === null ? [] : [parts.value])].join(" ");
  return (
    <span
      data-kuery-chip=""
      className="inline-flex max-w-full items-center gap-1 rounded-md border border-border bg-tertiary px-2 py-0.5 text-sm"
    >
      <span className="font-semibold">{parts.field}</span>
      <span className="text-muted-foreground">{parts.operator}</span>
      {parts.value !== null ? <TruncatedText>{parts.value}</TruncatedText> : null}
      <button
        type="button"
        aria-label={texts.t("chips.remove", { condition })}
        data-kuery-remove=""
        className="ml-1 inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-tertiary-hover hover:text-foreground"
        onClick={(event) => edit.remove(rule, event.currentTarget)}
      >
        ×
      </button>
    </span>
  );
});

const GroupView = memo(function GroupView({ group, depth }: { group: Group; depth: number }) {
  const { texts, tree, maxDepth, edit } = useBuilder();
  const headingId = useId();
  const heading = texts.t(group.combinator === "or" ? "filters.anyMatch" : "filters.allMatch");
  const keys = childKeys(group.children);
  return (
    <section
      role="group"
      aria-labelledby={headingId}
      data-kuery-group=""
      className="flex flex-col gap-2 rounded-md border border-border p-2"
    >
      <div className="flex flex-wrap items-center gap-2">
        <h4 id={headingId} className="text-sm font-medium">
          {heading}
        </h4>
        <span className="inline-flex gap-1">
          {(["and", "or"] as const).map((combinator) => (
            <Button
              key={combinator}
              type="button"
              size="sm"
              variant={group.combinator === combinator ? "solid" : "outline"}
              aria-pressed={group.combinator === combinator}
              onClick={() => edit.combinator(group, combinator)}
            >
              {combinatorWord(texts, combinator)}
            </Button>
          ))}
        </span>
        {tree && depth < maxDepth ? (
          <Button type="button" size="sm" variant="ghost" onClick={() => edit.addGroupTo(group)}>
            {texts.t("addFilter.group.add")}
          </Button>
        ) : null}
        <Button
          type="button"
          size="sm"
          variant="ghost"
          aria-label={texts.t("addFilter.group.remove", { group: heading })}
          data-kuery-remove=""
          onClick={(event) => edit.remove(group, event.currentTarget)}
        >
          {texts.t("addFilter.group.removeAction")}
        </Button>
      </div>
      {group.children.length === 0 ? (
        <p className="text-xs text-muted-foreground">{texts.t("addFilter.group.empty")}</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {group.children.map((child, index) => (
            <li key={keys[index]} data-kuery-item="" className="flex flex-col gap-1">
              {index > 0 ? (
                <span className="text-xs font-semibold text-muted-foreground">
                  {combinatorWord(texts, group.combinator)}
                </span>
              ) : null}
              <NodeView node={child} depth={depth + 1} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
});

function NodeView({ node, depth }: { node: FilterNode; depth: number }) {
  return node.kind === "rule" ? <Chip rule={node} /> : <GroupView group={node} depth={depth} />;
}

export function ZazarChipList() {
  const draft = useZazarSession((state) => state.draftFilter);
  if (!draft) return null;
  return (
    <div data-kuery-chip-list="" className="flex flex-col gap-2">
      <NodeView node={draft} depth={0} />
    </div>
  );
}

/* --------------------------------------------------------------- add form */

type SourceKind = "literal" | "relative-date" | "context";
const PRESETS: readonly RelativeDatePreset[] = ["today", "yesterday", "last-7-days", "last-30-days"];

export interface DraftCondition {
  field: string;
  operator: OperatorId;
  value: unknown;
}

export interface AddFormState {
  condition: DraftCondition;
  targetId: string;
  newGroupCombinator: Combinator;
  legacyCombinator: Combinator;
  sourceKind: SourceKind;
  preset: RelativeDatePreset;
  contextKey: string;
  error: { code: IssueCode; path: "field" | "operator" | "value" | "valueSource" | "form" } | null;
}

function firstContextKey(registry: Registry, field: string): string {
  return registry.fields.get(field)?.contextValueOptions?.[0]?.value ?? "";
}

function conditionFor(registry: Registry, field: string): DraftCondition {
  const operator = registry.fields.get(field)?.fieldType.operators[0] ?? "eq";
  return { field, operator, value: defaultOperand(arityOf(operator)) };
}

export function initialAddForm(registry: Registry): AddFormState {
  const field = [...registry.fields.keys()][0] ?? "";
  return {
    condition: conditionFor(registry, field),
    targetId: "",
    newGroupCombinator: "or",
    legacyCombinator: "and",
    sourceKind: "literal",
    preset: "last-7-days",
    contextKey: "",
    error: null,
  };
}

/** The form after the field changes: its first operator, default operand, a fixed value. */
export function withField(registry: Registry, form: AddFormState, field: string): AddFormState {
  return {
    ...form,
    condition: conditionFor(registry, field),
    sourceKind: "literal",
    contextKey: firstContextKey(registry, field),
    error: null,
  };
}

/** The form after the operator changes: the value stays only between operators of one arity. */
export function withOperator(form: AddFormState, operator: OperatorId): AddFormState {
  const before = arityOf(form.condition.operator);
  const after = arityOf(operator);
  const keep = before !== undefined && after !== undefined && before === after;
  return {
    ...form,
    condition: { ...form.condition, operator, value: keep ? form.condition.value : defaultOperand(after) },
    sourceKind: "literal",
    error: null,
  };
}

export function withSourceKind(registry: Registry, form: AddFormState, kind: SourceKind): AddFormState {
  return {
    ...form,
    sourceKind: kind,
    contextKey: kind === "context" ? firstContextKey(registry, form.condition.field) : form.contextKey,
    condition: {
      ...form.condition,
      value: kind === "literal" ? defaultOperand(arityOf(form.condition.operator)) : null,
    },
    error: null,
  };
}

export interface AddFormDerived {
  arity: Arity;
  takesOperand: boolean;
  relativeAllowed: boolean;
  contextAllowed: boolean;
  sourcesOffered: boolean;
  valueSource: ValueSource | undefined;
  dynamic: boolean;
  tree: boolean;
  maxDepth: number;
  /** The chosen target, when it is still in the draft. */
  target: ReturnType<typeof groupEntries>[number] | undefined;
  groupsMayBeAdded: boolean;
}

export function deriveAddForm(registry: Registry, form: AddFormState, draft: Filter): AddFormDerived {
  const definition = registry.fields.get(form.condition.field);
  const operator = form.condition.operator;
  const arity = arityOf(operator) ?? "single";
  const operand = takesOperand(operator);
  const sources = definition?.valueSources ?? [];
  const relativeAllowed = sources.includes("relative-date") && (operator === "gte" || operator === "lt");
  const contextAllowed = sources.includes("context") && (definition?.contextValueOptions?.length ?? 0) > 0;
  let valueSource: ValueSource | undefined;
  if (form.sourceKind === "context" && form.contextKey !== "") valueSource = { kind: "context", key: form.contextKey };
  else if (form.sourceKind === "relative-date" && operator === "gte")
    valueSource = { kind: "relative-date", preset: form.preset, boundary: "since" };
  else if (form.sourceKind === "relative-date" && operator === "lt")
    valueSource = { kind: "relative-date", preset: form.preset, boundary: "until" };
  const tree = registry.validation.structure === "tree";
  const maxDepth = registry.validation.maxDepth;
  const target = form.targetId ? groupEntries(draft).find((entry) => entry.id === form.targetId) : undefined;
  return {
    arity,
    takesOperand: operand,
    relativeAllowed,
    contextAllowed,
    sourcesOffered: operand && (relativeAllowed || contextAllowed),
    valueSource,
    dynamic: operand && valueSource !== undefined,
    tree,
    maxDepth,
    target,
    groupsMayBeAdded: tree && (!target || target.depth < maxDepth),
  };
}

export type SubmitOutcome = { ok: true; draft: Filter; form: AddFormState } | { ok: false; form: AddFormState };

/** Adds the form's condition to the draft, or says why it cannot. */
export function submitAddForm(
  registry: Registry,
  form: AddFormState,
  draft: Filter,
  newId: () => string = uuidv7,
): SubmitOutcome {
  const derived = deriveAddForm(registry, form, draft);
  const { field, operator, value } = form.condition;
  const created = registry.createRule({
    field,
    operator,
    value: derived.dynamic ? null : value,
    ...(derived.dynamic ? { valueSource: derived.valueSource } : {}),
  });
  if (!created.ok)
    return { ok: false, form: { ...form, error: { code: created.issue.code, path: created.issue.path } } };
  const placed = placeRule(draft, created.rule, {
    profile: derived.tree ? "tree" : "other",
    targetId: derived.target?.id ?? null,
    legacyCombinator: form.legacyCombinator,
    newId,
  });
  const checked = validate(placed, registry, registry.validation);
  const issue = checked.issues.find((candidate) => !(derived.tree && candidate.code === "empty-group"));
  if (issue) return { ok: false, form: { ...form, error: { code: issue.code, path: "form" } } };
  if (!derived.tree) {
    try {
      print(placed, registry);
    } catch {
      return { ok: false, form: { ...form, error: { code: "limit-exceeded", path: "form" } } };
    }
  }
  return {
    ok: true,
    draft: placed,
    form: { ...form, condition: conditionFor(registry, field), sourceKind: "literal", error: null },
  };
}

/** Adds an empty group (to the target, or at the top level), which becomes the target. */
export function addGroupFromForm(
  form: AddFormState,
  draft: Filter,
  targetId: string | null,
  newId: () => string = uuidv7,
): { draft: Filter; form: AddFormState } {
  const group: Group = { kind: "group", id: newId(), combinator: form.newGroupCombinator, children: [] };
  return { draft: placeGroup(draft, group, targetId, newId), form: { ...form, targetId: group.id, error: null } };
}

function AddFilterForm() {
  const { registry, texts, editors, loadOptions } = useBuilder();
  const store = useZazarSessionStore();
  const draft = useZazarSession((state) => state.draftFilter);
  const [form, setForm] = useState<AddFormState>(() => initialAddForm(registry));
  const ids = { form: useId(), error: useId(), value: useId() };
  const targetSelect = useRef<HTMLSelectElement>(null);
  const valueBox = useRef<HTMLDivElement>(null);
  const submitButton = useRef<HTMLButtonElement>(null);
  // A registry that lost the chosen field starts the form again.
  const current = registry.fields.has(form.condition.field) ? form : initialAddForm(registry);
  const derived = deriveAddForm(registry, current, draft);
  const entries = useMemo(() => groupEntries(draft), [draft]);
  if (registry.fields.size === 0) return null;
  const definition = registry.fields.get(current.condition.field);
  const error = current.error;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const outcome = submitAddForm(registry, current, store.getState().draftFilter);
    // Enter in the value's box adds the condition, and the form starts again at the field's first operator, whose
    // editor may be another (a range's two boxes become one): the focus goes on in the new editor.
    editKeepingFocus(() => {
      setForm(outcome.form);
      if (outcome.ok) store.getState().setDraftFilter(outcome.draft);
    }, [
      () => (valueBox.current ? tabbable(valueBox.current, { displayCheck: "none" })[0] : null),
      submitButton.current,
    ]);
  };
  const addGroup = () => {
    const outcome = addGroupFromForm(current, store.getState().draftFilter, derived.target?.id ?? null);
    // The new group becomes the target; at the depth limit it takes no group, and this button goes: the focus goes
    // to the target's choice, which now names the new group.
    editKeepingFocus(() => {
      store.getState().setDraftFilter(outcome.draft);
      setForm(outcome.form);
    }, [targetSelect.current]);
  };

  let valueArea;
  if (!derived.takesOperand) {
    valueArea = <p className="text-xs text-muted-foreground">{texts.t("addFilter.noValue")}</p>;
  } else {
    const Editor = editors[chooseEditorId(definition!, derived.arity, editors)] ?? DEFAULT_VALUE_EDITORS.text!;
    valueArea = (
      <>
        {derived.sourcesOffered ? (
          <NativeSelect
            size="sm"
            aria-label={texts.t("addFilter.valueSource")}
            value={current.sourceKind}
            onChange={(event) => setForm(withSourceKind(registry, current, event.target.value as SourceKind))}
          >
            <option value="literal">{texts.t("addFilter.valueSource.literal")}</option>
            {derived.relativeAllowed ? (
              <option value="relative-date">{texts.t("addFilter.valueSource.relativeDate")}</option>
            ) : null}
            {derived.contextAllowed ? (
              <option value="context">{texts.t("addFilter.valueSource.context")}</option>
            ) : null}
          </NativeSelect>
        ) : null}
        {derived.sourcesOffered && current.sourceKind === "relative-date" ? (
          <NativeSelect
            size="sm"
            aria-label={texts.t("addFilter.relativeDate.preset")}
            value={current.preset}
            onChange={(event) => setForm({ ...current, preset: event.target.value as RelativeDatePreset, error: null })}
          >
            {PRESETS.map((preset) => (
              <option key={preset} value={preset}>
                {texts.t(`valueSources.presets.${preset}`)}
              </option>
            ))}
          </NativeSelect>
        ) : derived.sourcesOffered && current.sourceKind === "context" ? (
          <NativeSelect
            size="sm"
            aria-label={texts.t("addFilter.contextKey")}
            value={current.contextKey}
            onChange={(event) => setForm({ ...current, contextKey: event.target.value, error: null })}
          >
            {(definition?.contextValueOptions ?? []).map((option) => (
              <option key={option.value} value={option.value}>
                {option.label !== undefined ? texts.resolveLabel(option.label) : option.value}
              </option>
            ))}
          </NativeSelect>
        ) : (
          <Editor
            id={ids.value}
            field={definition!}
            operator={current.condition.operator}
            arity={derived.arity}
            value={current.condition.value}
            options={definition?.options ?? []}
            loadOptions={loadOptions}
            texts={texts}
            aria-label={texts.t("addFilter.value")}
            aria-invalid={error?.path === "value" || undefined}
            aria-describedby={error?.path === "value" ? ids.error : undefined}
            onChange={(value) =>
              setForm((previous) => ({ ...previous, condition: { ...previous.condition, value }, error: null }))
            }
          />
        )}
      </>
    );
  }

  return (
    <form
      data-kuery-add-filter=""
      noValidate
      aria-describedby={error?.path === "form" ? ids.error : undefined}
      className="flex flex-col gap-2"
      onSubmit={submit}
    >
      {derived.tree ? (
        <div className="flex flex-wrap items-end gap-2">
          <NativeSelect
            ref={targetSelect}
            size="sm"
            className="w-auto"
            aria-label={texts.t("addFilter.group.target")}
            value={derived.target?.id ?? ""}
            onChange={(event) => setForm({ ...current, targetId: event.target.value, error: null })}
          >
            <option value="">{texts.t("addFilter.group.root")}</option>
            {entries.map((entry) => (
              <option key={`${entry.id}:${entry.ordinal}`} value={entry.id}>
                {texts.t("addFilter.group.option", {
                  ordinal: entry.ordinal,
                  combinator: combinatorWord(texts, entry.combinator),
                })}
              </option>
            ))}
          </NativeSelect>
          {derived.groupsMayBeAdded ? (
            <>
              <NativeSelect
                size="sm"
                className="w-auto"
                aria-label={texts.t("addFilter.group.combinator")}
                value={current.newGroupCombinator}
                onChange={(event) =>
                  setForm({ ...current, newGroupCombinator: event.target.value as Combinator, error: null })
                }
              >
                <option value="and">{combinatorWord(texts, "and")}</option>
                <option value="or">{combinatorWord(texts, "or")}</option>
              </NativeSelect>
              <Button type="button" size="sm" variant="outline" onClick={addGroup}>
                {texts.t("addFilter.group.add")}
              </Button>
            </>
          ) : null}
        </div>
      ) : draft ? (
        <div role="radiogroup" aria-label={texts.t("addFilter.combinator")} className="inline-flex gap-1">
          {(["and", "or"] as const).map((combinator) => (
            <Button
              key={combinator}
              type="button"
              size="sm"
              role="radio"
              aria-checked={current.legacyCombinator === combinator}
              variant={current.legacyCombinator === combinator ? "solid" : "outline"}
              onClick={() => setForm({ ...current, legacyCombinator: combinator, error: null })}
            >
              {combinatorWord(texts, combinator)}
            </Button>
          ))}
        </div>
      ) : null}
      <div className="flex flex-wrap items-start gap-2">
        <NativeSelect
          size="sm"
          className="w-auto"
          aria-label={texts.t("addFilter.field")}
          aria-invalid={error?.path === "field" || undefined}
          value={current.condition.field}
          onChange={(event) => setForm(withField(registry, current, event.target.value))}
        >
          {[...registry.fields.keys()].map((name) => (
            <option key={name} value={name}>
              {fieldLabel(texts, registry, name)}
            </option>
          ))}
        </NativeSelect>
        <NativeSelect
          size="sm"
          className="w-auto"
          aria-label={texts.t("addFilter.operator")}
          aria-invalid={error?.path === "operator" || undefined}
          value={current.condition.operator}
          onChange={(event) => setForm(withOperator(current, event.target.value as OperatorId))}
        >
          {(definition?.fieldType.operators ?? []).map((operator) => (
            <option key={operator} value={operator}>
              {operatorLabel(texts, operator)}
            </option>
          ))}
        </NativeSelect>
        <div ref={valueBox} className="flex min-w-40 flex-1 flex-col gap-1">
          {valueArea}
        </div>
        <Button ref={submitButton} type="submit" size="sm">
          {texts.t("addFilter.submit")}
        </Button>
      </div>
      {error ? (
        <p id={ids.error} role="alert" className="text-xs text-destructive-foreground">
          {texts.t(`addFilter.errors.${error.code}`)}
        </p>
      ) : null}
    </form>
  );
}

/* ---------------------------------------------------------------- builder */

export interface ZazarFilterBuilderProps {
  registry: Registry;
  /** The applied filter; a new value replaces draft and applied without a callback. */
  value: Filter;
  onValueChange?: ((filter: Filter) => void) | undefined;
  widgets?: BuilderWidgets | undefined;
  structured?: boolean;
  validateFilter?: ValidateFilter | undefined;
  texts?: KueryTexts | undefined;
  /** The owner shows its own title (a dialog's): the builder's heading then only names its region. */
  headingHidden?: boolean | undefined;
  className?: string;
}

function RuleCount() {
  const count = useZazarSession((state) => countRules(state.draftFilter));
  return (
    <Badge aria-live="polite" data-kuery-rule-count="">
      {count}
    </Badge>
  );
}

function BuilderBody({
  structured,
  texts,
  headingHidden,
}: {
  structured: boolean;
  texts: KueryTexts;
  headingHidden: boolean;
}) {
  const headingId = useId();
  const headingClass = headingHidden ? "sr-only" : "text-base font-semibold";
  if (structured)
    return (
      <section data-kuery-builder="" aria-labelledby={headingId} className="flex flex-col gap-3">
        <div className="flex items-center gap-2">
          <h3 id={headingId} className={headingClass}>
            {texts.t("filters.heading")}
          </h3>
          <RuleCount />
        </div>
        <div className="max-h-[30vh] overflow-auto">
          <ZazarChipList />
        </div>
        <div className="rounded-md border border-border p-3">
          <AddFilterForm />
        </div>
        <details className="text-sm">
          <summary className="cursor-pointer">{texts.t("queryBar.label")}</summary>
          <ZazarQueryInput className="pt-2" />
        </details>
        <ZazarQueryActions className="border-t border-border pt-3" />
      </section>
    );
  return (
    <section data-kuery-builder="" aria-labelledby={headingId} className="flex flex-col gap-3">
      <h3 id={headingId} className={headingClass}>
        {texts.t("filters.heading")}
      </h3>
      <ZazarQueryInput />
      <ZazarChipList />
      <AddFilterForm />
      <ZazarQueryActions />
    </section>
  );
}

function SessionBridge({
  value,
  onValueChange,
}: {
  value: Filter;
  onValueChange: ((filter: Filter) => void) | undefined;
}) {
  const store = useZazarSessionStore();
  const given = useRef(value);
  const report = useRef(onValueChange);
  report.current = onValueChange;
  useEffect(() => {
    if (given.current === value) return;
    given.current = value;
    store.getState().replaceAppliedFilter(value);
  }, [store, value]);
  useEffect(
    () =>
      store.subscribe((next, previous) => {
        if (next.appliedFilter === previous.appliedFilter || next.appliedFilter === given.current) return;
        report.current?.(next.appliedFilter);
      }),
    [store],
  );
  return null;
}

/** The kit's filter editor: chips, the add form and the query bar over one draft. */
export function ZazarFilterBuilder({
  registry,
  value,
  onValueChange,
  widgets,
  structured = false,
  validateFilter,
  texts = ENGLISH_TEXTS,
  headingHidden = false,
  className,
}: ZazarFilterBuilderProps) {
  // A builder inside a session provider edits that session; otherwise its own.
  const outer = useContext(ZazarSessionContext);
  const [own] = useState(() => (outer ? null : createZazarSession(value)));
  // The session holds no timers or subscriptions of its own, so it is left to the garbage collector: destroying
  // it on unmount would break the remount that StrictMode makes in development.
  const store = outer ?? own!;
  const root = useRef<HTMLDivElement>(null);
  const editorsGiven = widgets?.valueEditors;
  const editors = useMemo(() => ({ ...DEFAULT_VALUE_EDITORS, ...editorsGiven }), [editorsGiven]);
  const loadOptions = widgets?.loadOptions;
  const context = useMemo<BuilderContextValue>(
    () => ({
      registry,
      texts,
      editors,
      loadOptions,
      tree: registry.validation.structure === "tree",
      maxDepth: registry.validation.maxDepth,
      // Chips hand over their own node; its path is found in the draft when the edit runs.
      edit: {
        // The focus on the remove control goes to the nearest one left, else on to the add form's Add filter.
        remove: (node, control) => {
          const draft = store.getState().draftFilter;
          const path = pathOf(draft, node);
          if (!path) return;
          editKeepingFocus(
            () => store.getState().setDraftFilter(removeAt(draft, path)),
            [...removalStandIns(control), () => root.current?.querySelector('[data-kuery-add-filter] [type="submit"]')],
          );
        },
        combinator: (target, combinator) => {
          const draft = store.getState().draftFilter;
          const path = pathOf(draft, target);
          if (path) store.getState().setDraftFilter(setCombinator(draft, path, combinator));
        },
        addGroupTo: (target) => {
          const draft = store.getState().draftFilter;
          const path = pathOf(draft, target);
          if (!path) return;
          const added: Group = { kind: "group", id: uuidv7(), combinator: "or", children: [] };
          store.getState().setDraftFilter(appendChild(draft, path, added));
        },
      },
    }),
    [registry, texts, editors, loadOptions, store],
  );
  return (
    <ZazarProvider store={store}>
      <SessionBridge value={value} onValueChange={onValueChange} />
      <BuilderContext.Provider value={context}>
        <div ref={root} className={cn("min-w-0", className)}>
          <ControllerScope registry={registry} structured={structured} validateFilter={validateFilter} texts={texts}>
            <BuilderBody structured={structured} texts={texts} headingHidden={headingHidden} />
          </ControllerScope>
        </div>
      </BuilderContext.Provider>
    </ZazarProvider>
  );
}

/** Shares an enclosing query controller, or makes the builder's own. */
function ControllerScope({
  registry,
  structured,
  validateFilter,
  texts,
  children,
}: {
  registry: Registry;
  structured: boolean;
  validateFilter: ValidateFilter | undefined;
  texts: KueryTexts;
  children: React.ReactNode;
}) {
  const outer = useOptionalQueryController();
  if (outer) return <>{children}</>;
  return (
    <ZazarQueryController registry={registry} structured={structured} validateFilter={validateFilter} texts={texts}>
      {children}
    </ZazarQueryController>
  );
}
