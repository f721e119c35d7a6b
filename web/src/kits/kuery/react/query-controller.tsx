import {
  type ChangeEvent,
  createContext,
  type FocusEvent,
  type FormEvent,
  type KeyboardEvent,
  type ReactNode,
  useCallback,
  useContext,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
} from "react";
import { Button, Input } from "@/kits/components";
import { cn } from "@/kits/components/cn";
import { parse } from "../text/parse";
import { print } from "../text/print";
import type { ParseError } from "../text/types";
import type { Filter, Registry, ValidationIssue } from "../types";
import { validate } from "../validate";
import { useZazarSession, useZazarSessionStore } from "./session";
import { ENGLISH_TEXTS, type KueryTexts, readOnlySummary } from "./texts";

/** Extra checks of a draft (the archive's, for one); the first issue shows. */
export type ValidateFilter = (filter: Filter) => readonly ValidationIssue[];

export interface PrintedForm {
  readonly text: string;
  readonly readOnly: boolean;
}

/**
 * The text a filter shows in the query input. A filter the query language
 * cannot write is summarised read-only in the structured layout; the plain
 * layout has no other way to show it, so there the failure stands.
 */
export function printedForm(filter: Filter, registry: Registry, texts: KueryTexts, structured: boolean): PrintedForm {
  if (filter === null) return { text: "", readOnly: false };
  try {
    return { text: print(filter, registry), readOnly: false };
  } catch (error) {
    if (!structured) throw error;
    return { text: readOnlySummary(filter, registry, texts), readOnly: true };
  }
}

export const COMMIT_DELAY_MS = 250;

export interface QueryControllerValue {
  readonly text: string;
  readonly readOnly: boolean;
  readonly error: ParseError | null;
  readonly validationIssue: ValidationIssue | null;
  readonly applyDisabled: boolean;
  readonly canReset: boolean;
  readonly dirty: boolean;
  readonly statusText: string;
  readonly formId: string;
  readonly statusId: string;
  readonly texts: KueryTexts;
  onChange(event: ChangeEvent<HTMLInputElement>): void;
  onBlur(event: FocusEvent<HTMLInputElement>): void;
  onKeyDown(event: KeyboardEvent<HTMLInputElement>): void;
  onReset(event?: FormEvent): void;
  onSubmit(event?: FormEvent): void;
}

export const QUERY_CONTROLS_MISSING = "[kuery] query controls must be used within a <ZazarQueryController>";

const QueryControllerContext = createContext<QueryControllerValue | null>(null);
QueryControllerContext.displayName = "ZazarQueryControllerContext";

export function useQueryController(): QueryControllerValue {
  const value = useContext(QueryControllerContext);
  if (!value) throw new Error(QUERY_CONTROLS_MISSING);
  return value;
}

/** The controller above, if any: a builder inside one shares it. */
export function useOptionalQueryController(): QueryControllerValue | null {
  return useContext(QueryControllerContext);
}

export interface ZazarQueryControllerProps {
  registry: Registry;
  structured?: boolean;
  validateFilter?: ValidateFilter | undefined;
  texts?: KueryTexts | undefined;
  children?: ReactNode;
}

interface TextState {
  /** What the input shows. */
  text: string;
  /** The text last turned into the draft or set from a printed form. */
  committed: string;
  error: ParseError | null;
  /** The draft the last commit produced: the input does not follow that one. */
  commitFilter: Filter | undefined;
  /** The draft and printed text the input last followed. */
  followed: Filter;
  followedText: string;
}

