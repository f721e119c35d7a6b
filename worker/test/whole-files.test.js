"use strict";
// Properties of the two importers over whole files, through the worker's own
// operations: a valid export of a small archive, damaged and made hostile
// (bytes flipped, cut short, lines repeated or dropped, huge fields, deep JSON
// nesting, parts of another export mixed in), is previewed and, when the
// preview accepts it, applied. Each file is held to what the readers promise:
//
//   - the operation answers, with its result or one of the import's keys;
//   - a refused file leaves the archive as it was, row for row;
//   - the work grows with the file alone: the bytes read, the characters of
//     JSON parsed and those the CSV record reader examines stay under a fixed
//     multiple of its size;
//   - the reader holds one record at a time: the backup reader's buffer and the
//     CSV reader's cells never outgrow the longest line or record they read;
//   - what an accepted file put into the archive reads back equal: exported,
//     imported into an empty archive and exported again, it is the same export.
//
// The work and the memory are measured by wrapping the file reads, JSON.parse
// and the record reader, never by the clock.
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const fc = require("fast-check");
const { OperationError } = require("../src/util");
const { openArchive } = require("../src/db/open");
const { createArchive } = require("../src/archive");
const { KEYS } = require("../src/archive/transfer/files");
const { RecordReader, records } = require("../src/archive/transfer/csv/format");
const { tempDir, manualClock } = require("./helpers/archive");
const { buildFixture } = require("./helpers/transfer");

const SEED = 20_261_214;
// The backup reader's read size here: its buffer is told apart from the
// checksum's 1 MiB reads, and a line crosses many reads.
const BACKUP_READ_BYTES = 3000;
const IMPORT_KEYS = new Set(Object.values(KEYS));

// --- archives -------------------------------------------------------------------

// Opens archives under `dir`, each a copy of an empty one made at first (making
// the schema anew for each run would take most of the suite's time) or of
// the file `copyOf` of one closed with `keep`.
function opener(dir) {
  let count = 0;
  let empty = null;
  const start = (file, transferOptions) => {
    const db = openArchive(file);
    const archive = createArchive(db, {
      clock: manualClock(),
      emit: () => {},
      adapterFor: () => null,
      log: () => {},
      transferOptions: { readBytes: BACKUP_READ_BYTES, ...transferOptions },
    });
    archive.start();
    const close = () => {
      archive.close();
      db.close();
    };
    return { db, archive, close };
  };
  return (transferOptions = {}, copyOf = null) => {
    if (!empty) {
      empty = path.join(dir, "empty.sqlite3");
      start(empty, {}).close();
    }
    count += 1;
    const file = path.join(dir, `archive-${count}.sqlite3`);
    fs.copyFileSync(copyOf ?? empty, file);
    const { db, archive, close } = start(file, transferOptions);
    const call = (operation, payload = null) =>
      archive.operations[operation](payload, { signal: new AbortController().signal });
    return {
      db,
      archive,
      call,
      file,
      close({ keep = false } = {}) {
        close();
        if (!keep) for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(`${file}${suffix}`, { force: true });
      },
    };
  };
}

// Every row of every table, by table, in a fixed order. The search index's
// own storage and SQLite's counters are left out: an undone insert leaves
// them other bytes for the same content.
function snapshot(db) {
  const tables = db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name").all();
  const virtual = tables.filter((t) => /^CREATE VIRTUAL TABLE/i.test(t.sql)).map((t) => t.name);
  const out = {};
  for (const { name } of tables) {
    if (name.startsWith("sqlite_") || virtual.some((v) => name.startsWith(`${v}_`))) continue;
    if (virtual.includes(name)) continue;
    out[name] = db
      .prepare(`SELECT * FROM "${name}"`)
      .all()
      .map((r) => JSON.stringify(r, (k, v) => (Buffer.isBuffer(v) ? v.toString("hex") : v)))
      .sort();
  }
  return out;
}

// --- measuring ------------------------------------------------------------------

