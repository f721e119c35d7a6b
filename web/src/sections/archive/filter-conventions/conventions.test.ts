import { describe, expect, test } from "vitest";
import { parse, validate, type Filter, type FilterNode } from "@/kits/kuery";
import { conjunction, folderDepth, folderSelectionRule, resolveForExecution, validateForBuilder } from "./execution";
import { normaliseArchiveFilter } from "./normalise";
import { buildArchiveRegistry, folderFieldsInUse, loadOptions, metricNamesOf, usesPublicationDate } from "./registry";

const FOLDER = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";
const rule = (field: string, operator: string, value: unknown, extra: Record<string, unknown> = {}) => ({
  kind: "rule",
  id: `r-${field}`,
  field,
  operator,
  value,
  ...extra,
});
const group = (combinator: string, children: unknown[], id = `g-${combinator}`) => ({
  kind: "group",
  id,
  combinator,
  children,
});
const nested = (levels: number, leaf: unknown): unknown =>
  levels === 0 ? leaf : group("and", [nested(levels - 1, leaf)], `g${levels}`);
const selectedAccounts = { kind: "context", key: "selected-account-ids" };
const since = (preset: string) => ({ kind: "relative-date", preset, boundary: "since" });
const cyclic: Record<string, unknown> = { kind: "group", id: "loop", combinator: "and" };
cyclic.children = [cyclic];

