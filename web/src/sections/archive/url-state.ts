// The archive's view state in the page address: reading, writing and the
// rules that keep the two in step. The hash holds the section; the query
// holds the view. On the remote release page the same query text lives in the
// history entry's state instead, because the core trusts that page only while
// its address carries no query.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Filter } from "@/kits/kuery";
import { DELIVERY_CONTRACT } from "@/boot/contract";
import { CONTROL_CHARACTER as CONTROL } from "@/generated/lists";
import {
  type DateRange,
  type FolderSelection,
  isCalendarDate,
  isUuid,
  normaliseArchiveFilter,
} from "./filter-conventions";

export type ArchiveSortKey = "newest" | "oldest";
export type ArchiveMode = "list" | "calendar";

export interface ArchiveUrlState {
  readonly filter: Filter;
  readonly q: string;
  readonly sort: ArchiveSortKey;
  readonly mode: ArchiveMode;
  readonly folder: FolderSelection;
  readonly timezone: string;
  readonly view: string | null;
  readonly calendarDate: string | null;
  readonly calendarDay: string | null;
  readonly range: DateRange | null;
  readonly accounts: readonly string[];
}

/** Known keys in the order they are written; "page" is retired and only removed. */
export const URL_KEYS = [
  "filter",
  "q",
  "sort",
  "mode",
  "folder",
  "timezone",
  "view",
  "calendarDate",
  "calendarDay",
  "since",
  "until",
  "accounts",
] as const;
export type UrlKey = (typeof URL_KEYS)[number];
const RETIRED_KEYS = ["page"];

const FILTER_LIMIT = 65_536;
const Q_LIMIT = 2_048;
const VIEW_LIMIT = 80;
const ACCOUNTS_LIMIT = 100;
const ACCOUNT_ID_LIMIT = 128;