// Wraps the file reads, JSON.parse and the CSV record reader while `work`
// runs: the bytes read from files under `dir`, the characters of JSON parsed,
// the characters the record readers examined, the backup reader's buffers, and
// the CSV reader's held text after each push.
async function measured(dir, work) {
  const fds = new Map();
  const seen = { bytes: 0, examined: 0, parsed: 0, buffers: [], heldFaults: [] };
  const { openSync, readSync, closeSync } = fs;
  const { parse } = JSON;
  JSON.parse = function (text, ...rest) {
    seen.parsed += String(text).length;
    return parse.call(JSON, text, ...rest);
  };
  const { push } = RecordReader.prototype;
  fs.openSync = function (file, ...rest) {
    const fd = openSync.call(fs, file, ...rest);
    if (typeof file === "string" && file.startsWith(dir + path.sep)) fds.set(fd, file);
    return fd;
  };
  fs.closeSync = function (fd) {
    fds.delete(fd);
    return closeSync.call(fs, fd);
  };
  fs.readSync = function (fd, buffer, offset, length, position) {
    const n = readSync.call(fs, fd, buffer, offset, length, position);
    if (fds.has(fd)) {
      seen.bytes += n;
      // The backup reader's reads: its own buffer, appended to what is left of its last line.
      if (position === null && buffer.length !== 1 << 20 && buffer.length !== 32 * 1024) {
        seen.buffers.push({ capacity: buffer.length, held: offset });
      }
    }
    return n;
  };
  const held = (reader) => reader.field.length + reader.cells.reduce((sum, cell) => sum + cell.length, 0);
  RecordReader.prototype.push = function (text, final) {
    const before = this.examined;
    const heldBefore = held(this);
    const done = push.call(this, text, final);
    seen.examined += this.examined - before;
    // Only the record being read is held: what it holds grew by this piece at
    // most, or, once a record ended in it, is part of this piece.
    const limit = done.length > 0 ? text.length : heldBefore + text.length;
    if (held(this) > limit) seen.heldFaults.push(`${held(this)} held after ${text.length} more`);
    return done;
  };
  try {
    return { result: await work(), seen };
  } catch (error) {
    return { error, seen };
  } finally {
    fs.openSync = openSync;
    fs.readSync = readSync;
    fs.closeSync = closeSync;
    JSON.parse = parse;
    RecordReader.prototype.push = push;
  }
}

function sizeOf(files) {
  return files.reduce((sum, f) => sum + f.bytes.length, 0);
}

function longestLine(files) {
  let longest = 0;
  for (const { bytes } of files) {
    let start = 0;
    for (let nl = bytes.indexOf(0x0a); nl !== -1; nl = bytes.indexOf(0x0a, start)) {
      longest = Math.max(longest, nl - start);
      start = nl + 1;
    }
    longest = Math.max(longest, bytes.length - start);
  }
  return longest;
}

// Each operation reads a part's two ends (64 KiB each at most), its checksum
// and its records: every byte at most four times.
const READS_PER_BYTE = 4;

function checkMeasures(label, seen, files, readBytes) {
  const n = sizeOf(files);
  assert.ok(seen.bytes <= READS_PER_BYTE * n, `${label}: ${seen.bytes} bytes read for ${n}`);
  // The record reader examines each character at most twice: in the records,
  // and again in each part's last row, which tells the parts apart.
  assert.ok(seen.examined <= 4 * n, `${label}: ${seen.examined} steps for ${n} bytes`);
  assert.deepEqual(seen.heldFaults, [], label);
  // The backup reader's JSON: each line parsed once, a key with escapes once
  // more; beside the files, the operation parses a few small records of its own.
  assert.ok(seen.parsed <= 2 * n + 4096, `${label}: ${seen.parsed} characters of JSON parsed for ${n} bytes`);
  const longest = longestLine(files);
  for (const { capacity, held } of seen.buffers) {
    assert.ok(held <= longest, `${label}: ${held} bytes held, longest line ${longest}`);
    assert.ok(capacity <= Math.max(readBytes, 2 * longest), `${label}: buffer ${capacity}, longest line ${longest}`);
  }
}

function assertRefusal(label, error) {
  assert.ok(error instanceof OperationError, `${label}: ${error && error.stack}`);
  assert.ok(IMPORT_KEYS.has(error.key), `${label}: ${error.key}`);
}

