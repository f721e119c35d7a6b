"use strict";
// The backup file: its records, the checks each record passes as it is read
// back, and the parts' layout (a header line, one record a line, a trailer with
// the part count, the part names and the records' checksum), read and written
// here. The format is described in worker/README.md ("Backup files").
const fs = require("node:fs");
const { OperationError, isObject } = require("../../../util");
const { codePointLength } = require("../../../text");
const contract = require("../../../contract");
const { readFilter } = require("../../filter");
const { isFolderName, mendFolderName } = require("../../folders");
const { validTimeZone } = require("../../search");
const { readColumnState, isViewId } = require("../../views");
const { KEYS, cancelled, headAndTail, sha256, findParts } = require("../files");

const FORMAT = "zadodad-backup";
const VERSION = 1;
const PART_BYTES = 64 * 1024 * 1024;
// Room kept in a part for its closing lines (the list of part names).
const TRAILER_ROOM = 64 * 1024;
const MAX_RECORD_BYTES = 32 * 1024 * 1024;
const READ_BYTES = 1 << 20;

const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?(Z|[+-]\d{2}:\d{2})$/;
const METRIC_KEY = /^[a-z][a-z0-9_]{0,63}$/;
const FOLDER_CONTROL = contract.CONTROL_CHARACTER;
const PLATFORMS = new Set(contract.PLATFORMS);
const KINDS = new Set(["post", "continuation", "repost"]);
const SOURCES = new Set(["sync", "refresh", "csv", "backup"]);

function malformed() {
  return new OperationError(KEYS.importFailed);
}

// Post columns and their record members, with the check each value passes.
// kinds: id (required text ≤ 256), text (optional ≤ 8 KiB), long (optional ≤ 64 KiB),
// body (required text ≤ 64 KiB, may be empty), time (optional RFC 3339), enum sets.
const POST_FIELDS = [
  ["providerPostId", "provider_post_id", "id"],
  ["kind", "kind", KINDS],
  ["mediaType", "media_type", "short"],
  ["text", "text", "body"],
  ["permalink", "permalink", "text"],
  ["shortcode", "shortcode", "short"],
  ["publishedAt", "published_at", "time"],
  ["authorUsername", "author_username", "text"],
  ["mediaUrl", "media_url", "text"],
  ["thumbnailUrl", "thumbnail_url", "text"],
  ["isQuotePost", "is_quote_post", "flag"],
  ["quotedProviderPostId", "quoted_provider_post_id", "short"],
  ["parentProviderPostId", "parent_provider_post_id", "short"],
  ["rootProviderPostId", "root_provider_post_id", "short"],
  ["repostedProviderPostId", "reposted_provider_post_id", "short"],
  ["repostState", "repost_state", new Set(["found", "missing", null])],
  ["repostText", "repost_text", "long"],
  ["repostAuthorUsername", "repost_author_username", "text"],
  ["repostPermalink", "repost_permalink", "text"],
  ["repostPublishedAt", "repost_published_at", "time"],
  ["altText", "alt_text", "long"],
  ["linkAttachmentUrl", "link_attachment_url", "text"],
  ["providerDeletedAt", "provider_deleted_at", "time"],
  ["firstSeenAt", "first_seen_at", "time"],
  ["lastSeenAt", "last_seen_at", "time"],
  ["memo", "memo", "long"],
  ["memoUpdatedAt", "memo_updated_at", "time"],
];
const MEDIA_FIELDS = [
  ["providerMediaId", "provider_media_id", "short"],
  ["mediaType", "media_type", "short"],
  ["mediaUrl", "media_url", "text"],
  ["thumbnailUrl", "thumbnail_url", "text"],
  ["altText", "alt_text", "long"],
];

function checkValue(kind, value) {
  if (kind instanceof Set) {
    if (!kind.has(value === undefined ? null : value)) throw malformed();
    return value ?? null;
  }
  if (kind === "flag") {
    if (typeof value !== "boolean") throw malformed();
    return value ? 1 : 0;
  }
  if (kind === "id" || kind === "body") {
    const max = kind === "id" ? 256 : 64 * 1024;
    if (typeof value !== "string" || Buffer.byteLength(value) > max || (kind === "id" && value === "")) {
      throw malformed();
    }
    return value;
  }
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw malformed();
  if (kind === "time") {
    if (!ISO.test(value) || !Number.isFinite(Date.parse(value))) throw malformed();
    return new Date(Date.parse(value)).toISOString();
  }
  const max = kind === "short" ? 256 : kind === "text" ? 8192 : 64 * 1024;
  if (Buffer.byteLength(value) > max) throw malformed();
  return value;
}

