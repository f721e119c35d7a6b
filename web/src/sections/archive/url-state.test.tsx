import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import {
  addressStore,
  defaultUrlState,
  historyStateStore,
  readUrlState,
  type UrlStore,
  useArchiveUrlState,
  writeUrlQuery,
} from "./url-state";

const UUID = "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b01";
const RULE = { kind: "rule", id: "r1", field: "text", operator: "contains", value: "tea" };

afterEach(() => window.history.replaceState(null, "", "/"));

describe("reading the address", () => {
  it.each([
    ["nothing", "", {}, [], false],
    ["a filter", `filter=${encodeURIComponent(JSON.stringify(RULE))}`, { filter: RULE }, [], true],
    [
      "a filter on -0, read as zero",
      `filter=${encodeURIComponent('{"kind":"rule","id":"r1","field":"metric.likes","operator":"in","value":[-0,-0.0,1]}')}`,
      { filter: { kind: "rule", id: "r1", field: "metric.likes", operator: "in", value: [0, 0, 1] } },
      [],
      true,
    ],
    ["filter twice", "filter=null&filter=null", {}, ["filter"], true],
    ["a filter that is not JSON", "filter=%7B", {}, ["filter"], true],
    ["a caption search, trimmed", "q=%20coffee%20", { q: "coffee" }, [], true],
    ["a caption search with a control character", "q=a%07b", {}, ["q"], true],
    ["a caption search over 2,048 characters", `q=${"x".repeat(2049)}`, {}, ["q"], true],
    ["sort oldest", "sort=oldest", { sort: "oldest" }, [], true],
    ["an unknown sort", "sort=likes", {}, ["sort"], true],
    ["calendar mode", "mode=calendar", { mode: "calendar" }, [], true],
    ["folder all", "folder=all", { folder: { kind: "all" } }, [], true],
    ["folder unfiled", "folder=unfiled", { folder: { kind: "unfiled" } }, [], true],
    [
      "a folder tree",
      `folder=${UUID}:tree`,
      { folder: { kind: "folder", folderId: UUID, includeSubfolders: true } },
      [],
      true,
    ],
    ["a folder id that is no UUID", "folder=travel:exact", {}, ["folder"], true],
    ["a folder without its scope", `folder=${UUID}`, {}, ["folder"], true],
    ["a known zone", "timezone=Asia%2FSeoul", { timezone: "Asia/Seoul" }, [], true],
    ["an unknown zone", "timezone=Mars%2FOlympus", {}, ["timezone"], true],
    ["a view", "view=v1", { view: "v1" }, [], true],
    ["an empty view", "view=", { view: null }, [], true],
    ["an 80-character view", `view=${"v".repeat(80)}`, { view: "v".repeat(80) }, [], true],
    ["an 81-character view", `view=${"v".repeat(81)}`, {}, ["view"], true],
    [
      "calendar date and day",
      "calendarDate=2024-02-29&calendarDay=2024-02-01",
      { calendarDate: "2024-02-29", calendarDay: "2024-02-01" },
      [],
      true,
    ],
    ["a calendar date that does not exist", "calendarDate=2023-02-29", {}, ["calendarDate"], true],
    ["a range", "since=2026-01-01&until=2026-01-31", { range: { since: "2026-01-01", until: "2026-01-31" } }, [], true],
    ["since after until", "since=2026-02-01&until=2026-01-31", {}, ["since", "until"], true],
    ["since alone", "since=2026-02-01", {}, ["since", "until"], true],
    ["accounts with a repeat", "accounts=a,b,a", { accounts: ["a", "b"] }, [], true],
    ["101 accounts", `accounts=${Array.from({ length: 101 }, (_, i) => `a${i}`).join(",")}`, {}, ["accounts"], true],
    ["an empty account id", "accounts=a,,b", {}, ["accounts"], true],
    ["only other keys", "debug=1", {}, [], false],
  ])("%s", (_name, search, expected, invalid, explicit) => {
    const reading = readUrlState(search, "Europe/Berlin");
    expect(reading.state).toEqual({ ...defaultUrlState("Europe/Berlin"), ...expected });
    expect(reading.invalid).toEqual(invalid);
    expect(reading.explicit).toBe(explicit);
  });

  it("falls back to UTC when the display zone is unknown", () => {
    expect(readUrlState("", "Nowhere/Else").state.timezone).toBe("UTC");
  });
});

describe("writing the address", () => {
  it.each([
    ["defaults", "", {}, "sort=newest&mode=list&folder=all&timezone=UTC"],
    [
      "every key in order, page removed, other keys kept",
      "debug=1&page=3&sort=oldest",
      {
        filter: RULE,
        q: "tea time",
        view: "v1",
        calendarDate: "2026-03-01",
        calendarDay: "2026-03-02",
        range: { since: "2026-01-01", until: "2026-01-31" },
        accounts: ["a", "b"],
        folder: { kind: "folder", folderId: UUID, includeSubfolders: false },
      },
      `filter=${encodeURIComponent(JSON.stringify(RULE)).replace(/%20/g, "+")}&q=tea+time&sort=newest&mode=list&folder=${encodeURIComponent(`${UUID}:exact`)}&timezone=UTC&view=v1&calendarDate=2026-03-01&calendarDay=2026-03-02&since=2026-01-01&until=2026-01-31&accounts=a%2Cb&debug=1`,
    ],
  ] as const)("%s", (_name, current, change, expected) => {
    const query = writeUrlQuery(current, { ...defaultUrlState("UTC"), ...change } as never);
    expect(query).toBe(expected);
    // What is written reads back as the same state.
    expect(readUrlState(query, "UTC").state).toEqual({ ...defaultUrlState("UTC"), ...change });
  });

  it("leaves no question mark for an empty query", () => {
    const store = addressStore();
    window.history.replaceState(null, "", "/index.html?x=1#/archive");
    store.write("", "replace");
    expect(window.location.href.endsWith("/index.html#/archive")).toBe(true);
  });
});

