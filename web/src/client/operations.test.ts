import { describe, expect, test } from "vitest";
import table from "../../../data/worker-operations.json";
import { isRelayedOperation, RELAYED_OPERATION_NAMES, WORKER_OPERATIONS } from "./operations";

describe("worker operations", () => {
  test("the relayed names are exactly the data file's allowed, unreserved operations", () => {
    const fromFile = table.operations.filter((op) => !op.reserved).map((op) => op.name);
    expect([...RELAYED_OPERATION_NAMES]).toEqual(fromFile);
    expect(WORKER_OPERATIONS).toHaveLength(41);
  });

  test.each([
    ["csv.apply_import", true],
    ["csv.export", false],
    ["internal.account_context", false],
    ["archive.search ", false],
    ["Archive.search", false],
  ])("%s relayed: %s", (name, relayed) => {
    expect(isRelayedOperation(name)).toBe(relayed);
  });
});
