import { afterEach, describe, expect, test } from "vitest";
import { hydratePresentation, resetPresentation } from "@/boot/presentation";
import { MAIN_CATALOGUE } from "@/i18n";
import { createMockCore } from "../../../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../../../tests/mock-core/install";
import {
  buildColumnSchema,
  columnLayoutKey,
  columnStateFromLayout,
  failureKey,
  INITIAL_RESULTS,
  mediaTypeLabel,
  metricLabel,
  oneLineCaption,
  parseColumnLayout,
  type PostSummary,
  readColumnLayout,
  type ResultsAction,
  resultsReducer,
  type ResultsState,
  type SearchReply,
  sortFromGrid,
  textSummary,
  wantsNextPage,
  writeColumnLayout,
} from "./index";
import { addMetricLabels, fitTextColumn, metricColumns, metricColumnsOf, TEXT_COLUMN_MIN_WIDTH } from "./columns";
import { extendsList } from "@/kits/grid";
import { GrowingIndex } from "./growing-index";
import { promotionRows } from "./results-grid";
import { accountHandle } from "./post-parts";
import { mergeUnique } from "./state";

const t = (key: string, values: Record<string, string> = {}) =>
  (MAIN_CATALOGUE.en[key] ?? key).replace(/\{(\w+)\}/g, (_, name: string) => values[name] ?? "");

const post = (id: string, extra: Partial<PostSummary> = {}): PostSummary => ({
  id,
  accountId: "acc",
  platform: "threads",
  text: `post ${id}`,
  publishedAt: "2026-01-01T00:00:00Z",
  observedAt: null,
  mediaType: null,
  mediaPreviewUrl: null,
  permalink: null,
  continuationCount: null,
  folderPath: null,
  metrics: [],
  repost: null,
  ...extra,
});
const posts = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => post(`p${from + i}`));
const reply = (items: PostSummary[], total: number, hasMore = true): SearchReply => ({ items, total, hasMore });
const ids = (state: ResultsState) => state.items.map((item) => item.id);
const query = { filter: null, sort: "newest" as const, timezone: "UTC" };

function run(actions: ResultsAction[], from: ResultsState = INITIAL_RESULTS) {
  return actions.reduce(resultsReducer, from);
}
/** Generation 1 ready with its first page. */
const ready = (page: SearchReply) =>
  run([
    { type: "start", query },
    { type: "first-page", generation: 1, reply: page, elapsedMs: 12 },
  ]);

