"use strict";
// The files of backup and CSV exports: naming the parts beside the chosen
// file, writing each under a temporary name that is flushed, read back against
// its checksum and renamed in, and finding the parts of an export again from
// any one of them.
//
// Temporaries are recorded in the archive before they are created, so that the
// next start removes those a killed process left behind.
const fs = require("node:fs");
const path = require("node:path");
const crypto = require("node:crypto");
const { performance } = require("node:perf_hooks");
const { OperationError, PROTOCOL, isoNow } = require("../../util");

const KEYS = Object.freeze({
  exportFailed: "archive.error.exportFailed",
  importFailed: "archive.error.importFailed",
  partsMissing: "archive.error.importPartsMissing",
  partsMixed: "archive.error.importPartsMixed",
  expired: "archive.error.importExpired",
  invalidRows: "archive.error.importInvalidRows",
  cancelled: "native.error.sidecarCancelled",
  localDatabase: "archive.error.localDatabase",
});

const MAX_PATH_BYTES = 4096;
const MAX_NAME_BYTES = 255;
// Every name a part may take fits in a file name: its stem leaves room for
// the largest part number and numbering of a taken name ("name.part99999 (9999).ext").
const LAST_NUMBER = 9999;
const NUMBER_ROOM = Buffer.byteLength(` (${LAST_NUMBER})`);
const PART_ROOM = Buffer.byteLength(".part99999");
// A shortened stem ends in "~" and eight hex digits of its whole text's SHA-256.
const MARK_BYTES = 9;
// Room a shortened stem keeps at least; an extension that leaves less is taken as part of the stem.
const MIN_STEM_BYTES = 16;
const TEMPORARY_ROOM = Buffer.byteLength(`..${crypto.randomUUID()}.tmp`);
const WRITE_CHUNK = 1 << 20;
const READ_CHUNK = 1 << 20;
// A temporary is named after its target: "." + name + "." + UUID + ".tmp".
const TEMPORARY = /^\..+\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.tmp$/;

// Yields to the event loop so that other requests are answered meanwhile.
function breathe() {
  return new Promise((resolve) => setImmediate(resolve));
}

// Answers true once every `ms` milliseconds of work: the moment to yield.
function pacer(ms = 20) {
  if (ms === undefined) ms = 20;
  let last = performance.now();
  return () => {
    const now = performance.now();
    if (now - last < ms) return false;
    last = now;
    return true;
  };
}

function sha256() {
  return crypto.createHash("sha256");
}

// An absolute path as the payload gives it; anything else is a protocol fault.
function requirePath(value) {
  if (
    typeof value !== "string" ||
    value.length === 0 ||
    value.includes("\0") ||
    Buffer.byteLength(value) > MAX_PATH_BYTES ||
    !path.isAbsolute(value)
  ) {
    throw new OperationError(PROTOCOL);
  }
  return path.resolve(value);
}

// A part's name as stored in a file: a bare name, never a path.
function isBareName(name) {
  return (
    typeof name === "string" &&
    name.length > 0 &&
    Buffer.byteLength(name) <= MAX_NAME_BYTES &&
    name !== "." &&
    name !== ".." &&
    !/[/\\\0]/.test(name)
  );
}