// --- hostile files --------------------------------------------------------------

// Files as [{ name, bytes }]; a mutation answers new files.
function splitLines(bytes) {
  const lines = [];
  let start = 0;
  for (let nl = bytes.indexOf(0x0a); nl !== -1; nl = bytes.indexOf(0x0a, start)) {
    lines.push(bytes.subarray(start, nl + 1));
    start = nl + 1;
  }
  if (start < bytes.length) lines.push(bytes.subarray(start));
  return lines;
}

function onPart(files, part, change) {
  const i = part % files.length;
  return files.map((f, k) => (k === i ? { name: f.name, bytes: change(f.bytes) } : f));
}

function onLines(files, part, change) {
  return onPart(files, part, (bytes) => Buffer.concat(change(splitLines(bytes))));
}

const at = (bytes, where) => (bytes.length === 0 ? 0 : where % bytes.length);

function mutate(files, m, other) {
  switch (m.kind) {
    case "flip":
      return onPart(files, m.part, (b) => {
        const copy = Buffer.from(b);
        if (copy.length) copy[at(copy, m.at)] ^= m.xor;
        return copy;
      });
    case "insert":
      return onPart(files, m.part, (b) =>
        Buffer.concat([b.subarray(0, at(b, m.at)), Buffer.from(m.text), b.subarray(at(b, m.at))]),
      );
    case "truncate":
      return onPart(files, m.part, (b) => b.subarray(0, at(b, m.at)));
    case "repeatLine":
      return onLines(files, m.part, (lines) => {
        const i = at(lines, m.line);
        return [...lines.slice(0, i), ...Array(m.times).fill(lines[i] ?? Buffer.alloc(0)), ...lines.slice(i)];
      });
    case "dropLine":
      return onLines(files, m.part, (lines) => lines.filter((_, i) => i !== at(lines, m.line)));
    case "swapLines":
      return onLines(files, m.part, (lines) => {
        const [i, j] = [at(lines, m.line), at(lines, m.other)];
        const copy = [...lines];
        [copy[i], copy[j]] = [copy[j], copy[i]];
        return copy;
      });
    case "replaceLine":
      return onLines(files, m.part, (lines) => {
        const i = at(lines, m.line);
        const old = (lines[i] ?? Buffer.alloc(0)).toString("utf8");
        // Keeps the line's own ending (a backup record's comma, a CSV row's CR LF).
        const ending = /,?\r?\n$/.exec(old)?.[0] ?? "";
        return [...lines.slice(0, i), Buffer.from(m.text + ending), ...lines.slice(i + 1)];
      });
    case "replaceValue":
      // The k-th text member of the part's records, as another text.
      return onPart(files, m.part, (b) => {
        let k = 0;
        const text = b.toString("utf8").replace(TEXT_MEMBER, (whole, name) => {
          k += 1;
          return k === m.nth + 1 ? `"${name}":${JSON.stringify(m.text)}` : whole;
        });
        return Buffer.from(text);
      });
    case "mixPart": {
      // A part of another export of the same archive under this export's name.
      const i = m.part % files.length;
      if (!other[i]) return files;
      return files.map((f, k) => (k === i ? { name: f.name, bytes: other[i].bytes } : f));
    }
    default:
      throw new Error(m.kind);
  }
}

const TEXT_MEMBER = /"(text|memo|altText|repostText|name)":("(?:[^"\\]|\\.)*"|null)/g;

const part = fc.nat({ max: 7 });
const where = fc.nat({ max: 1 << 20 });
const commonMutation = fc.oneof(
  fc.record({ kind: fc.constant("flip"), part, at: where, xor: fc.integer({ min: 1, max: 255 }) }),
  fc.record({ kind: fc.constant("truncate"), part, at: where }),
  fc.record({ kind: fc.constant("repeatLine"), part, line: where, times: fc.integer({ min: 1, max: 3 }) }),
  fc.record({ kind: fc.constant("dropLine"), part, line: where }),
  fc.record({ kind: fc.constant("swapLines"), part, line: where, other: where }),
  fc.record({ kind: fc.constant("mixPart"), part }),
);

