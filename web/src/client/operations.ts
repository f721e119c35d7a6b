// The worker operations the interface may relay through `sidecar_request`:
// every operation of the core's allow-list that is not reserved to the core's
// own commands. The list itself lives in data/worker-operations.json, which
// the core compiles in; RelayedOperation names the same set for the type
// checker (src/generated, written from the same file).
import table from "../../../data/worker-operations.json";
import { RELAYED_OPERATIONS } from "@/generated/lists";

export const RELAYED_OPERATION_NAMES = RELAYED_OPERATIONS;

export type RelayedOperation = (typeof RELAYED_OPERATION_NAMES)[number];

export interface WorkerOperationInfo {
  name: string;
  timeout: "standard" | "bulkUpdate" | "fileTransfer";
  credentials: boolean;
  reserved: boolean;
}

/** The core's allow-list, in the data file's order. */
export const WORKER_OPERATIONS: readonly WorkerOperationInfo[] = table.operations as WorkerOperationInfo[];

/** The names the relay passes on: allowed and not reserved. */
export function isRelayedOperation(name: string): name is RelayedOperation {
  return WORKER_OPERATIONS.some((op) => op.name === name && !op.reserved);
}
