"use strict";
// Property tests of the worker's readers of outside input: the line
// protocol (framing and frames from the core), the filter compiler (filters
// come from the interface and from saved views) and the CSV reader (files
// chosen by the user). Each property runs over generated inputs; a failure
// prints the seed and the smallest input that shows it.
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const fc = require("fast-check");
const { OperationError } = require("../src/util");
const { LineSplitter, parseFrame, isRequestId, PROTOCOL_VERSION } = require("../src/protocol");
const { KEYS: FILTER_KEYS, FIELDS: FILTER_FIELDS, OPERATORS: FILTER_OPERATORS } = require("../src/archive/filter");
const {
  records,
  fileRecords,
  row,
  unguard,
  folderPathCell,
  folderPathNames,
  RecordReader,
} = require("../src/archive/transfer/csv/format");
const { openTestArchive, tempDir } = require("./helpers/archive");
const { addAccount, addPost } = require("./helpers/posts");
const { eachCompiledWay } = require("./helpers/filter");

const RUNS = { numRuns: 300 };
// The folder name properties run from one seed, so a failure repeats as it was seen.
const FOLDER_SEED = 20_260_168;

// --- line protocol ------------------------------------------------------------

test("the line splitter cuts any stream, however it arrives, into its lines; too long lines are dropped whole", () => {
  const byte = fc.oneof(fc.constant(0x0a), fc.constant(0x0d), fc.integer({ min: 0, max: 255 }));
  fc.assert(
    fc.property(
      fc.array(byte, { maxLength: 300 }),
      fc.array(fc.integer({ min: 1, max: 40 }), { minLength: 1, maxLength: 20 }),
      fc.integer({ min: 1, max: 24 }),
      (bytes, cuts, maxBytes) => {
        const stream = Buffer.from(bytes);
        const lines = [];
        let oversized = 0;
        const splitter = new LineSplitter({
          maxBytes,
          onLine: (line) => lines.push(Buffer.from(line).toString("latin1")),
          onOversized: () => (oversized += 1),
        });
        let at = 0;
        for (let k = 0; at < stream.length; k += 1) {
          const size = cuts[k % cuts.length];
          splitter.push(stream.subarray(at, at + size));
          at += size;
        }
        splitter.end();
        // The reference: split once, drop what is too long.
        const pieces = stream.toString("latin1").split("\n");
        const last = pieces.pop();
        const expected = [];
        let expectedOversized = 0;
        for (const piece of pieces) {
          if (piece.length > maxBytes) expectedOversized += 1;
          else expected.push(piece);
        }
        // A last line without its line feed still counts, unless empty.
        if (last.length > maxBytes) expectedOversized += 1;
        else if (last.length > 0) expected.push(last);
        assert.deepEqual(lines, expected);
        assert.equal(oversized, expectedOversized);
      },
    ),
    RUNS,
  );
});

const anyJson = fc.jsonValue({ maxDepth: 3 });
const requestId = fc.stringMatching(/^[A-Za-z0-9-]{8,80}$/);
// Frames close to the real ones, with each member sometimes wrong or absent.
const frameLike = fc.record(
  {
    version: fc.oneof(fc.constant(PROTOCOL_VERSION), fc.constant(2), fc.constant("1"), fc.constant(1.5)),
    id: fc.oneof(requestId, fc.string({ maxLength: 90 }), fc.integer()),
    type: fc.oneof(fc.constant("cancel"), fc.constant("request"), fc.string({ maxLength: 8 })),
    operation: fc.oneof(fc.constant("archive.search"), fc.string({ maxLength: 20 }), fc.integer()),
    payload: anyJson,
  },
  { requiredKeys: [] },
);

