"use strict";
// CSV files: "csv.export", "csv.preview_import" and "csv.apply_import". The
// columns and rules are described in worker/README.md ("CSV files").
//
// Files are UTF-8 with a byte-order mark (read with or without), RFC 4180
// (quoted cells, CRLF). A cell that a spreadsheet would run as a formula gets
// one leading apostrophe on export and loses exactly that one on import.
const fs = require("node:fs");
const path = require("node:path");
const { OperationError, PROTOCOL, isId, isObject, isoNow, newId, requireObject } = require("../../util");
const { openSnapshot } = require("../../db/open");
const { foldText, codePointLength } = require("../../text");
const { readFilter, compileFilter } = require("../filter");
const { readTimeZone, ORDER } = require("../search");
const { folderTree, SEPARATOR } = require("../folders");
const {
  KEYS,
  requirePath,
  cancelled,
  safeNamePart,
  splitName,
  isRegularFile,
  headAndTail,
  hashFileAsync,
  pacer,
  sha256,
  PartSet,
  findParts,
  breathe,
  exportFailure,
  importFailure,
} = require("./files");
const { createProgress } = require("./progress");
const { KeySet } = require("./key-set");

const MAX_FILE_BYTES = 64 * 1024 * 1024;
const MAX_ROWS = 1_000_000;
const MAX_FILES = 64;
const MAX_FIELD_BYTES = 1024 * 1024;
const MAX_ISSUES = 500;
const STAGE_TTL_MS = 900 * 1000;
const CHUNK = 250;
const BOM = "\ufeff";
const READ_BYTES = 32 * 1024;
const MAX_READ_BYTES = 1 << 20;
// The page cache of an import's transaction, as SQLite counts it (negative: KiB).
const APPLY_CACHE_SIZE = -4096;
// Changes undone or cleared away per transaction.
const UNDO_BATCH = 500;
// Room an import keeps in the archive for its undo (deleting rows writes to
// the text indexes): on a full disk the undo still finds free pages.
const UNDO_RESERVE_BYTES = 4 * 1024 * 1024;
const MARK = "#zadodad-csv";
const VERSION = "1";

const METRICS = ["views", "likes", "replies", "reposts", "quotes", "shares"];
const COLUMNS = [
  "platform",
  "account_id",
  "account_handle",
  "post_id",
  "kind",
  "published_at",
  "text",
  "permalink",
  "media_type",
  "folder_path",
  "memo",
  "observed_at",
  ...METRICS,
];

// Issue keys of skipped rows (worker/README.md lists them).
const ISSUES = Object.freeze({
  columns: "csv.issue.columns",
  platform: "csv.issue.platform",
  postId: "csv.issue.postId",
  duplicate: "csv.issue.duplicate",
  kind: "csv.issue.kind",
  date: "csv.issue.date",
  text: "csv.issue.text",
  memo: "csv.issue.memo",
  folder: "csv.issue.folder",
  metric: "csv.issue.metric",
  account: "csv.issue.account",
});

const GUARDED = new Set(["=", "+", "-", "@", "\t", "\r", "'"]);
const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?(Z|[+-]\d{2}:\d{2})$/;
const CONTROL = /[\u0000-\u001f\u007f]/;
const PLATFORMS = new Set(["threads", "instagram"]);

function refused() {
  return new OperationError(KEYS.importFailed);
}

// ---------------------------------------------------------------------------
// Writing.

function guard(text) {
  return text.length > 0 && GUARDED.has(text[0]) ? `'${text}` : text;
}

function unguard(text) {
  return text.length > 1 && text[0] === "'" && GUARDED.has(text[1]) ? text.slice(1) : text;
}

