import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { buildArchiveRegistry } from "@/sections/archive/filter-conventions";
import { placeGroup, placeRule, removeAt } from "../edit";
import type { Filter, FilterNode, Group, Rule } from "../types";
import {
  addGroupFromForm,
  chooseEditorId,
  DEFAULT_VALUE_EDITORS,
  deriveAddForm,
  ENGLISH_TEXTS,
  initialAddForm,
  KUERY_CATALOGUE,
  kueryTexts,
  submitAddForm,
  useZazarSession,
  withField,
  withOperator,
  withSourceKind,
  ZazarFilterBuilder,
  ZazarSessionContext,
  type ValueEditor,
} from "./index";

const registry = buildArchiveRegistry({
  accounts: [
    { id: "acc-1", username: "amy" },
    { id: "acc-2", username: "bo" },
  ],
  metricList: [],
  metricNames: [],
  folders: [],
  folderFieldsInUse: [],
});

const rule = (id: string, field = "text", operator: Rule["operator"] = "contains", value: unknown = id): Rule => ({
  kind: "rule",
  id,
  field,
  operator,
  value,
});
const group = (id: string, combinator: "and" | "or", children: FilterNode[]): Group => ({
  kind: "group",
  id,
  combinator,
  children,
});

/** A tree as text: rules by id, groups as and(…) / or(…). */
function shape(filter: Filter): string {
  if (!filter) return "null";
  if (filter.kind === "rule") return filter.id;
  return `${filter.combinator}(${filter.children.map(shape).join(",")})`;
}

function counter() {
  let next = 0;
  return () => `g${(next += 1)}`;
}

describe("placement", () => {
  const r1 = rule("r1");
  const r2 = rule("r2");
  const nested = group("n", "or", [rule("r3")]);
  test.each([
    ["empty + rule", null, "tree", undefined, undefined, "new"],
    ["rule + rule in the tree profile", r1, "tree", undefined, undefined, "and(r1,new)"],
    ["root and + rule", group("a", "and", [r1, r2]), "tree", undefined, undefined, "and(r1,r2,new)"],
    ["root or + rule (tree)", group("o", "or", [r1, r2]), "tree", undefined, undefined, "and(or(r1,r2),new)"],
    ["target group gets the rule", group("a", "and", [r1, nested]), "tree", "n", undefined, "and(r1,or(r3,new))"],
    ["a target that is gone counts as none", r1, "tree", "gone", undefined, "and(r1,new)"],
    ["l2 and: root or becomes and", group("o", "or", [r1, r2]), "other", undefined, "and", "and(or(r1,r2),new)"],
    ["l2 or: rule becomes or", r1, "other", undefined, "or", "or(r1,new)"],
    ["l2 or: root or gets it", group("o", "or", [r1, r2]), "other", undefined, "or", "or(r1,r2,new)"],
    [
      "l2 or: root and whose last child is a rule",
      group("a", "and", [r1, r2]),
      "other",
      undefined,
      "or",
      "and(r1,or(r2,new))",
    ],
    [
      "l2 or: root and whose last child is or",
      group("a", "and", [r1, nested]),
      "other",
      undefined,
      "or",
      "and(r1,or(r3,new))",
    ],
  ] as const)("%s", (_name, draft, profile, targetId, legacy, expected) => {
    const placed = placeRule(draft, rule("new"), {
      profile,
      targetId: targetId ?? null,
      ...(legacy ? { legacyCombinator: legacy } : {}),
      newId: counter(),
    });
    expect(shape(placed)).toBe(expected);
  });

  test("a placed rule leaves every untouched sub-tree the same object", () => {
    const draft = group("a", "and", [r1, nested, group("o2", "or", [r2])]);
    const placed = placeRule(draft, rule("new"), { profile: "tree", targetId: "n", newId: counter() }) as Group;
    expect(placed.children[0]).toBe(r1);
    expect(placed.children[2]).toBe(draft.children[2]);
    expect(placed.children[1]).not.toBe(nested);
  });

  test("Add group on a rule draft: an and of the rule and the empty group, which becomes the target", () => {
    const outcome = addGroupFromForm(initialAddForm(registry), r1, null, counter());
    expect(shape(outcome.draft)).toBe("and(r1,or())");
    const added = (outcome.draft as Group).children[1] as Group;
    expect(outcome.form.targetId).toBe(added.id);
    expect(shape(placeGroup(null, group("e", "or", []), null, counter()))).toBe("or()");
  });

  test.each([
    [
      "a nested group's last rule prunes every empty group upwards",
      group("a", "and", [r1, group("o", "or", [group("i", "and", [rule("r3")])]), group("e", "or", [])]),
      [1, 0, 0],
      "and(r1)",
    ],
    [
      "the only rule of nested groups leaves nothing",
      group("o", "or", [group("i", "and", [rule("r3")])]),
      [0, 0],
      "null",
    ],
    ["a root rule leaves nothing", r1, [], "null"],
  ] as const)("removing: %s", (_name, draft, path, expected) => {
    expect(shape(removeAt(draft, path))).toBe(expected);
  });
});