test("a line from the core is one of four frames, never a throw, and each holds what its line said", () => {
  const line = fc.oneof(
    frameLike.map((frame) => JSON.stringify(frame)),
    frameLike.map((frame) => `${JSON.stringify(frame)}\r`),
    anyJson.map((value) => JSON.stringify(value) ?? ""),
    fc.string({ maxLength: 200 }),
  );
  fc.assert(
    fc.property(line, (text) => {
      const frame = parseFrame(Buffer.from(text, "utf8"));
      assert.ok(["cancel", "request", "invalid", "unanswerable"].includes(frame.kind), frame.kind);
      if (frame.kind === "unanswerable") return;
      assert.ok(isRequestId(frame.id));
      const parsed = JSON.parse(text.endsWith("\r") ? text.slice(0, -1) : text);
      assert.equal(parsed.id, frame.id);
      if (frame.kind === "cancel") {
        assert.equal(parsed.type, "cancel");
        assert.equal(parsed.version, PROTOCOL_VERSION);
      }
      if (frame.kind === "request") {
        assert.equal(parsed.type, undefined);
        assert.equal(parsed.version, PROTOCOL_VERSION);
        assert.equal(typeof frame.operation, "string");
        assert.deepEqual(frame.payload, Object.hasOwn(parsed, "payload") ? parsed.payload : null);
      }
    }),
    RUNS,
  );
});

// --- filters ------------------------------------------------------------------

// Values that would do harm if they reached the SQL text: each carries the
// marker, so any of them spliced into the text shows.
const MARK = "ZqXmark";
const hostileText = fc
  .oneof(
    fc.constantFrom("'; DROP TABLE posts; --", '" OR 1=1 --', "%", "_", "\\", "?", ":name", "$1", "@x", "\u0000", ""),
    fc.string({ maxLength: 12 }),
    fc.string({ maxLength: 12, unit: "grapheme" }),
  )
  .map((text) => `${MARK}${text}`);
const instant = fc
  .date({ min: new Date(Date.UTC(0, 0, 1)), max: new Date(Date.UTC(9999, 11, 31)), noInvalidDate: true })
  .map((d) => d.toISOString())
  .filter((text) => !text.startsWith("-") && !text.startsWith("+"));
