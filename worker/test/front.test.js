"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { Front } = require("../src/front");
const { successLine, lineBytes, MAX_LINE_BYTES } = require("../src/protocol");

function harness(options = {}) {
  const written = [];
  const posted = [];
  const logs = [];
  const front = new Front({
    // The bytes of a whole line, as the database thread hands them over, read back as its text.
    write: (line) => written.push(typeof line === "string" ? line : Buffer.from(line).toString("utf8").slice(0, -1)),
    post: (message) => posted.push(message),
    log: (text) => logs.push(text),
    ...options,
  });
  const input = (...frames) =>
    front.pushInput(Buffer.from(frames.map((f) => (typeof f === "string" ? f : JSON.stringify(f))).join("\n") + "\n"));
  const replies = () => written.map((line) => JSON.parse(line));
  // The database thread's answer to the latest hand-over of `id`.
  const answer = (id, line) => {
    const handed = posted.filter((m) => m.type === "request" && m.id === id).at(-1);
    front.onResponse(id, handed ? handed.serial : undefined, line);
  };
  return { front, written, posted, logs, input, replies, answer };
}

const req = (id, operation = "archive.list_accounts", payload = null) => ({ version: 1, id, operation, payload });
const cancel = (id) => ({ version: 1, type: "cancel", id });

test("requests read before the archive is open wait, in order; a cancelled one is answered at once", () => {
  const h = harness();
  h.input(req("aaaaaaaa"), req("bbbbbbbb"), cancel("aaaaaaaa"), req("cccccccc"));
  assert.deepEqual(h.posted, []);
  assert.deepEqual(h.replies(), [
    { version: 1, id: "aaaaaaaa", ok: false, error: { key: "native.error.sidecarCancelled" } },
  ]);
  h.front.onReady(null);
  assert.deepEqual(
    h.posted.map((m) => m.id),
    ["bbbbbbbb", "cccccccc"],
  );
});

test("a cancel answers the pending request at once and its late answer is dropped", () => {
  const h = harness();
  h.front.onReady(null);
  h.input(req("request-1"));
  h.input(cancel("request-1"));
  assert.deepEqual(
    h.posted.map((m) => m.type),
    ["request", "cancel"],
  );
  h.answer("request-1", successLine("request-1", []));
  // A cancel for an id that is no longer pending, or was never seen, changes nothing.
  h.input(cancel("request-1"), cancel("never-seen"));
  assert.deepEqual(h.replies(), [
    { version: 1, id: "request-1", ok: false, error: { key: "native.error.sidecarCancelled" } },
  ]);
  assert.equal(h.posted.length, 2);
});

test("an id sent again after its cancel is answered by its own run, never by the first run's late answer", () => {
  const h = harness();
  h.front.onReady(null);
  h.input(req("request-1"), cancel("request-1"));
  const first = h.posted[0].serial;
  h.input(req("request-1", "archive.sync_jobs"));
  // The first run's answer was already on its way when the cancel was sent.
  h.front.onResponse("request-1", first, successLine("request-1", "first"));
  h.answer("request-1", successLine("request-1", "second"));
  assert.deepEqual(
    h.replies().map((r) => r.result ?? r.error.key),
    ["native.error.sidecarCancelled", "second"],
  );
});

test("frames that cannot be answered are skipped; answerable faults get the protocol key", () => {
  const h = harness();
  h.front.onReady(null);
  const unanswerable = [
    "not json",
    "[1,2]",
    '{"version":1,"operation":"archive.list_accounts","payload":null}',
    JSON.stringify(req("short")),
    JSON.stringify(req("has_underscore")),
    JSON.stringify(req("a".repeat(81))),
    JSON.stringify({ ...cancel("cancel-id-1"), version: 2 }),
    "",
  ];
  h.input(...unanswerable);
  assert.deepEqual(h.written, []);
  assert.equal(h.logs.length, unanswerable.length - 1); // an empty line is no frame at all
  h.input(
    { version: 2, id: "version-2x", operation: "archive.list_accounts", payload: null },
    { version: 1, id: "no-operation" },
    { version: 1, id: "other-type", type: "event", operation: "x" },
  );
  assert.deepEqual(
    h.replies().map((r) => [r.id, r.error.key]),
    [
      ["version-2x", "native.error.sidecarProtocol"],
      ["no-operation", "native.error.sidecarProtocol"],
      ["other-type", "native.error.sidecarProtocol"],
    ],
  );
  // A frame that ends in a carriage return and one without a payload are requests.
  h.input(`${JSON.stringify(req("crlf-line"))}\r`, { version: 1, id: "no-payload", operation: "archive.sync_jobs" });
  assert.deepEqual(
    h.posted.map((m) => [m.id, m.payload]),
    [
      ["crlf-line", null],
      ["no-payload", null],
    ],
  );
});

