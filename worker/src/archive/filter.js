"use strict";
// Archive filters: reading the filter tree that searches, bulk updates and
// saved views carry, and compiling it to SQL.
//
// Reading checks everything (shape, ids, fields, operators, values, limits)
// and answers a plain tree of { combinator, children } and { field, operator,
// value } nodes. Compiling turns that tree into one SQL condition over the
// search table post_list (alias l, see the schema) with bound parameters only:
// field names come from the fixed table below, every value is a parameter.
//
// Matching rules (README "Filters"): `contains` and `like` are case-insensitive
// literal substring matches on the folded text; `eq` and `in` are exact; `ne`
// and `nin` also match nulls; `in` with a null element matches nulls; `isEmpty`
// is null or ""; a missing metric is null; `between` includes both ends.
const { OperationError, isObject } = require("../util");
const { foldText, codePointLength, spacedToken } = require("../text");

const KEYS = Object.freeze({
  invalid: "archive.error.invalidFilter",
  tooLong: "archive.error.queryTooLong",
  unsupported: "archive.error.unsupportedFilter",
});

const MAX_BYTES = 65_536;
const MAX_DEPTH = 8;
const MAX_RULES = 100;
const MAX_CHILDREN = 100;
const MAX_LIST = 100;
const MAX_TEXT = 2048;
const MAX_ID = 256;
// The calendar joins the effective filter with its day or month range group:
// one level more, two more rules and this much more text.
const CALENDAR_ROOM_BYTES = 1024;
// Characters of a folded text or memo that the exact-match index holds.
const EXACT_PREFIX = 32;

const OPERATORS = Object.freeze({
  text: ["contains", "like", "eq", "ne", "in", "nin", "isNull", "isNotNull", "isEmpty", "isNotEmpty"],
  option: ["eq", "in", "ne", "nin", "like", "contains", "isNull", "isNotNull", "isEmpty", "isNotEmpty"],
  folderSubtree: ["eq"],
  date: ["gte", "lt", "eq", "ne", "gt", "lte", "between", "in", "nin", "isNull", "isNotNull"],
  number: ["eq", "gt", "gte", "lt", "lte", "between", "ne", "in", "nin", "isNull", "isNotNull"],
});

// field id → kind and where its value lives.
// `column`: a column of post_list; `post`: a column of posts with its folded
// key in post_text; `folder`: a property of the post's folder.
const FIELDS = Object.freeze({
  text: { kind: "text", post: "text", key: "text_key" },
  memo: { kind: "text", post: "memo", key: "memo_key" },
  platform: { kind: "option", column: "l.platform" },
  accountId: { kind: "option", column: "l.account_id" },
  mediaType: { kind: "option", column: "l.media_kind" },
  folderId: { kind: "option", column: "l.folder_id" },
  folderName: { kind: "text", folder: "name" },
  folderPath: { kind: "text", folder: "path" },
  folderSubtreeId: { kind: "folderSubtree" },
  publishedAt: { kind: "date", column: "l.published_at" },
});

const METRIC_FIELD = /^metric\.([a-z][a-z0-9_]{0,63})$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const CONTROL = require("../contract").CONTROL_CHARACTER;
const INSTANT = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?Z$/;

// Instants as stored: ISO texts with milliseconds, years 0000 to 9999.
const FIRST_MS = (() => {
  const d = new Date(0);
  d.setUTCFullYear(0, 0, 1);
  d.setUTCHours(0, 0, 0, 0);
  return d.getTime();
})();
const LAST_MS = Date.UTC(9999, 11, 31, 23, 59, 59, 999);

function fail(key) {
  throw new OperationError(key);
}

function hasExactKeys(node, required, optional = []) {
  const keys = Object.keys(node);
  for (const key of required) if (!Object.prototype.hasOwnProperty.call(node, key)) return false;
  return keys.every((key) => required.includes(key) || optional.includes(key));
}

function validId(value, max = MAX_ID) {
  return typeof value === "string" && value.length > 0 && value.length <= max && !CONTROL.test(value);
}

function fieldOf(name) {
  if (typeof name !== "string" || name.length === 0 || name.length > 128) return null;
  if (Object.prototype.hasOwnProperty.call(FIELDS, name)) return { name, ...FIELDS[name] };
  const metric = METRIC_FIELD.exec(name);
  return metric ? { name, kind: "number", metric: metric[1] } : null;
}