// "zadodad.backup.json" → ["zadodad.backup", ".json"].
function splitName(name) {
  const ext = path.extname(name);
  return ext && ext !== name ? [name.slice(0, -ext.length), ext] : [name, ""];
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

// The longest beginning of `text` within `bytes` UTF-8 bytes that ends between
// two characters as a reader sees them, so that no letter loses its accent or
// an emoji its modifier; within a first character longer than that, between two code points.
function cutAt(text, bytes) {
  let out = "";
  let used = 0;
  for (const { segment } of graphemes.segment(text)) {
    const size = Buffer.byteLength(segment);
    if (used + size <= bytes) {
      out += segment;
      used += size;
      continue;
    }
    if (out === "") {
      for (const point of segment) {
        used += Buffer.byteLength(point);
        if (used > bytes) break;
        out += point;
      }
    }
    break;
  }
  return out;
}

// The stem of the names derived from `stem`: itself when every part number
// and numbering fit beside `ext`, else its beginning cut to leave that room
// and marked with a digest of the whole, so that two long stems that share
// their beginning (two accounts' handles) stay apart.
function derivedStem(stem, ext) {
  const room = MAX_NAME_BYTES - Buffer.byteLength(ext) - PART_ROOM - NUMBER_ROOM;
  if (Buffer.byteLength(stem) <= room) return stem;
  return `${cutAt(stem, room - MARK_BYTES)}~${sha256().update(stem).digest("hex").slice(0, 8)}`;
}

// Characters a handle may bring into a file name.
function safeNamePart(text) {
  const cleaned = String(text)
    .normalize("NFC")
    .replace(/[^\p{L}\p{N}._-]+/gu, "_")
    .replace(/^\.+/, "_");
  return [...cleaned].slice(0, 80).join("") || "account";
}

function cancelled() {
  return new OperationError(KEYS.cancelled);
}

function isRegularFile(file) {
  try {
    return fs.lstatSync(file).isFile();
  } catch (error) {
    if (error.code === "ENOENT" || error.code === "ENOTDIR") return false;
    throw error;
  }
}

// Whether something holds a name an export would take: a regular file or a
// symbolic link (which the rename replaces, never follows). Anything else (a
// FIFO, a socket, a device, a folder) refuses the export: a rename would put
// a file in its place.
function holds(file) {
  let stat;
  try {
    stat = fs.lstatSync(file);
  } catch (error) {
    if (error.code === "ENOENT") return false;
    throw error;
  }
  if (stat.isFile() || stat.isSymbolicLink()) return true;
  throw new OperationError(KEYS.exportFailed);
}

// The first and the last line of a file (up to `limit` bytes each), without
// following a link; null when it is not a regular file.
function headAndTail(file, limit = 1 << 16) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0));
  } catch (error) {
    if (["ENOENT", "ELOOP", "ENOTDIR", "EISDIR"].includes(error.code)) return null;
    throw error;
  }
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) return null;
    const headBytes = Buffer.alloc(Math.min(limit, stat.size));
    fs.readSync(fd, headBytes, 0, headBytes.length, 0);
    const tailLength = Math.min(limit, stat.size);
    const tailBytes = Buffer.alloc(tailLength);
    fs.readSync(fd, tailBytes, 0, tailLength, stat.size - tailLength);
    const head = headBytes.toString("utf8");
    const newline = head.indexOf("\n");
    let tail = tailBytes.toString("utf8");
    tail = tail.replace(/\r?\n$/, "");
    const last = tail.lastIndexOf("\n");
    return {
      size: stat.size,
      head: newline === -1 ? head : head.slice(0, newline).replace(/\r$/, ""),
      tail: last === -1 ? tail : tail.slice(last + 1).replace(/\r$/, ""),
    };
  } finally {
    fs.closeSync(fd);
  }
}