// Huge stretches: under and over the CSV reader's limit of a field (1 MiB), and lines far longer than the backup reader's reads.
const hugeSize = fc.constantFrom(70_000, 1_100_000);

const csvMutation = fc.oneof(
  { weight: 6, arbitrary: commonMutation },
  fc.record({
    kind: fc.constant("insert"),
    part,
    at: where,
    text: fc.oneof(
      fc.constantFrom('"', '""', ",", "\r", "\n", "\r\n", "\ufeff", "'=1", ",,,,,,,,", "\u00e9", "\ud83d\ude00"),
      fc.tuple(fc.constantFrom("x", '"', ","), hugeSize).map(([c, size]) => c.repeat(size)),
      hugeSize.map((size) => `"${"a".repeat(size)}`),
    ),
  }),
  fc.record({
    kind: fc.constant("replaceLine"),
    part,
    line: where,
    text: fc.oneof(
      hugeSize.map((size) => `threads,acct,handle,big,post,,"${"x".repeat(size)}"`),
      fc.constantFrom(",".repeat(2000), "#zadodad-csv,1,x,1,1,a.csv", "platform,post_id", ""),
    ),
  }),
);

// JSON nested far deeper than any record, in a record's place or in a member of one.
const deep = fc
  .tuple(fc.constantFrom(1000, 100_000), fc.constantFrom("[", '{"a":'))
  .map(([depth, open]) => `${open.repeat(depth)}1${(open === "[" ? "]" : "}").repeat(depth)}`);

const backupMutation = fc.oneof(
  { weight: 6, arbitrary: commonMutation },
  {
    weight: 8,
    arbitrary: fc.record({
      kind: fc.constant("replaceValue"),
      part,
      nth: fc.nat({ max: 12 }),
      text: fc.oneof(
        fc.string({ maxLength: 20, unit: "binary" }),
        fc.constantFrom("", " ", "\u0000", "\ud800", "],", '"end":{}', "\n],\n", "東京 😀", "=1+1"),
        hugeSize.map((size) => "x".repeat(size)),
      ),
    }),
  },
  fc.record({
    kind: fc.constant("insert"),
    part,
    at: where,
    text: fc.oneof(
      fc.constantFrom('"', "\\", "{", "}", "[", "]", ",", "\n", '"type":"folder",', "\u00e9", "\ud83d\ude00"),
      hugeSize.map((size) => "x".repeat(size)),
    ),
  }),
  fc.record({
    kind: fc.constant("replaceLine"),
    part,
    line: where,
    text: fc.oneof(
      deep,
      deep.map((nested) => `{"type":"post","media":${nested}}`),
      deep.map((nested) => `{"type":"bookmark","post":${nested}}`),
      hugeSize.map((size) => `{"type":"folder","id":"f","name":"${"x".repeat(size)}"}`),
      fc.constantFrom("", "],", "{}", "null", '{"type":"post","type":"folder"}'),
    ),
  }),
);

const mutations = (mutation, maxLength = 3) => fc.array(mutation, { minLength: 1, maxLength });

function writeFiles(dir, files) {
  fs.mkdirSync(dir);
  for (const f of files) fs.writeFileSync(path.join(dir, f.name), f.bytes);
}

function readFiles(paths) {
  return paths.map((file) => ({ name: path.basename(file), bytes: fs.readFileSync(file) }));
}

// --- CSV ------------------------------------------------------------------------

const CSV_ALL = { filter: null, timezone: "Asia/Tokyo", sort: "newest", grouping: "all" };

// A CSV export's records, with the export id of each part's last row taken
// out, in a fixed order: posts published at one instant are listed by their
// ids in the archive, which an import does not carry.
function csvContent(files) {
  return files
    .flatMap((f) => [...records(f.bytes.toString("utf8"))])
    .map(([cells]) =>
      JSON.stringify(cells[0] === "#zadodad-csv" ? [...cells.slice(0, 2), "ID", ...cells.slice(3)] : cells),
    )
    .sort();
}

async function csvExport(env, dir, name = "zadodad.csv") {
  fs.mkdirSync(dir, { recursive: true });
  const exported = await env.call("csv.export", { path: path.join(dir, name), ...CSV_ALL });
  const paths = exported.files.map((f) => f.path);
  return { chosen: paths[0], files: readFiles(paths) };
}