// An instant value as epoch milliseconds (a fraction marks a time between two
// milliseconds), or null when it does not read.
function instantMs(value) {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return null;
  const m = INSTANT.exec(value);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return null;
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  d.setUTCHours(hour, minute, second, 0);
  if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day) return null;
  // Stored instants are whole milliseconds: a finer remainder only has to
  // place the value between two of them.
  const digits = (m[7] || "").padEnd(9, "0");
  const whole = Number(digits.slice(0, 3));
  return d.getTime() + whole + (Number(digits.slice(3)) > 0 ? 0.5 : 0);
}

function scalar(kind, value) {
  if (kind === "number") {
    if (typeof value !== "number" || !Number.isFinite(value)) fail(KEYS.invalid);
    return value;
  }
  if (kind === "date") {
    const ms = instantMs(value);
    if (ms === null) fail(KEYS.invalid);
    return ms;
  }
  if (typeof value !== "string") fail(KEYS.invalid);
  if (codePointLength(value) > MAX_TEXT) fail(KEYS.tooLong);
  if (CONTROL.test(value)) fail(KEYS.invalid);
  return value;
}

// The three dynamic values a stored filter may hold (a saved view keeps them;
// searches get them resolved).
function validSource(field, operator, source) {
  if (!isObject(source)) return false;
  if (source.kind === "context") {
    return (
      hasExactKeys(source, ["kind", "key"]) &&
      source.key === "selected-account-ids" &&
      field === "accountId" &&
      operator === "in"
    );
  }
  if (source.kind === "relative-date") {
    const presets = ["today", "yesterday", "last-7-days", "last-30-days"];
    if (!hasExactKeys(source, ["kind", "preset", "boundary"]) || !presets.includes(source.preset)) return false;
    if (field !== "publishedAt") return false;
    return (operator === "gte" && source.boundary === "since") || (operator === "lt" && source.boundary === "until");
  }
  return false;
}

function readValue(field, operator, value) {
  const { kind } = field;
  if (operator === "isNull" || operator === "isNotNull" || operator === "isEmpty" || operator === "isNotEmpty") {
    if (value !== null) fail(KEYS.invalid);
    return null;
  }
  if (kind === "folderSubtree") {
    if (typeof value !== "string" || !UUID.test(value)) fail(KEYS.invalid);
    return value.toLowerCase();
  }
  if (operator === "in" || operator === "nin") {
    if (!Array.isArray(value) || value.length === 0) fail(KEYS.invalid);
    if (value.length > MAX_LIST) fail(KEYS.tooLong);
    return value.map((item) => (item === null ? null : scalar(kind, item)));
  }
  if (operator === "between") {
    if (!Array.isArray(value) || value.length !== 2 || value.includes(null)) fail(KEYS.invalid);
    const range = value.map((item) => scalar(kind, item));
    if (range[0] > range[1]) fail(KEYS.invalid);
    return range;
  }
  if (value === null) {
    if (operator !== "eq" && operator !== "ne") fail(KEYS.invalid);
    return null;
  }
  return scalar(kind, value);
}

// Reads a filter (null: no condition). `stored` allows the dynamic value
// sources that saved views keep; a search or a bulk target must come resolved.
function readFilter(filter, { stored = false } = {}) {
  if (filter === null || filter === undefined) return null;
  let text;
  try {
    text = JSON.stringify(filter);
  } catch {
    fail(KEYS.invalid);
  }
  if (typeof text !== "string") fail(KEYS.invalid);
  const bytes = Buffer.byteLength(text);
  const calendar = stored ? null : calendarParts(filter);
  if (calendar) {
    if (bytes > MAX_BYTES + CALENDAR_ROOM_BYTES) fail(KEYS.tooLong);
    if (Buffer.byteLength(JSON.stringify(calendar.inner)) > MAX_BYTES) fail(KEYS.tooLong);
    const inner = walk(calendar.inner, 0, { rules: 0, stored });
    const range = walk(calendar.range, 0, { rules: 0, stored });
    return { combinator: "and", children: [inner, range] };
  }
  if (bytes > MAX_BYTES) fail(KEYS.tooLong);
  return walk(filter, 0, { rules: 0, stored });
}