// Hashes a whole file in chunks, yielding now and then so that other requests
// are answered meanwhile.
async function hashFileAsync(file, hash = sha256(), signal = null) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0));
  try {
    const buffer = Buffer.allocUnsafe(READ_CHUNK);
    const pace = pacer();
    for (;;) {
      const n = fs.readSync(fd, buffer, 0, buffer.length, null);
      if (n === 0) break;
      hash.update(buffer.subarray(0, n));
      if (pace()) {
        await breathe();
        if (signal && signal.aborted) throw cancelled();
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  return hash;
}

// Flushes to stable storage off the thread (libuv's pool), so that the
// worker answers other requests while the disk works.
function fsyncAsync(fd) {
  return new Promise((resolve, reject) => fs.fsync(fd, (error) => (error ? reject(error) : resolve())));
}

async function flushFolder(dir) {
  const fd = fs.openSync(dir, "r");
  try {
    await fsyncAsync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// Hashes a whole file, reading it in chunks.
function hashFile(file, hash = sha256()) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0));
  try {
    const buffer = Buffer.allocUnsafe(READ_CHUNK);
    for (;;) {
      const n = fs.readSync(fd, buffer, 0, buffer.length, null);
      if (n === 0) break;
      hash.update(buffer.subarray(0, n));
    }
  } finally {
    fs.closeSync(fd);
  }
  return hash;
}

// The record of temporaries in the archive.
function createTemporaries(db, { clock, log }) {
  const sql = {
    add: db.prepare("INSERT OR IGNORE INTO transfer_temporaries (path, created_at) VALUES (?, ?)"),
    remove: db.prepare("DELETE FROM transfer_temporaries WHERE path = ?"),
    all: db.prepare("SELECT path FROM transfer_temporaries").pluck(),
  };
  return {
    add(file) {
      sql.add.run(file, isoNow(clock));
    },
    remove(file) {
      sql.remove.run(file);
    },
    // Removes what an earlier process left; only files named as temporaries.
    sweep() {
      for (const file of sql.all.all()) {
        try {
          if (TEMPORARY.test(path.basename(file)) && isRegularFile(file)) fs.unlinkSync(file);
        } catch (error) {
          log(`a leftover export temporary could not be removed (${error.code || error.name})`);
        }
        sql.remove.run(file);
      }
    },
  };
}

// One file being written under a temporary name beside its target.
class PartFile {
  constructor(dir, name, temporaries, hooks) {
    this.dir = dir;
    this.name = name;
    this.target = path.join(dir, name);
    this.temporary = path.join(dir, `.${cutAt(name, MAX_NAME_BYTES - TEMPORARY_ROOM)}.${crypto.randomUUID()}.tmp`);
    this.temporaries = temporaries;
    this.hooks = hooks;
    this.hash = sha256();
    this.bytes = 0;
    this.pending = [];
    this.pendingBytes = 0;
    temporaries.add(this.temporary);
    this.fd = fs.openSync(this.temporary, "wx", 0o600);
  }

  write(text) {
    const bytes = Buffer.from(text, "utf8");
    this.hash.update(bytes);
    this.bytes += bytes.length;
    this.pending.push(bytes);
    this.pendingBytes += bytes.length;
    if (this.pendingBytes >= WRITE_CHUNK) this.flushPending();
  }

  flushPending() {
    if (this.pendingBytes === 0) return;
    const data = Buffer.concat(this.pending, this.pendingBytes);
    this.pending = [];
    this.pendingBytes = 0;
    this.hooks.write(this.fd, data);
  }

  // Everything written; the file is flushed and closed when the set commits.
  finish() {
    this.flushPending();
    this.digest = this.hash.digest("hex");
    this.finished = true;
  }

  // Flushes to stable storage and closes.
  async sync() {
    await fsyncAsync(this.fd);
    fs.closeSync(this.fd);
    this.fd = null;
  }

  // Reads the file back against what was written.
  async verify(signal) {
    if ((await hashFileAsync(this.temporary, sha256(), signal)).digest("hex") !== this.digest) {
      throw new Error("read back differs");
    }
  }

  rename() {
    fs.renameSync(this.temporary, this.target);
    this.renamed = true;
  }

  discard() {
    if (this.fd !== null) {
      try {
        fs.closeSync(this.fd);
      } catch {
        // already closed
      }
      this.fd = null;
    }
    if (!this.renamed) {
      try {
        fs.unlinkSync(this.temporary);
      } catch (error) {
        if (error.code !== "ENOENT") throw error;
      }
    }
  }
}

// Whether a file of ours still sits at the name its export gave it: its
// closing record lists that name as its own number's. A file renamed or copied
// to another name lists a name other than its own; such a file is the user's.
function atOwnName(identity, name) {
  return (
    identity !== null &&
    typeof identity === "object" &&
    typeof identity.exportId === "string" &&
    Array.isArray(identity.names) &&
    identity.partCount === identity.names.length &&
    Number.isInteger(identity.part) &&
    identity.part >= 1 &&
    identity.names[identity.part - 1] === name
  );
}

// The parts of one export into the folder of the chosen file. `identify(file)`
// answers an existing file's export identity ({exportId, part, partCount,
// names}) when it holds an export of this kind, else null. A part never takes
// the name of an existing file: over an earlier export the new parts go in
// under names of their own, so that the earlier set stays whole until the new
// one is complete, and the earlier set's parts are removed only then.
//
// Names: the chosen one, its parts "stem.partN.ext", and sets labelled after
// something (an account) "stem-label.ext", "stem-label.partN.ext"; a taken
// name is numbered before its extension, "stem.part2 (2).ext". An earlier
// export is replaced when its names are those an export to the chosen name
// gives and it holds, numbering aside, a name this one takes. Only its files
// that still sit at the very names it gave them go: whatever their closing
// record says, a file renamed, copied to another name or made by someone else
// is not a file that export wrote there, and stays.
class PartSet {
  constructor({ target, temporaries, identify, hooks = {} }) {
    this.dir = path.dirname(target);
    this.chosen = path.basename(target);
    [this.stem, this.ext] = splitName(this.chosen);
    if (Buffer.byteLength(this.ext) > MAX_NAME_BYTES - PART_ROOM - NUMBER_ROOM - MARK_BYTES - MIN_STEM_BYTES) {
      [this.stem, this.ext] = [this.chosen, ""];
    }
    this.partStem = derivedStem(this.stem, this.ext);
    this.temporaries = temporaries;
    this.identify = (file) => {
      try {
        return isRegularFile(file) ? identify(file) : null;
      } catch {
        return null;
      }
    };
    this.hooks = { write: (fd, data) => writeAll(fd, data), step: () => {}, ...hooks };
    this.parts = [];
    this.reserved = new Set();
    // Names this export wanted that something held: judged with the folder's files at commit.
    this.met = new Set();
    // Earlier exports that this one replaces: export id → their part names.
    this.replaced = new Map();
    let stat;
    try {
      stat = fs.statSync(this.dir);
    } catch {
      throw new OperationError(KEYS.exportFailed);
    }
    if (!stat.isDirectory()) throw new OperationError(KEYS.exportFailed);
    holds(target);
  }

  // A name without the numbering a taken name gets: "b.part2 (3).json" →
  // "b.part2.json". The chosen name is never numbered, so a numbered form of
  // it is the name of someone's own choice, none of ours: null.
  unnumbered(name) {
    if (name === this.chosen || !name.endsWith(this.ext)) return name;
    const plain = `${name.slice(0, name.length - this.ext.length).replace(/ \([0-9]+\)$/, "")}${this.ext}`;
    return plain === this.chosen ? null : plain;
  }

  // How an export to the chosen name could have named `name`: "chosen", a
  // "part" of the chosen name's set, a file of a "labelled" set (numbered or
  // not, its stem shortened or not), or null.
  kindOf(name) {
    if (name === this.chosen) return "chosen";
    if (!name.endsWith(this.ext)) return null;
    const body = name.slice(0, name.length - this.ext.length);
    const [, base, part] = /^(.*?)(\.part[0-9]+)?(?: \([0-9]+\))?$/su.exec(body);
    if (part && base === this.partStem) return "part";
    const labelled = `${this.stem}-`;
    if (base.startsWith(labelled)) return "labelled";
    const cut = /^(.+)~[0-9a-f]{8}$/su.exec(base);
    return cut !== null && (labelled.startsWith(cut[1]) || cut[1].startsWith(labelled)) ? "labelled" : null;
  }

  // Whether an export's names are those an export to the chosen name gives:
  // the chosen name first and then its parts, or labelled sets only.
  namedHere(names) {
    if (!names.every(isBareName) || new Set(names).size !== names.length) return false;
    const kinds = names.map((name) => this.kindOf(name));
    if (kinds[0] === "chosen") return kinds.slice(1).every((kind) => kind === "part");
    return kinds.every((kind) => kind === "labelled");
  }

  // Whether the file at `name` is a part of an earlier export to the chosen
  // name that still sits where that export put it.
  earlierHere(name, identity) {
    return atOwnName(identity, name) && this.namedHere(identity.names);
  }

  // The earlier exports this one replaces, found among the files under the
  // names it met and the folder's files named as its own: the export at the
  // chosen name, a killed export's finished parts, or a set under numbered
  // names this one did not need. Each holds a name this export takes.
  findReplaced() {
    const ours = new Set(this.parts.map((p) => p.name));
    const taken = new Set(this.parts.map((p) => this.unnumbered(p.name)));
    taken.delete(null);
    const names = new Set(this.met);
    try {
      for (const name of fs.readdirSync(this.dir)) names.add(name);
    } catch {
      // The names met are still judged.
    }
    for (const name of names) {
      // The chosen file is still the earlier one; the other names of ours are free until the renames.
      if ((ours.has(name) && name !== this.chosen) || this.kindOf(name) === null) continue;
      const identity = this.identify(path.join(this.dir, name));
      if (!this.earlierHere(name, identity) || this.replaced.has(identity.exportId)) continue;
      if (identity.names.some((n) => taken.has(this.unnumbered(n)))) {
        this.replaced.set(identity.exportId, identity.names);
      }
    }
  }

  // A derived name, or the next free one when something (an earlier part, or
  // a file not ours) holds it.
  nameFor(stem, number) {
    const partText = number > 1 ? `.part${number}` : "";
    for (let n = 1; n <= LAST_NUMBER; n += 1) {
      const name = `${stem}${partText}${n === 1 ? "" : ` (${n})`}${this.ext}`;
      if (Buffer.byteLength(name) > MAX_NAME_BYTES) break;
      if (this.reserved.has(name) || name === this.chosen) continue;
      const file = path.join(this.dir, name);
      if (!holds(file)) return name;
      // Perhaps a part of an earlier export to this file, or of one a kill left unfinished.
      this.met.add(name);
    }
    throw new OperationError(KEYS.exportFailed);
  }

  // Opens part `number` of the chosen name's set, or of the set labelled
  // `label`; the chosen name itself is the first part of its own set.
  open({ label = null, number = 1 } = {}) {
    let name = this.chosen;
    if (label === null && number === 1) this.met.add(name);
    else name = this.nameFor(derivedStem(label === null ? this.stem : `${this.stem}-${label}`, this.ext), number);
    this.reserved.add(name);
    const part = new PartFile(this.dir, name, this.temporaries, this.hooks);
    this.parts.push(part);
    return part;
  }

  // Every part finished and checked, then renamed in: the chosen file last.
  // Only the chosen file takes the place of an existing one, in one rename,
  // so until that step the earlier export is whole; after it the new one is.
  async commit(signal) {
    for (const part of this.parts) {
      if (!part.finished) part.finish();
      await part.sync();
      await part.verify(signal);
      this.hooks.step("verified", part.name);
    }
    // Checked again: the export took its time, and the names may hold something else now.
    for (const part of this.parts) holds(part.target);
    this.findReplaced();
    const order = [...this.parts].sort((a, b) => (a.name === this.chosen) - (b.name === this.chosen));
    for (const part of order) {
      part.rename();
      this.hooks.step("renamed", part.name);
    }
    await flushFolder(this.dir);
    for (const part of this.parts) this.temporaries.remove(part.temporary);
    this.removeReplaced();
  }

  // The parts of the earlier exports this one replaced, each checked to be
  // that export's still and to sit at the name it gave it; a file that
  // cannot be removed stays (it harms nothing).
  removeReplaced() {
    const ours = new Set(this.parts.map((p) => p.name));
    for (const [exportId, names] of this.replaced) {
      for (const name of names) {
        if (ours.has(name)) continue;
        const file = path.join(this.dir, name);
        const identity = this.identify(file);
        if (!this.earlierHere(name, identity) || identity.exportId !== exportId) continue;
        try {
          fs.unlinkSync(file);
          this.hooks.step("removed", name);
        } catch {
          // Left as it is.
        }
      }
    }
  }

  discard() {
    for (const part of this.parts) {
      try {
        part.discard();
        this.temporaries.remove(part.temporary);
      } catch {
        // The record stays; the next start removes the file.
      }
    }
  }
}

function writeAll(fd, data) {
  let offset = 0;
  while (offset < data.length) offset += fs.writeSync(fd, data, offset, data.length - offset);
}

// Finds the parts of an export from one of them. `identify(file)` reads a
// file's identity {exportId, part, partCount, names} or null when the file is
// not one of ours. Answers the part paths in order.
function findParts(chosen, identify) {
  if (!isRegularFile(chosen)) throw new OperationError(KEYS.importFailed);
  const own = identify(chosen);
  if (!own) return null;
  const { exportId, partCount, names } = own;
  if (
    !Number.isInteger(partCount) ||
    partCount < 1 ||
    !Array.isArray(names) ||
    names.length !== partCount ||
    !names.every(isBareName) ||
    new Set(names).size !== names.length ||
    own.part < 1 ||
    own.part > partCount
  ) {
    throw new OperationError(KEYS.importFailed);
  }
  const dir = path.dirname(chosen);
  const files = names.map((name) => path.join(dir, name));
  if (files[own.part - 1] !== chosen && path.basename(chosen) !== names[own.part - 1]) {
    // The chosen file was renamed: it still stands for its own number.
    files[own.part - 1] = chosen;
  }
  const missing = files.some((file) => !isRegularFile(file));
  if (missing) throw new OperationError(KEYS.partsMissing);
  files.forEach((file, i) => {
    const identity = file === chosen ? own : identify(file);
    if (!identity || identity.exportId !== exportId || identity.part !== i + 1 || identity.partCount !== partCount) {
      throw new OperationError(KEYS.partsMixed);
    }
  });
  return files;
}

// What an export or import that failed answers: its own error as it is, a
// database error as such, anything else as the operation's failure (logged).
function fileFailure(error, key, log, what) {
  if (error instanceof OperationError) return error;
  log(`${what} failed: ${error && error.name}${error && error.code ? ` ${error.code}` : ""}`);
  return new OperationError(error && /^SQLITE/.test(String(error.code)) ? KEYS.localDatabase : key);
}

function exportFailure(error, log) {
  return fileFailure(error, KEYS.exportFailed, log, "an export");
}

function importFailure(error, log) {
  return fileFailure(error, KEYS.importFailed, log, "an import");
}

module.exports = {
  KEYS,
  TEMPORARY,
  requirePath,
  isBareName,
  MAX_NAME_BYTES,
  derivedStem,
  safeNamePart,
  cancelled,
  isRegularFile,
  headAndTail,
  hashFile,
  hashFileAsync,
  pacer,
  sha256,
  createTemporaries,
  PartSet,
  findParts,
  breathe,
  exportFailure,
  importFailure,
};
