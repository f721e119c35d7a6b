"use strict";
// The CSV file: its columns, how a cell is written, the reader that splits a
// file into records, and the last row that makes a file one part of an export
// of ours. The columns and rules are described in worker/README.md ("CSV files").
//
// Files are UTF-8 with a byte-order mark (read with or without), RFC 4180
// (quoted cells, CRLF). A cell that a spreadsheet would run as a formula gets
// one leading apostrophe on export and loses exactly that one on import.
const fs = require("node:fs");
const { OperationError } = require("../../../util");
const { KEYS, headAndTail } = require("../files");

const MAX_FILE_BYTES = 64 * 1024 * 1024;
const MAX_ROWS = 1_000_000;
const MAX_FIELD_BYTES = 1024 * 1024;
const BOM = "\ufeff";
const READ_BYTES = 32 * 1024;
const MAX_READ_BYTES = 1 << 20;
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

const GUARDED = new Set(["=", "+", "-", "@", "\t", "\r", "'"]);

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

// The last row of a part: the mark, the version, the export, the part's
// number, the part count and every part's name, as identify() reads them.
function trailer(exportId, part, partCount, names) {
  return row([MARK, VERSION, exportId, part, partCount, ...names]);
}

// ---------------------------------------------------------------------------
// Reading: the record parser and the readers over it, all the import knows of the file's syntax.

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

module.exports = {
  MAX_FILE_BYTES,
  MAX_ROWS,
  BOM,
  MARK,
  METRICS,
  COLUMNS,
  refused,
  guard,
  unguard,
  row,
  trailer,
  records,
  fileRecords,
  isBlank,
  isTrailer,
  identify,
  isCsvFile,
};