// The calendar's wrapping: {group <UUID v4 id>, and, [inner, range group]}
// where the range group has a UUID v4 id and exactly a publishedAt gte rule
// and a publishedAt lt rule. The outer id is a fresh UUID rather than the
// joined ids of its children, which could pass the id limit for an inner
// filter whose own id is already long.
function calendarParts(root) {
  if (!isObject(root) || root.kind !== "group" || root.combinator !== "and") return null;
  if (!Array.isArray(root.children) || root.children.length !== 2) return null;
  const [inner, range] = root.children;
  if (!isObject(inner) || !isObject(range)) return null;
  if (range.kind !== "group" || typeof range.id !== "string" || !UUID_V4.test(range.id)) return null;
  if (range.combinator !== "and" || !Array.isArray(range.children) || range.children.length !== 2) return null;
  const [since, before] = range.children;
  const isRule = (node, operator) =>
    isObject(node) &&
    node.kind === "rule" &&
    node.field === "publishedAt" &&
    node.operator === operator &&
    typeof node.id === "string" &&
    UUID_V4.test(node.id);
  if (!isRule(since, "gte") || !isRule(before, "lt")) return null;
  if (!hasExactKeys(root, ["kind", "id", "combinator", "children"])) return null;
  if (typeof root.id !== "string" || !UUID_V4.test(root.id)) return null;
  return { inner, range };
}

function walk(node, depth, context) {
  if (depth > MAX_DEPTH) fail(KEYS.tooLong);
  if (!isObject(node)) fail(KEYS.invalid);
  if (node.kind === "group") {
    if (!hasExactKeys(node, ["kind", "id", "combinator", "children"])) fail(KEYS.invalid);
    if (!validId(node.id)) fail(KEYS.invalid);
    if (node.combinator !== "and" && node.combinator !== "or") fail(KEYS.invalid);
    if (!Array.isArray(node.children) || node.children.length === 0) fail(KEYS.invalid);
    if (node.children.length > MAX_CHILDREN) fail(KEYS.tooLong);
    return { combinator: node.combinator, children: node.children.map((child) => walk(child, depth + 1, context)) };
  }
  if (node.kind !== "rule") fail(KEYS.invalid);
  context.rules += 1;
  if (context.rules > MAX_RULES) fail(KEYS.tooLong);
  if (!hasExactKeys(node, ["kind", "id", "field", "operator", "value"], ["valueSource"])) fail(KEYS.invalid);
  if (!validId(node.id)) fail(KEYS.invalid);
  const field = fieldOf(node.field);
  if (!field) fail(KEYS.invalid);
  if (!OPERATORS[field.kind].includes(node.operator)) fail(KEYS.invalid);
  if (Object.prototype.hasOwnProperty.call(node, "valueSource")) {
    if (!context.stored) fail(KEYS.unsupported);
    if (node.value !== null || !validSource(field.name, node.operator, node.valueSource)) fail(KEYS.invalid);
    return { field, operator: node.operator, value: null, source: node.valueSource };
  }
  return { field, operator: node.operator, value: readValue(field, node.operator, node.value) };
}

// --- compiling ---

// How an operator treats a missing value, and its test of a present one as
// SQL over `expr` (never null where it is used) or as a JavaScript predicate.
function predicate(operator, value) {
  switch (operator) {
    case "isNull":
      return { nulls: true, never: true };
    case "isNotNull":
      return { nulls: false, always: true };
    case "isEmpty":
      return { nulls: true, sql: (e) => [`${e} = ''`, []], test: (x) => x === "" };
    case "isNotEmpty":
      return { nulls: false, sql: (e) => [`${e} <> ''`, []], test: (x) => x !== "" };
    case "eq":
      if (value === null) return { nulls: true, never: true };
      return { nulls: false, sql: (e) => [`${e} = ?`, [value]], test: (x) => x === value };
    case "ne":
      if (value === null) return { nulls: false, always: true };
      return { nulls: true, sql: (e) => [`${e} <> ?`, [value]], test: (x) => x !== value };
    case "in":
    case "nin": {
      const present = value.filter((v) => v !== null);
      const hasNull = present.length !== value.length;
      const inside = operator === "in";
      const list = (e) => [`${e} ${inside ? "IN" : "NOT IN"} (${present.map(() => "?").join(", ")})`, present];
      if (present.length === 0) return inside ? { nulls: true, never: true } : { nulls: false, always: true };
      return {
        nulls: inside ? hasNull : !hasNull,
        sql: list,
        test: (x) => present.includes(x) === inside,
      };
    }
    case "gt":
      return { nulls: false, sql: (e) => [`${e} > ?`, [value]], test: (x) => x > value };
    case "gte":
      return { nulls: false, sql: (e) => [`${e} >= ?`, [value]], test: (x) => x >= value };
    case "lt":
      return { nulls: false, sql: (e) => [`${e} < ?`, [value]], test: (x) => x < value };
    case "lte":
      return { nulls: false, sql: (e) => [`${e} <= ?`, [value]], test: (x) => x <= value };
    case "between":
      return {
        nulls: false,
        sql: (e) => [`${e} BETWEEN ? AND ?`, value],
        test: (x) => x >= value[0] && x <= value[1],
      };
    case "contains":
    case "like": {
      const needle = foldText(value);
      return { nulls: false, folded: needle, test: (x) => foldText(x).includes(needle) };
    }
    default:
      throw new Error(`no predicate for ${operator}`);
  }
}