describe("paging", () => {
  test.each([
    ["hasMore true with no items ends paging", reply([], 500, true), false],
    ["hasMore true with items goes on", reply(posts(0, 100), 500, true), true],
    ["hasMore false ends paging", reply(posts(0, 100), 100, false), false],
  ])("%s", (_, page, hasMore) => {
    const state = ready(page);
    expect(state.hasMore).toBe(hasMore);
    expect(wantsNextPage(state, 10_000)).toBe(hasMore);
  });

  test("overlapping pages keep one row per id in first-seen order", () => {
    const state = run(
      [
        { type: "next-page-start" },
        { type: "next-page", generation: 1, reply: reply([post("p98"), post("p99"), post("p100"), post("p100")], 300) },
      ],
      ready(reply(posts(0, 100), 300)),
    );
    expect(state.items).toHaveLength(101);
    expect(ids(state).slice(-3)).toEqual(["p98", "p99", "p100"]);
    expect(state.loadedPageCount).toBe(2);
  });

  test("a first page's own repeats are dropped, the first occurrence kept", () => {
    const state = ready(reply([post("a", { text: "first" }), post("b"), post("a", { text: "second" })], 2, false));
    expect(ids(state)).toEqual(["a", "b"]);
    expect(state.items[0]!.text).toBe("first");
  });

  test("pages merged one after another keep one row per id, each list as it was made", () => {
    const first = ready(reply(posts(0, 100), 400));
    const second = run(
      [{ type: "next-page-start" }, { type: "next-page", generation: 1, reply: reply(posts(95, 200), 400) }],
      first,
    );
    const third = run(
      [
        { type: "next-page-start" },
        { type: "next-page", generation: 1, reply: reply([...posts(150, 300), post("p0"), post("p299")], 400) },
      ],
      second,
    );
    expect(ids(third)).toEqual(posts(0, 300).map((item) => item.id));
    // The earlier lists are untouched by the later merges.
    expect(ids(first)).toEqual(posts(0, 100).map((item) => item.id));
    expect(ids(second)).toEqual(posts(0, 200).map((item) => item.id));
  });

  test.each([
    // [merges as [from, more] (from: index into the lists made so far, 0 is the start), expected ids of the last]
    [
      "a list merged twice gives the same result both times",
      [
        [0, ["b", "c"]],
        [0, ["b", "c"]],
      ],
      ["a", "b", "c"],
    ],
    [
      "merging a list again does not see the posts of its first merge",
      [
        [0, ["b"]],
        [0, ["c", "b"]],
      ],
      ["a", "c", "b"],
    ],
    [
      "a merged list extended again dedupes against all its posts",
      [
        [0, ["b"]],
        [1, ["a", "b", "c"]],
      ],
      ["a", "b", "c"],
    ],
    [
      "the list an older merge made still dedupes its own posts",
      [
        [0, ["b"]],
        [1, ["c"]],
        [1, ["c", "b", "d"]],
      ],
      ["a", "b", "c", "d"],
    ],
    ["repeats within a page keep the first", [[0, ["b", "b", "a", "c"]]], ["a", "b", "c"]],
  ] as const)("%s", (_, merges, expected) => {
    // The start is a merged list too, as the loaded posts always are.
    const lists: PostSummary[][] = [mergeUnique([], [post("a")])];
    for (const [from, more] of merges)
      lists.push(
        mergeUnique(
          lists[from]!,
          more.map((id) => post(id)),
        ),
      );
    expect(lists.at(-1)!.map((item) => item.id)).toEqual(expected);
    expect(lists[0]!.map((item) => item.id)).toEqual(["a"]);
  });

  test("replies of an older generation, and page replies after leaving that page, are dropped", () => {
    const first = ready(reply(posts(0, 100), 300));
    const loading = run([{ type: "next-page-start" }], first);
    const restarted = run([{ type: "start", query: { ...query, sort: "oldest" } }], loading);
    expect(restarted.generation).toBe(2);
    expect(restarted.items).toBe(loading.items); // items stay visible until the reply
    const stale: ResultsAction[] = [
      { type: "first-page", generation: 1, reply: reply(posts(500, 510), 10), elapsedMs: 1 },
      { type: "next-page", generation: 1, reply: reply(posts(100, 200), 300) },
      { type: "first-page-failed", generation: 1, error: "archive.error.localDatabase" },
      { type: "refreshed", generation: 1, reply: reply(posts(900, 901), 1), elapsedMs: 1 },
    ];
    expect(run(stale, restarted)).toBe(restarted);
    // A page reply when no page is loading is dropped too.
    expect(run([{ type: "next-page", generation: 1, reply: reply(posts(100, 200), 300) }], first)).toBe(first);
  });

  test.each([
    ["archive.error.queryTooLong", "archive.error.queryTooLong"],
    ["archive.error.localDatabase", "archive.error.localDatabase"],
    ["native.error.sidecarTimeout", "native.error.sidecarTimeout"],
    ["archive.somethingUnknown", "archive.loadError"],
    [new Error("boom"), "archive.loadError"],
    [undefined, "archive.loadError"],
  ])("a failure %s shows %s", (error, key) => {
    expect(failureKey(error)).toBe(key);
    const failed = run([
      { type: "start", query },
      { type: "first-page-failed", generation: 1, error },
    ]);
    expect(failed).toMatchObject({ status: "error", error: key, items: [], generation: 1, query });
  });

  test("a further page failure keeps the items; retry moves it back to loading", () => {
    const loading = run([{ type: "next-page-start" }], ready(reply(posts(0, 100), 300)));
    const failed = run([{ type: "next-page-failed", generation: 1, error: "x" }], loading);
    expect(failed).toMatchObject({ nextPageStatus: "error", nextPageError: "archive.loadError" });
    expect(failed.items).toHaveLength(100);
    expect(wantsNextPage(failed, 1000)).toBe(false);
    expect(run([{ type: "retry-next-page" }], failed).nextPageStatus).toBe("loading");
  });
});

describe("prefetch rule", () => {
  const state = ready(reply(posts(0, 100), 300));
  test.each([
    ["far from the end", state, 50, false],
    ["20 rows before the end", state, 80, true],
    ["at the end", state, 99, true],
    ["one row too early", state, 79, false],
    ["while a page loads", run([{ type: "next-page-start" }], state), 99, false],
    ["while the first page loads", run([{ type: "start", query }], state), 99, false],
    ["after the last page", ready(reply(posts(0, 30), 30, false)), 29, false],
  ])("%s", (_, from, index, expected) => {
    expect(wantsNextPage(from, index)).toBe(expected);
  });
});

