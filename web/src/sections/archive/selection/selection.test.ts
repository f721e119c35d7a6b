import { describe, expect, test } from "vitest";
import {
  ALL_MATCHING,
  EMPTY_SELECTION,
  fromGridSelection,
  hasSelection,
  isSelected,
  type PostSelection,
  reconcilePage,
  selectionCommand,
  selectionCounts,
  selectionState,
  selectPage,
  setPost,
  toggleAll,
  withinLimits,
} from "./selection";

const explicit = (...postIds: string[]): PostSelection => ({ kind: "explicit", postIds });
const query = (...excludedPostIds: string[]): PostSelection => ({ kind: "query", excludedPostIds });
const many = (n: number) => Array.from({ length: n }, (_, i) => `p${i}`);

describe("selection operations", () => {
  test("all matching of 120 with two unticked: 118 selected, 2 excluded, partial", () => {
    const selection = setPost(setPost(toggleAll(EMPTY_SELECTION, 120), "a", false), "b", false);
    expect(selection).toEqual(query("a", "b"));
    expect(selectionCounts(selection, 120)).toEqual({ selected: 118, excluded: 2 });
    expect(selectionState(selection, 120)).toBe("partial");
    expect(isSelected(selection, "a")).toBe(false);
    expect(isSelected(selection, "c")).toBe(true);
  });

  test.each([
    ["ticking again in a query selection removes the exclusion", setPost(query("a", "b"), "a", true), query("b")],
    ["unticking the last id of an explicit selection empties it", setPost(explicit("a"), "a", false), EMPTY_SELECTION],
    ["ticking in an explicit selection adds the id once", setPost(explicit("a"), "a", true), explicit("a")],
    ["select page without posts is the empty selection", selectPage([]), EMPTY_SELECTION],
    ["select page drops repeats", selectPage(["a", "b", "a"]), explicit("a", "b")],
    ["toggle all from all gives none", toggleAll(ALL_MATCHING, 5), EMPTY_SELECTION],
    ["toggle all from partial gives all", toggleAll(explicit("a"), 5), ALL_MATCHING],
    ["select-all command", selectionCommand("select-all"), ALL_MATCHING],
    ["any other command clears", selectionCommand("clear"), EMPTY_SELECTION],
    [
      "reconcile adds wanted and removes unwanted ids of the page only",
      reconcilePage(explicit("a", "x"), ["a", "b", "c"], new Set(["b", "c"])),
      explicit("x", "b", "c"),
    ],
    [
      "reconcile on a query selection edits exclusions",
      reconcilePage(query("b"), ["a", "b"], new Set(["b"])),
      query("a"),
    ],
  ])("%s", (_, actual, expected) => {
    expect(actual).toEqual(expected);
  });

  test.each([
    ["empty", EMPTY_SELECTION, 10, "none", false],
    ["query of total 0", ALL_MATCHING, 0, "none", true],
    ["query excluding everything", query("a", "b"), 2, "none", true],
    ["all", ALL_MATCHING, 10, "all", true],
    ["explicit", explicit("a"), 10, "partial", true],
  ])("state of %s", (_, selection, total, state, has) => {
    expect(selectionState(selection, total)).toBe(state);
    expect(hasSelection(selection)).toBe(has);
  });

  test.each([
    [{ mode: "row", base: "all-matching", rowIds: [], excludedRowIds: ["a"] }, query("a")],
    [{ mode: "row", base: "none", rowIds: ["a", "b"], excludedRowIds: [] }, explicit("a", "b")],
    [{ mode: "row", base: "none", rowIds: [], excludedRowIds: [] }, EMPTY_SELECTION],
    [{ mode: "cell", ranges: [] }, null],
  ])("from grid selection %j", (value, expected) => {
    expect(fromGridSelection(value)).toEqual(expected);
  });

  test.each([
    ["5,000 loaded posts", explicit(...many(5000)), 5000, true],
    ["5,001 loaded posts", explicit(...many(5001)), 5001, false],
    ["50,000 matching", ALL_MATCHING, 50_000, true],
    ["50,001 matching", ALL_MATCHING, 50_001, false],
    ["50,001 matching with one excluded", query("a"), 50_001, true],
    ["5,001 exclusions", query(...many(5001)), 60_000, false],
  ])("limits: %s", (_, selection, total, within) => {
    expect(withinLimits(selection, total)).toBe(within);
  });
});
