// A stand-in for the desktop core that the interface's tests talk to through
// the real page-side bridge client. It keeps a little state (presentation,
// preferences, agreement, application state), logs every call, can be told
// to fail a command with a message key, and emits events to the page.

import { Buffer } from "node:buffer";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The data files the core compiles in (data/), read the way it reads them.
const DATA = join(dirname(fileURLToPath(import.meta.url)), "../../../data");
const readData = (name) => JSON.parse(readFileSync(join(DATA, name), "utf8"));

// The presentation store's keys (data/delivery-contract.json).
const { exact: EXACT_KEYS, prefixes: KEY_PREFIXES } = readData("delivery-contract.json").presentationKeys;

// The core's rule: a prefix needs at least one character after it.
function coreAllowsKey(key) {
  return (
    typeof key === "string" &&
    (EXACT_KEYS.includes(key) || KEY_PREFIXES.some((p) => key.startsWith(p) && key.length > p.length))
  );
}

// The languages the core accepts (data/locales.json).
const LOCALES = readData("locales.json").locales;

// The core's worker operations (data/worker-operations.json): the relay
// refuses reserved and unlisted names before any worker sees them.
const { operations: WORKER_OPERATIONS, reservedPrefix: RESERVED_PREFIX } = readData("worker-operations.json");

// The page open_download_page opens (data/download-page.json).
const DOWNLOAD_PAGE = readData("download-page.json").url;

function relayRefuses(operation) {
  if (typeof operation === "string" && operation.startsWith(RESERVED_PREFIX)) return true;
  const entry = WORKER_OPERATIONS.find((op) => op.name === operation);
  return !entry || entry.reserved;
}

// The hosts whose original posts the core opens (data/original-post-hosts.json),
// and its other checks: https, no port but 443, no user information, no
// credential parameter. It answers with the normalised address.
const ORIGINAL_POST_HOSTS = Object.values(readData("original-post-hosts.json")).flat();

function acceptedOriginal(address) {
  if (typeof address !== "string" || address.length > 2048 || /\p{Cc}/u.test(address)) return null;
  let url;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (!ORIGINAL_POST_HOSTS.includes(url.hostname)) return null;
  if ([...url.searchParams.keys()].some((name) => ["code", "token", "access_token"].includes(name.toLowerCase())))
    return null;
  if (url.protocol !== "https:" || url.port !== "" || url.username !== "" || url.password !== "") return null;
  return url.href;
}

// Import phases in which the core refuses an application install, and which
// a pause stops (data/task-kinds.json).
const ACTIVE_SYNC_PHASES = readData("task-kinds.json").activeSyncPhases;
const ACTIVE_IMPORT = new Set(ACTIVE_SYNC_PHASES);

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

export const SEEN_TOUR = Object.freeze({
  schemaVersion: 1,
  tourVersion: 1,
  status: "dismissed",
  updatedAt: "2026-01-01T00:00:00.000Z",
});

export const AGREEMENT_HASH = "a".repeat(64);

/** An account as the core lists it: a connected Threads account with basic access, unless `extra` says otherwise. */
export function accountSummary(id, extra = {}) {
  return {
    id,
    platform: "threads",
    username: id,
    displayName: null,
    avatarUrl: null,
    connectedAt: "2026-01-02T00:00:00.000Z",
    permissions: ["threads_basic"],
    status: "connected",
    ...extra,
  };
}

export const DEFAULT_FOLDER = Object.freeze({
  platform: "other",
  desktopPath: "/home/amy/Desktop",
  customPath: null,
  customAvailable: false,
  desktopCloudService: null,
  customCloudService: null,
});

const BACKUP_GROUPS = [
  "accountGroups",
  "folders",
  "posts",
  "insights",
  "savedViews",
  "bookmarkCollections",
  "publicBookmarks",
  "postContinuations",
];

function emptyBackupCounts() {
  return Object.fromEntries(BACKUP_GROUPS.map((group) => [group, { add: 0, reuse: 0 }]));
}

const PENDING_IMPORT_LIMIT = 8;
const PENDING_IMPORT_MS = 900_000;

