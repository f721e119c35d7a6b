// A stand-in for the desktop core that the interface's tests talk to through
// the real page-side bridge client. It keeps a little state (presentation,
// preferences, agreement, application state), logs every call, can be told
// to fail a command with a message key, and emits events to the page.

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const EXACT_KEYS = [
  "vaultnest:locale",
  "vaultnest:timezone",
  "vaultnest:timezone-follows-device",
  "vaultnest:theme",
  "vaultnest:color-theme",
  "zadodad.global-banner.dismissed.v1",
];
const KEY_PREFIXES = ["vaultnest:column-layout:v1:"];

// The core's rule: a prefix needs at least one character after it.
function coreAllowsKey(key) {
  return (
    typeof key === "string" &&
    (EXACT_KEYS.includes(key) || KEY_PREFIXES.some((p) => key.startsWith(p) && key.length > p.length))
  );
}

// The data files the core compiles in (data/), read the way it reads them.
const DATA = join(dirname(fileURLToPath(import.meta.url)), "../../../data");
const readData = (name) => JSON.parse(readFileSync(join(DATA, name), "utf8"));

// The core's worker operations (data/worker-operations.json): the relay
// refuses reserved and unlisted names before any worker sees them.
const WORKER_OPERATIONS = readData("worker-operations.json").operations;

function relayRefuses(operation) {
  if (typeof operation === "string" && operation.length >= 9 && operation.startsWith("internal.")) return true;
  const entry = WORKER_OPERATIONS.find((op) => op.name === operation);
  return !entry || entry.reserved;
}

// The core's command table (data/commands.json): which commands run before
// the agreement is accepted comes from there, as in the core.
const BEFORE_AGREEMENT = new Set(
  readData("commands.json")
    .commands.filter((row) => row.beforeAgreement)
    .map((row) => row.name),
);

export const DEFAULT_PREFERENCES = Object.freeze({
  schemaVersion: 1,
  locale: "en",
  theme: "system",
  colorTheme: "paper",
  timezone: "UTC",
  followsDeviceTimezone: true,
  automaticallyCheckUpdates: true,
  updateNotifications: true,
});

export const AGREEMENT_HASH = "a".repeat(64);

function agreementDocument(locale) {
  return {
    version: "2026-10-16",
    locale,
    title: "Zadodad terms",
    sections: [{ title: "Your data", body: "Stays on this computer." }],
  };
}

const clone = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

export const DEFAULT_FEATURES = Object.freeze({
  instagram: false,
  discovery: true,
  insights: true,
  replies: true,
});

export function bundledContext(overrides = {}) {
  return { mode: "bundled", bridgeVersion: 1, appVersion: "1.3.0", features: { ...DEFAULT_FEATURES }, ...overrides };
}

/**
 * @param {object} [options]
 * @param {{initialized: boolean, entries: {key: string, value: string}[]} | null} [options.presentation]
 *   stored presentation; null means the file does not exist yet.
 * @param {boolean} [options.remote] the page is a remote release (changes recovery and context mode).
 * @param {unknown} [options.frontendContext] reply of get_frontend_context.
 * @param {unknown} [options.prepareReply] reply of prepare_frontend; a string makes it fail with that key.
 * @param {object | null} [options.preferences] stored preferences; absent or null: no file yet.
 * @param {boolean} [options.agreementAccepted] false: commands outside the pre-agreement set are refused.
 * @param {object} [options.appState]
 * @param {Record<string, (payload: unknown, context: {requestId: string}) => unknown>} [options.sidecar]
 *   worker operations by name; a handler may return a promise, or throw a key string.
 * @param {(payload: unknown, context: {requestId: string}) => unknown} [options.sidecarFallback]
 *   answers operations that have no handler of their own.
 */