const uuid = fc.uuid();
const scalarValue = fc.oneof(
  hostileText,
  instant,
  uuid,
  fc.double(),
  fc.integer(),
  fc.constantFrom(null, true, "2024-02-30T00:00:00Z", "2024-03-10T05:00:00.0000001Z", "IMAGE", "threads"),
);
const value = fc.oneof(
  { weight: 3, arbitrary: scalarValue },
  fc.array(scalarValue, { maxLength: 4 }),
  fc.tuple(scalarValue, scalarValue),
  fc.dictionary(fc.string({ maxLength: 4 }), scalarValue, { maxKeys: 2 }),
);
// Every field the archive knows with its kind, and a few metrics.
const KIND_OF = {
  ...Object.fromEntries(Object.entries(FILTER_FIELDS).map(([name, { kind }]) => [name, kind])),
  "metric.likes": "number",
  "metric.views": "number",
  "metric.no_such": "number",
};
const FIELD_NAMES = [...Object.keys(KIND_OF), "metric.Bad", "unknown"];
const OPERATOR_NAMES = [...new Set(Object.values(FILTER_OPERATORS).flat()), "startsWith"];
const number = fc.oneof(
  fc.integer(),
  fc.double({ noNaN: true, noDefaultInfinity: true }),
  fc.constantFrom(0, -0, 3, 50),
);
const scalarOf = {
  text: hostileText,
  option: fc.oneof(hostileText, uuid, fc.constantFrom("IMAGE", "threads")),
  folderSubtree: uuid,
  date: instant,
  number,
};
// A value that fits the operator and the field's kind.
function fittingValue(kind, operator) {
  if (["isNull", "isNotNull", "isEmpty", "isNotEmpty"].includes(operator)) return fc.constant(null);
  const one = scalarOf[kind];
  if (operator === "in" || operator === "nin")
    return fc.array(fc.oneof(one, fc.constant(null)), { minLength: 1, maxLength: 4 });
  if (operator === "between")
    return fc.tuple(one, one).map((pair) => [...pair].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
  return operator === "eq" || operator === "ne" ? fc.oneof({ weight: 5, arbitrary: one }, fc.constant(null)) : one;
}
const fittingRule = fc
  .constantFrom(...Object.keys(KIND_OF))
  .chain((field) => fc.constantFrom(...FILTER_OPERATORS[KIND_OF[field]]).map((operator) => [field, operator]))
  .chain(([field, operator]) =>
    fittingValue(KIND_OF[field], operator).map((v) => ({ kind: "rule", id: "r", field, operator, value: v })),
  );
const anyRule = fc.record({
  kind: fc.constant("rule"),
  id: fc.constantFrom("r", "r2", ""),
  field: fc.constantFrom(...FIELD_NAMES),
  operator: fc.constantFrom(...OPERATOR_NAMES),
  value,
});
// Mostly rules that read, so the compiler is reached; some that do not.
const rule = fc.oneof({ weight: 4, arbitrary: fittingRule }, anyRule);
const { tree } = fc.letrec((tie) => ({
  tree: fc.oneof({ depthSize: "small", withCrossShrink: true }, rule, tie("group")),
  group: fc.record({
    kind: fc.constant("group"),
    id: fc.constantFrom("g", "g2"),
    combinator: fc.constantFrom("and", "or", "and", "or", "xor"),
    children: fc.array(tie("tree"), { minLength: 1, maxLength: 4 }),
  }),
}));

function archiveWithPosts(t) {
  const env = openTestArchive(t);
  const threads = addAccount(env);
  const trips = env.call("archive.create_folder", { name: "Trips", parentId: null }).id;
  addPost(env, {
    accountId: threads,
    text: "Morning COFFEE ' \" % _ \\",
    memo: "memo",
    folderId: trips,
    publishedAt: "2024-03-10T05:00:00.000Z",
    mediaType: "IMAGE",
    metrics: [{ likes: 3, views: 50 }],
  });
  addPost(env, { accountId: threads, text: "", memo: null, folderId: null, publishedAt: "0001-01-01T00:00:00.000Z" });
  return env;
}

test("any filter tree is refused with a filter key, or compiles to SQL with bound values only that runs alike every way", (t) => {
  const env = archiveWithPosts(t);
  fc.assert(
    fc.property(tree, (filter) => {
      let ways;
      try {
        ways = eachCompiledWay(env, filter);
      } catch (error) {
        assert.ok(error instanceof OperationError, String(error));
        assert.ok(Object.values(FILTER_KEYS).includes(error.key), error.key);
        return;
      }
      for (const { where } of ways) {
        assert.ok(!where.sql.includes(MARK), where.sql);
        for (const param of where.params) {
          assert.ok(param === null || ["string", "number", "bigint"].includes(typeof param), typeof param);
        }
      }
      for (const { ids } of ways.slice(1)) assert.deepEqual(ids, ways[0].ids);
    }),
    { numRuns: 400 },
  );
});

test("a search with any filter answers a page or one of the archive's keys, never a database error", (t) => {
  const env = archiveWithPosts(t);
  fc.assert(
    fc.property(tree, (filter) => {
      try {
        const page = env.call("archive.search", {
          filter,
          sort: "newest",
          timezone: "UTC",
          page: 1,
          pageSize: 10,
        });
        assert.ok(Array.isArray(page.items));
      } catch (error) {
        assert.ok(error instanceof OperationError, String(error));
        assert.match(error.key, /^archive\.error\./);
      }
    }),
    { numRuns: 150 },
  );
});

// --- CSV ----------------------------------------------------------------------

const cellText = fc.oneof(
  fc.string({ maxLength: 12 }),
  fc.string({ maxLength: 6, unit: "grapheme" }),
  fc.constantFrom('"', '""', ",", "\r", "\n", "\r\n", "'", "'=1", "=SUM(A1)", "+1", "-1", "@x", "\t", " "),
);
const table = fc.array(fc.array(cellText, { minLength: 1, maxLength: 5 }), { minLength: 1, maxLength: 8 });

test("CSV cells written with quoting and formula guards read back as written", () => {
  fc.assert(
    fc.property(table, fc.boolean(), (rows, bom) => {
      const text = (bom ? "\ufeff" : "") + rows.map(row).join("");
      const read = [...records(text)].map(([cells]) => cells.map(unguard));
      assert.deepEqual(read, rows);
    }),
    RUNS,
  );
});

// Texts made mostly of what a folder path's syntax is made of.
const pathText = fc
  .array(fc.oneof(fc.constantFrom(" ", "/", "\\", " / ", "\\/", "a"), fc.string({ maxLength: 3 })), {
    maxLength: 12,
  })
  .map((pieces) => pieces.join(""));

test("a folder path cell gives back the names it was written from, whatever they hold; any cell reads the same once rewritten", () => {
  fc.assert(
    fc.property(fc.array(pathText, { minLength: 1, maxLength: 4 }), pathText, (names, cell) => {
      assert.deepEqual(folderPathNames(folderPathCell(names)), names);
      const read = folderPathNames(cell);
      assert.deepEqual(folderPathNames(folderPathCell(read)), read);
    }),
    { numRuns: 2000, seed: FOLDER_SEED },
  );
});

// RFC 4180 as the reader promises it, one character at a time: a quoted field
// may have text after its closing quote, an unclosed quote runs to the end, a
// lone CR ends a record as CR LF does.
function modelRecords(text) {
  const out = [];
  let cells = [];
  let open = false;
  let i = text.startsWith("\ufeff") ? 1 : 0;
  const n = text.length;
  while (i < n) {
    open = true;
    let field = "";
    if (text[i] === '"') {
      i += 1;
      while (i < n) {
        if (text[i] === '"') {
          i += 1;
          if (text[i] !== '"') break;
        }
        field += text[i];
        i += 1;
      }
    }
    while (i < n && text[i] !== "," && text[i] !== "\r" && text[i] !== "\n") {
      field += text[i];
      i += 1;
    }
    cells.push(field);
    if (i >= n) break;
    const separator = text[i];
    i += 1;
    if (separator === ",") {
      if (i >= n) cells.push("");
      continue;
    }
    if (separator === "\r" && text[i] === "\n") i += 1;
    out.push(cells);
    cells = [];
    open = false;
  }
  if (open) out.push(cells);
  return out;
}

const csvPiece = fc.oneof(
  cellText,
  fc.constantFrom('"a,b', 'x"y', '"', '""', "\u00e9", "\u6771", "\ud83d\ude00", "\r", "\n", "\r\n", ",,,", "\ufeff"),
);

test("the CSV reader fed a text in pieces cut anywhere gives the records of the model, examining each character at most twice", () => {
  fc.assert(
    fc.property(
      fc.boolean(),
      fc.array(csvPiece, { maxLength: 40 }),
      fc.array(fc.nat(), { maxLength: 12 }),
      (bom, pieces, cuts) => {
        const text = (bom ? "\ufeff" : "") + pieces.join("");
        const points = [...new Set(cuts.map((c) => c % (text.length + 1)))].sort((a, b) => a - b);
        const reader = new RecordReader();
        const read = [];
        let at = 0;
        for (const point of [...points, text.length]) {
          read.push(...reader.push(text.slice(at, point), point === text.length));
          at = point;
        }
        const model = modelRecords(text);
        assert.deepEqual(read, model);
        assert.deepEqual(
          [...records(text)].map(([cells]) => cells),
          model,
        );
        // Linear: each character examined at most twice, however the pieces fall.
        assert.ok(reader.examined <= 2 * text.length, `${reader.examined} steps for ${text.length} characters`);
      },
    ),
    RUNS,
  );
});

test("a CSV file read a few bytes at a time gives the records of its whole text", (t) => {
  const file = path.join(tempDir(t), "file.csv");
  fc.assert(
    fc.property(fc.array(csvPiece, { maxLength: 40 }), fc.integer({ min: 1, max: 16 }), (pieces, readBytes) => {
      const text = pieces.join("");
      fs.writeFileSync(file, text);
      assert.deepEqual([...fileRecords(file, readBytes)], [...records(text)]);
    }),
    RUNS,
  );
});

test("the CSV reader's steps grow with the text alone: long fields, many quotes, endless records", () => {
  // Texts the record-at-a-time reader took quadratic time over, read in 32 KiB pieces.
  const texts = [
    "x".repeat(900_000),
    `"${'""'.repeat(400_000)}"`,
    `"${"\r\n".repeat(400_000)}`,
    `${",".repeat(1000)}\n`.repeat(800),
    'a,"b""c"\r\n'.repeat(80_000),
  ];
  for (const text of texts) {
    const reader = new RecordReader();
    for (let at = 0; at < text.length; at += 32 * 1024) reader.push(text.slice(at, at + 32 * 1024));
    reader.push("", true);
    assert.ok(reader.examined <= 2 * text.length, `${reader.examined} steps for ${text.length} characters`);
  }
});

test("a CSV file read in chunks gives the records of the whole text, wherever a chunk ends", (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, "file.csv");
  // 1 MiB is a multiple of the reader's reads: padding puts the generated
  // text across a read boundary at a different place each run.
  const CHUNK = 1 << 20;
  const piece = fc.oneof(
    cellText,
    fc.constantFrom('"a,b', 'x"y', '"', "\u00e9", "\u6771", "\ud83d\ude00", "\r", ",,,"),
  );
  fc.assert(
    fc.property(fc.array(piece, { maxLength: 30 }), fc.integer({ min: 0, max: 40 }), (pieces, before) => {
      const tail = pieces.join("");
      const padLength = CHUNK - before;
      const text = `${"p".repeat(padLength - 2)}\r\n${tail}`;
      fs.writeFileSync(file, text);
      const whole = [...records(text)];
      let chunked;
      try {
        chunked = [...fileRecords(file)];
      } catch (error) {
        // Only a field over the limit refuses a file, and this one has none.
        assert.fail(`refused: ${error}`);
      }
      assert.deepEqual(chunked, whole);
    }),
    { numRuns: 30 },
  );
});

