/** The fifteen operator ids a rule may carry. */
export type OperatorId =
  | "between"
  | "contains"
  | "eq"
  | "gt"
  | "gte"
  | "in"
  | "isEmpty"
  | "isNotEmpty"
  | "isNotNull"
  | "isNull"
  | "like"
  | "lt"
  | "lte"
  | "ne"
  | "nin";

/** The shape of a rule's operand: null, one value, 1 to 100 values, or a from/to pair. */
export type Arity = "none" | "single" | "list" | "range";

export type RelativeDatePreset = "today" | "yesterday" | "last-7-days" | "last-30-days";
export type RelativeDateBoundary = "since" | "until";

export interface RelativeDateSource {
  readonly kind: "relative-date";
  readonly preset: RelativeDatePreset;
  readonly boundary: RelativeDateBoundary;
}

export interface ContextSource {
  readonly kind: "context";
  readonly key: string;
}

export type ValueSource = RelativeDateSource | ContextSource;
export type ValueSourceKind = ValueSource["kind"];

export interface Rule {
  readonly kind: "rule";
  readonly id: string;
  readonly field: string;
  readonly operator: OperatorId;
  readonly value: unknown;
  readonly valueSource?: ValueSource;
}

export type Combinator = "and" | "or";

export interface Group {
  readonly kind: "group";
  readonly id: string;
  readonly combinator: Combinator;
  readonly children: readonly FilterNode[];
}

export type FilterNode = Rule | Group;

/** null: no condition, every post matches. */
export type Filter = FilterNode | null;

/** Labels are one text or a text per interface language. */
export type Label = string | Readonly<Record<string, string>>;

export type CodecResult<T> =
  { readonly ok: true; readonly value: T } | { readonly ok: false; readonly messages?: readonly string[] };

/**
 * Turns the text written in the query language into the value a filter holds
 * and back. Both directions must answer synchronously.
 */
export interface ValueCodec {
  decode(text: string): CodecResult<unknown>;
  encode(value: unknown): CodecResult<string>;
}

export interface FieldType {
  readonly type: string;
  readonly valueCodec: ValueCodec;
  /** The first one is what the builder picks by default. */
  readonly operators: readonly OperatorId[];
  readonly defaultValueEditor?: string;
  readonly format?: string;
  readonly nullable?: true;
}

export interface FieldOption {
  readonly value: string;
  readonly label?: Label;
}

export interface ContextValueOption {
  readonly value: string;
  readonly label?: Label;
}

export interface FieldDefinition {
  readonly name: string;
  readonly fieldType: FieldType;
  readonly label?: Label;
  readonly options?: readonly FieldOption[];
  readonly valueSources?: readonly ValueSourceKind[];
  readonly contextValueOptions?: readonly ContextValueOption[];
}

export type ValidationStructure = "tree" | "l2";

export interface ValidationProfile {
  readonly structure?: ValidationStructure;
  readonly maxDepth?: number;
}

export interface ResolvedProfile {
  readonly structure: ValidationStructure;
  readonly maxDepth: number;
}

export type IssueCode =
  | "invalid-structure"
  | "empty-group"
  | "limit-exceeded"
  | "unsupported-negation"
  | "unknown-field"
  | "unknown-operator"
  | "operator-not-allowed"
  | "invalid-value"
  | "invalid-value-source"
  | "value-source-not-allowed"
  | "unresolved-value-source";

export interface ValidationIssue {
  readonly code: IssueCode;
  readonly path: string;
  readonly message: string;
}

export interface ValidationResult {
  readonly valid: boolean;
  readonly issues: readonly ValidationIssue[];
}

export interface RuleInput {
  readonly field: string;
  readonly operator: string;
  readonly value: unknown;
  readonly valueSource?: unknown;
}

export type CreateRuleIssuePath = "field" | "operator" | "valueSource" | "value";

export type CreateRuleResult =
  | { readonly ok: true; readonly rule: Rule }
  | {
      readonly ok: false;
      readonly issue: { readonly code: IssueCode; readonly message: string; readonly path: CreateRuleIssuePath };
    };

export interface Registry {
  /** In registration order. */
  readonly fields: ReadonlyMap<string, FieldDefinition>;
  readonly validation: ResolvedProfile;
  createRule(input: RuleInput): CreateRuleResult;
  /** Like createRule, but throws on a refused rule. */
  rule(input: RuleInput): Rule;
}

export type RelativeDateResult =
  { readonly ok: true; readonly value: unknown } | { readonly ok: false; readonly message: string };

export type RelativeDateResolver = (
  source: RelativeDateSource,
  referenceTime: number,
  timeZone: string,
) => RelativeDateResult;

export interface ResolutionContext {
  /** Epoch milliseconds. */
  readonly referenceTime: number;
  /** IANA zone name. */
  readonly timeZone: string;
  readonly contextValues: Readonly<Record<string, unknown>>;
  readonly allowedContextKeys: readonly string[];
  readonly resolveRelativeDate: RelativeDateResolver;
}

export type ResolveResult =
  { readonly ok: true; readonly filter: Filter } | { readonly ok: false; readonly issues: readonly ValidationIssue[] };