describe("archive normalisation", () => {
  test.each<[string, unknown]>([
    ["a rule with an extra key", rule("text", "eq", "a", { start: 1 })],
    ["a group with an extra key", { ...group("and", [rule("text", "eq", "a")]), not: true }],
    ["a rule without a value key", { kind: "rule", id: "r", field: "text", operator: "eq" }],
    ["a rule nine levels below the root", nested(9, rule("text", "eq", "a"))],
    ["a reversed date range", rule("publishedAt", "between", ["2024-05-02T00:00:00Z", "2024-05-01T00:00:00Z"])],
    ["a reversed number range", rule("metric.likes", "between", [10, 2])],
    // Its ISO text would carry a signed six-digit year the archive cannot read back.
    ["a date before the year 0000 given in milliseconds", rule("publishedAt", "lte", -62_167_219_200_001)],
    ["a range with a null end", rule("metric.likes", "between", [1, null])],
    ["an unknown field", rule("colour", "eq", "red")],
    ["a metric name in capitals", rule("metric.Likes", "eq", 1)],
    ["a metric name of 65 characters", rule(`metric.${"a".repeat(65)}`, "eq", 1)],
    ["an operator its kind does not allow", rule("text", "between", ["a", "b"])],
    ["an unknown operator", rule("text", "near", "a")],
    ["a subtree folder that is no UUID", rule("folderSubtreeId", "eq", "inbox")],
    ["a subtree folder with version digit 0", rule("folderSubtreeId", "eq", "0190a5b2-3c4d-0e8f-9a0b-1c2d3e4f5a6b")],
    ["a subtree folder with a bad variant", rule("folderSubtreeId", "eq", "0190a5b2-3c4d-7e8f-7a0b-1c2d3e4f5a6b")],
    ["an empty id", { ...rule("text", "eq", "a"), id: "" }],
    ["an id with a control character", { ...rule("text", "eq", "a"), id: "r\u0007" }],
    ["an id of 257 characters", { ...rule("text", "eq", "a"), id: "i".repeat(257) }],
    ["a text with a control character", rule("text", "eq", "a\nb")],
    ["a text of 2049 characters", rule("memo", "contains", "m".repeat(2049))],
    ["an empty list", rule("platform", "in", [])],
    [
      "a list of 101 values",
      rule(
        "platform",
        "in",
        Array.from({ length: 101 }, (_, index) => `p${index}`),
      ),
    ],
    ["a null for like", rule("text", "like", null)],
    ["a value for isNull", rule("text", "isNull", "")],
    ["a date that does not exist", rule("publishedAt", "gte", "2024-02-30T00:00:00Z")],
    ["a date with an offset", rule("publishedAt", "gte", "2024-04-30T15:00:00+09:00")],
    ["a bare calendar date", rule("publishedAt", "gte", "2024-04-30")],
    ["a date with ten fraction digits", rule("publishedAt", "gte", "2024-04-30T15:00:00.1234567890Z")],
    ["a date number beyond the range of dates", rule("publishedAt", "gte", 1e20)],
    ["a number that is not finite", rule("metric.likes", "gt", Number.NaN)],
    ["a number written as text", rule("metric.likes", "gt", "5")],
    ["a context source on the wrong operator", rule("accountId", "eq", null, { valueSource: selectedAccounts })],
    ["a context source on another field", rule("platform", "in", null, { valueSource: selectedAccounts })],
    ["a since date on lt", rule("publishedAt", "lt", null, { valueSource: since("today") })],
    ["a source with a value", rule("publishedAt", "gte", "2024-01-01T00:00:00Z", { valueSource: since("today") })],
    [
      "a source with an extra member",
      rule("publishedAt", "gte", null, { valueSource: { ...since("today"), offset: 1 } }),
    ],
    [
      "101 rules",
      group("and", [
        group(
          "or",
          Array.from({ length: 51 }, () => rule("text", "eq", "a")),
        ),
        group(
          "or",
          Array.from({ length: 50 }, () => rule("text", "eq", "a")),
        ),
      ]),
    ],
    [
      "a JSON text over 65,536 bytes",
      group(
        "and",
        Array.from({ length: 12 }, () => rule("text", "contains", "가".repeat(2000))),
      ),
    ],
    ["a filter that loops", cyclic],
    ["a value JSON cannot write", rule("metric.likes", "eq", 10n)],
    ["a group without children", group("or", [])],
    [
      "a group of 101 children",
      group(
        "or",
        Array.from({ length: 101 }, () => rule("text", "eq", "a")),
      ),
    ],
    ["an unknown combinator", group("xor", [rule("text", "eq", "a")])],
    ["a list as root", [rule("text", "eq", "a")]],
    ["a text as root", "text:a"],
    ["undefined", undefined],
  ])("refuses %s", (_, filter) => {
    expect(normaliseArchiveFilter(filter)).toBeUndefined();
  });

  test.each<[string, unknown, unknown]>([
    ["no filter", null, null],
    [
      "a date given in epoch milliseconds",
      rule("publishedAt", "gte", Date.UTC(2024, 3, 30, 15)),
      rule("publishedAt", "gte", "2024-04-30T15:00:00.000Z"),
    ],
    [
      "dates in a list",
      rule("publishedAt", "in", [0, "2024-01-01T00:00:00.123456789Z", null]),
      rule("publishedAt", "in", ["1970-01-01T00:00:00.000Z", "2024-01-01T00:00:00.123456789Z", null]),
    ],
    [
      "a date range mixing forms",
      rule("publishedAt", "between", [0, "1970-01-01T00:00:00Z"]),
      rule("publishedAt", "between", ["1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"]),
    ],
    ["a rule eight levels below the root", nested(8, rule("text", "eq", "a")), nested(8, rule("text", "eq", "a"))],
    ["posts in no folder", rule("folderId", "eq", null), rule("folderId", "eq", null)],
    [
      "a subtree folder",
      rule("folderSubtreeId", "eq", FOLDER.toUpperCase()),
      rule("folderSubtreeId", "eq", FOLDER.toUpperCase()),
    ],
    [
      "the accounts chosen in the toolbar",
      rule("accountId", "in", null, { valueSource: selectedAccounts }),
      rule("accountId", "in", null, { valueSource: selectedAccounts }),
    ],
    [
      "a relative start",
      rule("publishedAt", "gte", null, { valueSource: since("last-30-days") }),
      rule("publishedAt", "gte", null, { valueSource: since("last-30-days") }),
    ],
    [
      "a negative zero as zero, as JSON writes it",
      rule("metric.likes", "between", [-0, 0]),
      rule("metric.likes", "between", [0, 0]),
    ],
    [
      "keys put in their order",
      { value: "a", operator: "eq", field: "text", id: "x", kind: "rule" },
      { kind: "rule", id: "x", field: "text", operator: "eq", value: "a" },
    ],
  ])("keeps %s", (_, filter, expected) => {
    const normalised = normaliseArchiveFilter(filter);
    expect(normalised).toEqual(expected);
    if (normalised) expect(Object.keys(normalised)).toEqual(Object.keys(expected as object));
    if (filter !== null) expect(normalised).not.toBe(filter);
  });
});