describe("silent refresh", () => {
  test("new posts come first, older loaded posts follow, hasMore follows the merged count", () => {
    const before = run(
      [{ type: "next-page-start" }, { type: "next-page", generation: 1, reply: reply(posts(100, 200), 205) }],
      ready(reply(posts(0, 100), 205)),
    );
    const page = reply([post("new1"), post("new2"), ...posts(0, 98)], 207);
    const after = run([{ type: "refreshed", generation: 1, reply: page, elapsedMs: 40 }], before);
    expect(ids(after).slice(0, 3)).toEqual(["new1", "new2", "p0"]);
    expect(after.items).toHaveLength(202);
    expect(after).toMatchObject({ total: 207, hasMore: true, queryMs: 40, loadedPageCount: 2, status: "ready" });
    const complete = run(
      [{ type: "refreshed", generation: 1, reply: reply(posts(0, 100), 200), elapsedMs: 1 }],
      before,
    );
    expect(complete.hasMore).toBe(false);
  });

  test("a refreshed first page sharing no post with the loaded ones starts the list again", () => {
    // 150 posts arrived during an import: the new page 1 is all new, the loaded ones are 150 further down.
    const before = ready(reply(posts(0, 100), 1000));
    const page = reply(posts(-150, -50), 1150);
    const after = run([{ type: "refreshed", generation: 1, reply: page, elapsedMs: 5 }], before);
    expect(ids(after)).toEqual(ids(ready(page)));
    expect(after).toMatchObject({ loadedPageCount: 1, total: 1150, hasMore: true });
    // Paging then goes on from page 2, so p-50 … p-1 are reached.
    expect(wantsNextPage(after, 99)).toBe(true);
  });

  test("a refresh of a state that is not ready is applied as a first page", () => {
    const failed = run([
      { type: "start", query },
      { type: "first-page-failed", generation: 1, error: "x" },
    ]);
    const after = run(
      [{ type: "refreshed", generation: 1, reply: reply(posts(0, 3), 3, false), elapsedMs: 2 }],
      failed,
    );
    expect(after).toMatchObject({ status: "ready", loadedPageCount: 1, total: 3, error: null });
  });
});

describe("grid sorts", () => {
  const change = (sorting: { id: string; desc: boolean }[], columnFilters: unknown[] = [], grouping: string[] = []) =>
    sortFromGrid({ sorting, columnFilters, grouping });
  test.each([
    ["Published descending", change([{ id: "publishedAt", desc: true }]), { kind: "sort", sort: "newest" }],
    ["Published ascending", change([{ id: "publishedAt", desc: false }]), { kind: "sort", sort: "oldest" }],
    ["another column", change([{ id: "accountId", desc: false }]), { kind: "unsupported" }],
    [
      "two sorts",
      change([
        { id: "publishedAt", desc: true },
        { id: "text", desc: true },
      ]),
      { kind: "unsupported" },
    ],
    [
      "Published with a column filter",
      change([{ id: "publishedAt", desc: true }], [{ id: "text" }]),
      { kind: "unsupported" },
    ],
    ["a removed sort", change([]), { kind: "unchanged" }],
  ])("%s", (_, outcome, expected) => {
    expect(outcome).toEqual(expected);
  });
});

