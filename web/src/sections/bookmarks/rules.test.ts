import { describe, expect, it } from "vitest";
import {
  canCreate,
  canDelete,
  canGoBack,
  canGoForward,
  canRename,
  readSearchResult,
  sameSelection,
  selectionTitle,
  steppedBackOffset,
} from "./rules";

describe("bookmarks rules", () => {
  it.each([
    ["the last entry of the last page removed", 50, 0, 25],
    ["a second page emptied", 25, 0, 0],
    ["an empty first page stays", 0, 0, null],
    ["a page with entries stays", 50, 3, null],
    ["an offset off the page size never goes below 0", 10, 0, 0],
  ])("a finished load: %s", (_case, offset, items, expected) => {
    expect(steppedBackOffset(offset, items)).toBe(expected);
  });

  it.each([
    ["the same name", "Trips", "Trips", false, false],
    ["blanks", "   ", "Trips", false, false],
    ["empty", "", "Trips", false, false],
    ["another name", "Travel", "Trips", false, true],
    ["the same name with blanks around it, sent as typed", " Trips ", "Trips", false, true],
    ["another case of it", "trips", "Trips", false, true],
    ["another name while a change runs", "Travel", "Trips", true, false],
  ])("rename with %s", (_case, text, current, busy, allowed) => {
    expect(canRename(text, current, busy)).toBe(allowed);
  });

  it.each([
    [0, false, true],
    [1, false, false],
    [0, true, false],
  ])("delete with %i saved posts (busy %s): %s", (count, busy, allowed) => {
    expect(canDelete({ bookmarkCount: count }, busy)).toBe(allowed);
  });

  it.each([
    ["a name", "Trips", false, true],
    ["blanks", "  ", false, false],
    ["a name while busy", "Trips", true, false],
  ])("create with %s", (_case, text, busy, allowed) => {
    expect(canCreate(text, busy)).toBe(allowed);
  });

  it.each([
    // offset, total, loading, previous, next
    [0, 0, false, false, false],
    [0, 25, false, false, false],
    [0, 26, false, false, true],
    [25, 50, false, true, false],
    [25, 51, false, true, true],
    [25, 51, true, false, false],
  ])("paging at %i of %i (loading %s)", (offset, total, loading, back, forward) => {
    expect(canGoBack(offset, loading)).toBe(back);
    expect(canGoForward(offset, total, loading)).toBe(forward);
  });

  it("reads a reply of another shape as an empty page and keeps the worker's total", () => {
    expect(readSearchResult(null)).toEqual({ items: [], total: 0 });
    expect(readSearchResult({ items: "x", total: 3 })).toEqual({ items: [], total: 3 });
    const item = { id: "b1", collectionId: null, post: { id: "p1" } };
    expect(readSearchResult({ items: [item, null, { id: 2 }], total: 40 })).toEqual({ items: [item], total: 40 });
  });

  it("names the list by the chosen collection, else by its kind", () => {
    const collections = [{ id: "c1", name: "Trips", bookmarkCount: 0 }];
    expect(selectionTitle({ kind: "collection", collectionId: "c1" }, collections)).toEqual({ name: "Trips" });
    expect(selectionTitle({ kind: "uncollected" }, collections)).toEqual({ key: "uncollected" });
    expect(selectionTitle({ kind: "all" }, collections)).toEqual({ key: "all" });
    expect(sameSelection({ kind: "collection", collectionId: "c1" }, { kind: "collection", collectionId: "c2" })).toBe(
      false,
    );
    expect(sameSelection({ kind: "uncollected" }, { kind: "uncollected" })).toBe(true);
  });
});