describe("resolution for execution", () => {
  const reference = Date.parse("2024-04-30T15:30:00Z");

  test("a composed filter with dynamic values becomes literal", () => {
    const filter = conjunction(
      rule("accountId", "in", null, { valueSource: selectedAccounts }) as FilterNode,
      rule("publishedAt", "gte", null, { valueSource: since("last-7-days") }) as FilterNode,
      rule("metric.custom_clicks", "gt", 3) as FilterNode,
      rule("folderPath", "contains", "Trips") as FilterNode,
    );
    expect(resolveForExecution(filter, "Asia/Seoul", ["acc-1", "acc-2"], reference)).toEqual({
      ready: true,
      referenceTime: reference,
      issues: [],
      filter: {
        kind: "group",
        id: "vaultnest-combined:r-accountId:r-publishedAt:r-metric.custom_clicks:r-folderPath",
        combinator: "and",
        children: [
          { kind: "rule", id: "r-accountId", field: "accountId", operator: "in", value: ["acc-1", "acc-2"] },
          {
            kind: "rule",
            id: "r-publishedAt",
            field: "publishedAt",
            operator: "gte",
            value: "2024-04-24T15:00:00.000Z",
          },
          rule("metric.custom_clicks", "gt", 3),
          rule("folderPath", "contains", "Trips"),
        ],
      },
    });
  });

  test.each<[string, unknown, readonly string[], string, unknown[]]>([
    [
      "a refused filter",
      rule("text", "eq", "a", { start: 1 }),
      [],
      "UTC",
      [{ code: "invalid-value", path: "root", message: "Invalid archive filter definition." }],
    ],
    [
      "the toolbar's accounts while none is chosen",
      rule("accountId", "in", null, { valueSource: selectedAccounts }),
      [],
      "UTC",
      [{ code: "invalid-value", path: "root.value", message: "a list operator expects at least one value" }],
    ],
    [
      "a relative date in an unknown zone",
      rule("publishedAt", "lt", null, { valueSource: { kind: "relative-date", preset: "today", boundary: "until" } }),
      [],
      "Mars/Olympus",
      [
        {
          code: "unresolved-value-source",
          path: "root.valueSource",
          message: "A valid reference time and IANA timezone are required.",
        },
      ],
    ],
  ])("%s is not ready", (_, filter, accounts, zone, issues) => {
    expect(resolveForExecution(filter, zone, accounts, reference)).toEqual({
      ready: false,
      filter: null,
      referenceTime: reference,
      issues,
    });
  });

  test("no filter is ready at once", () => {
    expect(resolveForExecution(null, "UTC", [], 5)).toEqual({
      ready: true,
      filter: null,
      referenceTime: 5,
      issues: [],
    });
  });
});

describe("builder validation", () => {
  const registry = buildArchiveRegistry({
    accounts: [],
    metricList: [],
    metricNames: [],
    folders: [],
    folderFieldsInUse: [],
  });

  test("a rule nine levels down passes the kit's tree profile but not the archive", () => {
    const deep = nested(9, rule("text", "eq", "a")) as Filter;
    expect(validate(deep, registry).valid).toBe(true);
    expect(validateForBuilder(deep, registry, "UTC", ["a"])).toEqual([
      { code: "invalid-value", path: "root", message: "This value source is not supported for the selected operator." },
    ]);
  });

  test("the toolbar's accounts are needed by a rule bound to them", () => {
    const bound = rule("accountId", "in", null, { valueSource: selectedAccounts }) as Filter;
    expect(validateForBuilder(bound, registry, "UTC", [])).toEqual([
      { code: "invalid-value", path: "root.value", message: "a list operator expects at least one value" },
    ]);
    expect(validateForBuilder(bound, registry, "UTC", ["acc-1"])).toEqual([]);
    expect(validateForBuilder(null, registry, "UTC", [])).toEqual([]);
  });

  test("kit issues all come back as invalid values", () => {
    expect(validateForBuilder(rule("metric.unlisted", "gt", 1) as Filter, registry, "UTC", [])).toEqual([
      { code: "invalid-value", path: "root.field", message: 'unknown field "metric.unlisted"' },
    ]);
  });
});