export function isKnownTimeZone(zone: string): boolean {
  if (zone === "") return false;
  try {
    new Intl.DateTimeFormat("en", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

export function defaultUrlState(displayZone: string): ArchiveUrlState {
  return {
    filter: null,
    q: "",
    sort: "newest",
    mode: "list",
    folder: { kind: "all" },
    timezone: isKnownTimeZone(displayZone) ? displayZone : "UTC",
    view: null,
    calendarDate: null,
    calendarDay: null,
    range: null,
    accounts: [],
  };
}

export interface UrlReading {
  state: ArchiveUrlState;
  /** Some known key was present. */
  explicit: boolean;
  /** Known keys whose values were refused, in key order. */
  invalid: UrlKey[];
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function readFilter(text: string): Filter | undefined {
  if (text.length > FILTER_LIMIT || utf8Length(text) > FILTER_LIMIT) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (parsed === null) return undefined;
  return normaliseArchiveFilter(parsed);
}

function readFolder(text: string): FolderSelection | undefined {
  if (text === "all") return { kind: "all" };
  if (text === "unfiled") return { kind: "unfiled" };
  const colon = text.lastIndexOf(":");
  if (colon < 0) return undefined;
  const id = text.slice(0, colon);
  const scope = text.slice(colon + 1);
  if (!isUuid(id) || (scope !== "exact" && scope !== "tree")) return undefined;
  return { kind: "folder", folderId: id, includeSubfolders: scope === "tree" };
}

function readAccounts(text: string): string[] | undefined {
  const ids = text.split(",");
  if (ids.length < 1 || ids.length > ACCOUNTS_LIMIT) return undefined;
  for (const id of ids) if (id.length < 1 || id.length > ACCOUNT_ID_LIMIT || CONTROL.test(id)) return undefined;
  return [...new Set(ids)];
}

/** Reads the view state from a query string (with or without its "?"). */
export function readUrlState(search: string, displayZone: string): UrlReading {
  const params = new URLSearchParams(search.startsWith("?") ? search.slice(1) : search);
  const defaults = defaultUrlState(displayZone);
  const state: { -readonly [K in keyof ArchiveUrlState]: ArchiveUrlState[K] } = { ...defaults };
  const invalid = new Set<UrlKey>();
  let explicit = false;
  const single = (key: UrlKey): string | null => {
    const all = params.getAll(key);
    if (all.length === 0) return null;
    explicit = true;
    if (all.length > 1) {
      invalid.add(key);
      return null;
    }
    return all[0]!;
  };

  const filter = single("filter");
  if (filter !== null) {
    const read = readFilter(filter);
    if (read === undefined) invalid.add("filter");
    else state.filter = read;
  }
  const q = single("q");
  if (q !== null) {
    const trimmed = q.trim();
    if (trimmed.length > Q_LIMIT || CONTROL.test(trimmed)) invalid.add("q");
    else state.q = trimmed;
  }
  const sort = single("sort");
  if (sort !== null) {
    if (sort === "newest" || sort === "oldest") state.sort = sort;
    else invalid.add("sort");
  }
  const mode = single("mode");
  if (mode !== null) {
    if (mode === "list" || mode === "calendar") state.mode = mode;
    else invalid.add("mode");
  }
  const folder = single("folder");
  if (folder !== null) {
    const read = readFolder(folder);
    if (read) state.folder = read;
    else invalid.add("folder");
  }
  const timezone = single("timezone");
  if (timezone !== null) {
    if (isKnownTimeZone(timezone)) state.timezone = timezone;
    else invalid.add("timezone");
  }
  const view = single("view");
  if (view !== null) {
    if (view === "") state.view = null;
    else if (view.length > VIEW_LIMIT || CONTROL.test(view)) invalid.add("view");
    else state.view = view;
  }
  const calendarDate = single("calendarDate");
  if (calendarDate !== null) {
    if (isCalendarDate(calendarDate)) state.calendarDate = calendarDate;
    else invalid.add("calendarDate");
  }
  const calendarDay = single("calendarDay");
  if (calendarDay !== null) {
    if (calendarDay === "") state.calendarDay = null;
    else if (isCalendarDate(calendarDay)) state.calendarDay = calendarDay;
    else invalid.add("calendarDay");
  }
  const since = single("since");
  const until = single("until");
  const sinceSeen = params.has("since");
  const untilSeen = params.has("until");
  if (sinceSeen || untilSeen) {
    // ISO calendar dates compare correctly as text.
    if (since !== null && until !== null && isCalendarDate(since) && isCalendarDate(until) && since <= until) {
      state.range = { since, until };
    } else {
      invalid.add("since");
      invalid.add("until");
    }
  }
  const accounts = single("accounts");
  if (accounts !== null) {
    const read = readAccounts(accounts);
    if (read) state.accounts = read;
    else invalid.add("accounts");
  }
  return { state, explicit, invalid: URL_KEYS.filter((key) => invalid.has(key)) };
}

export function folderText(folder: FolderSelection): string {
  if (folder.kind === "folder") return `${folder.folderId}:${folder.includeSubfolders ? "tree" : "exact"}`;
  return folder.kind;
}

/**
 * The query text (without "?") for a state: the current query with every
 * known and retired key removed, then the state's keys in their order, then
 * the other keys as they were.
 */
export function writeUrlQuery(currentSearch: string, state: ArchiveUrlState): string {
  const current = new URLSearchParams(currentSearch.startsWith("?") ? currentSearch.slice(1) : currentSearch);
  const next = new URLSearchParams();
  if (state.filter !== null) next.set("filter", JSON.stringify(state.filter));
  if (state.q !== "") next.set("q", state.q);
  next.set("sort", state.sort);
  next.set("mode", state.mode);
  next.set("folder", folderText(state.folder));
  next.set("timezone", state.timezone);
  if (state.view !== null) next.set("view", state.view);
  if (state.calendarDate !== null) next.set("calendarDate", state.calendarDate);
  if (state.calendarDay !== null) next.set("calendarDay", state.calendarDay);
  if (state.range !== null) {
    next.set("since", state.range.since);
    next.set("until", state.range.until);
  }
  if (state.accounts.length > 0) next.set("accounts", state.accounts.join(","));
  const skip = new Set<string>([...URL_KEYS, ...RETIRED_KEYS]);
  for (const [key, value] of current) if (!skip.has(key)) next.append(key, value);
  return next.toString();
}

/** Path, "?" and query (no "?" when empty), and hash. */
export function addressWith(pathname: string, query: string, hash: string): string {
  return `${pathname}${query === "" ? "" : `?${query}`}${hash}`;
}

export function sameUrlState(a: ArchiveUrlState, b: ArchiveUrlState): boolean {
  return writeUrlQuery("", a) === writeUrlQuery("", b);
}

// ---------------------------------------------------------------------------
// Where the query text is kept: the address, or on the remote release page
// the history entry's state (the address must stay free of a query there).

export interface UrlStore {
  /** The stored query text, without "?". */
  read(): string;
  write(query: string, how: "push" | "replace"): void;
}

const HISTORY_KEY = "zadodadArchiveQuery";

export function isRemoteReleasePage(origin: string = location.origin): boolean {
  return origin === DELIVERY_CONTRACT.origin;
}

export function addressStore(): UrlStore {
  return {
    read: () => location.search.replace(/^\?/, ""),
    write: (query, how) => {
      const address = addressWith(location.pathname, query, location.hash);
      if (how === "push") history.pushState(history.state, "", address);
      else history.replaceState(history.state, "", address);
    },
  };
}

/** The query text last stored on this page, kept while the page lives. */
export interface CarriedQuery {
  query: string | null;
}

const pageCarriedQuery: CarriedQuery = { query: null };

export function historyStateStore(carried: CarriedQuery = pageCarriedQuery): UrlStore {
  return {
    read: () => {
      const state: unknown = history.state;
      if (state && typeof state === "object" && typeof (state as Record<string, unknown>)[HISTORY_KEY] === "string") {
        carried.query = (state as Record<string, string>)[HISTORY_KEY]!;
        return carried.query;
      }
      // An entry without the view's state: the page's first one (it starts from the defaults), or a new one
      // made by a fragment step (another section, then the archive again), which carries the view along as
      // the query does on the compiled-in page. Either way the entry keeps it from now on, so a step back
      // to it finds the same view.
      const query = carried.query ?? "";
      const base = state && typeof state === "object" ? state : {};
      history.replaceState({ ...base, [HISTORY_KEY]: query }, "");
      carried.query = query;
      return query;
    },
    write: (query, how) => {
      carried.query = query;
      const base = history.state && typeof history.state === "object" ? (history.state as object) : {};
      const entry = { ...base, [HISTORY_KEY]: query };
      // The address is left as it is: no query, no fragment change.
      if (how === "push") history.pushState(entry, "");
      else history.replaceState(entry, "");
    },
  };
}

export function pageUrlStore(): UrlStore {
  return isRemoteReleasePage() ? historyStateStore() : addressStore();
}

// ---------------------------------------------------------------------------

export type WriteHow = "push" | "replace";

export interface UrlStateControls {
  state: ArchiveUrlState;
  invalid: readonly UrlKey[];
  /** Changes the state; the address follows after rendering. "push" wins over "replace" in one batch. */
  update: (change: Partial<ArchiveUrlState>, how?: WriteHow) => void;
  /** Drops the invalid keys; the next write normalises the address. */
  clearInvalid: () => void;
  /** The address named some archive key, or the state was changed since it was read. */
  isExplicit: () => boolean;
}

/** Keeps the view state and the page's stored query in step. */
export function useArchiveUrlState(displayZone: string, store: UrlStore = pageUrlStore()): UrlStateControls {
  const storeRef = useRef(store);
  const [initial] = useState(() => readUrlState(storeRef.current.read(), displayZone));
  const [state, setState] = useState<ArchiveUrlState>(initial.state);
  const [invalid, setInvalid] = useState<readonly UrlKey[]>(initial.invalid);
  const explicit = useRef(initial.explicit);
  // The first pass writes nothing; later changes record how they want to be written.
  const pending = useRef<WriteHow | null>(null);

  const update = useCallback((change: Partial<ArchiveUrlState>, how: WriteHow = "push") => {
    pending.current = pending.current === "push" || how === "push" ? "push" : "replace";
    explicit.current = true;
    setState((current) => ({ ...current, ...change }));
  }, []);

  const clearInvalid = useCallback(() => {
    pending.current = pending.current ?? "replace";
    setInvalid([]);
  }, []);

  useLayoutEffect(() => {
    const how = pending.current;
    if (how === null) return;
    pending.current = null;
    if (invalid.length > 0) return;
    const current = storeRef.current.read();
    const query = writeUrlQuery(current, state);
    const back = readUrlState(query, displayZone);
    if (back.invalid.length > 0) {
      setState(back.state);
      setInvalid(back.invalid);
      return;
    }
    if (query === current) return;
    storeRef.current.write(query, how);
  }, [state, invalid, displayZone]);

  useEffect(() => {
    const onPop = () => {
      const reading = readUrlState(storeRef.current.read(), displayZone);
      explicit.current = reading.explicit;
      setState((current) => (sameUrlState(current, reading.state) ? current : reading.state));
      setInvalid(reading.invalid);
    };
    window.addEventListener("popstate", onPop);
    return () => window.removeEventListener("popstate", onPop);
  }, [displayZone]);

  // New defaults (a display zone change) replace a state that names nothing explicitly.
  const lastZone = useRef(displayZone);
  useEffect(() => {
    if (lastZone.current === displayZone) return;
    lastZone.current = displayZone;
    if (explicit.current || invalid.length > 0) return;
    pending.current = pending.current ?? "replace";
    setState(defaultUrlState(displayZone));
  }, [displayZone, invalid.length]);

  const isExplicit = useCallback(() => explicit.current, []);

  return { state, invalid, update, clearInvalid, isExplicit };
}