function memoryStore(initial = "") {
  const writes: { query: string; how: string }[] = [];
  let current = initial;
  const store: UrlStore = {
    read: () => current,
    write: (query, how) => {
      current = query;
      writes.push({ query, how });
    },
  };
  return { store, writes, set: (query: string) => (current = query) };
}

describe("keeping the state and the address in step", () => {
  it("writes nothing at start, and push wins over replace in one batch", () => {
    const memory = memoryStore("sort=oldest");
    const { result } = renderHook(() => useArchiveUrlState("UTC", memory.store));
    expect(memory.writes).toEqual([]);
    act(() => {
      result.current.update({ calendarDay: "2026-01-02" }, "replace");
      result.current.update({ mode: "calendar" }, "push");
    });
    expect(memory.writes).toEqual([
      { query: "sort=oldest&mode=calendar&folder=all&timezone=UTC&calendarDay=2026-01-02", how: "push" },
    ]);
  });

  it("adopts a history step without writing", () => {
    const memory = memoryStore("sort=newest&mode=list&folder=all&timezone=UTC");
    const { result } = renderHook(() => useArchiveUrlState("UTC", memory.store));
    memory.set("sort=oldest&mode=list&folder=all&timezone=UTC");
    act(() => void window.dispatchEvent(new PopStateEvent("popstate")));
    expect(result.current.state.sort).toBe("oldest");
    expect(memory.writes).toEqual([]);
  });

  it("writes nothing while keys are invalid; clearing them normalises the address", () => {
    const memory = memoryStore("filter=1&filter=2&sort=oldest&debug=1");
    const { result } = renderHook(() => useArchiveUrlState("UTC", memory.store));
    expect(result.current.invalid).toEqual(["filter"]);
    act(() => result.current.update({ mode: "calendar" }));
    expect(memory.writes).toEqual([]);
    act(() => result.current.clearInvalid());
    expect(result.current.invalid).toEqual([]);
    expect(memory.writes).toEqual([
      { query: "sort=oldest&mode=calendar&folder=all&timezone=UTC&debug=1", how: "replace" },
    ]);
  });

  it("follows new defaults only while nothing was named", () => {
    const memory = memoryStore("");
    const { result, rerender } = renderHook(({ zone }) => useArchiveUrlState(zone, memory.store), {
      initialProps: { zone: "UTC" },
    });
    rerender({ zone: "Asia/Tokyo" });
    expect(result.current.state.timezone).toBe("Asia/Tokyo");
    expect(memory.writes.at(-1)?.how).toBe("replace");
  });

  it("on the remote page keeps the state in the history entry, never in the query or fragment", () => {
    window.history.replaceState(null, "", "/release/index.html#/archive");
    const store = historyStateStore({ query: null });
    const { result } = renderHook(() => useArchiveUrlState("UTC", store));
    act(() => result.current.update({ sort: "oldest" }));
    expect(window.location.search).toBe("");
    expect(window.location.hash).toBe("#/archive");
    act(() => result.current.update({ sort: "newest" }));
    // Back: the history entry's state comes back with the step.
    const previous = { zadodadArchiveQuery: "sort=oldest&mode=list&folder=all&timezone=UTC" };
    window.history.replaceState(previous, "");
    act(() => void window.dispatchEvent(new PopStateEvent("popstate", { state: previous })));
    expect(result.current.state.sort).toBe("oldest");
    expect(window.location.search).toBe("");
    // A reload reads the entry's state again.
    expect(readUrlState(store.read(), "UTC").state.sort).toBe("oldest");
  });

  it("on the remote page a fragment step to another section and back keeps the view", () => {
    window.history.replaceState(null, "", "/release/index.html#/archive");
    const carried = { query: null };
    const first = renderHook(() => useArchiveUrlState("UTC", historyStateStore(carried)));
    act(() => first.result.current.update({ sort: "oldest" }));
    first.unmount();
    // The settings, then the archive again: two new entries without state, as fragment steps make them.
    window.history.pushState(null, "", "#/settings");
    window.history.pushState(null, "", "#/archive");
    const again = renderHook(() => useArchiveUrlState("UTC", historyStateStore(carried)));
    expect(again.result.current.state.sort).toBe("oldest");
    expect(window.location.search).toBe("");
    // The entry now holds the view itself, so a reload finds it.
    expect(readUrlState(historyStateStore({ query: null }).read(), "UTC").state.sort).toBe("oldest");
  });

  it("on the remote page a step back to the page's first entry finds the defaults again", async () => {
    window.history.replaceState(null, "", "/release/index.html#/archive");
    const store = historyStateStore({ query: null });
    const { result } = renderHook(() => useArchiveUrlState("UTC", store));
    act(() => result.current.update({ sort: "oldest" }));
    expect(result.current.state.sort).toBe("oldest");
    // Back to the first entry, which the page opened on.
    await act(async () => {
      const stepped = new Promise((resolve) => window.addEventListener("popstate", resolve, { once: true }));
      window.history.back();
      await stepped;
    });
    expect(result.current.state.sort).toBe("newest");
    expect(window.location.search).toBe("");
  });
});