// A date condition on millisecond instants, for the stored texts: an instant
// with a fraction of a millisecond lies between two stored values, so the
// bound moves to the stored value on the right side of it.
function dateOperands(operator, value) {
  const iso = (ms) => (ms < FIRST_MS ? "" : ms > LAST_MS ? "~" : new Date(ms).toISOString());
  const exact = (ms) =>
    Number.isInteger(ms) && ms >= FIRST_MS && ms <= LAST_MS ? new Date(ms).toISOString() : undefined;
  switch (operator) {
    case "gt":
    case "lte":
      return iso(Math.floor(value));
    case "gte":
    case "lt":
      return iso(Math.ceil(value));
    case "between":
      return [iso(Math.ceil(value[0])), iso(Math.floor(value[1]))];
    case "eq":
    case "ne":
      if (value === null) return null;
      // No stored instant equals it: eq never matches, ne always does.
      return exact(value) ?? undefined;
    case "in":
    case "nin":
      return value.map((v) => (v === null ? null : exact(v))).filter((v) => v !== undefined);
    default:
      return value;
  }
}

// The text index a substring search of the folded needle uses.
function textIndex(needle) {
  return codePointLength(needle) >= 3 ? "post_text_index" : "post_short_index";
}

// A substring search of the text or memo: its folded needle and where it
// looks (a text index, or "memo" for the memo scan), or null.
function textSearch(node) {
  if (node.children || !node.field.key) return null;
  if (node.operator !== "contains" && node.operator !== "like") return null;
  const needle = foldText(node.value);
  if (needle === "") return null;
  return { needle, index: node.field.key === "memo_key" ? "memo" : textIndex(needle) };
}

// Whether an OR group's child lets through every text or memo that holds a
// non-empty needle: "isNotEmpty" and "isNotNull" of that field.
function impliesSearches(node, field) {
  return (
    !node.children &&
    node.field.key !== undefined &&
    (node.field.key === "memo_key") === (field === "memo") &&
    (node.operator === "isNotEmpty" || node.operator === "isNotNull")
  );
}

// The substring searches among an OR group's children, by index, where a
// field (text or memo) has two or more of them or a sibling that lets through
// every match of them. A needle that holds another needle of the same field
// adds no match (every text holding it holds the other) and is left out, as
// is every needle of a field whose non-empty values the group already lets
// through, so an index's list may be empty.
function textSearches(children) {
  const byField = new Map();
  for (const child of children) {
    const search = textSearch(child);
    if (search === null) continue;
    const field = search.index === "memo" ? "memo" : "text";
    if (!byField.has(field)) byField.set(field, []);
    byField.get(field).push(search);
  }
  const byIndex = new Map();
  for (const [field, searches] of byField) {
    if (children.some((child) => impliesSearches(child, field))) {
      for (const search of searches) if (!byIndex.has(search.index)) byIndex.set(search.index, []);
      continue;
    }
    if (searches.length < 2) continue;
    searches.forEach((search, i) => {
      if (!byIndex.has(search.index)) byIndex.set(search.index, []);
      const covered = searches.some(
        (other, j) => j !== i && search.needle.includes(other.needle) && (other.needle !== search.needle || j < i),
      );
      if (!covered) byIndex.get(search.index).push(search.needle);
    });
  }
  return byIndex;
}

// An exclusion of exact texts or memos ("ne" or "nin" without null): several
// joined by AND are one "nin" of all their values.
function exclusionOf(node) {
  if (node.children || !node.field.post) return null;
  if (node.operator === "ne" && node.value !== null) return [node.value];
  if (node.operator === "nin" && !node.value.includes(null)) return node.value;
  return null;
}

// A rule that depends on the post's folder alone (its name, path or place in
// the tree): it is decided per folder.
function isFolderRule(node) {
  return !node.children && (Boolean(node.field.folder) || node.field.kind === "folderSubtree");
}

