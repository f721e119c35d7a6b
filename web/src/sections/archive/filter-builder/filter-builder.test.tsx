import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { Filter, FilterNode, OperatorId } from "@/kits/kuery";
import { I18nProvider } from "@/i18n";
import {
  buildArchiveRegistry,
  captionSearchRule,
  conjunction,
  folderSelectionRule,
  loadOptions,
} from "../filter-conventions";
import { archiveBuilderValidation, ArchiveFilterBuilder, shownDay, storedDateValue } from "./index";

describe("the archive date editor's values", () => {
  test.each([
    // operator, picked day, zone → stored value
    ["gte", "2024-06-01", "UTC", "2024-06-01T00:00:00.000Z"],
    ["lt", "2024-06-01", "UTC", "2024-06-02T00:00:00.000Z"],
    ["lte", "2024-06-01", "UTC", "2024-06-01T23:59:59.999Z"],
    ["eq", "2024-05-01", "Asia/Seoul", "2024-04-30T15:00:00.000Z"],
    ["lte", "2024-05-31", "Asia/Seoul", "2024-05-31T14:59:59.999Z"],
    // The day the clocks go forward in New York has 23 hours, the day they go back 25.
    ["gte", "2024-03-10", "America/New_York", "2024-03-10T05:00:00.000Z"],
    ["lte", "2024-03-10", "America/New_York", "2024-03-11T03:59:59.999Z"],
    ["lt", "2024-11-03", "America/New_York", "2024-11-04T05:00:00.000Z"],
    ["gte", "2024-11-03", "America/New_York", "2024-11-03T04:00:00.000Z"],
  ] as const)("%s %s in %s stores %s and shows the day again", (operator, day, zone, stored) => {
    expect(storedDateValue("publishedAt", operator, day, zone)).toBe(stored);
    expect(shownDay(stored, operator, zone)).toBe(day);
  });

  test("lt at the start of 2024-06-02 shows 2024-06-01; empty and unreadable show nothing", () => {
    expect(shownDay("2024-06-02T00:00:00.000Z", "lt", "UTC")).toBe("2024-06-01");
    expect(shownDay("2024-06-02T00:00:00.000Z", "gte", "UTC")).toBe("2024-06-02");
    expect(shownDay("", "gte", "UTC")).toBeUndefined();
    expect(shownDay("soon", "gte", "UTC")).toBeUndefined();
    expect(storedDateValue("publishedAt", "gte", "", "UTC")).toBe("");
    expect(storedDateValue("other", "lt", "2024-06-01", "UTC")).toBe("2024-06-01");
    expect(storedDateValue("publishedAt", "gte", "2023-02-29", "UTC")).toBeUndefined();
  });
});

const accounts = Array.from({ length: 60 }, (_, index) => ({ id: `acc-${index}`, username: `user${index}` }));
const registry = buildArchiveRegistry({
  accounts,
  metricList: [],
  metricNames: [],
  folders: [],
  folderFieldsInUse: [],
});

/** A draft whose deepest rule sits 7 levels below its root. */
function sevenLevels(): FilterNode {
  let node: FilterNode = { kind: "rule", id: "deep", field: "memo", operator: "contains", value: "x" };
  for (let depth = 6; depth >= 0; depth -= 1) {
    node = {
      kind: "group",
      id: `g${depth}`,
      combinator: depth % 2 === 0 ? "and" : "or",
      children: [node, { kind: "rule", id: `r${depth}`, field: "text", operator: "contains", value: "y" }],
    };
  }
  return node;
}

describe("the composed-limit mend", () => {
  const compose =
    (caption: string, folderId: string | null) =>
    (draft: Filter): Filter =>
      conjunction(
        conjunction(draft, captionSearchRule(caption)),
        folderId ? folderSelectionRule({ kind: "folder", folderId, includeSubfolders: true }) : null,
      );
  const folder = "0190b7a0-0000-7000-8000-000000000001";

  test.each([
    ["with a caption search and a folder", compose("coffee", folder), [{ code: "limit-exceeded", path: "root" }]],
    ["with neither", compose("", null), []],
    ["with a caption search only", compose("coffee", null), []],
    ["without a composition", undefined, []],
  ] as const)("a 7-level draft %s", (_name, composeForExecution, issues) => {
    const validation = archiveBuilderValidation(registry, "UTC", [], composeForExecution);
    expect(validation(sevenLevels()).map(({ code, path }) => ({ code, path }))).toEqual(issues);
  });

  test("the builder keeps Apply disabled with the limit text", () => {
    const onApply = vi.fn();
    render(
      <I18nProvider locale="en" timezone="UTC">
        <ArchiveFilterBuilder
          accounts={[]}
          appliedFilter={null}
          timeZone="UTC"
          selectedAccountIds={[]}
          folders={[]}
          metricList={[]}
          onApply={onApply}
          composeForExecution={compose("coffee", folder)}
        />
      </I18nProvider>,
    );
    // The draft arrives from outside through the query text: a flat, printable filter cannot be
    // deep, so the deep one is built through groups in the form instead.
    const form = document.querySelector("[data-kuery-add-filter]") as HTMLElement;
    const addGroup = () => fireEvent.click(form.querySelector("button[type=button]")!);
    for (let level = 0; level < 7; level += 1) addGroup();
    fireEvent.change(screen.getByRole("textbox", { name: "Value" }), { target: { value: "tea" } });
    fireEvent.click(screen.getByRole("button", { name: "Add filter" }));
    expect(screen.getByRole("status")).toHaveTextContent("This filter exceeds an allowed limit.");
    expect(screen.getByRole("status")).toHaveAttribute("data-error-code", "limit-exceeded");
    expect(screen.getByRole("button", { name: "Apply filters" })).toBeDisabled();
  });
});

describe("archive option search", () => {
  test("at most 50 unselected options, selected ones always; an aborted call fails", async () => {
    const options = await loadOptions(registry, { field: "accountId", search: "user", selectedValues: ["acc-59"] });
    expect(options).toHaveLength(51);
    expect(options[0]?.value).toBe("acc-59");
    const byName = await loadOptions(registry, { field: "accountId", search: "@user1", selectedValues: [] });
    expect(byName.map((option) => option.value)).toContain("acc-12");
    const aborted = new AbortController();
    aborted.abort(new Error("gone"));
    await expect(
      loadOptions(registry, { field: "accountId", search: "", selectedValues: [], signal: aborted.signal }),
    ).rejects.toThrow("gone");
  });
});

describe("the archive builder", () => {
  test("a date condition shows its value as a medium date in the view's zone with the zone note", () => {
    const lt: Filter = {
      kind: "rule",
      id: "d",
      field: "publishedAt",
      operator: "lt" as OperatorId,
      value: "2024-06-01T15:00:00.000Z",
    };
    render(
      <I18nProvider locale="en" timezone="UTC">
        <ArchiveFilterBuilder
          accounts={[]}
          appliedFilter={lt}
          timeZone="Asia/Seoul"
          selectedAccountIds={[]}
          folders={[]}
          metricList={[]}
          onApply={() => undefined}
        />
      </I18nProvider>,
    );
    expect(screen.getByRole("button", { name: "Remove Published date is less than Jun 2, 2024" })).toBeInTheDocument();
    fireEvent.change(screen.getByRole("combobox", { name: "Field" }), { target: { value: "publishedAt" } });
    expect(screen.getByText(/^Dates use Asia\/Seoul · /)).toBeInTheDocument();
    expect(screen.getByText("End dates include the selected day.")).toBeInTheDocument();
  });
});
