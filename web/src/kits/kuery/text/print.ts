import { KueryError, quoted } from "../errors";
import { checkSemanticOperand, type EncodedOperand } from "../operand";
import { isOperator, operatorInfo } from "../operators";
import type { Filter, FilterNode, Registry, Rule } from "../types";
import { validate } from "../validate";
import { quoteAsNeeded } from "./syntax";
import { MAX_QUERY_LENGTH } from "./types";

/**
 * A range end that starts or ends with "." would run into the ".." between
 * the ends ("1." and "2" would read back as "1" and ".2"), so it is quoted.
 */
function quoteRangeEnd(value: string): string {
  const written = quoteAsNeeded(value);
  if (written === value && (value.startsWith(".") || value.endsWith("."))) return `"${value}"`;
  return written;
}

function operandText(rule: Rule, encoded: EncodedOperand): string {
  const info = operatorInfo(rule.operator);
  if (!info) throw new KueryError(`operator ${quoted(rule.operator)} is not allowed for field ${quoted(rule.field)}`);
  switch (info.arity) {
    case "none":
      if (encoded !== null) throw new KueryError("a no-value operator must use a null operand");
      return `${info.id}:`;
    case "single": {
      if (typeof encoded !== "string") throw new KueryError("encoded scalar must be text");
      const value = quoteAsNeeded(encoded);
      if (info.sugar === null) return `${info.id}:${value}`;
      return `${info.sugar}${value}`;
    }
    case "list": {
      if (!Array.isArray(encoded) || !encoded.every((element) => typeof element === "string"))
        throw new KueryError("encoded list must contain text values");
      const values = (encoded as readonly string[]).map(quoteAsNeeded).join(",");
      return info.id === "nin" || encoded.length === 1 ? `${info.id}:${values}` : values;
    }
    case "range": {
      if (!Array.isArray(encoded) || encoded.length !== 2 || !encoded.every((element) => typeof element === "string")) {
        throw new KueryError("encoded range must contain two text values");
      }
      const from = encoded[0] as string;
      const to = encoded[1] as string;
      return `${quoteRangeEnd(from)}..${quoteRangeEnd(to)}`;
    }
  }
}

function ruleText(node: FilterNode, registry: Registry): string {
  if (node.kind !== "rule") throw new KueryError("an OR group may only contain rules");
  if (Object.prototype.hasOwnProperty.call(node, "valueSource"))
    throw new KueryError("dynamic value sources cannot be printed as grammar-A literals");
  const definition = registry.fields.get(node.field);
  if (!definition) throw new KueryError(`cannot print unknown field ${quoted(node.field)}`);
  if (!isOperator(node.operator) || !definition.fieldType.operators.includes(node.operator)) {
    throw new KueryError(`operator ${quoted(node.operator)} is not allowed for field ${quoted(node.field)}`);
  }
  const checked = checkSemanticOperand(definition, node.operator, node.value);
  if (!checked.ok) throw new KueryError(`invalid value for field ${quoted(node.field)}: ${checked.message}`);
  if (checked.value === null && operatorInfo(node.operator)?.arity !== "none")
    throw new KueryError("grammar-A cannot represent a null scalar operand");
  return `${node.field}:${operandText(node, checked.value)}`;
}

function orText(node: FilterNode, registry: Registry): string {
  if (node.kind !== "group") return ruleText(node, registry);
  return `(${node.children.map((child) => ruleText(child, registry)).join(" OR ")})`;
}

/**
 * The one canonical text of a filter. Throws a "[kuery] " error for a filter
 * the query language cannot express; callers that show text fall back to a
 * summary then.
 */
export function print(filter: Filter, registry: Registry): string {
  const checked = validate(filter, registry, { structure: "l2" });
  if (!checked.valid)
    throw new KueryError(`cannot print invalid filter: ${checked.issues[0]?.message ?? "unknown issue"}`);
  if (filter === null) return "";
  let text: string;
  if (filter.kind === "rule") text = ruleText(filter, registry);
  else if (filter.combinator === "and") text = filter.children.map((child) => orText(child, registry)).join(" ");
  else text = orText(filter, registry);
  if (text.length > MAX_QUERY_LENGTH)
    throw new KueryError(`canonical text accepts at most ${MAX_QUERY_LENGTH} characters`);
  return text;
}