// --- backups of any reachable archive -------------------------------------------

// Whatever state the worker's own operations reach, its backup goes back into
// an empty archive whole: preview and apply succeed and carry every post,
// folder, saved view, collection and bookmark.
test("any sequence of the worker's operations, then an export, then an import into an empty archive: whole", async (t) => {
  const { dump, preferencesOf } = require("./helpers/transfer");
  const { manualClock } = require("./helpers/archive");
  const { openArchive } = require("../src/db/open");
  const { createArchive } = require("../src/archive");
  const dir = tempDir(t);
  let round = 0;
  const fresh = () => {
    round += 1;
    const db = openArchive(path.join(dir, `archive-${round}.sqlite3`));
    const archive = createArchive(db, {
      clock: manualClock(),
      emit: () => {},
      adapterFor: () => null,
      log: () => {},
    });
    archive.start();
    const call = (operation, payload = null) =>
      archive.operations[operation](payload, { signal: new AbortController().signal });
    const close = () => {
      archive.close();
      db.close();
    };
    return { db, archive, call, close };
  };
  const NAMES = ["Travel", "travel", "Work", "日記", 'A, "b"', "😀"];
  const index = fc.nat({ max: 7 });
  const op = fc.oneof(
    fc.record({ op: fc.constant("createFolder"), name: fc.constantFrom(...NAMES), parent: fc.option(index) }),
    fc.record({ op: fc.constant("renameFolder"), folder: index, name: fc.constantFrom(...NAMES) }),
    fc.record({ op: fc.constant("moveFolder"), folder: index, parent: fc.option(index) }),
    fc.record({ op: fc.constant("deleteFolder"), folder: index }),
    fc.record({ op: fc.constant("post"), folder: fc.option(index), memo: fc.option(fc.constantFrom("m", "메모")) }),
    fc.record({ op: fc.constant("movePost"), post: index, folder: fc.option(index) }),
    fc.record({
      op: fc.constant("view"),
      name: fc.constantFrom(...NAMES),
      folder: fc.option(index),
      replace: fc.option(index),
    }),
    fc.record({ op: fc.constant("deleteView"), view: index }),
    fc.record({
      op: fc.constant("preferences"),
      view: fc.option(index),
      selection: fc.constantFrom("all", "unfiled", "folder"),
      folder: index,
      sub: fc.boolean(),
    }),
    fc.record({ op: fc.constant("collection"), name: fc.constantFrom(...NAMES) }),
    fc.record({ op: fc.constant("renameCollection"), collection: index, name: fc.constantFrom(...NAMES) }),
    fc.record({ op: fc.constant("deleteCollection"), collection: index }),
    fc.record({ op: fc.constant("bookmark"), collection: fc.option(index) }),
    fc.record({ op: fc.constant("moveBookmark"), bookmark: index, collection: fc.option(index) }),
  );
  const pick = (list, i) => (list.length && i !== null ? list[i % list.length] : null);
  await fc.assert(
    fc.asyncProperty(fc.array(op, { maxLength: 40 }), async (ops) => {
      const from = fresh();
      const into = fresh();
      try {
        const account = addAccount(from, {});
        const folders = [];
        const posts = [];
        const views = [];
        const collections = [];
        const bookmarks = [];
        let n = 0;
        for (const step of ops) {
          n += 1;
          const folderId = (i) => pick(folders, i);
          try {
            switch (step.op) {
              case "createFolder":
                folders.push(
                  from.call("archive.create_folder", { name: step.name, parentId: folderId(step.parent) }).id,
                );
                break;
              case "renameFolder":
                from.call("archive.rename_folder", {
                  folderId: folderId(step.folder) ?? crypto.randomUUID(),
                  name: step.name,
                });
                break;
              case "moveFolder":
                from.call("archive.move_folder", {
                  folderId: folderId(step.folder) ?? crypto.randomUUID(),
                  parentId: folderId(step.parent),
                });
                break;
              case "deleteFolder": {
                const id = folderId(step.folder);
                if (!id) break;
                // Its posts leave it first, as the interface's delete does.
                from.db.prepare("UPDATE posts SET folder_id = NULL WHERE folder_id = ?").run(id);
                from.call("archive.delete_folder", { folderId: id });
                folders.splice(folders.indexOf(id), 1);
                break;
              }
              case "post":
                posts.push(
                  addPost(from, {
                    accountId: account,
                    folderId: folderId(step.folder),
                    memo: step.memo,
                    text: `post ${n}`,
                  }),
                );
                break;
              case "movePost": {
                const postId = pick(posts, step.post);
                if (postId) {
                  from.db.prepare("UPDATE posts SET folder_id = ? WHERE id = ?").run(folderId(step.folder), postId);
                }
                break;
              }
              case "view": {
                const folder = folderId(step.folder);
                const filter = folder
                  ? { kind: "rule", id: "r1", field: "folderId", operator: "eq", value: folder }
                  : null;
                const saved = from.call("saved_views.save", {
                  id: pick(views, step.replace) ?? undefined,
                  name: step.name,
                  filter,
                  timezone: "Asia/Seoul",
                  sort: "newest",
                  mode: "list",
                  columnState: [],
                });
                if (!views.includes(saved.id)) views.push(saved.id);
                break;
              }
              case "deleteView": {
                const id = pick(views, step.view);
                if (id) {
                  from.call("saved_views.delete", { viewId: id });
                  views.splice(views.indexOf(id), 1);
                }
                break;
              }
              case "preferences": {
                // The selection may name a folder deleted since: the interface can save it so.
                const chosen = pick(folders, step.folder) ?? crypto.randomUUID();
                const folderSelection =
                  step.selection === "folder"
                    ? { kind: "folder", folderId: chosen, includeSubfolders: step.sub }
                    : { kind: step.selection };
                from.call("preferences.save", {
                  selectedViewId: pick(views, step.view) ?? `gone-${n}`,
                  folderSelection,
                });
                break;
              }
              case "collection":
                collections.push(from.call("bookmarks.create_collection", { name: step.name }).id);
                break;
              case "renameCollection": {
                const id = pick(collections, step.collection);
                if (id) from.call("bookmarks.rename_collection", { collectionId: id, name: step.name });
                break;
              }
              case "deleteCollection": {
                const id = pick(collections, step.collection);
                if (id) {
                  from.call("bookmarks.delete_collection", { collectionId: id });
                  collections.splice(collections.indexOf(id), 1);
                }
                break;
              }
              case "bookmark":
                bookmarks.push(
                  from.call("bookmarks.save", {
                    post: {
                      id: `b${n}`,
                      platform: "threads",
                      profileId: "threads:someone",
                      text: `bookmark ${n}`,
                      publishedAt: "2025-01-01T00:00:00Z",
                    },
                    collectionId: pick(collections, step.collection),
                  }).id,
                );
                break;
              case "moveBookmark": {
                const id = pick(bookmarks, step.bookmark);
                if (id)
                  from.call("bookmarks.move", { bookmarkId: id, collectionId: pick(collections, step.collection) });
                break;
              }
              default:
                throw new Error(step.op);
            }
          } catch (error) {
            // A refusal of the operation itself (a taken name, a folder not empty) is a state too.
            if (!(error instanceof OperationError)) throw error;
          }
        }
        const target = path.join(dir, `backup-${round}.json`);
        const exported = await from.call("archive.export_backup", { path: target });
        const preview = await into.call("archive.preview_backup_import", { path: exported.path });
        await into.call("archive.apply_backup_import", { path: exported.path, checksum: preview.checksum });
        const [a, b] = [dump(from.db), dump(into.db)];
        assert.deepEqual(b.posts, a.posts);
        assert.deepEqual(b.folders, a.folders);
        assert.deepEqual(b.views, a.views);
        assert.deepEqual(b.collections, a.collections);
        assert.deepEqual(b.bookmarks, a.bookmarks);
        // The preferences come along unless they name a folder the archive no longer holds.
        const selection = preferencesOf(from.db).find((p) => p.key === "archive.folderSelection");
        const stale =
          selection &&
          JSON.parse(selection.value).kind === "folder" &&
          !folders.includes(JSON.parse(selection.value).folderId);
        const expected = preferencesOf(from.db).filter((p) => !(stale && p.key === "archive.folderSelection"));
        assert.deepEqual(
          preferencesOf(into.db).map((p) => [p.key, JSON.parse(p.value)]),
          expected.map((p) => [p.key, JSON.parse(p.value)]),
        );
      } finally {
        from.close();
        into.close();
      }
    }),
    { numRuns: 60 },
  );
});