function toRecord(row, fields) {
  const out = {};
  for (const [key, column, kind] of fields) out[key] = kind === "flag" ? row[column] === 1 : row[column];
  return out;
}

function fromRecord(record, fields) {
  const out = {};
  for (const [key, column, kind] of fields) out[column] = checkValue(kind, record[key]);
  return out;
}

function readMetrics(value) {
  if (!isObject(value)) throw malformed();
  const entries = Object.entries(value);
  if (entries.length > 256) throw malformed();
  for (const [key, n] of entries) {
    if (!METRIC_KEY.test(key)) throw malformed();
    if (n !== null && !(Number.isSafeInteger(n) && n >= 0)) throw malformed();
  }
  return value;
}

// A post record (own post, repost or continuation) checked and turned into columns.
function readPost(record, { nested = false } = {}) {
  if (!isObject(record)) throw malformed();
  const row = fromRecord(record, POST_FIELDS);
  if (nested && row.kind !== "continuation") throw malformed();
  if (typeof record.id !== "string" || !/^[A-Za-z0-9_-]{1,80}$/.test(record.id)) throw malformed();
  if (!PLATFORMS.has(record.platform)) throw malformed();
  if (typeof record.accountId !== "string" || record.accountId === "") throw malformed();
  if (record.folderId !== null && record.folderId !== undefined && typeof record.folderId !== "string") {
    throw malformed();
  }
  if (!row.first_seen_at || !row.last_seen_at) throw malformed();
  const media = record.media ?? [];
  const insights = record.insights ?? [];
  const continuations = record.continuations ?? [];
  if (!Array.isArray(media) || media.length > 100) throw malformed();
  if (!Array.isArray(insights) || !Array.isArray(continuations)) throw malformed();
  if (nested && continuations.length > 0) throw malformed();
  const seen = new Set();
  return {
    id: record.id,
    platform: record.platform,
    accountId: record.accountId,
    folderId: record.folderId ?? null,
    row,
    media: media.map((item) => fromRecord(isObject(item) ? item : malformed(), MEDIA_FIELDS)),
    // One observation per (post, instant): that is the key by which a second
    // apply adds nothing, so a repeated instant is kept once.
    insights: insights
      .map((item) => {
        if (!isObject(item)) throw malformed();
        const observedAt = checkValue("time", item.observedAt);
        if (!observedAt || !SOURCES.has(item.source)) throw malformed();
        return { observedAt, source: item.source, metrics: readMetrics(item.metrics) };
      })
      .filter((item) => {
        if (seen.has(item.observedAt)) return false;
        seen.add(item.observedAt);
        return true;
      }),
    continuations: continuations.map((item) => readPost(item, { nested: true })),
  };
}

// A folder's name as the export writes it, held to the folder name rule once
// mended (folders.js).
function readFolderName(value) {
  if (typeof value !== "string") throw malformed();
  const name = mendFolderName(value);
  if (!isFolderName(name)) throw malformed();
  return name;
}

function readCollectionName(value) {
  if (typeof value !== "string") throw malformed();
  const name = value.trim();
  if (name === "" || codePointLength(name) > 80 || FOLDER_CONTROL.test(name) || name !== value) throw malformed();
  return name;
}

function readView(record) {
  if (!isViewId(record.id) || typeof record.name !== "string") throw malformed();
  const name = record.name.trim();
  if (name === "" || codePointLength(name) > 200 || FOLDER_CONTROL.test(name)) throw malformed();
  let filter = null;
  if (record.filter !== null) {
    if (typeof record.filter !== "string") throw malformed();
    try {
      readFilter(JSON.parse(record.filter), { stored: true });
    } catch {
      throw malformed();
    }
    filter = record.filter;
  }
  if (!validTimeZone(record.timezone)) throw malformed();
  if (record.sort !== "newest" && record.sort !== "oldest") throw malformed();
  if (record.mode !== "list" && record.mode !== "calendar") throw malformed();
  if (typeof record.columnState !== "string") throw malformed();
  try {
    readColumnState(JSON.parse(record.columnState));
  } catch {
    throw malformed();
  }
  return {
    id: record.id,
    name,
    filter,
    timezone: record.timezone,
    sort: record.sort,
    mode: record.mode,
    columnState: record.columnState,
  };
}

