// Worker operations and cancellable file commands. Each carries a request id
// of the interface's own, so an abort can tell the core which one to cancel.
import type { CommandArgs, CommandCall, CommandName } from "@/generated/commands";
import { invoke } from "@/kits/bridge";
import type { RelayedOperation } from "./operations";

export function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted", "AbortError");
}

export function newRequestId(): string {
  return crypto.randomUUID();
}

// How many worker operations the core has answered on this page. A worker session that ended
// without answering anything put nothing on screen, so nothing needs to be read again for it;
// reading again after one that never answered would start the next worker only to see it end too.
let answered = 0;
// Worker operations sent so far on this page, each numbered in order, and who hears of each reply.
let sent = 0;
const replyListeners = new Set<WorkerReplyListener>();

/** A reply to the worker operation sent as number `sentAs`: its answer, or its failure when `failed`. */
export type WorkerReplyListener = (sentAs: number, failed: boolean, failure: unknown) => void;

/** The number of worker operations answered so far on this page. */
export function workerAnswers(): number {
  return answered;
}

/** The number of worker operations sent so far on this page: the number the last one was sent as. */
export function workerRequestsSent(): number {
  return sent;
}

/** Hears of every reply to a worker operation from now on (a cancelled one's too); returns the removal. */
export function onWorkerReply(listener: WorkerReplyListener): () => void {
  const own: WorkerReplyListener = (...reply) => listener(...reply);
  replyListeners.add(own);
  return () => void replyListeners.delete(own);
}

function told(sentAs: number, failed: boolean, failure: unknown) {
  for (const listener of [...replyListeners]) listener(sentAs, failed, failure);
}

function counted<T>(call: Promise<T>): Promise<T> {
  const sentAs = ++sent;
  return call.then(
    (value) => {
      answered += 1;
      told(sentAs, false, undefined);
      return value;
    },
    (error: unknown) => {
      told(sentAs, true, error);
      throw error;
    },
  );
}

/**
 * Settles once, with the first of the call's result, its failure or the
 * abort. On abort the core is asked to cancel (best effort) and a late reply
 * is dropped.
 */
function raceAbort<T>(requestId: string, send: () => Promise<T>, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) return Promise.reject(abortReason(signal));
  const call = send();
  if (!signal) return call;
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const settle = (finish: () => void) => {
      if (settled) return;
      settled = true;
      signal.removeEventListener("abort", onAbort);
      finish();
    };
    const onAbort = () =>
      settle(() => {
        invoke("cancel_sidecar_request", { requestId }).catch(() => undefined);
        reject(abortReason(signal));
      });
    signal.addEventListener("abort", onAbort, { once: true });
    call.then(
      (value) => settle(() => resolve(value)),
      (error: unknown) => settle(() => reject(error)),
    );
    if (signal.aborted) onAbort();
  });
}

/** Sends one archive-worker operation through the core. */
export function workerRequest<T = unknown>(
  operation: RelayedOperation,
  payload: unknown,
  signal?: AbortSignal,
): Promise<T> {
  const requestId = newRequestId();
  return raceAbort(
    requestId,
    () =>
      counted(invoke<T>("sidecar_request", { requestId, operation, payload: payload === undefined ? null : payload })),
    signal,
  );
}

/** A core command that runs a worker operation under the request id the caller put in `args`. */
export function cancellableFileCommand<T = unknown, C extends CommandName = CommandName>(
  command: C,
  args: CommandArgs[C],
  requestId: string,
  signal?: AbortSignal,
): Promise<T> {
  // The name and its arguments go together, which the type checker cannot
  // see through the type parameter.
  return raceAbort(requestId, () => counted(invoke<T>(...([command, args] as CommandCall))), signal);
}

/** Rejects with the abort reason when the signal wins; a later result is dropped. Nothing is cancelled. */
export function withAbort<T>(send: () => Promise<T>, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) return Promise.reject(abortReason(signal));
  const call = send();
  if (!signal) return call;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortReason(signal));
    signal.addEventListener("abort", onAbort, { once: true });
    call.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}
