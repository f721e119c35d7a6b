// The one door between the interface and the desktop core. Every command call
// and event subscription goes through this module; nothing else reads the
// shell's globals.
import type { CommandCall } from "@/generated/commands";

export type UnlistenFn = () => void | Promise<void>;

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface NativeBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<UnlistenFn>;
  unlisten(event: string, eventId: number): Promise<unknown>;
  /** Called by the shell: the payload arrives as JSON text. True when some handler took it. */
  dispatch(event: string, payloadText: string): boolean;
}

declare global {
  interface Window {
    __ZADODAD_NATIVE__?: boolean;
    __ZADODAD_BRIDGE__?: NativeBridge;
  }
}

/** True only inside the application window, where the shell set its marker. */
export function isNativeRuntime(): boolean {
  return typeof window !== "undefined" && window.__ZADODAD_NATIVE__ === true;
}

function bridge(): NativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__ZADODAD_BRIDGE__;
}

/** Failure of a call made where no desktop shell is present (an ordinary browser). */
export const BRIDGE_UNAVAILABLE = "native.error.bridgeUnavailable";

/**
 * Calls a core command by a name the caller was handed rather than chose.
 * A core failure rejects with the bare message-key string the core sent;
 * arguments are forwarded only when given.
 */
export function invokeByName<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const target = bridge();
  if (!target) return Promise.reject(BRIDGE_UNAVAILABLE);
  return (args === undefined ? target.invoke(command) : target.invoke(command, args)) as Promise<T>;
}

/**
 * Calls a command of the core's command table (data/commands.json): a name
 * or an argument key the table does not have fails the type check.
 */
export function invoke<T = unknown>(...[command, args]: CommandCall): Promise<T> {
  return invokeByName<T>(command, args);
}

/** Subscribes to a core event; resolves to a function that removes the subscription. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const target = bridge();
  if (!target) throw BRIDGE_UNAVAILABLE;
  const unlisten = await target.listen(event, (message) => handler(message.payload as T));
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    // Removal is best effort: the page may already be going away.
    void Promise.resolve()
      .then(unlisten)
      .catch(() => undefined);
  };
}

/** The application's version as the shell reports it. */
export function getAppVersion(): Promise<string> {
  return invokeByName<string>("plugin:app|version");
}