// The core's rule for the cloud-folder warning texts: every text non-blank and
// at most 80 characters (600 for the message), the three buttons all different.
function usableWarningCopy(copy) {
  const text = (value, max) => typeof value === "string" && value.trim() !== "" && [...value].length <= max;
  if (typeof copy !== "object" || copy === null) return false;
  const names = copy.serviceNames ?? {};
  return (
    text(copy.title, 80) &&
    text(copy.message, 600) &&
    [copy.chooseAnother, copy.saveAnyway, copy.cancel].every((label) => text(label, 80)) &&
    new Set([copy.chooseAnother, copy.saveAnyway, copy.cancel]).size === 3 &&
    ["icloudDrive", "oneDrive", "dropbox", "googleDrive", "other"].every((name) => text(names[name], 80))
  );
}

// Part files are named "name.partN.ext" beside the first.
function partPaths(path, parts) {
  if (parts <= 1) return [path];
  const dot = path.lastIndexOf(".");
  const stem = dot > path.lastIndexOf("/") ? path.slice(0, dot) : path;
  const ext = dot > path.lastIndexOf("/") ? path.slice(dot) : "";
  return [path, ...Array.from({ length: parts - 1 }, (_, index) => `${stem}.part${index + 2}${ext}`)];
}

const folderOf = (path) => path.slice(0, Math.max(0, path.lastIndexOf("/"))) || "/";

function agreementDocument(locale) {
  return {
    version: "2026-10-16",
    locale,
    title: "Zadodad terms",
    sections: [{ title: "Your data", body: "Stays on this computer." }],
  };
}

/**
 * The core's gate for a remote release page: its address may carry no query
 * (a bare "?" counts) and a fragment, when present, is a non-empty path of at
 * most 2,048 bytes without control characters or a backslash.
 */
export function remotePageAdmitted(address) {
  const hash = address.indexOf("#");
  const beforeFragment = hash < 0 ? address : address.slice(0, hash);
  if (beforeFragment.includes("?")) return false;
  if (hash < 0) return true;
  const fragment = address.slice(hash + 1);
  return (
    fragment.startsWith("/") &&
    Buffer.byteLength(fragment, "utf8") <= 2048 &&
    !/[\u0000-\u001f\\\u007f-\u009f]/.test(fragment)
  );
}

const clone = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

// UTF-8 byte order is code point order; below the surrogates the page's own string order is the same,
// so only keys with characters from U+D800 up pay for an encoding.
const BEYOND_SURROGATES = /[\uD800-\uFFFF]/;
const byteOrder = (a, b) =>
  BEYOND_SURROGATES.test(a) || BEYOND_SURROGATES.test(b)
    ? Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"))
    : a < b
      ? -1
      : a > b
        ? 1
        : 0;