export function createMockCore(options = {}) {
  const state = {
    presentation: options.presentation ? new Map(options.presentation.entries.map((e) => [e.key, e.value])) : null,
    // null: no preferences file yet.
    preferences: options.preferences === undefined ? null : clone(options.preferences),
    agreementAccepted: options.agreementAccepted ?? true,
    menuLocale: null,
    appState: clone(options.appState ?? { accounts: [], syncJobs: [] }),
    remote: options.remote === true,
    recovered: 0,
    ready: 0,
  };
  const calls = [];
  const failures = new Map(); // command -> [{key, times}]
  const overrides = new Map();
  const listeners = new Map(); // eventId -> {event, handler}
  const sidecar = { ...(options.sidecar ?? {}) };
  let nextEventId = 1;
  let dispatcher = null;

  function presentationSnapshot() {
    if (!state.presentation) return { entries: [], initialized: false };
    const keys = [...state.presentation.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    return { entries: keys.map((key) => ({ key, value: state.presentation.get(key) })), initialized: true };
  }

  function takeFailure(command) {
    const list = failures.get(command);
    if (!list || list.length === 0) return null;
    const head = list[0];
    if (head.times !== Infinity) head.times -= 1;
    if (head.times <= 0) list.shift();
    return head.key;
  }

  const handlers = {
    "plugin:app|version": () => "1.3.0",
    "plugin:event|listen": ({ event, handler }) => {
      const eventId = nextEventId++;
      listeners.set(eventId, { event, handler });
      return eventId;
    },
    "plugin:event|unlisten": ({ eventId }) => {
      listeners.delete(eventId);
      return null;
    },
    read_frontend_presentation: () => presentationSnapshot(),
    write_frontend_presentation: (args) => {
      const entries = args?.entries;
      if (!Array.isArray(entries)) throw "invalid args `entries` for command `write_frontend_presentation`";
      const seen = new Set();
      for (const entry of entries) {
        if (!coreAllowsKey(entry?.key) || typeof entry?.value !== "string" || seen.has(entry.key)) {
          throw "frontend.presentation.invalid";
        }
        seen.add(entry.key);
      }
      const next = new Map(state.presentation ?? []);
      for (const { key, value } of entries) next.set(key, value);
      state.presentation = next;
      return null;
    },
    get_frontend_context: () =>
      options.frontendContext !== undefined
        ? clone(options.frontendContext)
        : bundledContext({ mode: state.remote ? "remote" : "bundled" }),
    prepare_frontend: () => {
      const reply = options.prepareReply ?? "frontend.delivery.unavailable";
      if (typeof reply === "string") throw reply;
      return clone(reply);
    },
    frontend_ready: () => {
      state.ready += 1;
      return null;
    },
    recover_frontend: () => {
      state.recovered += 1;
      if (!state.remote) throw "frontend.delivery.unavailable";
      return null;
    },
    get_app_preferences: () => clone(state.preferences),
    set_app_preferences: (args) => {
      const preferences = args?.preferences;
      if (typeof preferences !== "object" || preferences === null || preferences.schemaVersion !== 1) {
        throw "settings.error.preferencesInvalid";
      }
      state.preferences = clone(preferences);
      return null;
    },
    get_agreement_state: ({ locale }) => {
      if (!["ko", "en", "ja"].includes(locale)) throw "agreement.error.invalid";
      return { document: agreementDocument(locale), documentHash: AGREEMENT_HASH, accepted: state.agreementAccepted };
    },
    accept_agreement: ({ locale, version, documentHash }) => {
      if (!["ko", "en", "ja"].includes(locale) || version !== "2026-10-16" || documentHash !== AGREEMENT_HASH) {
        throw "agreement.error.invalid";
      }
      state.agreementAccepted = true;
      return { document: agreementDocument(locale), documentHash: AGREEMENT_HASH, accepted: true };
    },
    set_settings_menu_locale: ({ locale }) => {
      if (!["ko", "en", "ja"].includes(locale)) throw "common.error.unexpected";
      state.menuLocale = locale;
      return null;
    },
    get_app_state: () => clone(state.appState),
    sidecar_request: async (args) => {
      if (relayRefuses(args?.operation)) throw "native.error.sidecarProtocol";
      const op = Object.hasOwn(sidecar, args?.operation) ? sidecar[args.operation] : options.sidecarFallback;
      if (!op) throw "native.error.sidecarUnavailable";
      return clone(await op(args.payload ?? null, { requestId: args.requestId }));
    },
    cancel_sidecar_request: (args) => {
      if (typeof args?.requestId === "string" && args.requestId.length > 80) throw "native.error.sidecarProtocol";
      return null;
    },
  };

  const core = {
    state,
    calls,
    /** The commands this mock answers (the shell's own included). */
    commandNames: () => Object.keys(handlers),
    /** Calls of one command, in order. */
    callsOf: (command) => calls.filter((c) => c.cmd === command),
    /** Fails the next `times` calls of a command (Infinity: every call) with a message key. */
    fail(command, key, times = 1) {
      if (!failures.has(command)) failures.set(command, []);
      failures.get(command).push({ key, times });
      return core;
    },
    /** Replaces a command's behaviour; the function may return a value or promise, or throw a key. */
    on(command, fn) {
      overrides.set(command, fn);
      return core;
    },
    setSidecar(operation, fn) {
      sidecar[operation] = fn;
      return core;
    },
    async handle(command, args) {
      calls.push({ cmd: command, args: clone(args) });
      const failure = takeFailure(command);
      if (failure !== null) throw failure;
      if (!state.agreementAccepted && !command.startsWith("plugin:") && !BEFORE_AGREEMENT.has(command)) {
        throw "agreement.error.required";
      }
      const fn = overrides.get(command) ?? handlers[command];
      if (!fn) throw `command ${command} not found`;
      const value = await fn(args ?? {}, core);
      return value === undefined ? null : value;
    },
    /** Serves one message of the page's channel: JSON text in, JSON text out. */
    async serve(text) {
      let message;
      try {
        message = JSON.parse(text);
      } catch {
        return JSON.stringify({ ok: false, error: "invoke.error.malformedMessage" });
      }
      try {
        const value = await core.handle(message.cmd, message.args);
        return JSON.stringify({ ok: true, value });
      } catch (error) {
        return JSON.stringify({ ok: false, error: typeof error === "string" ? error : String(error) });
      }
    },
    /** Where emitted events go: the page's dispatch function. */
    setDispatcher(fn) {
      dispatcher = fn;
    },
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
    /** Emits an event to the page when at least one listener for it is registered. */
    async emit(event, payload) {
      if (!dispatcher || core.listenerCount(event) === 0) return false;
      await dispatcher(event, JSON.stringify(payload === undefined ? null : payload));
      return true;
    },
  };
  return core;
}