describe("composition", () => {
  const a = rule("text", "eq", "a") as FilterNode;
  const b = { ...rule("memo", "eq", "b"), id: "b" } as FilterNode;
  const c = group("or", [a], "c") as FilterNode;

  test.each<[string, (Filter | undefined)[], string | null]>([
    ["nothing", [], null],
    ["only absent filters", [null, undefined, null], null],
    ["one filter", [null, a, null], "r-text"],
    ["two filters", [a, null, b], "vaultnest-combined:r-text:b"],
    ["three filters", [c, a, b], "vaultnest-combined:c:r-text:b"],
  ])("the conjunction of %s", (_, filters, id) => {
    const combined = conjunction(...filters);
    expect(combined?.id ?? null).toBe(id);
    const present = filters.filter(Boolean);
    if (present.length === 1) expect(combined).toBe(present[0]);
    if (present.length > 1) expect(combined).toEqual({ kind: "group", id, combinator: "and", children: present });
  });

  test.each<[string, Parameters<typeof folderSelectionRule>[0], unknown]>([
    ["all", { kind: "all" }, null],
    [
      "unfiled",
      { kind: "unfiled" },
      { kind: "rule", id: "archive-folder-selection:unfiled", field: "folderId", operator: "eq", value: null },
    ],
    [
      "a folder tree",
      { kind: "folder", folderId: FOLDER, includeSubfolders: true },
      {
        kind: "rule",
        id: `archive-folder-selection:${FOLDER}:tree`,
        field: "folderSubtreeId",
        operator: "eq",
        value: FOLDER,
      },
    ],
    [
      "one folder",
      { kind: "folder", folderId: FOLDER, includeSubfolders: false },
      {
        kind: "rule",
        id: `archive-folder-selection:${FOLDER}:exact`,
        field: "folderId",
        operator: "eq",
        value: FOLDER,
      },
    ],
  ])("the folder rule for %s", (_, selection, expected) => {
    const made = folderSelectionRule(selection);
    expect(made).toEqual(expected);
    if (made) expect(normaliseArchiveFilter(made)).toEqual(made);
  });

  test.each<[string, number]>([
    ["top", 1],
    ["child", 2],
    ["grandchild", 3],
    ["orphan", 1],
    ["loop-a", Number.POSITIVE_INFINITY],
    ["missing", 0],
  ])("the depth of %s", (id, depth) => {
    const folders = [
      { id: "top", parentId: null },
      { id: "child", parentId: "top" },
      { id: "grandchild", parentId: "child" },
      { id: "orphan", parentId: "gone" },
      { id: "loop-a", parentId: "loop-b" },
      { id: "loop-b", parentId: "loop-a" },
    ];
    expect(folderDepth(folders, id)).toBe(depth);
  });
});