/** A copy with every object's keys in sorted byte order, as the core writes worker replies. */
export function sortedKeys(value) {
  if (Array.isArray(value)) return value.map(sortedKeys);
  if (value === null || typeof value !== "object") return value;
  const out = {};
  for (const key of Object.keys(value).sort(byteOrder)) out[key] = sortedKeys(value[key]);
  return out;
}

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
 * @param {object} [options.defaultFolder] the core's folder record (Linux: platform "other").
 * @param {object} [options.backup] what a backup export writes and its preview counts: {parts, counts, problem}.
 * @param {Record<string, unknown>} [options.promotions] the promotions service's reply by slot key
 *   ("zadodadArchive", "zadodadArchive:2" for the second occurrence); absent: null.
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
    // The user's answers to the next file dialogs, in order: a path, or null to cancel.
    // An empty queue cancels.
    dialogs: [],
    defaultFolder: { ...DEFAULT_FOLDER, ...(options.defaultFolder ?? {}) },
    opened: [],
    backup: { parts: 1, counts: emptyBackupCounts(), problem: null, ...(options.backup ?? {}) },
    // The core keeps a previewed backup for 900 s, at most 8 at once, and applies it once.
    pendingImports: new Map(),
    clock: 0,
    // The core's one pending account connection: {platform, capabilities, expectedAccountId} or null.
    pendingConnect: null,
    promotions: { ...(options.promotions ?? {}) },
    update: options.update ?? null,
    installed: null,
    // "onboarding.json": null when the file does not exist. By default the tour was seen before.
    firstUseTour: options.firstUseTour === undefined ? clone(SEEN_TOUR) : clone(options.firstUseTour),
    // Like the core: only a promotion it fetched can be opened, by its remembered target.
    fetchedPromotions: new Map(),
    // Commands the remote gate refused: {cmd, address}.
    refused: [],
    // The generation of the last worker session started: the core counts them from 1, so it is also
    // how many were started (0: none yet).
    workerGeneration: 0,
    // Whether a worker session runs: the next worker request starts one when none does.
    workerRunning: false,
    // How each session's worker ends by itself: null (it does not), "after-first-answer" (it answers
    // one request, then dies) or "at-start" (it dies before answering anything).
    workerDies: null,
  };
  const calls = [];
  const failures = new Map(); // command -> [{key, times}]
  const overrides = new Map();
  const listeners = new Map(); // eventId -> {event, handler}
  const sidecar = { ...(options.sidecar ?? {}) };
  let nextEventId = 1;
  let nextJob = 0;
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

  function takeDialog() {
    return state.dialogs.length > 0 ? state.dialogs.shift() : null;
  }

  // The running worker session: its generation, the requests it has not answered yet (when it
  // ends, the core fails each with "native.error.sidecarUnavailable") and whether its worker is
  // dying (it answers nothing more). The core starts one for a request when none runs.
  let session = null;
  function startSession() {
    state.workerGeneration += 1;
    state.workerRunning = true;
    session = { generation: state.workerGeneration, pending: new Set(), dying: false };
    if (state.workerDies === "at-start") dies(session);
    return session;
  }
  // The core learns of a worker's exit after what it wrote last was delivered: the session ends
  // once the answers already on their way have reached the page.
  function dies(dying) {
    dying.dying = true;
    setTimeout(() => void endSession(dying), 0);
  }
  function endSession(ending) {
    if (ending === null || session !== ending) return Promise.resolve(false);
    session = null;
    state.workerRunning = false;
    for (const end of ending.pending) end();
    ending.pending.clear();
    return core.emit("task-progress-reset", { generation: ending.generation });
  }
  function inSession(answer) {
    const current = session ?? startSession();
    return new Promise((resolve, reject) => {
      const end = () => reject("native.error.sidecarUnavailable");
      current.pending.add(end);
      // A dying worker answers nothing: the request fails when the session ends.
      const settle = (finish) => (value) => {
        if (current.dying || !current.pending.delete(end)) return;
        finish(value);
        if (state.workerDies === "after-first-answer") dies(current);
      };
      if (current.dying) return;
      Promise.resolve()
        .then(answer)
        .then((value) => sortedKeys(clone(value)))
        .then(settle(resolve), settle(reject));
    });
  }

  // The core's own worker requests (the file operations the relay refuses to the page).
  async function worker(operation, payload, requestId) {
    const op = Object.hasOwn(sidecar, operation) ? sidecar[operation] : null;
    if (!op) throw "native.error.sidecarUnavailable";
    return inSession(() => op(payload, { requestId }));
  }

  // An import moves only from the phases the core allows; anything else is refused.
  function moveJob(jobId, from, to) {
    const job = state.appState.syncJobs.find((entry) => entry.id === jobId);
    if (!job || !from.includes(job.phase)) throw "common.error.unexpected";
    job.phase = to;
    job.error = null;
    job.updatedAt = new Date(Date.UTC(2026, 0, 1) + state.clock).toISOString();
    return clone(job);
  }

  const handlers = {
    fetch_zadodad_ad: ({ slot, occurrence }) => {
      const reply = state.promotions[occurrence === 2 ? `${slot}:2` : slot] ?? null;
      if (reply && typeof reply === "object" && typeof reply.id === "string")
        state.fetchedPromotions.set(reply.id.toLowerCase(), reply.ctaUrl);
      return clone(reply);
    },
    track_zadodad_ad: () => null,
    // Updates: the offered update (null: none); an install is refused while an import runs, like the core.
    check_for_updates: () => clone(state.update),
    install_app_update: ({ expectedVersion }) => {
      if (state.appState.syncJobs.some((job) => ACTIVE_IMPORT.has(job.phase))) throw "native.error.busy";
      if (state.update === null || expectedVersion !== state.update.version) throw "updates.error.installFailed";
      state.installed = expectedVersion;
      return null;
    },
    open_download_page: () => {
      state.opened.push(DOWNLOAD_PAGE);
      return null;
    },
    // Linux: no installer image, so the core answers at once.
    offer_installer_cleanup: () => null,
    get_first_use_tour_state: () => clone(state.firstUseTour),
    // Like the core: "completed" stays completed within the tour version; only the time is renewed.
    save_first_use_tour_state: ({ status }) => {
      if (status !== "completed" && status !== "dismissed") throw "firstUseTour.error.invalidState";
      const completed = state.firstUseTour?.tourVersion === 1 && state.firstUseTour.status === "completed";
      if (state.firstUseTour && state.firstUseTour.tourVersion > 1) return null;
      state.firstUseTour = {
        schemaVersion: 1,
        tourVersion: 1,
        status: completed ? "completed" : status,
        updatedAt: new Date(Date.UTC(2026, 0, 1) + state.clock).toISOString(),
      };
      return null;
    },
    open_zadodad_ad: ({ promotionId }) => {
      const target = state.fetchedPromotions.get(String(promotionId).toLowerCase());
      if (target === undefined) throw "promotion.error.unavailable";
      state.opened.push(target);
      return null;
    },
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
      if (!LOCALES.includes(locale)) throw "agreement.error.invalid";
      return { document: agreementDocument(locale), documentHash: AGREEMENT_HASH, accepted: state.agreementAccepted };
    },
    accept_agreement: ({ locale, version, documentHash }) => {
      if (!LOCALES.includes(locale) || version !== "2026-10-16" || documentHash !== AGREEMENT_HASH) {
        throw "agreement.error.invalid";
      }
      state.agreementAccepted = true;
      return { document: agreementDocument(locale), documentHash: AGREEMENT_HASH, accepted: true };
    },
    set_settings_menu_locale: ({ locale }) => {
      if (!LOCALES.includes(locale)) throw "common.error.unexpected";
      state.menuLocale = locale;
      return null;
    },
    get_app_state: () => clone(state.appState),
    sidecar_request: async (args) => {
      if (relayRefuses(args?.operation)) throw "native.error.sidecarProtocol";
      const op = Object.hasOwn(sidecar, args?.operation) ? sidecar[args.operation] : options.sidecarFallback;
      if (!op) throw "native.error.sidecarUnavailable";
      return inSession(() => op(args.payload ?? null, { requestId: args.requestId }));
    },
    export_archive_backup: ({ cloudWarning }) => {
      if (!usableWarningCopy(cloudWarning)) throw "archive.error.exportFailed";
      const path = takeDialog();
      if (path === null) return null;
      const files = partPaths(path, state.backup.parts).map((file) => ({ path: file }));
      return { path, files, directory: folderOf(path) };
    },
    preview_archive_backup_import: () => {
      const path = takeDialog();
      if (path === null) return null;
      if (state.backup.problem) throw state.backup.problem;
      if (state.pendingImports.size >= PENDING_IMPORT_LIMIT) throw "archive.error.importFailed";
      const importId = crypto.randomUUID();
      state.pendingImports.set(importId, { path, at: state.clock });
      return { importId, preview: { partCount: state.backup.parts, counts: clone(state.backup.counts) } };
    },
    apply_archive_backup_import: ({ importId }) => {
      const pending = state.pendingImports.get(importId);
      state.pendingImports.delete(importId);
      if (!pending || state.clock - pending.at >= PENDING_IMPORT_MS) throw "archive.error.importExpired";
      return { imported: true };
    },
    export_archive_csv: async ({ requestId, request, cloudWarning }) => {
      if (!usableWarningCopy(cloudWarning)) throw "archive.error.exportFailed";
      if (!["all", "account"].includes(request?.grouping))
        throw "invalid args `request` for command `export_archive_csv`";
      const path = takeDialog();
      if (path === null) return null;
      return worker("csv.export", { path, ...request }, requestId);
    },
    preview_archive_csv_import: async ({ requestId }) => {
      const sourcePath = takeDialog();
      if (sourcePath === null) return null;
      return worker("csv.preview_import", { sourcePath }, requestId);
    },
    open_original: ({ url }) => {
      const accepted = acceptedOriginal(url);
      if (accepted === null) throw "archive.error.invalidOriginal";
      state.opened.push(accepted);
      return null;
    },
    get_default_folder: () => clone(state.defaultFolder),
    pick_default_folder: () => {
      const path = takeDialog();
      if (path === null) return null;
      state.defaultFolder = {
        ...state.defaultFolder,
        customPath: path,
        customAvailable: true,
        customCloudService: null,
      };
      return clone(state.defaultFolder);
    },
    reset_default_folder: () => {
      state.defaultFolder = {
        ...state.defaultFolder,
        customPath: null,
        customAvailable: false,
        customCloudService: null,
      };
      return clone(state.defaultFolder);
    },
    open_default_folder: () => {
      const folder = state.defaultFolder;
      const path = folder.customPath !== null && folder.customAvailable ? folder.customPath : folder.desktopPath;
      // Like the core: with neither a custom folder nor a Desktop there is nothing to open.
      if (path === null) throw "settings.error.defaultFolderUnavailable";
      state.opened.push(path);
      return null;
    },
    begin_provider_connect: ({ platform, capabilities, expectedAccountId }) => {
      if (state.pendingConnect) throw "account.error.connectionInProgress";
      state.pendingConnect = { platform, capabilities, expectedAccountId: expectedAccountId ?? null };
      return null;
    },
    cancel_provider_connect: () => {
      state.pendingConnect = null;
      return null;
    },
    disconnect_account: ({ accountId }) => {
      state.appState.accounts = state.appState.accounts.filter((account) => account.id !== accountId);
      return null;
    },
    start_import: ({ accountId }) => {
      if (!state.appState.accounts.some((account) => account.id === accountId)) throw "sync.error.accountReconnect";
      const job = {
        id: `job-started-${(nextJob += 1)}`,
        accountId,
        phase: "queued",
        completed: 0,
        total: null,
        startedAt: null,
        updatedAt: new Date(Date.UTC(2026, 0, 1) + state.clock).toISOString(),
        error: null,
      };
      state.appState.syncJobs.unshift(job);
      return clone(job);
    },
    resume_import: ({ jobId }) => moveJob(jobId, ["paused", "failed"], "queued"),
    pause_import: ({ jobId }) => moveJob(jobId, ACTIVE_SYNC_PHASES, "paused"),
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
    /** Queues the user's answers to the next file dialogs: a path, or null to cancel. */
    answerDialogs(...answers) {
      state.dialogs.push(...answers);
      return core;
    },
    async handle(command, args, pageAddress) {
      calls.push({ cmd: command, args: clone(args) });
      // A remote page is trusted only while its address passes the gate; the page says where it is.
      if (state.remote && typeof pageAddress === "string" && !remotePageAdmitted(pageAddress)) {
        state.refused.push({ cmd: command, address: pageAddress });
        throw "frontend.delivery.untrustedOrigin";
      }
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
    /**
     * Serves one message of the page's channel: JSON text in, JSON text out.
     * `pageAddress` is the calling page's current address, when the channel knows it.
     */
    async serve(text, pageAddress) {
      let message;
      try {
        message = JSON.parse(text);
      } catch {
        return JSON.stringify({ ok: false, error: "invoke.error.malformedMessage" });
      }
      try {
        const value = await core.handle(message.cmd, message.args, pageAddress);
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
    /**
     * The worker's session ends, as the core ends it: every request it had not answered fails with
     * "native.error.sidecarUnavailable" (a late answer is dropped), and the page hears
     * "task-progress-reset" with the ended session's generation; the next request starts the next
     * session. With no session running nothing happens (false), as in the core.
     */
    endWorkerSession() {
      return endSession(session);
    },
    /**
     * How the workers of the sessions started from now on end by themselves: "after-first-answer"
     * (each answers one request, then dies), "at-start" (each dies before answering anything, its
     * requests failing) or null (they do not).
     */
    workerDies(when) {
      state.workerDies = when;
      return core;
    },
    /** Emits an event to the page when at least one listener for it is registered. */
    async emit(event, payload) {
      // The core ends its pending connection before it tells the page.
      if (event === "provider-connected" || event === "provider-connect-error") state.pendingConnect = null;
      if (event === "provider-connected" && payload && typeof payload.id === "string") {
        const accounts = state.appState.accounts;
        const index = accounts.findIndex((account) => account.id === payload.id);
        if (index === -1) accounts.push(clone(payload));
        else accounts[index] = clone(payload);
      }
      if (!dispatcher || core.listenerCount(event) === 0) return false;
      await dispatcher(event, JSON.stringify(payload === undefined ? null : payload));
      return true;
    },
  };
  return core;
}
