import { takesOperand } from "../operators";
import type { Combinator, FieldDefinition, FieldOption, Filter, FilterNode, Label, Registry, Rule } from "../types";
import { KUERY_CATALOGUE, type KueryLanguage } from "./catalogue";

export type TextParameters = Readonly<Record<string, string | number>>;

/** What the kit shows in the interface's language. */
export interface KueryTexts {
  readonly locale: string;
  resolveLabel(label: Label | undefined): string;
  formatValue(value: unknown, format?: string): string;
  t(key: string, parameters?: TextParameters): string;
}

export function kueryLanguage(locale: string): KueryLanguage {
  const language = (locale.split("-")[0] ?? "").toLowerCase();
  return language === "ko" || language === "ja" ? language : "en";
}

function fill(text: string, parameters: TextParameters = {}): string {
  return text.replace(/\{([^{}]+)\}/g, (whole, name: string) => {
    let value = parameters[name];
    // A condition's remove label may be given the field alone.
    if (value === undefined && name === "condition") value = parameters.field;
    return value === undefined ? whole : String(value);
  });
}

export function formatKueryValue(value: unknown, format?: string): string {
  if (Array.isArray(value)) return value.map((element) => formatKueryValue(element, format)).join(", ");
  if (value instanceof Date) return format === "date" ? value.toISOString().slice(0, 10) : value.toISOString();
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  if (value === null || value === undefined) return "";
  return JSON.stringify(value) ?? "";
}

/** The kit's texts for an interface locale; English for any language it does not carry. */
export function kueryTexts(locale: string): KueryTexts {
  const language = kueryLanguage(locale);
  const own = KUERY_CATALOGUE[language];
  const english = KUERY_CATALOGUE.en;
  return {
    locale,
    resolveLabel(label) {
      if (label === undefined) return "";
      if (typeof label === "string") return label;
      return label[language] ?? label.en ?? Object.values(label)[0] ?? "";
    },
    formatValue: formatKueryValue,
    t(key, parameters) {
      return fill(own[key] ?? english[key] ?? key, parameters);
    },
  };
}

export const ENGLISH_TEXTS = kueryTexts("en");

export function fieldLabel(texts: KueryTexts, registry: Registry, field: string): string {
  const definition = registry.fields.get(field);
  if (!definition) return field;
  return texts.resolveLabel(definition.label) || definition.name;
}

export function operatorLabel(texts: KueryTexts, operator: string): string {
  const key = `operators.${operator}`;
  const text = texts.t(key);
  return text === key ? operator : text;
}

export function combinatorWord(texts: KueryTexts, combinator: Combinator): string {
  return texts.t(combinator === "or" ? "combinators.or" : "combinators.and");
}

function valueLabel(
  texts: KueryTexts,
  value: unknown,
  format: string,
  definition: FieldDefinition | undefined,
  loaded: readonly FieldOption[],
): string {
  if (typeof value === "string") {
    const option =
      loaded.find((candidate) => candidate.value === value) ??
      definition?.options?.find((candidate) => candidate.value === value);
    if (option?.label !== undefined) return texts.resolveLabel(option.label);
  }
  return texts.formatValue(value, format);
}

/** The value part of a chip or a summary. */
export function valueSummary(
  texts: KueryTexts,
  rule: Rule,
  format: string,
  definition: FieldDefinition | undefined,
  loaded: readonly FieldOption[] = [],
): string {
  const source = rule.valueSource;
  if (source?.kind === "context") {
    const option = definition?.contextValueOptions?.find((candidate) => candidate.value === source.key);
    const key = option?.label !== undefined ? texts.resolveLabel(option.label) : source.key;
    return texts.t("valueSources.context", { key: key || source.key });
  }
  if (source?.kind === "relative-date") {
    const preset = texts.t(`valueSources.presets.${source.preset}`);
    return texts.t(`valueSources.relativeDate.${source.boundary}`, { preset });
  }
  const value = rule.value;
  if (rule.operator === "between" && Array.isArray(value)) {
    return texts.t("value.range", {
      from: valueLabel(texts, value[0], format, definition, loaded),
      to: valueLabel(texts, value[1], format, definition, loaded),
    });
  }
  if (value === null) return texts.t("value.null");
  if (value === "") return texts.t("value.emptyString");
  if (Array.isArray(value))
    return value.map((element) => valueLabel(texts, element, format, definition, loaded)).join(", ");
  return valueLabel(texts, value, format, definition, loaded);
}

export function ruleSummaryParts(
  texts: KueryTexts,
  registry: Registry,
  rule: Rule,
  loaded: readonly FieldOption[] = [],
): { field: string; operator: string; value: string | null } {
  const definition = registry.fields.get(rule.field);
  const format = definition?.fieldType.format ?? "text";
  return {
    field: fieldLabel(texts, registry, rule.field),
    operator: operatorLabel(texts, rule.operator),
    value: takesOperand(rule.operator) ? valueSummary(texts, rule, format, definition, loaded) : null,
  };
}

/** A filter as words, for a draft the query language cannot write. */
export function readOnlySummary(filter: Filter, registry: Registry, texts: KueryTexts): string {
  const summarise = (node: FilterNode): string => {
    if (node.kind === "rule") {
      const parts = ruleSummaryParts(texts, registry, node);
      return [parts.field, parts.operator, ...(parts.value === null ? [] : [parts.value])].join(" ");
    }
    const joiner = ` ${combinatorWord(texts, node.combinator)} `;
    return `(${node.children.map(summarise).join(joiner)})`;
  };
  return filter ? summarise(filter) : "";
}