describe("the archive's field registry", () => {
  const accounts = [
    { id: "acc-1", username: "mina.k" },
    { id: "acc-2", username: "joon" },
  ];
  const folders = [{ id: FOLDER, path: "Trips / Busan" }];
  const build = (overrides: Partial<Parameters<typeof buildArchiveRegistry>[0]> = {}) =>
    buildArchiveRegistry({ accounts, metricList: [], metricNames: [], folders, folderFieldsInUse: [], ...overrides });

  test("without posts or metric conditions the ten known metrics are offered, sorted", () => {
    const names = [...build().fields.keys()];
    expect(names).toEqual([
      "text",
      "platform",
      "accountId",
      "publishedAt",
      "mediaType",
      "memo",
      "metric.comments",
      "metric.impressions",
      "metric.likes",
      "metric.quotes",
      "metric.reach",
      "metric.replies",
      "metric.reposts",
      "metric.saves",
      "metric.shares",
      "metric.views",
    ]);
    expect(build().validation).toEqual({ structure: "tree", maxDepth: 8 });
  });

  test("folder fields appear only when the filter uses them, in their own order", () => {
    const filter = group("and", [rule("folderPath", "contains", "x"), rule("folderId", "eq", null)]) as Filter;
    const inUse = folderFieldsInUse(filter);
    expect(inUse).toEqual(["folderId", "folderPath"]);
    const names = [...build({ folderFieldsInUse: inUse }).fields.keys()];
    expect(names.slice(4, 8)).toEqual(["mediaType", "folderId", "folderPath", "memo"]);
    expect(build({ folderFieldsInUse: ["folderSubtreeId"] }).fields.get("folderSubtreeId")?.options).toEqual([
      { value: FOLDER, label: { en: "Trips / Busan", ko: "Trips / Busan", ja: "Trips / Busan" } },
    ]);
  });

  test("metrics from posts and filters join the known ones; labels come from the posts when unknown", () => {
    const metricList = [
      { key: "link_clicks", label: "  Link clicks " },
      { key: "follows", label: " " },
      { key: "Bad-Key", label: "Bad" },
      { key: "views", label: "Plays" },
    ];
    const filter = rule("metric.total_interactions", "gt", 1) as Filter;
    const names = metricNamesOf(filter, metricList);
    expect(names).toEqual(["Bad-Key", "follows", "link_clicks", "total_interactions", "views"]);
    const registry = build({ metricList, metricNames: names });
    expect(registry.fields.get("metric.link_clicks")?.label).toEqual({
      en: "Link clicks",
      ko: "Link clicks",
      ja: "Link clicks",
    });
    expect(registry.fields.get("metric.follows")?.label).toEqual({ en: "follows", ko: "follows", ja: "follows" });
    expect(registry.fields.get("metric.views")?.label).toEqual({ en: "Views", ko: "조회수", ja: "表示回数" });
    expect(registry.fields.has("metric.total_interactions")).toBe(true);
    expect(registry.fields.has("metric.Bad-Key")).toBe(false);
  });

  test("a metric nobody supplies is an unknown field in the query bar", () => {
    expect(parse("metric.mystery:>3", build())).toMatchObject({
      ok: false,
      error: { code: "unknown-field", position: 0, end: 14 },
    });
    expect(parse("metric.likes:10..20", build())).toMatchObject({
      ok: true,
      filter: { operator: "between", value: [10, 20] },
    });
  });

  test("finding uses of the publication date", () => {
    expect([
      usesPublicationDate(null),
      usesPublicationDate(group("or", [rule("text", "eq", "a"), rule("publishedAt", "isNull", null)])),
      usesPublicationDate(rule("text", "eq", "a")),
    ]).toEqual([false, true, false]);
  });

  test("option search: user names after the @, selected ones always, at most 50 others", async () => {
    const many = Array.from({ length: 70 }, (_, index) => ({ id: `u-${index}`, username: `user${index}` }));
    const registry = build({ accounts: [...accounts, ...many] });
    expect(
      (await loadOptions(registry, { field: "accountId", search: "@mi", selectedValues: [] })).map(
        (option) => option.value,
      ),
    ).toEqual(["acc-1"]);
    expect(
      (await loadOptions(registry, { field: "mediaType", search: "動画", selectedValues: [] })).map(
        (option) => option.value,
      ),
    ).toEqual(["video"]);
    const listed = await loadOptions(registry, {
      field: "accountId",
      search: "user",
      selectedValues: ["u-69", "acc-2"],
    });
    expect(listed.slice(0, 2).map((option) => option.value)).toEqual(["acc-2", "u-69"]);
    expect(listed.slice(2).map((option) => option.value)).toEqual(
      Array.from({ length: 50 }, (_, index) => `u-${index}`),
    );
    expect(listed).toHaveLength(52);
    expect(await loadOptions(registry, { field: "text", search: "", selectedValues: [] })).toEqual([]);
    const controller = new AbortController();
    controller.abort(new Error("superseded"));
    await expect(
      loadOptions(registry, { field: "accountId", search: "", selectedValues: [], signal: controller.signal }),
    ).rejects.toThrow("superseded");
  });
});