function cell(value) {
  if (value === null || value === undefined) return "";
  const text = guard(String(value));
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function row(cells) {
  return `${cells.map(cell).join(",")}\r\n`;
}

// An instant written in a time zone with its offset: 2024-01-01T12:00:00.000+09:00.
function zoneFormatter(timeZone) {
  const format = new Intl.DateTimeFormat("en-US", {
    timeZone,
    hourCycle: "h23",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
  return (iso) => {
    if (!iso) return "";
    const ms = Date.parse(iso);
    if (!Number.isFinite(ms)) return "";
    const parts = Object.fromEntries(format.formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
    const wall = Date.UTC(+parts.year, +parts.month - 1, +parts.day, +parts.hour, +parts.minute, +parts.second);
    const base = Math.floor(ms / 1000) * 1000;
    const offset = Math.round((wall - base) / 60000);
    const abs = Math.abs(offset);
    const pad = (n) => String(n).padStart(2, "0");
    const zone = `${offset < 0 ? "-" : "+"}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
    const millis = String(ms - base).padStart(3, "0");
    return `${parts.year}-${parts.month}-${parts.day}T${parts.hour}:${parts.minute}:${parts.second}.${millis}${zone}`;
  };
}

// ---------------------------------------------------------------------------
// Reading.

function checkField(field) {
  if (field.length > MAX_FIELD_BYTES / 3 && Buffer.byteLength(field) > MAX_FIELD_BYTES) throw refused();
  return field;
}

const SEPARATORS = /[,\r\n]/g;

// The end of an unquoted stretch: the next comma or line break, or the text's end.
function stretchEnd(text, from) {
  SEPARATORS.lastIndex = from;
  const match = SEPARATORS.exec(text);
  return match ? match.index : text.length;
}

// One record from `i`: [cells, next index], or null when the text ends
// before the record does and more text may follow (`final` false).
function parseRecord(text, i, final) {
  const n = text.length;
  const cells = [];
  for (;;) {
    let field;
    if (text[i] === '"') {
      let value = "";
      // Counted as it grows: measuring the whole value at every doubled
      // quote made a long field of many quotes take quadratic time.
      let bytes = 0;
      let at = i + 1;
      for (;;) {
        const quote = text.indexOf('"', at);
        if (quote === -1) {
          if (!final) return null;
          value += text.slice(at);
          at = n;
          break;
        }
        const stretch = text.slice(at, quote);
        value += stretch;
        bytes += Buffer.byteLength(stretch);
        if (bytes > MAX_FIELD_BYTES) throw refused();
        if (quote + 1 >= n && !final) return null;
        if (text[quote + 1] === '"') {
          value += '"';
          bytes += 1;
          at = quote + 2;
        } else {
          at = quote + 1;
          break;
        }
      }
      // Characters after the closing quote belong to the field as written.
      const end = stretchEnd(text, at);
      if (end >= n && !final) return null;
      field = value + text.slice(at, end);
      i = end;
    } else {
      const end = stretchEnd(text, i);
      if (end >= n && !final) return null;
      field = text.slice(i, end);
      i = end;
    }
    cells.push(checkField(field));
    if (i < n && text[i] === ",") {
      i += 1;
      continue;
    }
    if (text[i] === "\r") {
      if (i + 1 >= n && !final) return null;
      i += text[i + 1] === "\n" ? 2 : 1;
    } else if (i < n) {
      i += 1;
    }
    return [cells, i];
  }
}

// Splits CSV text into records: [cells, row number] where the row number is
// the one a spreadsheet shows (the header is row 1). A field over 1 MiB refuses the file.
function* records(text) {
  let at = text.startsWith(BOM) ? 1 : 0;
  let number = 0;
  while (at < text.length) {
    const [cells, next] = parseRecord(text, at, true);
    number += 1;
    yield [cells, number];
    at = next;
  }
}

// The records of a file, read in chunks: only the record being read is held.
// A file that is not UTF-8 is refused.
function* fileRecords(file, readBytes = READ_BYTES) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0));
  try {
    const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
    const buffer = Buffer.allocUnsafe(MAX_READ_BYTES);
    let text = "";
    let at = 0;
    let number = 0;
    let first = true;
    for (;;) {
      // Small reads keep each decoded text an ordinary young string that dies
      // at the next scavenge (1 MiB texts went to the large-object space and
      // piled up there until a full collection). A record still unfinished
      // doubles the next read, so a long field is parsed again only a few times.
      const want = Math.min(MAX_READ_BYTES, Math.max(readBytes, 2 * (text.length - at)));
      const n = fs.readSync(fd, buffer, 0, want, null);
      const final = n === 0;
      let chunk;
      try {
        chunk = decoder.decode(buffer.subarray(0, n), { stream: !final });
      } catch {
        throw refused();
      }
      text = text.slice(at) + chunk;
      at = 0;
      if (first && text.length > 0) {
        if (text.startsWith(BOM)) at = 1;
        first = false;
      }
      while (at < text.length) {
        const parsed = parseRecord(text, at, final);
        if (!parsed) break;
        number += 1;
        yield [parsed[0], number];
        at = parsed[1];
      }
      if (final) break;
    }
  } finally {
    fs.closeSync(fd);
  }
}

function isBlank(cells) {
  return cells.length === 1 && cells[0] === "";
}

function isTrailer(cells) {
  return cells[0] === MARK;
}

// The identity of a CSV file of ours from its last row, or null.
function identify(file) {
  const ends = headAndTail(file);
  if (!ends || !ends.tail.startsWith(`${MARK},`)) return null;
  let cells;
  for (const [found] of records(ends.tail)) {
    cells = found;
    break;
  }
  if (!cells || cells[1] !== VERSION) return null;
  const part = Number(cells[3]);
  const partCount = Number(cells[4]);
  return { exportId: cells[2], part, partCount, names: cells.slice(5) };
}

function isCsvFile(file) {
  try {
    return identify(file) !== null;
  } catch {
    return false;
  }
}

function readTime(value) {
  if (value === "") return { ok: true, value: null };
  const match = RFC3339.exec(value);
  if (!match) return { ok: false };
  const ms = Date.parse(value);
  if (!Number.isFinite(ms)) return { ok: false };
  const [y, mo, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const day = new Date(Date.UTC(y, mo - 1, d));
  if (day.getUTCMonth() !== mo - 1 || day.getUTCDate() !== d) return { ok: false };
  return { ok: true, value: new Date(ms).toISOString() };
}

// A folder path as the archive writes it, "A / B / C": at most three names.
function readFolderPath(value) {
  if (value === "") return { ok: true, value: null };
  const names = value.split(SEPARATOR).map((name) => name.trim());
  if (names.length > 3) return { ok: false };
  for (const name of names) {
    if (name === "" || codePointLength(name) > 80 || CONTROL.test(name)) return { ok: false };
  }
  return { ok: true, value: names };
}

function readMetric(value) {
  if (value === "") return { ok: true, value: null };
  if (!/^\d{1,15}$/.test(value)) return { ok: false };
  return { ok: true, value: Number(value) };
}

// One data row checked: the values to apply, or the issue that skips it.
function readRow(cells, columns) {
  if (cells.length !== columns.length) return { issue: ISSUES.columns };
  const get = (name) => {
    const i = columns.indexOf(name);
    return i === -1 ? undefined : unguard(cells[i]);
  };
  const platform = get("platform");
  if (!PLATFORMS.has(platform)) return { issue: ISSUES.platform };
  const postId = get("post_id");
  if (!postId || Buffer.byteLength(postId) > 256 || CONTROL.test(postId)) return { issue: ISSUES.postId };
  const kind = get("kind") ?? "";
  if (kind !== "" && kind !== "post" && kind !== "repost") return { issue: ISSUES.kind };
  const published = readTime(get("published_at") ?? "");
  const observed = readTime(get("observed_at") ?? "");
  if (!published.ok || !observed.ok) return { issue: ISSUES.date };
  const text = get("text") ?? "";
  const permalink = get("permalink") ?? "";
  const mediaType = get("media_type") ?? "";
  if (Buffer.byteLength(text) > 64 * 1024 || Buffer.byteLength(permalink) > 8192 || Buffer.byteLength(mediaType) > 64) {
    return { issue: ISSUES.text };
  }
  const memo = get("memo");
  if (memo !== undefined && Buffer.byteLength(memo) > 10_000) return { issue: ISSUES.memo };
  const folderCell = get("folder_path");
  const folder = folderCell === undefined ? { ok: true, value: undefined } : readFolderPath(folderCell);
  if (!folder.ok) return { issue: ISSUES.folder };
  const metrics = {};
  for (const key of METRICS) {
    const value = get(key);
    if (value === undefined) continue;
    const metric = readMetric(value);
    if (!metric.ok) return { issue: ISSUES.metric };
    if (metric.value !== null) metrics[key] = metric.value;
  }
  const accountId = get("account_id") ?? "";
  const handle = get("account_handle") ?? "";
  if (Buffer.byteLength(accountId) > 256 || Buffer.byteLength(handle) > 1024 || CONTROL.test(accountId + handle)) {
    return { issue: ISSUES.account };
  }
  return {
    row: {
      platform,
      postId,
      kind: kind || "post",
      publishedAt: published.value,
      observedAt: observed.value,
      text,
      permalink: permalink || null,
      mediaType: mediaType || null,
      memo: memo === undefined ? undefined : memo || null,
      folder: folder.value,
      metrics,
      accountId,
      handle,
    },
  };
}

// ---------------------------------------------------------------------------

function createCsv(db, { clock, emit, log, temporaries, posts, gate, walCheckpoints = null, options = {} }) {
  const partBytes = options.partBytes ?? MAX_FILE_BYTES;
  const partRows = options.csvPartRows ?? MAX_ROWS;
  const chunk = options.chunk ?? CHUNK;
  const hooks = options.hooks ?? {};
  const step = hooks.step ?? (() => {});

  const sql = {
    sweep: db.prepare("DELETE FROM staged_operations WHERE kind = 'csv_import' AND expires_at <= ?"),
    stage: db.prepare(
      "INSERT INTO staged_operations (id, kind, data, created_at, expires_at) VALUES (?, 'csv_import', ?, ?, ?)",
    ),
    staged: db.prepare("SELECT * FROM staged_operations WHERE id = ? AND kind = 'csv_import'"),
    unstage: db.prepare("DELETE FROM staged_operations WHERE id = ?"),
    postByKey: db.prepare(
      "SELECT id, memo, memo_updated_at, folder_id, updated_at FROM posts WHERE platform = ? AND provider_post_id = ?",
    ),
    groupByKey: db.prepare("SELECT id FROM accounts WHERE platform = ? AND provider_account_id = ? AND imported = 1"),
    insertGroup: db.prepare(`
      INSERT INTO accounts (id, platform, provider_account_id, username, connected_at, permissions, status,
        disconnected_at, created_at, updated_at, imported)
      VALUES (?, ?, ?, ?, ?, '[]', 'needs_reconnect', ?, ?, ?, 1)`),
    folders: db.prepare("SELECT id, parent_id, name FROM folders"),
    insertFolder: db.prepare(
      "INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
    ),
    insertPost: db.prepare(`
      INSERT INTO posts (id, account_id, platform, provider_post_id, kind, media_type, text, permalink, published_at,
        repost_state, origin, first_seen_at, last_seen_at, folder_id, memo, memo_updated_at, created_at, updated_at)
      VALUES (@id, @accountId, @platform, @postId, @kind, @mediaType, @text, @permalink, @publishedAt,
        @repostState, 'csv', @now, @now, @folderId, @memo, @memoAt, @now, @now)`),
    setMemo: db.prepare(
      "UPDATE posts SET memo = ?, memo_updated_at = ?, updated_at = ? WHERE id = ? AND memo IS NOT ?",
    ),
    setFolder: db.prepare("UPDATE posts SET folder_id = ?, updated_at = ? WHERE id = ? AND folder_id IS NOT ?"),
    // An import's marker and the record of its changes (db/schema.js, "CSV import undo").
    mark: db.prepare("INSERT INTO csv_applies (id, started_at, reserve) VALUES (?, ?, zeroblob(?))"),
    // The reserve's pages go to the file's free list, where the undo's writes find room.
    release: db.prepare("UPDATE csv_applies SET reserve = NULL WHERE id = ? AND reserve IS NOT NULL"),
    unmark: db.prepare("DELETE FROM csv_applies WHERE id = ?"),
    unfinished: db.prepare("SELECT id FROM csv_applies ORDER BY started_at, id").pluck(),
    leftOver: db
      .prepare("SELECT DISTINCT apply_id FROM csv_apply_changes WHERE apply_id NOT IN (SELECT id FROM csv_applies)")
      .pluck(),
    change: db.prepare(`
      INSERT INTO csv_apply_changes (apply_id, kind, row_id, memo, memo_updated_at, folder_id, updated_at)
      VALUES (?, ?, ?, ?, ?, ?, ?)`),
    lastChanges: db.prepare("SELECT * FROM csv_apply_changes WHERE apply_id = ? ORDER BY seq DESC LIMIT ?"),
    dropChange: db.prepare("DELETE FROM csv_apply_changes WHERE seq = ?"),
    clearChanges: db.prepare(`
      DELETE FROM csv_apply_changes WHERE seq IN
        (SELECT seq FROM csv_apply_changes WHERE apply_id = ? ORDER BY seq LIMIT ?)`),
    restorePost: db.prepare(
      "UPDATE posts SET memo = ?, memo_updated_at = ?, folder_id = ?, updated_at = ? WHERE id = ?",
    ),
    // Media, insights and the search rows go with the post (ON DELETE CASCADE and the search triggers).
    removePost: db.prepare("DELETE FROM posts WHERE id = ?"),
    removeFolder: db.prepare("DELETE FROM folders WHERE id = ?"),
    removeGroup: db.prepare("DELETE FROM accounts WHERE id = ? AND imported = 1"),
  };

  // -------------------------------------------------------------------------
  // Export.

  function readGrouping(value) {
    if (value === "all" || value === "account") return value;
    // The core's other spelling of the same choice: {"account": null}.
    if (isObject(value)) {
      const keys = Object.keys(value);
      if (keys.length === 1 && (keys[0] === "all" || keys[0] === "account") && value[keys[0]] === null) return keys[0];
    }
    throw new OperationError(PROTOCOL);
  }

  async function exportCsv(payload, { signal, id } = {}) {
    requireObject(payload);
    const target = requirePath(payload.path);
    const filter = readFilter(payload.filter);
    const timezone = readTimeZone(payload.timezone);
    const order = ORDER[payload.sort];
    if (!order || !Object.prototype.hasOwnProperty.call(ORDER, payload.sort)) throw new OperationError(PROTOCOL);
    const grouping = readGrouping(payload.grouping);
    const progress = createProgress({ emit, log }, "csv-export", id);
    progress.phase("preparing", { completed: 0, total: null, partsWritten: 0 });
    let snap = null;
    let parts = null;
    try {
      snap = openSnapshot(db.name);
      snap.exec("BEGIN");
      const tree = folderTree(snap.prepare("SELECT id, parent_id, name FROM folders").all());
      const where = compileFilter(filter, () => tree);
      // The matches in order, read a stretch at a time: the snapshot connection
      // is this export's alone, so its statement may stay open across yields.
      // Kept as numbers in one list per file set (per account or all), so a
      // large export holds little besides them.
      const bySet = new Map();
      let total = 0;
      const pace = pacer();
      for (const [seq, accountId] of snap
        .prepare(`SELECT l.seq, l.account_id FROM post_list l WHERE l.listed = 1 AND ${where.sql} ORDER BY ${order}`)
        .raw()
        .iterate(...where.params)) {
        const key = grouping === "all" ? "" : accountId;
        let seqs = bySet.get(key);
        if (!seqs) bySet.set(key, (seqs = []));
        seqs.push(seq);
        total += 1;
        if (pace()) {
          await breathe();
          if (signal && signal.aborted) throw cancelled();
        }
      }
      const accounts = new Map(
        snap
          .prepare("SELECT id, platform, provider_account_id, username FROM accounts")
          .all()
          .map((a) => [a.id, a]),
      );
      progress.phase("writing", { completed: 0, total });

      const exportId = newId();
      parts = new PartSet({ target, temporaries, isOurs: isCsvFile, hooks });
      const chosen = path.basename(target);
      const [stem, ext] = splitName(chosen);
      // The files' sets: one for everything, or one per account named with its handle.
      let sets;
      if (grouping === "all" || total === 0) {
        sets = [{ first: chosen, derived: false, stem, seqs: bySet.get("") ?? [] }];
      } else {
        sets = [...bySet.entries()]
          .map(([accountId, seqs]) => ({ account: accounts.get(accountId), seqs }))
          .sort((a, b) =>
            a.account.username < b.account.username ? -1 : a.account.username > b.account.username ? 1 : 0,
          )
          .map(({ account, seqs }) => {
            const own = `${stem}-${safeNamePart(account.username)}`;
            return { first: `${own}${ext}`, derived: true, stem: own, seqs };
          });
      }
      const rowsOf = snap.prepare(`
        SELECT l.seq, p.platform, a.provider_account_id, a.username, p.provider_post_id, p.kind, p.published_at,
          p.text, p.permalink, p.media_type, p.folder_id, p.memo, p.observed_at
        FROM post_list l JOIN posts p ON p.id = l.post_id JOIN accounts a ON a.id = p.account_id
        WHERE l.seq IN (SELECT value FROM json_each(?))`);
      const metricsOf = snap.prepare(
        "SELECT seq, metric_key, value FROM post_metrics WHERE seq IN (SELECT value FROM json_each(?))",
      );
      const inZone = zoneFormatter(timezone);
      const header = row(COLUMNS);
      const opened = [];
      let written = 0;
      for (const set of sets) {
        let file = null;
        let rows = 0;
        let number = 0;
        const open = () => {
          number += 1;
          const name = number === 1 ? set.first : `${set.stem}.part${number}${ext}`;
          file = parts.open(name, { derived: set.derived || number > 1 });
          file.write(BOM + header);
          opened.push(file);
          rows = 0;
        };
        open();
        for (let i = 0; i < set.seqs.length; i += chunk) {
          const seqs = set.seqs.slice(i, i + chunk);
          const list = JSON.stringify(seqs);
          const bySeq = new Map(rowsOf.all(list).map((r) => [r.seq, r]));
          const metrics = new Map();
          for (const m of metricsOf.all(list)) {
            if (!metrics.has(m.seq)) metrics.set(m.seq, {});
            metrics.get(m.seq)[m.metric_key] = m.value;
          }
          for (const seq of seqs) {
            const r = bySeq.get(seq);
            const values = metrics.get(seq) ?? {};
            const line = row([
              r.platform,
              r.provider_account_id,
              r.username,
              r.provider_post_id,
              r.kind,
              inZone(r.published_at),
              r.text,
              r.permalink,
              r.media_type,
              r.folder_id ? (tree.byId.get(r.folder_id)?.path ?? "") : "",
              r.memo,
              inZone(r.observed_at),
              ...METRICS.map((key) => values[key]),
            ]);
            if (rows > 0 && (rows >= partRows || file.bytes + Buffer.byteLength(line) + 65_536 > partBytes)) open();
            file.write(line);
            rows += 1;
          }
          written += seqs.length;
          progress.phase("writing", { completed: written, partsWritten: 0 });
          step("chunk", written);
          await breathe();
          if (signal && signal.aborted) throw cancelled();
        }
      }
      snap.exec("COMMIT");
      const names = opened.map((f) => f.name);
      opened.forEach((f, i) => {
        f.write(row([MARK, VERSION, exportId, i + 1, opened.length, ...names]));
        f.finish();
      });
      step("written", opened.length);
      await parts.commit(signal);
      const files = opened.map((f) => ({ path: f.target }));
      progress.phase("completed", { completed: written, total, partsWritten: files.length });
      return { posts: written, rows: written, files, directory: path.dirname(target), path: files[0].path };
    } catch (error) {
      if (parts) parts.discard();
      const failure = exportFailure(error, log);
      progress.failed(failure);
      throw failure;
    } finally {
      if (snap) snap.close();
    }
  }

  // -------------------------------------------------------------------------
  // Import.

  // The files of an import: the parts of one export, or the single chosen file.
  function importFiles(chosen) {
    const parts = findParts(chosen, (file) => {
      const identity = identify(file);
      return identity && Number.isInteger(identity.part) && Number.isInteger(identity.partCount) ? identity : null;
    });
    const files = parts ?? [chosen];
    if (files.length > MAX_FILES) throw refused();
    for (const file of files) if (fs.statSync(file).size > MAX_FILE_BYTES) throw refused();
    return files;
  }

  // Every row of the files checked, in order: {row, fileName, number} for a
  // valid one, {issue, fileName, number} for one that is skipped.
  function* rowsIn(files) {
    const seen = new KeySet();
    for (const file of files) {
      const fileName = files.length > 1 ? path.basename(file) : null;
      let columns = null;
      let count = 0;
      for (const [cells, number] of fileRecords(file)) {
        if (columns === null) {
          columns = cells.map((c) => unguard(c).trim());
          if (!columns.includes("platform") || !columns.includes("post_id")) throw refused();
          if (new Set(columns).size !== columns.length) throw refused();
          continue;
        }
        if (isBlank(cells) || isTrailer(cells)) continue;
        count += 1;
        if (count > MAX_ROWS) throw refused();
        const checked = readRow(cells, columns);
        if (checked.issue) {
          yield { issue: checked.issue, fileName, number };
          continue;
        }
        if (!seen.add(`${checked.row.platform}\n${checked.row.postId}`)) {
          yield { issue: ISSUES.duplicate, fileName, number };
          continue;
        }
        yield { row: checked.row, fileName, number };
      }
      if (columns === null) throw refused();
    }
  }

  async function checksumOf(files, signal) {
    const hash = sha256();
    for (const file of files) {
      await hashFileAsync(file, hash, signal);
      hash.update("\n");
    }
    return hash.digest("hex");
  }

  async function previewImport(payload, { signal, id } = {}) {
    const chosen = requirePath(requireObject(payload).sourcePath);
    const progress = createProgress({ emit, log }, "csv-import", id);
    progress.phase("reading", { completed: 0, total: null });
    try {
      if (!isRegularFile(chosen)) throw refused();
      const files = importFiles(chosen);
      const checksum = await checksumOf(files, signal);
      let valid = 0;
      let skipped = 0;
      let inserted = 0;
      let updated = 0;
      const issues = [];
      let seen = 0;
      const pace = pacer();
      const skip = (fileName, row, errorKey) => {
        skipped += 1;
        if (issues.length < MAX_ISSUES) issues.push(fileName ? { fileName, row, errorKey } : { row, errorKey });
      };
      for (const item of rowsIn(files)) {
        if (item.issue) skip(item.fileName, item.number, item.issue);
        else {
          const existing = sql.postByKey.get(item.row.platform, item.row.postId);
          if (!existing && !item.row.accountId) skip(item.fileName, item.number, ISSUES.account);
          else {
            valid += 1;
            if (existing) updated += 1;
            else inserted += 1;
          }
        }
        seen += 1;
        if (pace()) {
          progress.phase("reading", { completed: seen });
          await breathe();
          if (signal && signal.aborted) throw cancelled();
        }
      }
      const now = clock.now();
      const importId = newId();
      db.transaction(() => {
        sql.sweep.run(new Date(now).toISOString());
        sql.stage.run(
          importId,
          JSON.stringify({ files, checksum }),
          new Date(now).toISOString(),
          new Date(now + STAGE_TTL_MS).toISOString(),
        );
      }).immediate();
      progress.phase("completed", { completed: valid + skipped, total: valid + skipped });
      return {
        importId,
        validRows: valid,
        skippedRows: skipped,
        inserted,
        updated,
        files: files.map((file) => ({ fileName: path.basename(file) })),
        issues,
      };
    } catch (error) {
      const failure = importFailure(error, log);
      progress.failed(failure);
      throw failure;
    }
  }

  async function applyImport(payload, { signal, id } = {}) {
    requireObject(payload);
    const { importId } = payload;
    if (!isId(importId)) throw new OperationError(PROTOCOL);
    const progress = createProgress({ emit, log }, "csv-import", id);
    progress.phase("reading", { completed: 0, total: null });
    try {
      const nowIso = isoNow(clock);
      const staged = sql.staged.get(importId);
      // A preview is applied once: it is gone from here on, whatever the outcome.
      if (staged) sql.unstage.run(importId);
      if (!staged || staged.expires_at <= nowIso) throw new OperationError(KEYS.expired);
      const { files, checksum } = JSON.parse(staged.data);
      if (!files.every(isRegularFile) || (await checksumOf(files, signal)) !== checksum) throw refused();
      if (signal && signal.aborted) throw cancelled();

      progress.phase("applying", { completed: 0 });
      // All or nothing, in short batches: each batch commits its rows with a
      // record of what it changed, under a marker row that makes the import
      // unfinished until one last short transaction deletes it. A failure or
      // a cancel undoes the batches at once; a kill leaves the marker, and the
      // next start undoes them. One transaction over the whole file held up
      // every search for its commit, which rewrites the checksum of every WAL
      // frame the transaction wrote (most of a second for 100,000 rows). The
      // files are read again as it goes: nothing but the row at hand is held.
      // Meanwhile the gate holds back every writing operation, so an undo finds
      // the archive as the import left it, and none starts while an import job
      // could write.
      const outcome = await gate.hold(async () => {
        if (api.jobsActive()) throw refused();
        recover();
        // The batches' commits are not flushed to disk each (WAL keeps them
        // whole across a crash, and the marker's commit point with them); the
        // next commit after the import flushes.
        db.pragma("synchronous = NORMAL");
        // A small page cache while it writes: the worker's memory does not
        // grow with the import.
        const cacheSize = Number(db.pragma("cache_size", { simple: true }));
        db.pragma(`cache_size = ${APPLY_CACHE_SIZE}`);
        const restore = () => {
          db.pragma(`cache_size = ${cacheSize}`);
          db.pragma("synchronous = FULL");
        };
        // The WAL checkpoints after its commits run off the database thread (db/wal-checkpoints.js).
        if (walCheckpoints) await walCheckpoints.acquire();
        const applyId = newId();
        let marked = false;
        try {
          sql.mark.run(applyId, nowIso, UNDO_RESERVE_BYTES);
          marked = true;
          const change = (kind, rowId, old = {}) =>
            sql.change.run(
              applyId,
              kind,
              rowId,
              old.memo ?? null,
              old.memo_updated_at ?? null,
              old.folder_id ?? null,
              old.updated_at ?? null,
            );
          const folderIds = folderPaths();
          const groups = new Map();
          const counts = { inserted: 0, updated: 0, skipped: 0 };
          const rows = rowsIn(files)[Symbol.iterator]();
          const applyRow = (item) => {
            if (item.issue) {
              counts.skipped += 1;
              return;
            }
            const r = item.row;
            const existing = sql.postByKey.get(r.platform, r.postId);
            const folderId =
              r.folder === undefined
                ? undefined
                : r.folder === null
                  ? null
                  : folderFor(r.folder, folderIds, nowIso, change);
            if (existing) {
              const memo = r.memo !== undefined && r.memo !== existing.memo;
              const folder = folderId !== undefined && folderId !== existing.folder_id;
              if (memo || folder) change("update", existing.id, existing);
              if (memo) sql.setMemo.run(r.memo, nowIso, nowIso, existing.id, r.memo);
              if (folder) sql.setFolder.run(folderId, nowIso, existing.id, folderId);
              counts.updated += 1;
              return;
            }
            if (!r.accountId) {
              counts.skipped += 1;
              return;
            }
            const groupKey = `${r.platform}\n${r.accountId}`;
            let group = groups.get(groupKey);
            if (!group) {
              group = sql.groupByKey.get(r.platform, r.accountId)?.id;
              if (!group) {
                group = newId();
                sql.insertGroup.run(
                  group,
                  r.platform,
                  r.accountId,
                  r.handle || r.accountId,
                  nowIso,
                  nowIso,
                  nowIso,
                  nowIso,
                );
                change("group", group);
              }
              groups.set(groupKey, group);
            }
            const postId = newId();
            sql.insertPost.run({
              ...r,
              id: postId,
              accountId: group,
              repostState: r.kind === "repost" ? "missing" : null,
              folderId: folderId ?? null,
              memo: r.memo ?? null,
              memoAt: r.memo ? nowIso : null,
              now: nowIso,
            });
            change("post", postId);
            if (r.observedAt && Object.keys(r.metrics).length > 0) {
              posts.recordInsights({ postId, observedAt: r.observedAt, source: "csv", jobId: null }, r.metrics);
            }
            counts.inserted += 1;
          };
          // Rows until the batch's time is spent: true once the files end.
          const batch = db.transaction(() => {
            const pace = pacer(options.paceMs);
            for (;;) {
              const next = rows.next();
              if (next.done) return true;
              applyRow(next.value);
              if (pace()) return false;
            }
          });
          for (let done = false; !done;) {
            done = batch.immediate();
            if (walCheckpoints) {
              walCheckpoints.committed();
              await walCheckpoints.bounded();
            }
            const seen = counts.inserted + counts.updated + counts.skipped;
            step("rows", seen);
            progress.phase("applying", { completed: seen });
            await breathe();
            if (signal && signal.aborted) throw cancelled();
          }
          // Rows were read but every one was skipped: nothing was imported, a failure to report
          // rather than a success that changed nothing.
          if (counts.inserted + counts.updated === 0 && counts.skipped > 0) throw new OperationError(KEYS.invalidRows);
          // The import is complete from this commit on.
          sql.unmark.run(applyId);
          marked = false;
          if (walCheckpoints) walCheckpoints.committed();
          step("applied", 1);
          await clearChanges(applyId);
          return counts;
        } catch (error) {
          if (marked) {
            try {
              await undo(applyId);
            } catch (undoError) {
              // The marker stays: the next import or start undoes the rest.
              log(`a CSV import could not be undone yet: ${undoError && undoError.code}`);
            }
          }
          throw error;
        } finally {
          restore();
          if (walCheckpoints) await walCheckpoints.release();
        }
      });
      progress.phase("completed", { completed: outcome.inserted + outcome.updated + outcome.skipped });
      return outcome;
    } catch (error) {
      const failure = importFailure(error, log);
      progress.failed(failure);
      throw failure;
    }
  }

  // Undoes the newest changes of an unfinished import in one short
  // transaction that also deletes the changes it undid, so a kill meanwhile
  // leaves the rest for the next start; the marker goes with the last ones.
  // Answers whether changes remain.
  function undoSome(applyId) {
    return db
      .transaction(() => {
        sql.release.run(applyId);
        const changes = sql.lastChanges.all(applyId, UNDO_BATCH);
        for (const c of changes) {
          if (c.kind === "update") sql.restorePost.run(c.memo, c.memo_updated_at, c.folder_id, c.updated_at, c.row_id);
          else if (c.kind === "post") sql.removePost.run(c.row_id);
          else if (c.kind === "folder") sql.removeFolder.run(c.row_id);
          else sql.removeGroup.run(c.row_id);
          sql.dropChange.run(c.seq);
        }
        if (changes.length === UNDO_BATCH) return true;
        sql.unmark.run(applyId);
        return false;
      })
      .immediate();
  }

  // An import that failed or was cancelled is undone at once, yielding between transactions.
  async function undo(applyId) {
    while (undoSome(applyId)) await breathe();
  }

  // Clears away a completed import's changes, a short transaction at a time.
  async function clearChanges(applyId) {
    while (sql.clearChanges.run(applyId, UNDO_BATCH).changes === UNDO_BATCH) await breathe();
  }

  // Undoes every import that a kill (or an undo that failed) left
  // unfinished, and clears the changes of the completed imports that a kill
  // kept from clearing them.
  function recover() {
    for (const applyId of sql.unfinished.all()) {
      while (undoSome(applyId)) {
        // Until every change is undone.
      }
    }
    for (const applyId of sql.leftOver.all()) {
      while (sql.clearChanges.run(applyId, UNDO_BATCH).changes === UNDO_BATCH) {
        // Until every change is cleared.
      }
    }
  }

  // Folded folder paths of the archive → folder id.
  function folderPaths() {
    const tree = folderTree(sql.folders.all());
    const map = new Map();
    for (const folder of tree.byId.values()) {
      map.set(folder.path.split(SEPARATOR).map(foldText).join("\n"), folder.id);
    }
    return map;
  }

  // The folder of a path, made level by level where missing.
  function folderFor(names, map, nowIso, change) {
    let parent = null;
    let key = "";
    for (const name of names) {
      key = key ? `${key}\n${foldText(name)}` : foldText(name);
      let id = map.get(key);
      if (!id) {
        id = newId();
        sql.insertFolder.run(id, parent, name, foldText(name), nowIso, nowIso);
        change("folder", id);
        map.set(key, id);
      }
      parent = id;
    }
    return parent;
  }

  const api = { exportCsv, previewImport, applyImport, recover, jobsActive: () => false };
  return api;
}

module.exports = {
  createCsv,
  COLUMNS,
  ISSUES,
  MARK,
  records,
  fileRecords,
  guard,
  unguard,
  row,
  zoneFormatter,
  STAGE_TTL_MS,
};