const CSV_FORMAT = {
  exportOf: csvExport,
  contentOf: csvContent,
  preview: (env, file) => env.call("csv.preview_import", { sourcePath: file }),
  apply: (env, file, preview) => env.call("csv.apply_import", { importId: preview.importId }),
  // An apply takes its preview's staging away, whatever its outcome.
  spentByApply: ["staged_operations"],
};

test("a CSV file, damaged or hostile, is imported or refused; a refusal changes nothing, work and memory grow with the file", async (t) => {
  const dir = tempDir(t);
  const open = opener(dir);
  const source = open({ csvPartRows: 5 });
  let valid;
  let other;
  try {
    buildFixture(source);
    valid = (await csvExport(source, path.join(dir, "valid"))).files;
    other = (await csvExport(source, path.join(dir, "other"))).files;
  } finally {
    source.close({ keep: true });
  }
  assert.ok(valid.length >= 3, `${valid.length} parts`);
  let round = 0;
  await fc.assert(
    fc.asyncProperty(mutations(csvMutation), part, fc.boolean(), async (list, chosenPart, populated) => {
      round += 1;
      const files = list.reduce((current, m) => mutate(current, m, other), valid);
      const runDir = path.join(dir, `run-${round}`);
      const chosen = path.join(runDir, files[chosenPart % files.length].name);
      // Into an empty archive, or into the one the file came from.
      await tryFile(open, CSV_FORMAT, { runDir, files, chosen, copyOf: populated ? source.file : null });
    }),
    { numRuns: 30, seed: SEED },
  );
});

// Previews the file `chosen` of `files` (written in `runDir`) in a fresh
// archive, a copy of `copyOf` or an empty one, applies it when the preview
// accepts it, and holds each step to the readers' promises.
async function tryFile(open, format, { runDir, files, chosen, copyOf = null }) {
  writeFiles(runDir, files);
  const into = open({}, copyOf);
  try {
    const before = snapshot(into.db);
    const preview = await measured(runDir, () => format.preview(into, chosen));
    checkMeasures("preview", preview.seen, files, BACKUP_READ_BYTES);
    if (preview.error) {
      assertRefusal("preview", preview.error);
      assert.deepEqual(snapshot(into.db), before, "a refused preview changes nothing");
      return "refused";
    }
    const apply = await measured(runDir, () => format.apply(into, chosen, preview.result));
    checkMeasures("apply", apply.seen, files, BACKUP_READ_BYTES);
    if (apply.error) {
      assertRefusal("apply", apply.error);
      const after = snapshot(into.db);
      for (const table of format.spentByApply) {
        delete after[table];
        delete before[table];
      }
      assert.deepEqual(after, before, "a refused apply changes nothing");
      return "refused";
    }
    await readsBackEqual(open, into, runDir, format);
    return "applied";
  } finally {
    into.close();
    fs.rmSync(runDir, { recursive: true, force: true });
  }
}

// What an accepted file put into the archive reads back equal: the archive's
// export, imported into an empty archive, exports the same again.
async function readsBackEqual(open, into, runDir, format) {
  const first = await format.exportOf(into, path.join(runDir, "first"));
  const empty = open();
  try {
    const preview = await format.preview(empty, first.chosen);
    await format.apply(empty, first.chosen, preview);
    const second = await format.exportOf(empty, path.join(runDir, "second"));
    assert.deepEqual(format.contentOf(second.files), format.contentOf(first.files), "read back equal");
  } finally {
    empty.close();
  }
}

// --- backups --------------------------------------------------------------------