// --- folder names through CSV and backup files ------------------------------------

// Fragments of folder names: the texts that break a path (slashes, " / ",
// backslashes, spaces at the ends), CSV's own characters, scripts and marks
// of any kind, and the characters the folder name rule refuses, which no
// create may let in.
const REFUSED_IN_NAMES = [
  "\u0000",
  "\t",
  "\u001f",
  "\u007f",
  "\u0080",
  "\u0085",
  "\u009f",
  "\u202a",
  "\u202e",
  "\u2066",
];
const nameFragment = fc.oneof(
  {
    weight: 6,
    arbitrary: fc.constantFrom(
      "a",
      "Z",
      "旅行",
      "😀",
      "\u00e9",
      "e\u0301",
      "ß",
      "עברית",
      "\u200f",
      "\u00a0",
      "\ufffd",
      " ",
      "/",
      " / ",
      "//",
      " /",
      "/ ",
      "\\",
      "\\/",
      "\\\\",
      ",",
      '"',
      "'",
      "=",
      "-",
      "@",
      "x".repeat(40),
    ),
  },
  { weight: 2, arbitrary: fc.string({ unit: "grapheme", minLength: 1, maxLength: 4 }) },
  { weight: 1, arbitrary: fc.constantFrom(...REFUSED_IN_NAMES) },
);
const folderPlan = fc.array(
  fc.record({ name: fc.array(nameFragment, { minLength: 1, maxLength: 4 }), parent: fc.option(fc.nat()) }),
  { minLength: 1, maxLength: 12 },
);