// ---------------------------------------------------------------------------
// Reading a backup file.

const QUOTE = 0x22;
const BACKSLASH = 0x5c;

// Whether JSON text that JSON.parse has read (so well formed) names a key twice
// in one object, at any depth. JSON.parse keeps the last value of a repeated
// key, so `{"type":"post","type":"folder"}` would be read as a folder; the
// core's readers refuse such a text, and so does this one. One pass, each
// character seen once: keys with escapes are decoded by JSON.parse on the key alone.
function repeatsKey(text) {
  // One set of keys per open object, null per open array.
  const open = [];
  let atKey = false;
  const n = text.length;
  for (let i = 0; i < n; i += 1) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      const start = i;
      let escaped = false;
      for (i += 1; text.charCodeAt(i) !== QUOTE; i += 1) {
        if (text.charCodeAt(i) === BACKSLASH) {
          escaped = true;
          i += 1;
        }
      }
      if (atKey) {
        const keys = open[open.length - 1];
        const key = escaped ? JSON.parse(text.slice(start, i + 1)) : text.slice(start + 1, i);
        if (keys.has(key)) return true;
        keys.add(key);
        atKey = false;
      }
    } else if (c === 0x7b) {
      open.push(new Set());
      atKey = true;
    } else if (c === 0x5b) {
      open.push(null);
    } else if (c === 0x7d || c === 0x5d) {
      open.pop();
      atKey = false;
    } else if (c === 0x2c) {
      atKey = open.length > 0 && open[open.length - 1] !== null;
    }
  }
  return false;
}

function parseHeader(line) {
  try {
    const header = JSON.parse(`${line}]}`);
    return isObject(header) ? header : null;
  } catch {
    return null;
  }
}

function parseTrailer(line) {
  if (!line.startsWith('"end":')) return null;
  try {
    const end = JSON.parse(`{${line}`).end;
    return isObject(end) ? end : null;
  } catch {
    return null;
  }
}

// Whether a file holds a backup of ours (any version): only such a file is
// written over under a derived part name.
function isBackupFile(file) {
  try {
    const ends = headAndTail(file);
    const header = ends && parseHeader(ends.head);
    return Boolean(header && header.format === FORMAT);
  } catch {
    return false;
  }
}

// A part's identity, or null when the file is not a backup of ours. A backup
// of another version cannot be read at all.
function identify(file) {
  const ends = headAndTail(file);
  const header = ends && parseHeader(ends.head);
  if (!header || header.format !== FORMAT) return null;
  if (header.version !== VERSION) throw new OperationError(KEYS.importFailed);
  const end = parseTrailer(ends.tail);
  if (!end || typeof header.exportId !== "string" || !Number.isInteger(header.part)) {
    throw new OperationError(KEYS.importFailed);
  }
  return { exportId: header.exportId, part: header.part, partCount: end.partCount, names: end.names, end };
}

// The parts of the backup the chosen file belongs to; `archiveFiles` refuses
// the archive's own files rather than reading one (../archive-files.js).
function backupParts(chosen, archiveFiles) {
  archiveFiles.refuse(chosen, KEYS.importFailed);
  const files = findParts(chosen, archiveFiles.identify(identify, KEYS.importFailed));
  if (!files) throw new OperationError(KEYS.importFailed);
  return files;
}