// A metric rule that only a present value can pass.
function isMetricTest(node) {
  if (node.children || !node.field.metric) return false;
  const pred = predicate(node.operator, node.value);
  return pred.nulls === false && !pred.never && (pred.always || typeof pred.sql === "function");
}

// With row tests, a group's searches of the text through either index are one test of the row's text.
function byColumn(merged) {
  const columns = new Map();
  for (const [index, needles] of merged) {
    const column = index === "memo" ? "memo" : "text";
    columns.set(column, [...(columns.get(column) ?? []), ...needles]);
  }
  return columns;
}

function isMerged(child, merged) {
  const search = textSearch(child);
  return search !== null && merged.has(search.index);
}

class Compiler {
  // `folders` answers the folder table lazily: { byId: Map(id → { name, path }), subtree(id) → ids }.
  // `probe`: write set conditions so that they test rows in the order of the
  // publication index instead of choosing the rows (a unary + keeps SQLite
  // from looking the set's members up), for sets too large to sort.
  // `rowTests`: test each row's own text, memo and metrics instead of building
  // sets over the whole archive, for when few rows are left to test.
  constructor(folders, { probe = false, rowTests = false } = {}) {
    this.folders = folders;
    this.probe = probe;
    this.rowTests = rowTests;
    this.params = [];
    this.alone = null;
    // The text index queries written ({ index, query }) and their needles.
    this.textQueries = [];
    this.needles = 0;
  }

  key(column) {
    return `${this.probe ? "+" : ""}l.${column}`;
  }

  // `top`: the node is the root or a child of the root's AND, where a set of
  // matching posts can choose the rows; deeper nodes only test rows.
  // Children are written cheapest test first (columns of the row, then
  // folder lists, then sets, then lookups), so that an AND or OR settled by an
  // early child spends nothing on the costly ones; the order changes no result.
  node(node, top = true) {
    if (!node.children) return this.rule(node, top);
    const and = node.combinator === "and";
    const outer = this.params;
    // Substring searches joined by OR become one query of each text index (its
    // OR of phrases) and one scan of the memos, instead of one set per word.
    const merged = and ? new Map() : textSearches(node.children);
    const parts = [];
    for (const [index, needles] of this.rowTests ? byColumn(merged) : merged) {
      if (needles.length === 0) continue;
      this.params = [];
      const sql = this.textMatch(index, needles);
      parts.push({ sql, params: this.params, cost: this.rowTests ? (index === "memo" ? 3 : 4) : 2 });
    }
    // Metric tests joined by OR (that need a value) look the post's metrics up once.
    const metricTests = and ? [] : node.children.filter(isMetricTest);
    if (metricTests.length >= 2) {
      this.params = [];
      const sql = this.metricsAny(metricTests);
      parts.push({ sql, params: this.params, cost: 3.5 });
    }
    // Folder rules joined by AND become one list of the folders that pass them all.
    const folderRules = and ? node.children.filter(isFolderRule) : [];
    if (folderRules.length >= 2) {
      this.params = [];
      const sql = this.folderAll(folderRules);
      parts.push({ sql, params: this.params, cost: 1 });
    }
    // Exact exclusions of one field joined by AND: one set of the excluded posts.
    const exclusions = new Map();
    if (and) {
      for (const child of node.children) {
        if (exclusionOf(child) === null) continue;
        if (!exclusions.has(child.field.name)) exclusions.set(child.field.name, []);
        exclusions.get(child.field.name).push(child);
      }
      for (const [name, rules] of exclusions) if (rules.length < 2) exclusions.delete(name);
    }
    for (const rules of exclusions.values()) {
      this.params = [];
      const values = [...new Set(rules.flatMap(exclusionOf))];
      const sql = this.postExact(rules[0].field, "nin", values);
      parts.push({ sql, params: this.params, cost: 2 });
    }
    const excluded = new Set([...exclusions.values()].flat());
    for (const child of node.children) {
      if (excluded.has(child)) continue;
      if (folderRules.length >= 2 && folderRules.includes(child)) continue;
      if (!and && merged.size > 0 && isMerged(child, merged)) continue;
      if (metricTests.length >= 2 && metricTests.includes(child)) continue;
      this.params = [];
      const sql = this.node(child, top && and);
      parts.push({ sql, params: this.params, cost: this.cost(child, top && and) });
    }
    this.params = outer;
    parts.sort((a, b) => a.cost - b.cost);
    for (const part of parts) this.params.push(...part.params);
    return `(${parts.map((part) => part.sql).join(and ? " AND " : " OR ")})`;
  }

