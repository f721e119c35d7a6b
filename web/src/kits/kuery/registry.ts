import { uuidv7 } from "uuidv7";
import { KueryError, quoted } from "./errors";
import { withoutNegativeZero } from "./codecs";
import { checkSemanticOperand } from "./operand";
import { arityOf, isOperator } from "./operators";
import type {
  CreateRuleResult,
  FieldDefinition,
  Registry,
  ResolvedProfile,
  Rule,
  RuleInput,
  ValidationProfile,
} from "./types";
import { isValueSource } from "./value-source";

const FIELD_ID = /^[A-Za-z][A-Za-z0-9_.-]*$/;
const SOURCE_KINDS = new Set(["context", "relative-date"]);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isLabel(value: unknown): boolean {
  if (typeof value === "string") return true;
  return isRecord(value) && Object.values(value).every((text) => typeof text === "string");
}

/** The schema's complaints about one definition; empty when it is sound. */
export function fieldDefinitionProblems(definition: unknown): string[] {
  const problems: string[] = [];
  if (!isRecord(definition)) return ["a field definition must be an object"];
  if (typeof definition.name !== "string" || !FIELD_ID.test(definition.name))
    problems.push("field ids must be grammar-safe");
  const fieldType = definition.fieldType;
  if (!isRecord(fieldType)) {
    problems.push("a field needs a field type");
  } else {
    if (typeof fieldType.type !== "string" || fieldType.type === "") problems.push("a field type needs a type id");
    const codec = fieldType.valueCodec;
    if (!isRecord(codec) || typeof codec.decode !== "function" || typeof codec.encode !== "function") {
      problems.push("a field type needs a value codec with decode and encode");
    }
    if (!Array.isArray(fieldType.operators) || fieldType.operators.length === 0)
      problems.push("a field type needs at least one operator");
    else if (!fieldType.operators.every(isOperator)) problems.push("unknown kuery operator");
    if (fieldType.defaultValueEditor !== undefined && typeof fieldType.defaultValueEditor !== "string")
      problems.push("a default value editor must be text");
    if (fieldType.format !== undefined && typeof fieldType.format !== "string")
      problems.push("a field format must be text");
    if (fieldType.nullable !== undefined && fieldType.nullable !== true) problems.push("nullable may only be true");
  }
  if (definition.label !== undefined && !isLabel(definition.label))
    problems.push("a label must be text or a map of texts");
  if (definition.options !== undefined) {
    const options = definition.options;
    if (
      !Array.isArray(options) ||
      !options.every(
        (option) =>
          isRecord(option) &&
          typeof option.value === "string" &&
          option.value !== "" &&
          (option.label === undefined || isLabel(option.label)),
      )
    ) {
      problems.push("options need a non-empty value and an optional label");
    }
  }
  const sources = definition.valueSources;
  if (
    sources !== undefined &&
    (!Array.isArray(sources) || !sources.every((kind) => SOURCE_KINDS.has(kind as string)))
  ) {
    problems.push("value sources must be context or relative-date");
  }
  const contextOptions = definition.contextValueOptions;
  if (contextOptions !== undefined) {
    const sound =
      Array.isArray(contextOptions) &&
      contextOptions.every(
        (option) =>
          isRecord(option) &&
          typeof option.value === "string" &&
          option.value.length >= 1 &&
          option.value.length <= 128 &&
          (option.label === undefined || isLabel(option.label)),
      );
    if (!sound) problems.push("context keys must have 1 to 128 characters");
  }
  if (
    Array.isArray(sources) &&
    sources.includes("context") &&
    !(Array.isArray(contextOptions) && contextOptions.length > 0)
  ) {
    problems.push("context value sources need at least one declared context key");
  }
  return problems;
}

export interface CreateRegistryOptions {
  readonly validation?: ValidationProfile;
  /** Draws node ids; UUID version 7 unless a caller needs otherwise. */
  readonly newId?: () => string;
}

/**
 * Builds a registry from field definitions. Throws when a definition breaks the
 * schema or a field id repeats.
 */
export function createRegistry(definitions: readonly FieldDefinition[], options: CreateRegistryOptions = {}): Registry {
  const fields = new Map<string, FieldDefinition>();
  for (const definition of definitions) {
    const problems = fieldDefinitionProblems(definition);
    if (problems.length > 0) {
      const name = isRecord(definition) && typeof definition.name === "string" ? ` ${quoted(definition.name)}` : "";
      throw new KueryError(`invalid field definition${name}: ${problems.join("; ")}`);
    }
    if (fields.has(definition.name)) throw new KueryError(`duplicate field id ${quoted(definition.name)}`);
    fields.set(definition.name, definition);
  }
  const validation: ResolvedProfile = {
    structure: options.validation?.structure ?? "l2",
    maxDepth: options.validation?.maxDepth ?? 8,
  };
  const newId = options.newId ?? uuidv7;

  const createRule = (input: RuleInput): CreateRuleResult => {
    const definition = typeof input.field === "string" ? fields.get(input.field) : undefined;
    if (!definition)
      return {
        ok: false,
        issue: { code: "unknown-field", message: `unknown field ${quoted(input.field)}`, path: "field" },
      };
    const { operator } = input;
    if (!isOperator(operator))
      return {
        ok: false,
        issue: { code: "unknown-operator", message: `unknown operator ${quoted(operator)}`, path: "operator" },
      };
    if (!definition.fieldType.operators.includes(operator)) {
      return {
        ok: false,
        issue: {
          code: "operator-not-allowed",
          message: `operator ${quoted(operator)} is not allowed for field ${quoted(definition.name)}`,
          path: "operator",
        },
      };
    }
    if (input.valueSource !== undefined) {
      const source = input.valueSource;
      if (!isValueSource(source))
        return {
          ok: false,
          issue: { code: "invalid-value-source", message: "invalid dynamic value source", path: "valueSource" },
        };
      const kindAllowed = (definition.valueSources ?? []).includes(source.kind);
      const keyDeclared =
        source.kind !== "context" ||
        (definition.contextValueOptions ?? []).some((option) => option.value === source.key);
      if (!kindAllowed || !keyDeclared) {
        return {
          ok: false,
          issue: {
            code: "value-source-not-allowed",
            message: `value source ${quoted(source.kind)} is not allowed for field ${quoted(definition.name)}`,
            path: "valueSource",
          },
        };
      }
      if (input.value !== null || arityOf(operator) === "none") {
        return {
          ok: false,
          issue: {
            code: "invalid-value-source",
            message: "dynamic value sources must use a null value placeholder",
            path: "value",
          },
        };
      }
      const rule: Rule = {
        kind: "rule",
        id: newId(),
        field: definition.name,
        operator,
        value: null,
        valueSource: source,
      };
      return { ok: true, rule };
    }
    const checked = checkSemanticOperand(definition, operator, input.value);
    if (!checked.ok) {
      return {
        ok: false,
        issue: {
          code: checked.code,
          message: `invalid value for field ${quoted(definition.name)}: ${checked.message}`,
          path: "value",
        },
      };
    }
    const rule: Rule = {
      kind: "rule",
      id: newId(),
      field: definition.name,
      operator,
      value: withoutNegativeZero(input.value),
    };
    return { ok: true, rule };
  };

  const rule = (input: RuleInput): Rule => {
    const created = createRule(input);
    if (!created.ok) throw new KueryError(created.issue.message);
    return created.rule;
  };

  return { fields, validation, createRule, rule };
}
