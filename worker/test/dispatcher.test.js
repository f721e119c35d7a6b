"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { Dispatcher } = require("../src/dispatcher");
const { OperationError } = require("../src/util");

function harness(operations) {
  const responses = [];
  const dispatcher = new Dispatcher({
    operations,
    respond: (id, line, serial) => responses.push({ id, serial, ...JSON.parse(line) }),
    log: () => {},
  });
  return { dispatcher, responses };
}

test("each run answers once with its own serial; a cancelled run stays silent and sees its abort", async () => {
  const pending = [];
  const { dispatcher, responses } = harness({
    "slow.op": (payload, { signal }) => new Promise((resolve) => pending.push({ resolve, signal })),
    "fails.op": () => {
      throw new OperationError("archive.error.notFound");
    },
  });
  dispatcher.request("request-1", "slow.op", null, 1);
  dispatcher.cancel("request-1");
  assert.equal(pending[0].signal.aborted, true);
  // The same id again, while the first run still works.
  dispatcher.request("request-1", "slow.op", null, 2);
  dispatcher.request("request-2", "fails.op", null, 3);
  dispatcher.request("request-3", "no.such_op", null, 4);
  pending[0].resolve("first");
  pending[1].resolve("second");
  await new Promise(setImmediate);
  assert.deepEqual(
    responses.map((r) => [r.id, r.serial, r.ok ? r.result : r.error.key]),
    [
      ["request-2", 3, "archive.error.notFound"],
      ["request-3", 4, "native.error.sidecarProtocol"],
      ["request-1", 2, "second"],
    ],
  );
});