  cost(node, top) {
    if (node.children)
      return Math.max(...node.children.map((child) => this.cost(child, top && node.combinator === "and")));
    const { field } = node;
    if (field.column) return 0;
    if (field.folder || field.kind === "folderSubtree") return 1;
    // Row tests: the memo, then the metrics (several rows a post), then the text searched for substrings.
    if (this.rowTests && field.key === "text_key" && textSearch(node) !== null) return 4;
    if (this.rowTests && field.key === "memo_key") return 3;
    if (field.metric && (!top || this.probe || this.rowTests)) return 3.5;
    return 2;
  }

  bind(sql, params) {
    this.params.push(...params);
    return sql;
  }

  rule({ field, operator, value }, top) {
    if (field.kind === "folderSubtree") return this.inFolders(this.folders().subtree(value), false);
    let operand = value;
    if (field.kind === "date") {
      operand = dateOperands(operator, value);
      if (operand === undefined) return operator === "ne" ? "1" : "0";
    }
    const pred = predicate(operator, operand);
    if (field.metric) return this.metric(field.metric, pred, top);
    if (field.folder) return this.folderText(field.folder, pred);
    if (field.post) return pred.folded === undefined ? this.postExact(field, operator, value) : this.post(field, pred);
    return this.column(field, pred);
  }

  column(field, pred) {
    const e = field.column;
    if (pred.never) return pred.nulls ? `${e} IS NULL` : "0";
    if (pred.always) return pred.nulls ? "1" : `${e} IS NOT NULL`;
    let test;
    if (pred.folded !== undefined) {
      test = this.bind(`instr(lower(${e}), ?) > 0`, [pred.folded]);
    } else {
      const [sql, params] = pred.sql(e);
      test = this.bind(sql, params);
    }
    return pred.nulls ? `(${e} IS NULL OR ${test})` : `(${e} IS NOT NULL AND ${test})`;
  }

  // The post's own text or memo. Substring conditions read the folded keys:
  // text goes through the trigram index (three characters or more: a phrase,
  // which finds exactly the posts whose folded text holds it) or the short
  // index (one or two characters: one token); memos, which are few, are
  // scanned. Exact conditions read the posts table.
  post(field, pred) {
    if (pred.folded !== undefined) {
      const needle = pred.folded;
      if (needle === "") return this.postExact(field, "isNotNull", null);
      if (field.key === "text_key") return this.textMatch(textIndex(needle), [needle]);
      return this.textMatch("memo", [needle]);
    }
    throw new Error("exact conditions go through postExact");
  }

  // Posts whose folded text holds any of the needles, from one text index
  // (or the row's own text or memo, with row tests).
  textMatch(index, needles) {
    if (this.rowTests) {
      const tests = needles.map(() => `instr(t.${index === "memo" ? "memo_key" : "text_key"}, ?) > 0`).join(" OR ");
      return this.bind(`EXISTS (SELECT 1 FROM post_text t WHERE t.seq = l.seq AND (${tests}))`, needles);
    }
    if (index === "memo") {
      const tests = needles.map(() => "instr(memo_key, ?) > 0").join(" OR ");
      return this.bind(
        `${this.key("seq")} IN (SELECT seq FROM post_text WHERE memo_key IS NOT NULL AND (${tests}))`,
        needles,
      );
    }
    const quote = (text) => `"${text.replace(/"/g, '""')}"`;
    const phrase = (needle) => quote(index === "post_text_index" ? needle : spacedToken(needle));
    const match = `SELECT rowid FROM ${index} WHERE ${index} MATCH ?`;
    const query = needles.map(phrase).join(" OR ");
    this.textQueries.push({ index, query });
    this.needles += needles.length;
    // The indexes hold the listed posts only: alone, this condition's count is the index's.
    this.alone = { sql: `SELECT count(*) FROM (${match})`, params: [query] };
    return this.bind(`${this.key("seq")} IN (${match})`, [query]);
  }