describe("columns", () => {
  const items = [
    post("a", {
      metrics: [
        { key: "View-Count", label: "Views", value: 10 },
        { key: "zeta_score", label: "  ", value: 1 },
        { key: "custom", label: " Link clicks ", value: 3 },
      ],
    }),
    post("b", { metrics: [{ key: "likes", label: "Likes", value: 2 }] }),
  ];

  test.each([
    ["View-Count", "Views", "post.metric.views"],
    ["LIKE_COUNT", "", "post.metric.likes"],
    ["saved", "", "post.metric.saves"],
    ["custom", " Link clicks ", "Link clicks"],
    ["zeta_score", "  ", "zeta_score"],
  ])("metric %s labelled %s reads %s", (key, label, expected) => {
    expect(metricLabel(key, label, (k) => k)).toBe(expected);
  });

  test.each([
    ["REPOST_FACADE", "archive.mediaRepost"],
    ["VIDEO", "archive.mediaVideo"],
    ["reel_video", "archive.mediaVideo"],
    ["CAROUSEL", "archive.mediaCarousel"],
    ["IMAGE", "archive.mediaImage"],
    ["TEXT_POST", "archive.mediaText"],
    ["CAROUSEL_ALBUM", "archive.mediaCarousel"],
    ["AUDIO", "archive.mediaAudio"],
    ["repost", "archive.mediaRepost"],
    ["SPATIAL_POST", "SPATIAL_POST"],
    [null, null],
  ])("media type %s reads %s", (type, expected) => {
    expect(mediaTypeLabel(type, (k) => k)).toBe(expected);
  });

  test("without column state: fixed columns in definition order, then metric columns sorted by key", () => {
    const schema = buildColumnSchema([], items, t);
    expect(schema.map((c) => c.itemSelector)).toEqual([
      "platform",
      "text",
      "publishedAt",
      "accountId",
      "mediaType",
      "observedAt",
      "metric.custom",
      "metric.likes",
      "metric.View-Count",
      "metric.zeta_score",
    ]);
    expect(schema.find((c) => c.itemSelector === "metric.View-Count")).toEqual({
      itemSelector: "metric.View-Count",
      header: "Views",
      columnWidth: 120,
      isVisible: false,
    });
    expect(schema.find((c) => c.itemSelector === "metric.zeta_score")?.header).toBe("zeta_score");
    expect(schema.find((c) => c.itemSelector === "text")).toMatchObject({ columnWidth: 560, isVisible: true });
    expect(schema.find((c) => c.itemSelector === "mediaType")).toMatchObject({ columnWidth: 150, isVisible: false });
  });

  test("column state orders, sizes and hides; an id no longer known is 120 px headed by its id", () => {
    const schema = buildColumnSchema(
      [
        { id: "gone.column", visible: true, order: 1, width: null },
        { id: "publishedAt", visible: false, order: 0, width: 300 },
        { id: "metric.likes", visible: true, order: 2, width: null },
      ],
      items,
      t,
    );
    expect(schema.slice(0, 4)).toEqual([
      { itemSelector: "publishedAt", header: "Published", columnWidth: 300, isVisible: false },
      { itemSelector: "gone.column", header: "gone.column", columnWidth: 120, isVisible: true },
      { itemSelector: "metric.likes", header: "Likes", columnWidth: 120, isVisible: true },
      { itemSelector: "platform", header: "Platform", columnWidth: 144, isVisible: true },
    ]);
    expect(schema).toHaveLength(11);
  });

  test("metric columns collected page by page match the ones collected from the whole list", () => {
    const withMetrics = (id: string, metrics: [string, string][]) =>
      post(id, { metrics: metrics.map(([key, label]) => ({ key, label, value: 1 })) });
    const page1 = [withMetrics("a", [["likes", "Likes"]]), withMetrics("b", [["views", "First views"]])];
    const page2 = [
      ...page1,
      withMetrics("c", [
        ["views", "Later views"],
        ["custom", "Clicks"],
      ]),
    ];
    const refreshed = [withMetrics("z", [["saves", "Saves"]]), ...page2];
    const index = new GrowingIndex<PostSummary, Map<string, string>>(() => new Map(), addMetricLabels);
    for (const items of [page1, page2, refreshed, page1]) {
      const grown = metricColumnsOf(index.of(items));
      expect(grown).toEqual(metricColumns(items));
      expect(buildColumnSchema([], items, t, grown)).toEqual(buildColumnSchema([], items, t));
    }
    expect(metricColumns(page2).find((metric) => metric.key === "views")?.label).toBe("First views");
  });

  test("a grid layout becomes one state entry per id of its column order", () => {
    expect(
      columnStateFromLayout({
        columnOrder: ["text", "platform", "metric.likes"],
        columnVisibility: { platform: false, text: true },
        columnSizing: { text: 400 },
      }),
    ).toEqual([
      { id: "text", visible: true, order: 0, width: 400 },
      { id: "platform", visible: false, order: 1, width: null },
      { id: "metric.likes", visible: true, order: 2, width: null },
    ]);
  });

  test("promotion rows anchor after the loaded post at their position; later ones wait", () => {
    const rows = promotionRows(posts(0, 10), [
      { ordinal: 1, position: 3, content: "ad" },
      { ordinal: 2, position: 11, content: "later" },
      { ordinal: 3, position: 0, content: "never" },
    ]);
    expect(rows).toEqual([{ id: "zadodad-ad-1", afterRowId: "p2", rowSpan: 4, content: "ad" }]);
  });
});

