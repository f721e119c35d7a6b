"use strict";
// A set of text keys held outside the JavaScript heap, for the duplicate checks
// of file previews and imports (one key per row, up to a million rows).
//
// A JavaScript Set of 100,000 short strings costs about 10 MB of heap, so a
// preview's memory grew with the file. Here each key's UTF-8 bytes, after a
// two-byte length, lie one after another in fixed-size chunks, and an
// open-addressing table holds where each key starts. A hash only picks the
// candidates: two keys are the same when their bytes are.
const CHUNK_BYTES = 1 << 18;
const MAX_KEY_BYTES = 0xffff;
const INITIAL_SLOTS = 1 << 10;

// FNV-1a over bytes, 32 bits.
function hashBytes(bytes, start, end) {
  let h = 0x811c9dc5;
  for (let i = start; i < end; i += 1) h = Math.imul(h ^ bytes[i], 0x01000193);
  return h >>> 0;
}

class KeySet {
  constructor() {
    this.chunks = [];
    this.chunk = null; // the chunk being filled
    this.used = CHUNK_BYTES; // bytes used of it (full: none yet)
    this.slots = new Int32Array(INITIAL_SLOTS); // where a key starts + 1; 0 is empty
    this.count = 0;
    // Keys with no exact UTF-8 form (a lone surrogate) or longer than a length
    // fits: never in real files, kept as they are.
    this.odd = new Set();
  }

  get size() {
    return this.count + this.odd.size;
  }

  // Adds the key; answers false when it was there already.
  add(key) {
    // At most 3 bytes per UTF-16 unit, after the length.
    if (3 * key.length > MAX_KEY_BYTES) return this.addOdd(key);
    if (this.used + 2 + 3 * key.length > CHUNK_BYTES) {
      this.chunk = Buffer.allocUnsafe(CHUNK_BYTES);
      this.chunks.push(this.chunk);
      this.used = 0;
    }
    const chunk = this.chunk;
    const start = this.used + 2;
    // Written where it would be kept; `used` moves on only when it is new.
    let end = start;
    for (let i = 0; i < key.length; i += 1) {
      const code = key.charCodeAt(i);
      if (code >= 0x80) {
        if (!key.isWellFormed()) return this.addOdd(key);
        end = start + chunk.write(key, start, "utf8");
        break;
      }
      chunk[end] = code;
      end += 1;
    }
    const length = end - start;
    const hash = hashBytes(chunk, start, end);
    const mask = this.slots.length - 1;
    let slot = hash & mask;
    for (;;) {
      const at = this.slots[slot] - 1;
      if (at < 0) break;
      if (this.same(at, chunk, start, length)) return false;
      slot = (slot + 1) & mask;
    }
    chunk[start - 2] = length & 0xff;
    chunk[start - 1] = length >>> 8;
    this.slots[slot] = (this.chunks.length - 1) * CHUNK_BYTES + start - 2 + 1;
    this.used = end;
    this.count += 1;
    if (this.count * 2 > this.slots.length) this.rehash(this.slots.length * 2);
    return true;
  }

  addOdd(key) {
    if (this.odd.has(key)) return false;
    this.odd.add(key);
    return true;
  }

  // Whether the key stored at `at` has these bytes.
  same(at, bytes, start, length) {
    const chunk = this.chunks[Math.floor(at / CHUNK_BYTES)];
    let from = at % CHUNK_BYTES;
    if ((chunk[from] | (chunk[from + 1] << 8)) !== length) return false;
    from += 2;
    for (let i = 0; i < length; i += 1) if (chunk[from + i] !== bytes[start + i]) return false;
    return true;
  }

  rehash(size) {
    const slots = new Int32Array(size);
    const mask = size - 1;
    for (const old of this.slots) {
      if (old === 0) continue;
      const at = old - 1;
      const chunk = this.chunks[Math.floor(at / CHUNK_BYTES)];
      const from = at % CHUNK_BYTES;
      const length = chunk[from] | (chunk[from + 1] << 8);
      let slot = hashBytes(chunk, from + 2, from + 2 + length) & mask;
      while (slots[slot] !== 0) slot = (slot + 1) & mask;
      slots[slot] = old;
    }
    this.slots = slots;
  }
}

module.exports = { KeySet, hashBytes };