  // Exact conditions on the post's own text or memo: the posts equal to given
  // values are found by the index of their folded keys' first characters and
  // then compared exactly; "ne", "nin" and the emptiness tests are the
  // complements of such sets. (The text is never null; a memo may be.)
  postExact(field, operator, value) {
    const seq = this.key("seq");
    const memo = field.key === "memo_key";
    const withValue = memo ? "SELECT seq FROM post_text WHERE memo_key IS NOT NULL" : null;
    // With row tests the memo tests read the row's own memo (every listed post has a post_text row).
    const ownMemo = (test) => `EXISTS (SELECT 1 FROM post_text t WHERE t.seq = l.seq AND ${test})`;
    const rows = memo && this.rowTests;
    const isNull = () =>
      rows ? `NOT ${ownMemo("t.memo_key IS NOT NULL")}` : memo ? `${seq} NOT IN (${withValue})` : "0";
    const notNull = () => (rows ? ownMemo("t.memo_key IS NOT NULL") : memo ? `${seq} IN (${withValue})` : "1");
    const equal = (values, inside) => {
      const prefixes = [...new Set(values.map((v) => [...foldText(v)].slice(0, EXACT_PREFIX).join("")))];
      const marks = (list) => list.map(() => "?").join(", ");
      const set =
        `SELECT t.seq FROM post_text t JOIN post_list l2 ON l2.seq = t.seq JOIN posts p2 ON p2.id = l2.post_id ` +
        `WHERE ${memo ? "t.memo_key IS NOT NULL AND " : ""}substr(t.${field.key}, 1, ${EXACT_PREFIX}) ` +
        `IN (${marks(prefixes)}) AND p2.${field.post} IN (${marks(values)})`;
      return this.bind(`${seq} ${inside ? "IN" : "NOT IN"} (${set})`, [...prefixes, ...values]);
    };
    const either = (parts) => (parts.length === 1 ? parts[0] : `(${parts.join(" OR ")})`);
    const both = (parts) => (parts.length === 1 ? parts[0] : `(${parts.join(" AND ")})`);
    switch (operator) {
      case "eq":
        return value === null ? isNull() : equal([value], true);
      case "ne":
        return value === null ? notNull() : equal([value], false);
      case "isNull":
        return isNull();
      case "isNotNull":
        return notNull();
      // A folded key is empty exactly when its text is (folding never empties a text).
      case "isEmpty":
        if (rows) return `NOT ${ownMemo("t.memo_key <> ''")}`;
        return memo ? `${seq} NOT IN (${withValue} AND memo_key <> '')` : equal([""], true);
      case "isNotEmpty":
        if (rows) return ownMemo("t.memo_key <> ''");
        return memo ? `${seq} IN (${withValue} AND memo_key <> '')` : equal([""], false);
      case "in":
      case "nin": {
        const present = value.filter((v) => v !== null);
        const hasNull = present.length !== value.length;
        if (operator === "in") {
          const parts = [];
          if (present.length > 0) parts.push(equal(present, true));
          if (hasNull) parts.push(isNull());
          return either(parts);
        }
        const parts = [];
        if (present.length > 0) parts.push(equal(present, false));
        if (hasNull) parts.push(notNull());
        return parts.length === 0 ? "1" : both(parts);
      }
      default:
        throw new Error(`no exact condition for ${operator}`);
    }
  }

  // A metric of the newest snapshot; a post without it counts as null.
  // Where it only tests rows, it looks the post's value up (a set of every
  // post with a metric would cost more to build than the tests it saves).
  metric(key, pred, top) {
    if (!top || this.probe || this.rowTests) {
      const value = "SELECT 1 FROM post_metrics m WHERE m.seq = l.seq AND m.metric_key = ? AND m.value IS NOT NULL";
      if (pred.never) return pred.nulls ? this.bind(`NOT EXISTS (${value})`, [key]) : "0";
      if (pred.always) return pred.nulls ? "1" : this.bind(`EXISTS (${value})`, [key]);
      const [sql, params] = pred.sql("m.value");
      if (pred.nulls) return this.bind(`NOT EXISTS (${value} AND NOT (${sql}))`, [key, ...params]);
      return this.bind(`EXISTS (${value} AND ${sql})`, [key, ...params]);
    }
    const rows = "SELECT seq FROM post_metrics WHERE metric_key = ? AND value IS NOT NULL";
    const seq = this.key("seq");
    if (pred.never) return pred.nulls ? this.bind(`${seq} NOT IN (${rows})`, [key]) : "0";
    if (pred.always) return pred.nulls ? "1" : this.bind(`${seq} IN (${rows})`, [key]);
    const [sql, params] = pred.sql("value");
    if (pred.nulls) return this.bind(`${seq} NOT IN (${rows} AND NOT (${sql}))`, [key, ...params]);
    return this.bind(`${seq} IN (${rows} AND ${sql})`, [key, ...params]);
  }

