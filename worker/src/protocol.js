"use strict";
// Framing of the line protocol spoken with the core: one JSON object per line,
// version 1, lines of at most MAX_LINE_BYTES counting the line feed. The limit
// lives in data/worker-protocol.json, which the core compiles in; the bundle
// carries a copy made at build time.
const { maxLineBytes } = require("../../data/worker-protocol.json");

const PROTOCOL_VERSION = 1;
const MAX_LINE_BYTES = maxLineBytes;
// A request line may hold this many bytes of JSON plus its line feed.
const MAX_REQUEST_JSON_BYTES = maxLineBytes;

const REQUEST_ID = /^[A-Za-z0-9-]{8,80}$/;

const KEYS = Object.freeze({
  protocol: "native.error.sidecarProtocol",
  cancelled: "native.error.sidecarCancelled",
  requestLimit: "native.error.sidecarRequestLimit",
  tooLarge: "native.error.sidecarRequestTooLarge",
  localDatabase: "archive.error.localDatabase",
});

function isRequestId(value) {
  return typeof value === "string" && REQUEST_ID.test(value);
}

// Splits a byte stream into lines. A line whose content exceeds maxBytes is skipped
// whole (up to its line feed) and reported once through onOversized.
class LineSplitter {
  constructor({ maxBytes, onLine, onOversized }) {
    this.maxBytes = maxBytes;
    this.onLine = onLine;
    this.onOversized = onOversized;
    this.parts = [];
    this.size = 0;
    this.skipping = false;
  }

  push(chunk) {
    let start = 0;
    while (start < chunk.length) {
      const nl = chunk.indexOf(0x0a, start);
      const end = nl === -1 ? chunk.length : nl;
      const piece = chunk.subarray(start, end);
      if (!this.skipping) {
        // maxBytes bounds the line's content; its line feed is not counted.
        if (this.size + piece.length > this.maxBytes) {
          this.skipping = true;
          this.parts = [];
          this.size = 0;
          this.onOversized();
        } else {
          this.parts.push(piece);
          this.size += piece.length;
        }
      }
      if (nl === -1) break;
      if (!this.skipping) {
        const line = this.parts.length === 1 ? this.parts[0] : Buffer.concat(this.parts, this.size);
        this.parts = [];
        this.size = 0;
        this.onLine(line);
      }
      this.skipping = false;
      start = nl + 1;
    }
  }

  // The input ended; a last line without a line feed still counts.
  end() {
    if (!this.skipping && this.size > 0) {
      const line = Buffer.concat(this.parts, this.size);
      this.parts = [];
      this.size = 0;
      this.onLine(line);
    }
  }
}

// Reads one line as a frame. Answers one of:
//   { kind: 'cancel', id }
//   { kind: 'request', id, operation, payload }
//   { kind: 'invalid', id }        a request that can be answered with an error
//   { kind: 'unanswerable' }       nothing usable: no valid id to answer
function parseFrame(line) {
  let text = line.toString("utf8");
  if (text.endsWith("\r")) text = text.slice(0, -1);
  let frame;
  try {
    frame = JSON.parse(text);
  } catch {
    return { kind: "unanswerable" };
  }
  if (frame === null || typeof frame !== "object" || Array.isArray(frame)) {
    return { kind: "unanswerable" };
  }
  if (!isRequestId(frame.id)) return { kind: "unanswerable" };
  if (frame.type === "cancel") {
    return frame.version === PROTOCOL_VERSION ? { kind: "cancel", id: frame.id } : { kind: "unanswerable" };
  }
  if (frame.type !== undefined || frame.version !== PROTOCOL_VERSION || typeof frame.operation !== "string") {
    return { kind: "invalid", id: frame.id };
  }
  const payload = Object.prototype.hasOwnProperty.call(frame, "payload") ? frame.payload : null;
  return { kind: "request", id: frame.id, operation: frame.operation, payload };
}

function successLine(id, result) {
  return JSON.stringify({ version: PROTOCOL_VERSION, id, ok: true, result: result === undefined ? null : result });
}

function errorLine(id, key) {
  return JSON.stringify({ version: PROTOCOL_VERSION, id, ok: false, error: { key } });
}

function eventLine(name, payload) {
  return JSON.stringify({ version: PROTOCOL_VERSION, type: "event", event: name, payload });
}

const encoder = new TextEncoder();

// A response line as the bytes written to the core, its line feed included.
// The database thread makes them and hands them over as a transfer, not a
// copy; the main thread writes them as they are instead of encoding a page of
// 100 posts (about 90 kB) itself.
function lineBytes(line) {
  return encoder.encode(`${line}\n`);
}

// Whether a line fits the core's reader: JSON text (without its line feed),
// or the bytes of lineBytes (with it).
function fitsLine(text) {
  if (typeof text !== "string") return text.length <= MAX_LINE_BYTES;
  // Cheap upper bound first: a UTF-16 unit never takes more than 3 bytes.
  if (text.length * 3 + 1 <= MAX_LINE_BYTES) return true;
  return Buffer.byteLength(text, "utf8") + 1 <= MAX_LINE_BYTES;
}

module.exports = {
  PROTOCOL_VERSION,
  MAX_LINE_BYTES,
  MAX_REQUEST_JSON_BYTES,
  KEYS,
  isRequestId,
  LineSplitter,
  parseFrame,
  successLine,
  errorLine,
  eventLine,
  lineBytes,
  fitsLine,
};