// A backup's text with its export id and creation time (in each part's first line) taken out.
function backupContent(files) {
  return files.map((f) =>
    f.bytes.toString("utf8").replace(/^(\{"format":"zadodad-backup","version":1,)"exportId":"[^"]*"/, "$1"),
  );
}

async function backupExport(env, dir, name = "zadodad.backup.json") {
  fs.mkdirSync(dir, { recursive: true });
  const exported = await env.call("archive.export_backup", { path: path.join(dir, name) });
  const paths = exported.files.map((f) => f.path);
  return { chosen: paths[0], files: readFiles(paths) };
}

// Seals each part again as its writer would: the trailer's record count and
// checksum made to fit the records as they now are, so that damaged records
// reach the checks past the checksum.
function reseal(files) {
  return files.map(({ name, bytes }) => {
    const lines = bytes.toString("utf8").split("\n");
    const close = lines.indexOf("],");
    const end = close + 1;
    if (close < 1 || end >= lines.length || !lines[end].startsWith('"end":')) return { name, bytes };
    let trailer;
    try {
      trailer = JSON.parse(`{${lines[end]}`).end;
    } catch {
      return { name, bytes };
    }
    const hash = crypto.createHash("sha256");
    const records = lines.slice(1, close);
    for (const line of records) hash.update(`${line.endsWith(",") ? line.slice(0, -1) : line}\n`);
    const sealed = { ...trailer, records: records.length, recordsSha256: hash.digest("hex") };
    lines[end] = `"end":${JSON.stringify(sealed)}}`;
    return { name, bytes: Buffer.from(lines.join("\n")) };
  });
}

const BACKUP_FORMAT = {
  exportOf: backupExport,
  contentOf: backupContent,
  preview: (env, file) => env.call("archive.preview_backup_import", { path: file }),
  apply: (env, file, preview) => env.call("archive.apply_backup_import", { path: file, checksum: preview.checksum }),
  spentByApply: [],
};

test("a backup, damaged or hostile, is imported or refused; a refusal changes nothing, work and memory grow with the file", async (t) => {
  const dir = tempDir(t);
  const open = opener(dir);
  // Parts small enough that the fixture makes several.
  const source = open({ partBytes: 72_000 });
  let valid;
  let other;
  try {
    buildFixture(source);
    valid = (await backupExport(source, path.join(dir, "valid"))).files;
    other = (await backupExport(source, path.join(dir, "other"))).files;
  } finally {
    source.close({ keep: true });
  }
  assert.ok(valid.length >= 3, `${valid.length} parts`);
  let round = 0;
  await fc.assert(
    fc.asyncProperty(
      mutations(backupMutation, 2),
      part,
      fc.boolean(),
      fc.boolean(),
      async (list, chosenPart, sealed, populated) => {
        round += 1;
        const mutated = list.reduce((current, m) => mutate(current, m, other), valid);
        const files = sealed ? reseal(mutated) : mutated;
        const runDir = path.join(dir, `run-${round}`);
        const chosen = path.join(runDir, files[chosenPart % files.length].name);
        // Into an empty archive, or into the one the file came from.
        await tryFile(open, BACKUP_FORMAT, { runDir, files, chosen, copyOf: populated ? source.file : null });
      },
    ),
    { numRuns: 40, seed: SEED },
  );
});

// --- the worst files known --------------------------------------------------------

// A one-part backup holding `lines` as its records, sealed as its writer would.
function backupFile(name, lines) {
  const header = `{"format":"zadodad-backup","version":1,"exportId":"e","part":1,"createdAt":"2026-01-01T00:00:00.000Z","records":[`;
  const body = lines.map((line, i) => `${i > 0 ? "," : ""}\n${line}`).join("");
  const trailer = `\n],\n"end":${JSON.stringify({ partCount: 1, names: [name], records: 0, recordsSha256: "" })}}\n`;
  return reseal([{ name, bytes: Buffer.from(header + body + trailer) }])[0];
}

// Files of a few MiB of each kind that once took, or would take, time or memory
// growing faster than their size, held to the same promises through the operations.
test("the worst whole files known for each reader hold to the same promises", async (t) => {
  const dir = tempDir(t);
  const open = opener(dir);
  const nested = (depth, open, close) => `${open.repeat(depth)}1${close.repeat(depth)}`;
  const view = (members) =>
    JSON.stringify({
      type: "savedView",
      id: "00000000-0000-4000-8000-000000000001",
      name: "deep",
      filter: null,
      timezone: "UTC",
      sort: "newest",
      mode: "list",
      columnState: "[]",
      ...members,
    });
  const rule = '{"kind":"rule","id":"r","field":"text","operator":"contains","value":"x"}';
  const nestedGroup = (depth) =>
    `${'{"kind":"group","id":"g","combinator":"and","children":['.repeat(depth)}${rule}${"]}".repeat(depth)}`;
  const folder = (name, i = 0) =>
    JSON.stringify({
      type: "folder",
      id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
      parentId: null,
      name,
    });
  const cases = [
    // [label, format, file, outcome]
    [
      "an endless quoted CSV record",
      CSV_FORMAT,
      { name: "a.csv", text: `platform,post_id\r\n"${"a\r\n".repeat(1_000_000)}` },
      "refused",
    ],
    ["an endless CSV field", CSV_FORMAT, { name: "a.csv", text: "x".repeat(3_000_000) }, "refused"],
    ["a CSV record of commas", CSV_FORMAT, { name: "a.csv", text: ",".repeat(2_000_000) }, "refused"],
    ["a CSV field of doubled quotes", CSV_FORMAT, { name: "a.csv", text: `"${'""'.repeat(1_500_000)}"` }, "refused"],
    // A memo holding a line like a part's last row (as a damaged part moved into a quoted cell once made).
    [
      "a CSV cell holding a line like a last row",
      CSV_FORMAT,
      {
        name: "a.csv",
        text: `platform,account_id,post_id,memo\r\nthreads,7001,p1,"memo\r\n#zadodad-csv,1,e,3,3,a.csv,b.csv,c.csv\r\nmore"\r\n`,
      },
      "applied",
    ],
    // New posts published at one instant, listed in the archive by ids of its own.
    [
      "CSV rows of one instant",
      CSV_FORMAT,
      {
        name: "a.csv",
        text: `platform,account_id,post_id,published_at\r\n${Array.from(
          { length: 8 },
          (_, i) => `threads,7001,p${i},2024-01-01T00:00:00Z\r\n`,
        ).join("")}`,
      },
      "applied",
    ],
    // Every row skipped: the preview answers, the apply refuses after reading them all.
    [
      "CSV rows that all fail",
      CSV_FORMAT,
      { name: "a.csv", text: `platform,post_id\r\n${"threads,p,extra\r\n".repeat(100_000)}` },
      "refused",
    ],
    [
      "a backup line without end",
      BACKUP_FORMAT,
      { name: "b.json", text: `${backupFile("b.json", []).bytes.toString().split("\n")[0]}\n${"x".repeat(3_000_000)}` },
      "refused",
    ],
    ["a backup record nested in arrays", BACKUP_FORMAT, backupFile("b.json", [nested(1_000_000, "[", "]")]), "refused"],
    [
      "a backup record nested in objects",
      BACKUP_FORMAT,
      backupFile("b.json", [nested(300_000, '{"a":', "}")]),
      "refused",
    ],
    // A saved view's filter and column state are JSON inside the record: nested there too.
    [
      "a backup view filter nested a hundred thousand groups deep",
      BACKUP_FORMAT,
      backupFile("b.json", [view({ filter: nestedGroup(100_000) })]),
      "refused",
    ],
    [
      "a backup view column state nested in arrays",
      BACKUP_FORMAT,
      backupFile("b.json", [view({ columnState: nested(1_000_000, "[", "]") })]),
      "refused",
    ],
    [
      "a backup view as its writer wrote it",
      BACKUP_FORMAT,
      backupFile("b.json", [view({ filter: nestedGroup(1) })]),
      "applied",
    ],
    [
      "a backup name of escaped quotes",
      BACKUP_FORMAT,
      backupFile("b.json", [folder('"'.repeat(1_000_000))]),
      "refused",
    ],
    [
      "a backup of many folders",
      BACKUP_FORMAT,
      backupFile(
        "b.json",
        Array.from({ length: 2000 }, (_, i) => folder(`f${i}`, i)),
      ),
      "applied",
    ],
  ];
  for (const [label, format, file, outcome] of cases) {
    const files = [{ name: file.name, bytes: file.bytes ?? Buffer.from(file.text) }];
    const runDir = path.join(dir, "run");
    await t.test(label, async () => {
      assert.equal(await tryFile(open, format, { runDir, files, chosen: path.join(runDir, file.name) }), outcome);
    });
  }
});