  // Whether a post has any of these metric values (each test needs a value).
  metricsAny(rules) {
    const tests = rules.map(({ field, operator, value }) => {
      const [sql, params] = predicate(operator, value).sql?.("m.value") ?? ["1", []];
      return this.bind(`(m.metric_key = ? AND ${sql})`, [field.metric, ...params]);
    });
    return `EXISTS (SELECT 1 FROM post_metrics m WHERE m.seq = l.seq AND m.value IS NOT NULL AND (${tests.join(" OR ")}))`;
  }

  // Folder names and paths are few: the condition is decided per folder here
  // and becomes a list of folder ids.
  folderText(property, pred) {
    return this.folderList((folder) => !pred.never && (pred.always || pred.test(folder[property])), pred.nulls);
  }

  // Whether a folder passes a folder rule, and whether a post in no folder does.
  folderTest({ field, operator, value }) {
    if (field.kind === "folderSubtree") {
      const ids = new Set(this.folders().subtree(value));
      return { pass: (folder) => ids.has(folder.id), nulls: false };
    }
    const pred = predicate(operator, value);
    return { pass: (folder) => !pred.never && (pred.always || pred.test(folder[field.folder])), nulls: pred.nulls };
  }

  // Posts in a folder that passes every one of these rules (and posts in no
  // folder when each rule lets those through).
  folderAll(rules) {
    const tests = rules.map((rule) => this.folderTest(rule));
    return this.folderList(
      (folder) => tests.every((test) => test.pass(folder)),
      tests.every((test) => test.nulls),
    );
  }

  // Posts whose folder passes `pass`, or that are in no folder when `nulls`.
  folderList(pass, nulls) {
    const ids = [];
    const others = [];
    for (const [id, folder] of this.folders().byId) {
      if (pass(folder)) ids.push(id);
      else others.push(id);
    }
    // Most folders matching ("ne" a name): the few that do not are the shorter list.
    if (others.length < ids.length) {
      const filed = others.length === 0 ? "l.folder_id IS NOT NULL" : this.notInFolders(others);
      return nulls ? (others.length === 0 ? "1" : `(l.folder_id IS NULL OR ${filed})`) : filed;
    }
    return this.inFolders(ids, nulls);
  }

  inFolders(ids, nulls) {
    const parts = [];
    if (nulls) parts.push("l.folder_id IS NULL");
    if (ids.length === 1) parts.push(this.bind("l.folder_id = ?", ids));
    else if (ids.length > 0) {
      parts.push(this.bind("l.folder_id IN (SELECT value FROM json_each(?))", [JSON.stringify(ids)]));
    }
    if (parts.length === 0) return "0";
    return parts.length === 1 ? parts[0] : `(${parts.join(" OR ")})`;
  }

  // Posts in a folder other than these (posts in no folder excluded).
  notInFolders(ids) {
    if (ids.length === 1) return this.bind("(l.folder_id IS NOT NULL AND l.folder_id <> ?)", ids);
    return this.bind("(l.folder_id IS NOT NULL AND l.folder_id NOT IN (SELECT value FROM json_each(?)))", [
      JSON.stringify(ids),
    ]);
  }
}

// SQL condition and parameters for a read filter (null: every post); `count`
// is a cheaper query for the number of matches where there is one;
// `textQueries` the text index queries it runs and `needles` how many
// substrings they search.
function compileFilter(filter, folders, options = {}) {
  if (filter === null) return { sql: "1", params: [], count: null, textQueries: [], needles: 0 };
  const compiler = new Compiler(folders, options);
  const sql = compiler.node(filter);
  return {
    sql,
    params: compiler.params,
    count: filter.children ? null : compiler.alone,
    textQueries: compiler.textQueries,
    needles: compiler.needles,
  };
}

// The rules on post_list's own columns and folders that every match passes
// (those of the root and of AND groups joined to it by AND), as one AND
// group, or null: post_list and its indexes answer them.
function indexedPart(filter) {
  const rules = [];
  const collect = (node) => {
    if (node.children) {
      if (node.combinator === "and") node.children.forEach(collect);
    } else if (node.field.column || isFolderRule(node)) rules.push(node);
  };
  if (filter !== null) collect(filter);
  return rules.length > 0 ? { combinator: "and", children: rules } : null;
}

module.exports = { readFilter, compileFilter, indexedPart, instantMs, KEYS, MAX_BYTES, FIELDS, OPERATORS, UUID };