/** The query bar's state: the text, its commits into the draft, the status and the Reset and Apply actions. */
export function ZazarQueryController({
  registry,
  structured = false,
  validateFilter,
  texts = ENGLISH_TEXTS,
  children,
}: ZazarQueryControllerProps) {
  const store = useZazarSessionStore();
  const draft = useZazarSession((state) => state.draftFilter);
  const applied = useZazarSession((state) => state.appliedFilter);
  const draftPrinted = useMemo(
    () => printedForm(draft, registry, texts, structured),
    [draft, registry, texts, structured],
  );
  const appliedPrinted = useMemo(
    () => printedForm(applied, registry, texts, structured),
    [applied, registry, texts, structured],
  );
  const [state, setState] = useState<TextState>(() => ({
    text: draftPrinted.text,
    committed: draftPrinted.text,
    error: null,
    commitFilter: undefined,
    followed: draft,
    followedText: draftPrinted.text,
  }));

  // Following the draft: a draft that did not come from the typed text (chips,
  // the add form, a reset, a new value from outside) replaces the text, as does
  // a new summary of a read-only draft.
  let current = state;
  if (state.followed !== draft || state.followedText !== draftPrinted.text) {
    const fromElsewhere = state.followed !== draft && draft !== state.commitFilter;
    const newSummary = state.followed === draft && draftPrinted.readOnly;
    current = {
      ...state,
      followed: draft,
      followedText: draftPrinted.text,
      ...(fromElsewhere || newSummary
        ? { text: draftPrinted.text, committed: draftPrinted.text, error: null, commitFilter: undefined }
        : {}),
    };
    setState(current);
  }

  const validationIssue = useMemo<ValidationIssue | null>(() => {
    if (!structured) return null;
    const own = validate(draft, registry, registry.validation).issues[0];
    if (own) return own;
    return validateFilter?.(draft)[0] ?? null;
  }, [structured, draft, registry, validateFilter]);

  const readOnly = structured && draftPrinted.readOnly;
  const dirty = draft !== applied || (!readOnly && current.text !== appliedPrinted.text);
  const applyDisabled = !(
    current.error === null &&
    validationIssue === null &&
    !(structured && current.text !== current.committed) &&
    dirty
  );
  const canReset = current.error !== null || validationIssue !== null || dirty;

  let statusText = "";
  if (current.error)
    statusText = texts.t(`queryBar.errors.${current.error.code}`, { position: current.error.position + 1 });
  else if (validationIssue) statusText = texts.t(`queryBar.validationErrors.${validationIssue.code}`);
  else if (readOnly) statusText = texts.t("queryBar.readOnlySummary");
  else if (dirty) statusText = texts.t("queryBar.unapplied");

  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancelTimer, []);

  // The latest values for handlers that outlive a render (the commit timer).
  const latest = useRef({ current, registry, structured, appliedPrinted, draftPrinted, applyDisabled, dirty });
  latest.current = { current, registry, structured, appliedPrinted, draftPrinted, applyDisabled, dirty };

  /** Turns text into the draft; false (with the error shown) when it does not parse. */
  const commit = useCallback(
    (text: string): { ok: true; filter: Filter } | { ok: false } => {
      if (text.trim() === "") {
        setState((previous) => ({ ...previous, committed: "", error: null, commitFilter: null }));
        store.getState().setDraftFilter(null);
        return { ok: true, filter: null };
      }
      const parsed = parse(text, latest.current.registry);
      if (!parsed.ok) {
        setState((previous) => ({ ...previous, error: parsed.error }));
        return { ok: false };
      }
      setState((previous) => ({ ...previous, committed: text, error: null, commitFilter: parsed.filter }));
      store.getState().setDraftFilter(parsed.filter);
      return { ok: true, filter: parsed.filter };
    },
    [store],
  );

  const reset = useCallback(() => {
    cancelTimer();
    const text = latest.current.appliedPrinted.text;
    setState((previous) => ({ ...previous, text, committed: text, error: null, commitFilter: undefined }));
    store.getState().resetDraft();
  }, [store]);

  const apply = useCallback(() => {
    const now = latest.current;
    if (now.structured) {
      if (now.applyDisabled) return;
      store.getState().applyDraft();
      const text = now.draftPrinted.text;
      setState((previous) => ({ ...previous, text, committed: text }));
      return;
    }
    if (!now.dirty) return;
    cancelTimer();
    const committed = commit(now.current.text);
    if (!committed.ok) return;
    store.getState().replaceAppliedFilter(committed.filter);
    const text = committed.filter === null ? "" : print(committed.filter, now.registry);
    setState((previous) => ({ ...previous, text, committed: text, commitFilter: committed.filter }));
  }, [commit, store]);

  const formId = useId();
  const statusId = useId();

  const value: QueryControllerValue = {
    text: current.text,
    readOnly,
    error: current.error,
    validationIssue,
    applyDisabled,
    canReset,
    dirty,
    statusText,
    formId,
    statusId,
    texts,
    onChange(event) {
      if (readOnly) return;
      const text = event.target.value;
      setState((previous) => ({ ...previous, text, error: null }));
      cancelTimer();
      if (text !== current.committed && text !== draftPrinted.text) {
        timer.current = setTimeout(() => {
          timer.current = null;
          commit(text);
        }, COMMIT_DELAY_MS);
      }
    },
    onBlur() {
      if (readOnly) return;
      cancelTimer();
      // Leaving unchanged text alone keeps a clean draft clean.
      if (current.text !== current.committed) commit(current.text);
    },
    onKeyDown(event) {
      if (event.key === "Escape") {
        event.preventDefault();
        reset();
      }
    },
    onReset(event) {
      event?.preventDefault();
      reset();
    },
    onSubmit(event) {
      event?.preventDefault();
      apply();
    },
  };
  return <QueryControllerContext.Provider value={value}>{children}</QueryControllerContext.Provider>;
}

/** The query text field with its status line, in the controller's form. */
export function ZazarQueryInput({ className }: { className?: string }) {
  const controller = useQueryController();
  const { texts } = controller;
  const flagged = controller.error !== null || controller.validationIssue !== null;
  const code = controller.error?.code ?? controller.validationIssue?.code;
  return (
    <form
      id={controller.formId}
      data-kuery-query-input=""
      noValidate
      className={cn("flex flex-col gap-1", className)}
      onSubmit={controller.onSubmit}
      onReset={controller.onReset}
    >
      <Input
        size="sm"
        aria-label={texts.t("queryBar.label")}
        placeholder={texts.t("queryBar.placeholder")}
        value={controller.text}
        readOnly={controller.readOnly}
        aria-readonly={controller.readOnly || undefined}
        aria-invalid={flagged || undefined}
        aria-describedby={flagged ? controller.statusId : undefined}
        error={flagged}
        spellCheck={false}
        autoComplete="off"
        onChange={controller.onChange}
        onBlur={controller.onBlur}
        onKeyDown={controller.onKeyDown}
      />
      <output
        id={controller.statusId}
        role="status"
        aria-live="polite"
        aria-atomic="true"
        data-error-code={code}
        data-position={controller.error ? controller.error.position + 1 : undefined}
        className={cn("min-h-4 text-xs", flagged ? "text-destructive-foreground" : "text-muted-foreground")}
      >
        {controller.statusText}
      </output>
    </form>
  );
}

/** Reset and Apply, members of the controller's form by its id. */
export function ZazarQueryActions({ className }: { className?: string }) {
  const controller = useQueryController();
  const { texts } = controller;
  return (
    <div data-kuery-query-actions="" className={cn("flex flex-col gap-2 sm:flex-row sm:justify-end", className)}>
      <Button type="reset" form={controller.formId} variant="outline" size="sm" disabled={!controller.canReset}>
        {texts.t("queryBar.reset")}
      </Button>
      <Button type="submit" form={controller.formId} size="sm" disabled={controller.applyDisabled}>
        {texts.t("queryBar.apply")}
      </Button>
    </div>
  );
}