describe("add form changes", () => {
  const start = initialAddForm(registry);
  const on = (field: string, operator: Rule["operator"], value: unknown) => ({
    ...withField(registry, start, field),
    condition: { field, operator, value },
  });

  test.each([
    ["in → nin keeps the list", on("platform", "in", ["threads"]), "nin", ["threads"]],
    ["eq → in resets to []", on("platform", "eq", "threads"), "in", []],
    ["eq → isNull gives null", on("text", "eq", "x"), "isNull", null],
    ["between → eq gives empty text", on("metric.likes", "between", [1, 2]), "eq", ""],
  ] as const)("%s", (_name, form, operator, expected) => {
    expect(withOperator(form, operator).condition.value).toEqual(expected);
  });

  test("the field change takes its first operator, default operand and first context key", () => {
    const form = withField(registry, start, "accountId");
    expect(form.condition).toEqual({ field: "accountId", operator: "eq", value: "" });
    expect(form.contextKey).toBe("selected-account-ids");
    expect(start.condition).toEqual({ field: "text", operator: "contains", value: "" });
  });

  test("publishedAt gte with last-7-days adds value null with the source; eq offers no source", () => {
    const gte = withSourceKind(registry, on("publishedAt", "gte", ""), "relative-date");
    expect(deriveAddForm(registry, gte, null).sourcesOffered).toBe(true);
    const outcome = submitAddForm(registry, gte, null);
    expect(outcome.ok).toBe(true);
    if (!outcome.ok) return;
    expect(outcome.draft).toMatchObject({
      field: "publishedAt",
      operator: "gte",
      value: null,
      valueSource: { kind: "relative-date", preset: "last-7-days", boundary: "since" },
    });
    expect(outcome.form.sourceKind).toBe("literal");
    expect(deriveAddForm(registry, on("publishedAt", "eq", ""), null).sourcesOffered).toBe(false);
  });

  test("a refused rule sets the error at its path; the draft is unchanged", () => {
    const outcome = submitAddForm(registry, on("metric.likes", "eq", "many"), null);
    expect(outcome).toMatchObject({ ok: false, form: { error: { code: "invalid-value", path: "value" } } });
  });

  test("a group at depth 8 offers no Add group, in the chips nor as a target", () => {
    let deepest: FilterNode = rule("leaf");
    for (let depth = 8; depth >= 0; depth -= 1) deepest = group(`d${depth}`, "and", [deepest]);
    const targeted = { ...start, targetId: "d8" };
    expect(deriveAddForm(registry, targeted, deepest).groupsMayBeAdded).toBe(false);
    expect(deriveAddForm(registry, { ...start, targetId: "d7" }, deepest).groupsMayBeAdded).toBe(true);
    render(<ZazarFilterBuilder registry={registry} value={deepest} structured />);
    const addButtons = screen.getAllByRole("button", { name: "Add group" });
    // Groups at depths 0 to 7 and the form's own button: the depth-8 group has none.
    expect(addButtons).toHaveLength(9);
  });
});

describe("editor choice over the archive registry", () => {
  const stub: ValueEditor = () => null;
  const editors = {
    ...DEFAULT_VALUE_EDITORS,
    "archive-local-date": stub,
    "archive-local-date.range": stub,
    "archive-local-date.list": stub,
  };
  test.each([
    ["text", "contains", "text"],
    ["text", "in", "text.list"],
    ["memo", "isNull", "text"],
    ["platform", "eq", "options.single"],
    ["platform", "nin", "options.list"],
    ["accountId", "in", "options.list"],
    ["publishedAt", "gte", "archive-local-date"],
    ["publishedAt", "between", "archive-local-date.range"],
    ["publishedAt", "in", "archive-local-date.list"],
    ["metric.likes", "gt", "number"],
    ["metric.likes", "in", "number.list"],
    ["metric.likes", "between", "number.range"],
  ] as const)("%s %s → %s", (field, operator, expected) => {
    const definition = registry.fields.get(field)!;
    const arity =
      operator === "between"
        ? "range"
        : operator === "in" || operator === "nin"
          ? "list"
          : operator === "isNull"
            ? "none"
            : "single";
    expect(chooseEditorId(definition, arity, editors)).toBe(expected);
  });
});

describe("the number list editor", () => {
  test("asks for the decimal keyboard and reports the tags as numbers", () => {
    const NumberList = DEFAULT_VALUE_EDITORS["number.list"]!;
    const onChange = vi.fn();
    render(
      <NumberList
        id="likes"
        field={registry.fields.get("metric.likes")!}
        operator="in"
        arity="list"
        value={[3]}
        options={[]}
        onChange={onChange}
        texts={ENGLISH_TEXTS}
        aria-label="Likes"
      />,
    );
    const input = screen.getByRole("combobox", { name: "Likes" });
    expect(input).toHaveAttribute("inputmode", "decimal");
    fireEvent.change(input, { target: { value: "2.5," } });
    expect(onChange).toHaveBeenLastCalledWith([3, 2.5]);
  });
});