describe("text summary", () => {
  const long = "x".repeat(70) + "가나다라마바사아자차카타파하";
  test.each([
    ["own text", { text: "Hello", repost: null }, { noCaption: false, repostLink: null }, "Hello"],
    ["blank text", { text: "  \n", repost: null }, { noCaption: true, repostLink: null }, "No caption"],
    [
      "found repost",
      { text: "", repost: { state: "found", text: "Theirs", authorUsername: "bo" }, permalink: "https://x" },
      { noCaption: false, repostLink: null },
      "Theirs",
    ],
    [
      "found repost without text",
      { text: "", repost: { state: "found", text: " ", authorUsername: "bo" } },
      { noCaption: false },
      "Reposted from @bo",
    ],
    [
      "repost not found",
      {
        text: "",
        repost: { state: "missing", text: null, authorUsername: null },
        permalink: "https://www.threads.net/p/1",
      },
      { repostLink: "https://www.threads.net/p/1" },
      "Reposted a post",
    ],
    ["long text", { text: `  ${long}  `, repost: null }, {}, Array.from(long).slice(0, 80).join("")],
  ])("%s", (_, fields, expected, caption) => {
    const summary = textSummary(post("a", fields));
    expect(summary).toMatchObject(expected);
    expect(oneLineCaption(summary, t)).toBe(caption);
  });
});

describe("layout records", () => {
  const state = {
    columnOrder: ["platform", "text"],
    columnVisibility: { text: true },
    columnSizing: { text: 400 },
    columnPinning: { start: ["platform"], end: [] },
  };
  const v2 = (extra: Record<string, unknown> = {}) =>
    JSON.stringify({
      version: 2,
      viewId: "v1",
      viewName: "Mine",
      savedAt: "2026-12-01T10:00:00.000Z",
      state,
      ...extra,
    });

  test.each([
    ["version 1", JSON.stringify({ version: 1, state }), true],
    ["version 1 without pinning lists", JSON.stringify({ version: 1, state: { ...state, columnPinning: {} } }), true],
    ["version 2", v2(), true],
    ["version 2 for the default view", v2({ viewId: null, viewName: null }), true],
    ["a width over 10,000", v2({ state: { ...state, columnSizing: { text: 10_001 } } }), false],
    ["a width of 0", v2({ state: { ...state, columnSizing: { text: 0 } } }), false],
    ["savedAt with an offset", v2({ savedAt: "2026-12-01T10:00:00+09:00" }), false],
    ["savedAt on a day that does not exist", v2({ savedAt: "2026-02-30T10:00:00Z" }), false],
    ["a name over 200 characters", v2({ viewName: "n".repeat(201) }), false],
    ["201 columns", v2({ state: { ...state, columnOrder: Array.from({ length: 201 }, (_, i) => `c${i}`) } }), false],
    ["version 3", v2({ version: 3 }), false],
    ["not JSON", "{version", false],
    ["no state", JSON.stringify({ version: 1 }), false],
  ])("%s read: %s", (_, text, valid) => {
    const record = parseColumnLayout(text);
    expect(record !== null).toBe(valid);
    if (valid) expect(record!.state.columnPinning.start).toEqual(text.includes('"start"') ? ["platform"] : []);
  });

  afterEach(() => resetPresentation());

  test("a write stores version 2 under the view's key and reads back; a refused write answers false", async () => {
    const core = createMockCore({ presentation: { initialized: true, entries: [] } });
    const uninstall = installMockCore(core);
    try {
      hydratePresentation([]);
      const now = new Date("2026-12-13T18:00:00.000Z");
      expect(await writeColumnLayout({ viewId: "view-1", viewName: "Mine", layout: state, now })).toBe(true);
      expect(columnLayoutKey(null)).toBe("vaultnest:column-layout:v1:all");
      const stored = JSON.parse(core.state.presentation!.get("vaultnest:column-layout:v1:view-1")!);
      expect(stored).toEqual({
        version: 2,
        viewId: "view-1",
        viewName: "Mine",
        savedAt: "2026-12-13T18:00:00.000Z",
        state,
      });
      expect(readColumnLayout("view-1")).toEqual(state);
      expect(readColumnLayout(null)).toBeNull();
      core.fail("write_frontend_presentation", "frontend.presentation.invalid");
      expect(await writeColumnLayout({ viewId: null, viewName: null, layout: state, now })).toBe(false);
      expect(
        await writeColumnLayout({
          viewId: null,
          viewName: null,
          layout: { ...state, columnSizing: { a: Infinity } },
          now,
        }),
      ).toBe(false);
    } finally {
      uninstall();
    }
  });
});