// Reads one part line by line: its header, its records (each handed to
// `onRecord`, awaited), its trailer; checks the records' checksum and count.
async function readPart(file, number, onRecord, signal, readBytes = READ_BYTES) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0));
  const hash = sha256();
  let state = "header";
  let count = 0;
  let end = null;
  const handle = async (line) => {
    if (state === "header") {
      const header = parseHeader(line);
      if (!header || header.format !== FORMAT || header.version !== VERSION || header.part !== number) {
        throw malformed();
      }
      if (repeatsKey(`${line}]}`)) throw malformed();
      state = "records";
    } else if (state === "records") {
      if (line === "],") {
        state = "trailer";
        return;
      }
      const text = line.endsWith(",") ? line.slice(0, -1) : line;
      hash.update(`${text}\n`);
      let record;
      try {
        record = JSON.parse(text);
      } catch {
        throw malformed();
      }
      if (repeatsKey(text)) throw malformed();
      count += 1;
      await onRecord(record);
    } else if (state === "trailer") {
      end = parseTrailer(line);
      if (!end || repeatsKey(`{${line}`)) throw malformed();
      state = "done";
    } else if (line !== "") {
      throw malformed();
    }
  };
  // One buffer for the whole part: a read appends to what is left of the last
  // line, so reading allocates nothing per chunk (fresh 1 MiB buffers piled up
  // outside the heap until a full collection). It grows only for a record
  // longer than itself.
  let buffer = Buffer.allocUnsafe(readBytes);
  let filled = 0;
  try {
    for (;;) {
      if (signal && signal.aborted) throw cancelled();
      if (filled === buffer.length) {
        const bigger = Buffer.allocUnsafe(Math.min(buffer.length * 2, MAX_RECORD_BYTES + 1));
        buffer.copy(bigger, 0, 0, filled);
        buffer = bigger;
      }
      const n = fs.readSync(fd, buffer, filled, buffer.length - filled, null);
      if (n === 0) break;
      const data = buffer.subarray(0, filled + n);
      let start = 0;
      for (let nl = data.indexOf(0x0a, filled); nl !== -1; nl = data.indexOf(0x0a, start)) {
        await handle(data.subarray(start, nl).toString("utf8"));
        start = nl + 1;
      }
      filled = data.length - start;
      if (filled > MAX_RECORD_BYTES) throw malformed();
      data.copyWithin(0, start);
    }
    if (filled) await handle(buffer.toString("utf8", 0, filled));
  } finally {
    fs.closeSync(fd);
  }
  if (state !== "done" || end.records !== count || end.recordsSha256 !== hash.digest("hex")) throw malformed();
}

// ---------------------------------------------------------------------------
// Writing a backup file.

// Writes records into parts of at most `partBytes`; the closing lines of
// every part (the part count and names) are written once all are known.
function backupWriter(parts, { exportId, createdAt, partBytes }) {
  const finished = [];
  let current = null;
  const open = () => {
    const number = parts.parts.length + 1;
    const file = parts.open({ number });
    const header = JSON.stringify({ format: FORMAT, version: VERSION, exportId, part: number, createdAt });
    file.write(`${header.slice(0, -1)},"records":[`);
    current = { file, records: 0, hash: sha256() };
  };
  const close = () => {
    current.file.write("\n],\n");
    finished.push(current);
    current = null;
  };
  open();
  return {
    add(record) {
      const text = JSON.stringify(record);
      const size = Buffer.byteLength(text) + 2;
      if (current.records > 0 && current.file.bytes + size + TRAILER_ROOM > partBytes) {
        close();
        open();
      }
      current.file.write(`${current.records > 0 ? "," : ""}\n${text}`);
      current.hash.update(`${text}\n`);
      current.records += 1;
    },
    partsDone() {
      return finished.length;
    },
    end() {
      close();
      const names = finished.map((p) => p.file.name);
      for (const part of finished) {
        const end = {
          partCount: finished.length,
          names,
          records: part.records,
          recordsSha256: part.hash.digest("hex"),
        };
        part.file.write(`"end":${JSON.stringify(end)}}\n`);
        part.file.finish();
      }
    },
  };
}

module.exports = {
  FORMAT,
  VERSION,
  PART_BYTES,
  READ_BYTES,
  PLATFORMS,
  POST_FIELDS,
  MEDIA_FIELDS,
  malformed,
  checkValue,
  toRecord,
  readPost,
  readFolderName,
  readCollectionName,
  readView,
  isBackupFile,
  identify,
  backupParts,
  readPart,
  repeatsKey,
  backupWriter,
};