describe("the list editors' own names", () => {
  // Their remove buttons and the options' list were named in English ("Remove 3", "Options") in every language.
  test.each(["en", "ko", "ja"] as const)("in %s they come from the kit's catalogue", (language) => {
    const texts = kueryTexts(language);
    const text = KUERY_CATALOGUE[language];
    const NumberList = DEFAULT_VALUE_EDITORS["number.list"]!;
    const OptionList = DEFAULT_VALUE_EDITORS["options.list"]!;
    const common = { options: [], onChange: () => {}, texts, arity: "list" as const, "aria-label": "Value" };
    render(
      <>
        <NumberList id="likes" field={registry.fields.get("metric.likes")!} operator="in" value={[3]} {...common} />
        <OptionList
          id="platform"
          field={registry.fields.get("platform")!}
          operator="in"
          value={["threads"]}
          {...common}
        />
      </>,
    );
    const removeText = text["addFilter.removeValue"]!;
    expect(screen.getByRole("button", { name: removeText.replace("{value}", "3") })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: removeText.replace("{value}", "Threads") })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: removeText.replace("{value}", "Threads") }).parentElement!);
    expect(screen.getByRole("listbox", { name: text["addFilter.options.list"] })).toBeInTheDocument();
  });
});

describe("the builder", () => {
  afterEach(() => vi.useRealTimers());

  test("the session hook outside a provider names the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => useZazarSession())).toThrow(
      "[kuery] useZazarSession must be used within a <ZazarProvider>",
    );
    expect(ZazarSessionContext.displayName).toBe("ZazarSessionContext");
  });

  test("Add group on a rule draft blocks Apply until the group holds a condition", () => {
    const onValueChange = vi.fn();
    render(
      <ZazarFilterBuilder
        registry={registry}
        value={rule("r1", "text", "contains", "coffee")}
        structured
        onValueChange={onValueChange}
      />,
    );
    const form = document.querySelector("[data-kuery-add-filter]") as HTMLElement;
    fireEvent.click(within(form).getByRole("button", { name: "Add group" }));
    expect(screen.getByRole("combobox", { name: "Add condition to" })).toHaveDisplayValue("Group 2 (OR)");
    expect(screen.getByText("Add a condition to this group before applying.")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("Add a condition to every filter group before applying.");
    expect(screen.getByRole("button", { name: "Apply filters" })).toBeDisabled();

    fireEvent.change(screen.getByRole("combobox", { name: "Field" }), { target: { value: "platform" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Value" }), { target: { value: "threads" } });
    fireEvent.click(screen.getByRole("button", { name: "Add filter" }));
    const inner = screen.getByRole("group", { name: "Any filter matches" });
    expect(within(inner).getByText("Threads")).toBeInTheDocument();
    const apply = screen.getByRole("button", { name: "Apply filters" });
    expect(apply).toBeEnabled();
    fireEvent.click(apply);
    expect(onValueChange).toHaveBeenCalledTimes(1);
    expect(shape(onValueChange.mock.calls[0]![0] as Filter)).toMatch(/^and\(r1,or\(.+\)\)$/);
  });

  test("removing a chip keeps the other chips' elements (memoised on the untouched rules)", () => {
    const draft = group("a", "and", [
      rule("r1", "text", "contains", "coffee"),
      rule("r2", "memo", "contains", "tea"),
      rule("r3", "memo", "contains", "cake"),
    ]);
    render(<ZazarFilterBuilder registry={registry} value={draft} structured />);
    const chips = () => [...document.querySelectorAll("[data-kuery-chip]")];
    const [first, , third] = chips();
    fireEvent.click(screen.getByRole("button", { name: "Remove Memo contains tea" }));
    expect(chips()).toHaveLength(2);
    expect(chips()[0]).toBe(first);
    expect(chips()[1]).toBe(third);
    act(() => undefined);
  });

  test("a combinator toggle and a new value from outside", () => {
    const { rerender } = render(
      <ZazarFilterBuilder registry={registry} value={group("a", "and", [rule("r1"), rule("r2")])} structured />,
    );
    fireEvent.click(screen.getByRole("button", { name: "OR", pressed: false }));
    expect(screen.getByRole("group", { name: "Any filter matches" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Apply filters" })).toBeEnabled();
    rerender(<ZazarFilterBuilder registry={registry} value={rule("r9", "memo", "contains", "z")} structured />);
    expect(screen.getByRole("button", { name: "Remove Memo contains z" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Apply filters" })).toBeDisabled();
  });
});
