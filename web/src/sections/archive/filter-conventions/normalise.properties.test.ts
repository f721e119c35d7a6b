// Generated filters as they could arrive from the page address or storage:
// the normalisation never throws, refuses by answering undefined, and what it
// keeps is a fixed point that survives its JSON text.
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { type ArchiveFieldKind, archiveFieldKind, KIND_OPERATORS } from "./fields";
import { normaliseArchiveFilter } from "./normalise";

const FIELDS = [
  "text",
  "memo",
  "folderName",
  "folderPath",
  "platform",
  "accountId",
  "mediaType",
  "folderId",
  "folderSubtreeId",
  "publishedAt",
  "metric.likes",
];

// Values at the edges of the script's own types are drawn on purpose: -0, NaN
// and the infinities among numbers, lone surrogate halves among characters.
const edgeNumber = fc.constantFrom(-0, Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY);
const loneSurrogate = fc.integer({ min: 0xd800, max: 0xdfff }).map((code) => String.fromCharCode(code));
const text = fc.string({
  unit: fc.oneof({ weight: 8, arbitrary: fc.string({ minLength: 1, maxLength: 1 }) }, loneSurrogate),
  maxLength: 10,
});

const scalarOf: Record<ArchiveFieldKind, fc.Arbitrary<unknown>> = {
  text: fc.oneof(text, fc.constantFrom("\u0000", "a".repeat(2049))),
  option: fc.oneof(text, fc.constantFrom("threads", "IMAGE")),
  folderSubtree: fc.oneof(fc.uuid(), fc.constant("not-a-uuid")),
  date: fc.oneof(
    fc.integer({ min: -62_200_000_000_000, max: 253_402_300_799_999 }),
    fc.double(),
    edgeNumber,
    fc.constantFrom("2024-03-10T05:00:00.000Z", "2024-03-10T05:00:00Z", "2024-02-30T00:00:00.000Z", "yesterday"),
  ),
  number: fc.oneof(fc.double(), fc.integer(), { weight: 2, arbitrary: edgeNumber }, fc.constant("5")),
};

function valueFor(kind: ArchiveFieldKind, operator: string): fc.Arbitrary<unknown> {
  if (["isNull", "isNotNull", "isEmpty", "isNotEmpty"].includes(operator))
    return fc.constantFrom(null, null, null, "x");
  const one = scalarOf[kind];
  if (operator === "in" || operator === "nin")
    return fc.array(fc.oneof({ weight: 4, arbitrary: one }, fc.constant(null)), { maxLength: 3 });
  if (operator === "between")
    return fc.oneof(
      { weight: 4, arbitrary: fc.tuple(one, one).map((pair) => [...pair].sort()) },
      fc.array(one, { maxLength: 3 }),
    );
  return fc.oneof({ weight: 8, arbitrary: one }, fc.constant(null), fc.anything({ maxDepth: 1 }));
}

const rule = fc.constantFrom(...FIELDS).chain((field) => {
  const kind = archiveFieldKind(field)!;
  const operators = [...KIND_OPERATORS[kind], "startsWith"];
  const source = fc.constantFrom(
    { kind: "context", key: "selected-account-ids" },
    { kind: "relative-date", preset: "today", boundary: "since" },
  );
  return fc
    .constantFrom(...operators)
    .chain((operator) =>
      fc
        .tuple(
          fc.constantFrom("r", "r", "r", "r", "r", "r", "", "r\u0007"),
          valueFor(kind, operator),
          fc.oneof({ weight: 8, arbitrary: fc.constant(null) }, source),
        )
        .map(([id, value, valueSource]) =>
          valueSource === null
            ? { kind: "rule", id, field, operator, value }
            : { kind: "rule", id, field, operator, value: null, valueSource },
        ),
    );
});
const { node } = fc.letrec((tie) => ({
  node: fc.oneof(
    { depthSize: "small" },
    { weight: 6, arbitrary: rule },
    { weight: 2, arbitrary: tie("group") },
    fc.anything({ maxDepth: 2 }),
  ),
  group: fc.record({
    kind: fc.constant("group"),
    id: fc.constantFrom("g", "g2"),
    combinator: fc.constantFrom("and", "or", "and", "or", "not"),
    children: fc.array(tie("node"), { maxLength: 4 }),
  }),
}));

describe("normalising generated filters", () => {
  test("it never throws, and what it keeps normalises to itself, also after a JSON round trip", () => {
    fc.assert(
      fc.property(node, (filter) => {
        const kept = normaliseArchiveFilter(filter);
        if (kept === undefined) return;
        expect(normaliseArchiveFilter(kept)).toEqual(kept);
        const text = JSON.stringify(kept);
        expect(new TextEncoder().encode(text).length).toBeLessThanOrEqual(65_536);
        expect(normaliseArchiveFilter(JSON.parse(text))).toEqual(kept);
      }),
      { numRuns: 600 },
    );
  });
});