describe("growing index", () => {
  const a = post("a");
  const b = post("b");
  const c = post("c");
  const otherA = post("a", { text: "changed" });

  test.each([
    // [lists indexed in turn, posts added for each, whether each answer is the index before it]
    // (every list extends the empty one indexed first)
    ["a list that grows adds only its new posts", [[a], [a, b], [a, b, c]], [1, 1, 1], [true, true, true]],
    [
      "the same list again adds nothing",
      [
        [a, b],
        [a, b],
      ],
      [2, 0],
      [true, true],
    ],
    ["an equal but new list with the same posts adds nothing", [[a, b], [a, b].slice()], [2, 0], [true, true]],
    [
      "posts put in front start a new index",
      [
        [b, c],
        [a, b, c],
      ],
      [2, 3],
      [true, false],
    ],
    [
      "a post replaced in place starts a new index",
      [
        [a, b],
        [otherA, b, c],
      ],
      [2, 3],
      [true, false],
    ],
    [
      "a shorter list starts a new index",
      [
        [a, b, c],
        [a, b],
      ],
      [3, 2],
      [true, false],
    ],
    ["an empty list after posts starts a new index", [[a], []], [1, 0], [true, false]],
  ] as const)("%s", (_, lists, added, same) => {
    let adds = 0;
    const index = new GrowingIndex<PostSummary, Map<string, PostSummary>>(
      () => new Map(),
      (byId, item) => {
        adds += 1;
        byId.set(item.id, item);
      },
    );
    let previous: Map<string, PostSummary> | null = index.of([]);
    lists.forEach((list, i) => {
      adds = 0;
      const byId = index.of(list);
      expect(adds).toBe(added[i]);
      expect(byId === previous).toBe(same[i]);
      for (const item of list) expect(byId.get(item.id)).toBe(item);
      previous = byId;
    });
  });

  test.each([
    ["a, b, c", [a, b, c], "a, b", [a, b], true],
    ["a, b", [a, b], "a, b", [a, b], true],
    ["a, b", [a, b], "nothing", [], true],
    ["a, b", [a, b], "a, b, c", [a, b, c], false],
    ["another a, b", [otherA, b], "a", [a], false],
    ["b, a", [b, a], "a", [a], false],
  ] as const)("%s begins with %s: %s", (_, items, __, prefix, expected) => {
    expect(extendsList(items, prefix)).toBe(expected);
  });
});

describe("account handle", () => {
  const amy = { id: "acc-amy", platform: "threads", username: "amy" };
  test.each([
    ["a listed account", { accountId: "acc-amy", platform: "threads", accountUsername: "old-name" }, "@amy"],
    [
      "an imported group the archive names",
      { accountId: "group", platform: "threads", accountUsername: "yuki" },
      "@yuki",
    ],
    ["no name known", { accountId: "group", platform: "threads", accountUsername: null }, "@threads"],
    ["an empty name", { accountId: "group", platform: "instagram", accountUsername: "" }, "@instagram"],
    ["an older worker without the member", { accountId: "group", platform: "threads" }, "@threads"],
  ])("%s", (_name, post, expected) => {
    expect(accountHandle(post, [amy])).toBe(expected);
  });
});

describe("the post column in a narrow pane", () => {
  const t = (key: string) => key;
  const widthOfText = (schema: ReturnType<typeof buildColumnSchema>) =>
    schema.find((column) => column.itemSelector === "text")!.columnWidth;
  // The other default columns: 64 (check boxes) + 144 + 190 + 175 = 573 pixels.
  test.each([
    ["a pane wide enough keeps the default", 1400, false, 560],
    ["the pane of a 1280-pixel window with the side panel open", 824, false, 251],
    ["the pane with the side panel closed", 984, false, 411],
    ["never below the least width", 600, false, TEXT_COLUMN_MIN_WIDTH],
    ["an unmeasured pane changes nothing", 0, false, 560],
    ["a column the user sized keeps its size", 824, true, 560],
  ])("%s", (_name, pane, sized, width) => {
    expect(widthOfText(fitTextColumn(buildColumnSchema([], [], t), pane, sized))).toBe(width);
  });

  test("hidden columns leave their room to the post column", () => {
    const state = [{ id: "accountId", visible: false, order: 0, width: null }];
    expect(widthOfText(fitTextColumn(buildColumnSchema(state, [], t), 824, false))).toBe(251 + 175);
  });
});
