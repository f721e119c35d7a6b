import { numberCodec, textCodec } from "../codecs";
import { createRegistry } from "../registry";
import type { FieldDefinition, Filter, OperatorId, Registry, Rule, ValidationProfile } from "../types";

const ALL: OperatorId[] = [
  "eq",
  "ne",
  "contains",
  "like",
  "in",
  "nin",
  "gt",
  "gte",
  "lt",
  "lte",
  "between",
  "isNull",
  "isNotNull",
  "isEmpty",
  "isNotEmpty",
];

export const fixtureFields: FieldDefinition[] = [
  {
    name: "text",
    fieldType: { type: "text", valueCodec: textCodec, operators: ALL, nullable: true },
    label: { en: "Caption", ko: "본문" },
  },
  { name: "code", fieldType: { type: "strict-text", valueCodec: textCodec, operators: ALL } },
  { name: "likes", fieldType: { type: "number", valueCodec: numberCodec, operators: ALL, nullable: true } },
  {
    name: "platform",
    fieldType: { type: "option", valueCodec: textCodec, operators: ["eq", "in", "nin"] },
    options: [{ value: "threads" }, { value: "instagram" }],
  },
  {
    name: "publishedAt",
    fieldType: { type: "date", valueCodec: textCodec, operators: ["gte", "lt", "eq", "isNull"], nullable: true },
    valueSources: ["relative-date"],
  },
  {
    name: "accountId",
    fieldType: { type: "option", valueCodec: textCodec, operators: ["in", "eq", "isNull"], nullable: true },
    valueSources: ["context"],
    contextValueOptions: [{ value: "selected-account-ids", label: "Selected accounts" }],
  },
];

export function fixtureRegistry(validation?: ValidationProfile): Registry {
  let counter = 0;
  return createRegistry(fixtureFields, { validation, newId: () => `id-${(counter += 1)}` });
}

export function rule(field: string, operator: string, value: unknown, extra: Record<string, unknown> = {}): Rule {
  return { kind: "rule", id: `r-${field}-${operator}`, field, operator, value, ...extra } as Rule;
}

export function group(combinator: string, children: unknown[], extra: Record<string, unknown> = {}): never {
  return { kind: "group", id: `g-${combinator}`, combinator, children, ...extra } as never;
}

/** A filter's shape without its node ids, which parsing makes fresh. */
export function withoutIds(node: Filter): unknown {
  if (!node) return node;
  if (node.kind === "rule") return { field: node.field, operator: node.operator, value: node.value };
  return { combinator: node.combinator, children: node.children.map(withoutIds) };
}