// Every folder of an archive as the names from the top, and each post's folder so.
function folderChains(db) {
  const rows = db.prepare("SELECT id, parent_id, name FROM folders").all();
  const byId = new Map(rows.map((f) => [f.id, f]));
  const chain = (id) => (id ? [...chain(byId.get(id).parent_id), byId.get(id).name] : []);
  return {
    folders: rows.map((f) => JSON.stringify(chain(f.id))).sort(),
    posts: db
      .prepare("SELECT provider_post_id, folder_id FROM posts ORDER BY provider_post_id")
      .all()
      .map((p) => [p.provider_post_id, chain(p.folder_id)]),
  };
}

test("any folder tree the name rule allows comes back the same through a CSV file and through a backup", async (t) => {
  const { openArchive } = require("../src/db/open");
  const { createArchive } = require("../src/archive");
  const { manualClock } = require("./helpers/archive");
  const { foldText } = require("../src/text");
  const dir = tempDir(t);
  // Each archive starts as a copy of one made empty here: making the schema
  // anew three times a run would be most of the test's time.
  const empty = path.join(dir, "empty.sqlite3");
  openArchive(empty).close();
  let round = 0;
  const fresh = () => {
    round += 1;
    const file = path.join(dir, `folders-${round}.sqlite3`);
    fs.copyFileSync(empty, file);
    const db = openArchive(file);
    const archive = createArchive(db, { clock: manualClock(), emit: () => {}, adapterFor: () => null, log: () => {} });
    archive.start();
    const call = (operation, payload = null) =>
      archive.operations[operation](payload, { signal: new AbortController().signal });
    return { db, archive, call, close: () => (archive.close(), db.close()) };
  };
  const allowed = (name) =>
    name !== "" && [...name].length <= 80 && ![...name].some((c) => REFUSED_IN_NAMES.includes(c));
  await fc.assert(
    fc.asyncProperty(folderPlan, async (plan) => {
      const from = fresh();
      const viaCsv = fresh();
      const viaBackup = fresh();
      try {
        const made = []; // { id, chain }
        for (const step of plan) {
          const raw = step.name.join("");
          const name = raw.trim();
          const parent = step.parent === null || made.length === 0 ? null : made[step.parent % made.length];
          const create = () => from.call("archive.create_folder", { name: raw, parentId: parent ? parent.id : null });
          const siblingTaken = made.some(
            (f) => f.parentId === (parent ? parent.id : null) && foldText(f.chain.at(-1)) === foldText(name),
          );
          if (!allowed(name) || (parent && parent.chain.length === 3)) {
            assert.throws(create, { key: "archive.error.folderInvalid" }, JSON.stringify(raw));
          } else if (siblingTaken) {
            assert.throws(create, { key: "archive.error.folderConflict" }, JSON.stringify(raw));
          } else {
            const folder = create();
            assert.equal(folder.name, name);
            made.push({ id: folder.id, parentId: folder.parentId, chain: [...(parent ? parent.chain : []), name] });
          }
        }
        // A post in every folder, so that the CSV file names each, and one in none.
        const accountId = addAccount(from, {});
        for (const folder of [...made, null]) {
          addPost(from, { accountId, folderId: folder ? folder.id : null, text: "post" });
        }
        const expected = folderChains(from.db);
        assert.deepEqual(expected.folders, made.map((f) => JSON.stringify(f.chain)).sort());

        const csv = await from.call("csv.export", {
          path: path.join(dir, `folders-${round}.csv`),
          filter: null,
          timezone: "UTC",
          sort: "newest",
          grouping: "all",
        });
        const csvPreview = await viaCsv.call("csv.preview_import", { sourcePath: csv.path });
        assert.deepEqual(csvPreview.issues, []);
        await viaCsv.call("csv.apply_import", { importId: csvPreview.importId });
        assert.deepEqual(folderChains(viaCsv.db), expected, "through CSV");

        const backup = await from.call("archive.export_backup", { path: path.join(dir, `folders-${round}.json`) });
        const backupPreview = await viaBackup.call("archive.preview_backup_import", { path: backup.path });
        await viaBackup.call("archive.apply_backup_import", { path: backup.path, checksum: backupPreview.checksum });
        assert.deepEqual(folderChains(viaBackup.db), expected, "through a backup");
      } finally {
        from.close();
        viaCsv.close();
        viaBackup.close();
      }
    }),
    { numRuns: 30, seed: FOLDER_SEED },
  );
});
