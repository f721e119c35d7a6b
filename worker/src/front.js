"use strict";
// The protocol front, run on the main thread: reads request and cancel frames
// from the core, hands requests to the database thread, and writes exactly one
// response per request. Only this module writes to standard output.

const { KEYS, LineSplitter, MAX_REQUEST_JSON_BYTES, parseFrame, errorLine, fitsLine } = require("./protocol");

// Requests in flight at once; more are refused rather than queued without bound.
const DEFAULT_MAX_IN_FLIGHT = 256;

class Front {
  // write(line) writes one line to the core: a text without its line feed,
  // or the bytes of a whole line (see onResponse).
  // post(message) sends a message to the database thread.
  // log(text) writes one diagnostic line.
  constructor({ write, post, log, maxInFlight = DEFAULT_MAX_IN_FLIGHT }) {
    this.write = write;
    this.post = post;
    this.log = log;
    this.maxInFlight = maxInFlight;
    this.ready = false;
    this.fatalKey = null;
    this.waiting = []; // requests read before the database thread was ready
    // ids handed to the database thread and not yet answered, each with the
    // serial of its hand-over: an id may come again after a cancel, and the
    // first hand-over's late answer must not be taken for the second's.
    this.inFlight = new Map();
    this.serial = 0;
    this.splitter = new LineSplitter({
      maxBytes: MAX_REQUEST_JSON_BYTES,
      onLine: (line) => this.onLine(line),
      onOversized: () => this.log("skipped an input line over the size limit"),
    });
  }

  pushInput(chunk) {
    this.splitter.push(chunk);
  }

  endInput() {
    this.splitter.end();
  }

  onLine(line) {
    if (line.length === 0 || (line.length === 1 && line[0] === 0x0d)) return;
    const frame = parseFrame(line);
    switch (frame.kind) {
      case "unanswerable":
        this.log("skipped an input line that is not a frame with a valid id");
        return;
      case "invalid":
        this.reply(frame.id, errorLine(frame.id, KEYS.protocol));
        return;
      case "cancel":
        this.cancel(frame.id);
        return;
      default:
        this.request(frame);
    }
  }

  request(frame) {
    if (this.isPending(frame.id)) {
      // The core never reuses a pending id; answering this one would be
      // taken as the answer to the first, so both get answered now.
      this.log("received a request id that is already pending");
      this.reply(frame.id, errorLine(frame.id, KEYS.protocol));
      return;
    }
    if (this.inFlight.size + this.waiting.length >= this.maxInFlight) {
      this.reply(frame.id, errorLine(frame.id, KEYS.requestLimit));
      return;
    }
    if (this.fatalKey) {
      this.reply(frame.id, errorLine(frame.id, this.fatalKey));
      return;
    }
    if (!this.ready) {
      this.waiting.push(frame);
      return;
    }
    this.dispatch(frame);
  }

  dispatch(frame) {
    this.serial += 1;
    this.inFlight.set(frame.id, this.serial);
    try {
      this.post({
        type: "request",
        id: frame.id,
        serial: this.serial,
        operation: frame.operation,
        payload: frame.payload,
      });
    } catch {
      // The hand-over copies the payload, and a payload nested thousands of
      // levels deep exhausts the stack doing so. Such a request is refused
      // like any other malformed one; the process and its other requests go on.
      this.inFlight.delete(frame.id);
      this.log("refused a request that could not be handed to the database thread");
      this.reply(frame.id, errorLine(frame.id, KEYS.protocol));
    }
  }

  isPending(id) {
    return this.inFlight.has(id) || this.waiting.some((f) => f.id === id);
  }

  cancel(id) {
    const index = this.waiting.findIndex((f) => f.id === id);
    if (index !== -1) {
      this.waiting.splice(index, 1);
      this.reply(id, errorLine(id, KEYS.cancelled));
      return;
    }
    if (!this.inFlight.has(id)) return; // already answered or never seen
    // Answer at once; the database thread stops what it can and its late
    // answer is dropped.
    this.inFlight.delete(id);
    this.reply(id, errorLine(id, KEYS.cancelled));
    this.post({ type: "cancel", id });
  }

  // The database thread is open (or could not open the archive).
  onReady(fatalKey) {
    if (fatalKey) this.fatalKey = fatalKey;
    this.ready = true;
    const waiting = this.waiting;
    this.waiting = [];
    for (const frame of waiting) {
      if (this.fatalKey) this.reply(frame.id, errorLine(frame.id, this.fatalKey));
      else this.dispatch(frame);
    }
  }

  // An answer from the database thread: the whole response line (its bytes,
  // line feed included; see protocol.lineBytes), for the hand-over with this serial.
  onResponse(id, serial, line) {
    if (this.inFlight.get(id) !== serial) return; // cancelled meanwhile
    this.inFlight.delete(id);
    this.reply(id, line);
  }

  onEvent(line) {
    if (!fitsLine(line)) {
      this.log("dropped an event over the size limit");
      return;
    }
    this.write(line);
  }

  // The database thread is gone: every open request gets its answer.
  onDatabaseLost() {
    this.fatalKey = KEYS.localDatabase;
    for (const id of this.inFlight.keys()) this.reply(id, errorLine(id, KEYS.localDatabase));
    this.inFlight.clear();
    this.onReady(KEYS.localDatabase);
  }

  reply(id, line) {
    if (fitsLine(line)) {
      this.write(line);
    } else {
      this.log("a reply exceeded the line limit and was replaced by an error");
      this.write(errorLine(id, KEYS.tooLarge));
    }
  }
}

module.exports = { Front };
