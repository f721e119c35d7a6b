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
// Cells of one record: far above the format's columns, far below what a file
// of nothing but commas would make one record hold.
const MAX_CELLS = 1024;
const BOM = "\ufeff";
const READ_BYTES = 32 * 1024;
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

// The `folder_path` cell: the names from the top joined by " / ". A name may
// hold that separator itself, so within a name a "/" next to a space or at
// either end is written "\/", and a "\" before a "\" or a "/" is written "\\".
// Other slashes and backslashes stay as they are, as a person would write them
// by hand: a cell splits at the same " / " as it always did, and reads as it
// always did unless it holds "\\" or "\/".
function folderPathCell(names) {
  return names
    .map((name) => {
      let out = "";
      for (let i = 0; i < name.length; i += 1) {
        const c = name[i];
        if (c === "\\") out += name[i + 1] === "\\" || name[i + 1] === "/" ? "\\\\" : c;
        else if (c === "/" && (i === 0 || name[i - 1] === " " || i === name.length - 1 || name[i + 1] === " ")) {
          out += "\\/";
        } else out += c;
      }
      return out;
    })
    .join(" / ");
}

// The names of a `folder_path` cell, as written (trimming them is the
// reader's): split at each " / " whose slash is not escaped. A backslash
// before anything but "\" or "/" is a backslash.
function folderPathNames(text) {
  const names = [];
  let name = "";
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (c === "\\" && (text[i + 1] === "\\" || text[i + 1] === "/")) {
      name += text[i + 1];
      i += 1;
    } else if (c === " " && text[i + 1] === "/" && text[i + 2] === " ") {
      names.push(name);
      name = "";
      i += 2;
    } else name += c;
  }
  names.push(name);
  return names;
}

// The last row of a part: the mark, the version, the export, the part's
// number, the part count and every part's name, as identify() reads them.
function trailer(exportId, part, partCount, names) {
  return row([MARK, VERSION, exportId, part, partCount, ...names]);
}

// ---------------------------------------------------------------------------
// Reading: the record parser and the readers over it, all the import knows of the file's syntax.

// Parser states: at a field's start, in an unquoted stretch (also the
// characters after a closing quote, which belong to the field as written),
// inside quotes, just after a quote inside quotes (a doubled quote or the
// closing one), and just after a CR that ended a record (an LF there goes with it).
const FIELD = 0;
const PLAIN = 1;
const QUOTED = 2;
const QUOTE = 3;
const AFTER_CR = 4;

const SEPARATORS = /[,\r\n]/g;

// The RFC 4180 record parser, fed the file's text piece by piece as it is
// read: it resumes where the last piece stopped, so each character is
// examined once however the pieces fall (parsing the unfinished record again
// at every read made a long record take time growing with its square). A field
// over 1 MiB or a record over MAX_CELLS cells refuses the file as soon as it
// is seen, not when the record ends. `examined` counts the characters the
// scans went over.
class RecordReader {
  constructor() {
    this.state = FIELD;
    this.cells = [];
    this.field = "";
    this.bytes = 0;
    this.open = false;
    this.started = false;
    this.examined = 0;
  }

  // Reads the next piece of text; answers the records it completed. `final`:
  // the text ends with this piece, and so does an unfinished record.
  push(text, final = false) {
    const done = [];
    let i = 0;
    if (!this.started && text.length > 0) {
      this.started = true;
      if (text.startsWith(BOM)) i = 1;
    }
    const n = text.length;
    while (i < n) {
      const state = this.state;
      if (state === FIELD || state === AFTER_CR) {
        this.examined += 1;
        if (state === AFTER_CR) {
          this.state = FIELD;
          if (text.charCodeAt(i) === 0x0a) {
            i += 1;
            continue;
          }
        }
        this.open = true;
        if (text.charCodeAt(i) === 0x22) {
          this.state = QUOTED;
          i += 1;
        } else {
          this.state = PLAIN;
        }
      } else if (state === PLAIN) {
        SEPARATORS.lastIndex = i;
        const match = SEPARATORS.exec(text);
        const end = match ? match.index : n;
        this.examined += end - i + (match ? 1 : 0);
        this.grow(text, i, end);
        if (!match) break;
        this.endField();
        const separator = text.charCodeAt(end);
        i = end + 1;
        if (separator === 0x2c) this.state = FIELD;
        else {
          done.push(this.endRecord());
          this.state = separator === 0x0d ? AFTER_CR : FIELD;
        }
      } else if (state === QUOTED) {
        const quote = text.indexOf('"', i);
        const end = quote === -1 ? n : quote;
        this.examined += end - i + (quote === -1 ? 0 : 1);
        this.grow(text, i, end);
        if (quote === -1) break;
        this.state = QUOTE;
        i = quote + 1;
      } else {
        // After a quote inside quotes: a second quote is a quote of the value.
        this.examined += 1;
        if (text.charCodeAt(i) === 0x22) {
          this.grow('"', 0, 1);
          this.state = QUOTED;
          i += 1;
        } else {
          this.state = PLAIN;
        }
      }
    }
    if (final && this.open) {
      this.endField();
      done.push(this.endRecord());
      this.state = FIELD;
    }
    return done;
  }

  grow(text, from, to) {
    if (to <= from) return;
    const piece = text.slice(from, to);
    this.bytes += piece.length > MAX_FIELD_BYTES ? MAX_FIELD_BYTES + 1 : Buffer.byteLength(piece);
    if (this.bytes > MAX_FIELD_BYTES) throw refused();
    this.field += piece;
  }

  endField() {
    this.cells.push(this.field);
    if (this.cells.length > MAX_CELLS) throw refused();
    this.field = "";
    this.bytes = 0;
  }

  endRecord() {
    const cells = this.cells;
    this.cells = [];
    this.open = false;
    return cells;
  }
}

// Splits CSV text into records: [cells, row number] where the row number is
// the one a spreadsheet shows (the header is row 1). A field over 1 MiB refuses the file.
function* records(text) {
  let number = 0;
  for (const cells of new RecordReader().push(text, true)) {
    number += 1;
    yield [cells, number];
  }
}

// Marks, among the records of fileRecords, a read of the file: a moment for
// the caller to yield and check for a cancel, even inside a long record.
const READ = Symbol("read");

// The records of a file, read in chunks: only the record being read is held.
// A file that is not UTF-8 is refused. With `reads`, READ follows every read.
function* fileRecords(file, readBytes = READ_BYTES, { reads = false } = {}) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0));
  try {
    const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
    // Small reads keep each decoded text an ordinary young string that dies at
    // the next scavenge (1 MiB texts went to the large-object space and piled
    // up there until a full collection).
    const buffer = Buffer.allocUnsafe(readBytes);
    const reader = new RecordReader();
    let number = 0;
    for (;;) {
      const n = fs.readSync(fd, buffer, 0, readBytes, null);
      const final = n === 0;
      let chunk;
      try {
        chunk = decoder.decode(buffer.subarray(0, n), { stream: !final });
      } catch {
        throw refused();
      }
      for (const cells of reader.push(chunk, final)) {
        number += 1;
        yield [cells, number];
      }
      if (final) break;
      if (reads) yield READ;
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
  MAX_CELLS,
  BOM,
  MARK,
  METRICS,
  COLUMNS,
  refused,
  guard,
  unguard,
  row,
  folderPathCell,
  folderPathNames,
  trailer,
  RecordReader,
  records,
  READ,
  fileRecords,
  isBlank,
  isTrailer,
  identify,
  isCsvFile,
};
