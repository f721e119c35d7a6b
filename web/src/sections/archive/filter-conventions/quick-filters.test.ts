import { describe, expect, test } from "vitest";
import type { Filter, FilterNode, Group } from "@/kits/kuery";
import { conjunction } from "./execution";
import { accountsRule, captionSearchRule, publicationDatesGroup, splitBaseFilter } from "./quick-filters";

const caption = captionSearchRule("  coffee ") as FilterNode;
const accounts = accountsRule(["acc-1", "acc-2"]) as FilterNode;
const seoulMay = publicationDatesGroup({ since: "2024-05-01", until: "2024-05-31" }, "Asia/Seoul") as FilterNode;
const advanced = {
  kind: "group",
  id: "adv",
  combinator: "or",
  children: [
    { kind: "rule", id: "m", field: "memo", operator: "contains", value: "x" },
    { kind: "rule", id: "p", field: "platform", operator: "eq", value: "threads" },
  ],
} as FilterNode;
const other = { kind: "rule", id: "o", field: "mediaType", operator: "eq", value: "video" } as FilterNode;
const and = (id: string, ...children: unknown[]) => ({ kind: "group", id, combinator: "and", children }) as FilterNode;
const dateGroup = (sinceValue: unknown, untilValue: unknown, extra: Partial<Record<"since" | "until", object>> = {}) =>
  and(
    "vaultnest-date-range",
    {
      kind: "rule",
      id: "vaultnest-date-range:since",
      field: "publishedAt",
      operator: "gte",
      value: sinceValue,
      ...extra.since,
    },
    {
      kind: "rule",
      id: "vaultnest-date-range:until",
      field: "publishedAt",
      operator: "lt",
      value: untilValue,
      ...extra.until,
    },
  );

describe("quick filter nodes", () => {
  test("the three toolbar filters", () => {
    expect(caption).toEqual({
      kind: "rule",
      id: "vaultnest-quick-search",
      field: "text",
      operator: "like",
      value: "coffee",
    });
    expect(captionSearchRule(" \u3000 ")).toBeNull();
    expect(accounts).toEqual({
      kind: "rule",
      id: "vaultnest-accounts",
      field: "accountId",
      operator: "in",
      value: ["acc-1", "acc-2"],
    });
    expect(accountsRule([])).toBeNull();
    expect(seoulMay).toEqual(dateGroup("2024-04-30T15:00:00.000Z", "2024-05-31T15:00:00.000Z"));
    expect(publicationDatesGroup({ since: "2024-03-10", until: "2024-03-10" }, "America/New_York")).toEqual(
      dateGroup("2024-03-10T05:00:00.000Z", "2024-03-11T04:00:00.000Z"),
    );
    expect(publicationDatesGroup(null, "UTC")).toBeNull();
    expect(publicationDatesGroup({ since: "2024-06-02", until: "2024-06-01" }, "UTC")).toBeNull();
    expect(publicationDatesGroup({ since: "", until: "2024-06-01" }, "UTC")).toBeNull();
  });
});

describe("splitting a stored base filter", () => {
  const none = { accountIds: [], captionSearch: "", dateRange: null };
  const may = { since: "2024-05-01", until: "2024-05-31" };

  test.each<[string, Filter, string, object, Filter | "same-as-advanced"]>([
    ["no filter", null, "UTC", none, null],
    [
      "the composed base filter",
      conjunction(advanced, accounts, seoulMay, caption),
      "Asia/Seoul",
      { accountIds: ["acc-1", "acc-2"], captionSearch: "coffee", dateRange: may },
      "same-as-advanced",
    ],
    ["a caption rule alone", caption, "UTC", { ...none, captionSearch: "coffee" }, null],
    ["the caption rule twice", and("x", caption, other, caption), "UTC", none, and("x", caption, other, caption)],
    [
      "a date group read in another zone",
      conjunction(seoulMay, other),
      "America/New_York",
      none,
      conjunction(seoulMay, other),
    ],
    [
      "a since bound that is not the start of a day",
      conjunction(dateGroup("2024-04-30T16:00:00.000Z", "2024-05-31T15:00:00.000Z"), other),
      "Asia/Seoul",
      none,
      conjunction(dateGroup("2024-04-30T16:00:00.000Z", "2024-05-31T15:00:00.000Z"), other),
    ],
    [
      "a date bound without an offset",
      dateGroup("2024-05-01T00:00:00", "2024-06-01T00:00:00"),
      "UTC",
      none,
      dateGroup("2024-05-01T00:00:00", "2024-06-01T00:00:00"),
    ],
    [
      "a date group with a dynamic bound",
      dateGroup(null, "2024-05-31T15:00:00.000Z", {
        since: { valueSource: { kind: "relative-date", preset: "today", boundary: "since" } },
      }),
      "Asia/Seoul",
      none,
      dateGroup(null, "2024-05-31T15:00:00.000Z", {
        since: { valueSource: { kind: "relative-date", preset: "today", boundary: "since" } },
      }),
    ],
    [
      "a date group across the spring change",
      dateGroup("2024-03-10T05:00:00.000Z", "2024-03-11T04:00:00.000Z"),
      "America/New_York",
      { ...none, dateRange: { since: "2024-03-10", until: "2024-03-10" } },
      null,
    ],
    [
      "a date group across the autumn change",
      dateGroup("2024-11-03T04:00:00.000Z", "2024-11-04T05:00:00.000Z"),
      "America/New_York",
      { ...none, dateRange: { since: "2024-11-03", until: "2024-11-03" } },
      null,
    ],
    [
      "quick filters inside an OR group",
      { kind: "group", id: "or", combinator: "or", children: [caption, accounts] },
      "UTC",
      none,
      { kind: "group", id: "or", combinator: "or", children: [caption, accounts] },
    ],
    [
      "a caption rule with a source key",
      { ...caption, valueSource: undefined } as FilterNode,
      "UTC",
      none,
      { ...caption, valueSource: undefined } as FilterNode,
    ],
    [
      "a caption rule on the wrong operator",
      { ...caption, operator: "contains" } as FilterNode,
      "UTC",
      none,
      { ...caption, operator: "contains" } as FilterNode,
    ],
    [
      "an accounts rule with no ids",
      { ...accounts, value: [] } as FilterNode,
      "UTC",
      none,
      { ...accounts, value: [] } as FilterNode,
    ],
    [
      "quick filters nested in AND groups",
      and("outer", and("inner", caption, other), accounts, advanced),
      "UTC",
      { ...none, accountIds: ["acc-1", "acc-2"], captionSearch: "coffee" },
      and("outer", other, advanced),
    ],
    [
      "a date group with a third child",
      and("vaultnest-date-range", ...(seoulMay as Group).children, other),
      "Asia/Seoul",
      none,
      and("vaultnest-date-range", ...(seoulMay as Group).children, other),
    ],
  ])("%s", (_, stored, zone, quick, rest) => {
    const split = splitBaseFilter(stored, zone);
    expect({ accountIds: split.accountIds, captionSearch: split.captionSearch, dateRange: split.dateRange }).toEqual(
      quick,
    );
    if (rest === "same-as-advanced") expect(split.filter).toBe(advanced);
    else expect(split.filter).toEqual(rest);
  });

  test("groups that lose nothing stay the very same objects", () => {
    const untouched = and("keep", other, advanced);
    const split = splitBaseFilter(and("root", untouched, caption), "UTC");
    expect(split.filter).toBe(untouched);
    const stored = and("root", other, advanced);
    expect(splitBaseFilter(stored, "UTC").filter).toBe(stored);
  });
});