test("a request id that is already pending, or one request too many, is refused", () => {
  const h = harness({ maxInFlight: 2 });
  h.front.onReady(null);
  h.input(req("request-1"), req("request-1"), req("request-2"), req("request-3"));
  assert.deepEqual(
    h.replies().map((r) => [r.id, r.error.key]),
    [
      ["request-1", "native.error.sidecarProtocol"],
      ["request-3", "native.error.sidecarRequestLimit"],
    ],
  );
  assert.deepEqual(
    h.posted.map((m) => m.id),
    ["request-1", "request-2"],
  );
});

test("replies stay within the line limit, as text or as the bytes of a line", async (t) => {
  for (const [form, made] of [
    ["text", (line) => line],
    ["bytes", lineBytes],
  ]) {
    await t.test(form, () => {
      const h = harness();
      h.front.onReady(null);
      h.input(req("fits-line"), req("too-large"));
      const base = successLine("fits-line", "").length; // the frame around an empty text
      const fits = successLine("fits-line", "x".repeat(MAX_LINE_BYTES - 1 - base));
      assert.equal(Buffer.byteLength(fits) + 1, MAX_LINE_BYTES);
      h.answer("fits-line", made(fits));
      // Multi-byte text: a limit in characters would let this through.
      h.answer("too-large", made(successLine("too-large", "é".repeat(MAX_LINE_BYTES / 2))));
      assert.equal(h.written[0], fits);
      assert.deepEqual(JSON.parse(h.written[1]), {
        version: 1,
        id: "too-large",
        ok: false,
        error: { key: "native.error.sidecarRequestTooLarge" },
      });
    });
  }
});

test("an input line over the limit is skipped whole, also across chunks", () => {
  const h = harness();
  h.front.onReady(null);
  const big = JSON.stringify(req("oversized", "archive.search", { text: "x".repeat(MAX_LINE_BYTES) }));
  h.front.pushInput(Buffer.from(big.slice(0, 700000)));
  h.front.pushInput(Buffer.from(`${big.slice(700000)}\n${JSON.stringify(req("after-big"))}\n`));
  assert.deepEqual(
    h.posted.map((m) => m.id),
    ["after-big"],
  );
  assert.equal(h.logs.length, 1);
});

test("when the archive cannot open or its thread is lost, every request still gets an answer", () => {
  const closed = harness();
  closed.input(req("waiting-1"));
  closed.front.onReady("archive.error.localDatabase");
  closed.input(req("later-01"));
  assert.deepEqual(
    closed.replies().map((r) => [r.id, r.error.key]),
    [
      ["waiting-1", "archive.error.localDatabase"],
      ["later-01", "archive.error.localDatabase"],
    ],
  );

  const lost = harness();
  lost.front.onReady(null);
  lost.input(req("inflight-1"), req("inflight-2"));
  lost.front.onDatabaseLost();
  lost.answer("inflight-1", successLine("inflight-1", null));
  lost.input(req("after-lost"));
  assert.deepEqual(
    lost.replies().map((r) => [r.id, r.ok]),
    [
      ["inflight-1", false],
      ["inflight-2", false],
      ["after-lost", false],
    ],
  );
});

test("a request the database thread cannot be handed is answered with the protocol key, and the next one goes through", () => {
  const h = harness({
    post: (message) => {
      if (message.payload && message.payload.unclonable) throw new RangeError("Maximum call stack size exceeded");
      h.posted.push(message);
    },
  });
  // Read before the archive opened, and after.
  h.input(req("deep-one-1", "archive.search", { unclonable: true }), req("plain-one-1"));
  h.front.onReady(null);
  h.input(req("deep-one-2", "archive.search", { unclonable: true }), req("plain-one-2"));
  assert.deepEqual(
    h.replies().map((r) => [r.id, r.error.key]),
    [
      ["deep-one-1", "native.error.sidecarProtocol"],
      ["deep-one-2", "native.error.sidecarProtocol"],
    ],
  );
  assert.deepEqual(
    h.posted.map((m) => m.id),
    ["plain-one-1", "plain-one-2"],
  );
  // The refused ids are free again.
  h.input(req("deep-one-1"));
  assert.deepEqual(
    h.posted.map((m) => m.id),
    ["plain-one-1", "plain-one-2", "deep-one-1"],
  );
});
