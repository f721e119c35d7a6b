// The page's copy of the presentation entries (language, time zone, theme,
// dismissed banners, column layouts). The core keeps the durable copy so the
// choices survive across the compiled-in and remote interfaces, which have
// different web storage; local storage holds a mirror.
import { invoke, isNativeRuntime } from "@/kits/bridge";
import { isAllowedPresentationKey } from "./contract";

export interface PresentationEntry {
  key: string;
  value: string;
}

export const PRESENTATION_KEY_REJECTED = "Zadodad presentation storage rejected an unsupported key.";

let presentation: Map<string, string> | null = null;

/** The hydrated store, or null before the boot hydrated it. For tests and diagnostics. */
export function presentationSnapshot(): ReadonlyMap<string, string> | null {
  return presentation;
}

/** Forgets the hydrated store (a new page load, in tests). */
export function resetPresentation(): void {
  presentation = null;
}

function localStore(): Storage | null {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The allowed entries of a storage area in its own order; null when it cannot be read. */
export function collectPresentation(store: Storage | null): PresentationEntry[] | null {
  if (!store) return null;
  try {
    const entries: PresentationEntry[] = [];
    for (let index = 0; index < store.length; index += 1) {
      const key = store.key(index);
      if (key === null || !isAllowedPresentationKey(key)) continue;
      const value = store.getItem(key);
      if (value === null) continue;
      entries.push({ key, value });
    }
    return entries;
  } catch {
    return null;
  }
}

export function readLegacyPresentation(): PresentationEntry[] | null {
  return collectPresentation(localStore());
}

function validEntries(entries: readonly PresentationEntry[]): boolean {
  const seen = new Set<string>();
  for (const entry of entries) {
    if (!isAllowedPresentationKey(entry.key) || seen.has(entry.key)) return false;
    seen.add(entry.key);
  }
  return true;
}

/** Makes local storage hold exactly `entries` among the allowed keys, or leaves it as it was. */
function mirror(entries: readonly PresentationEntry[]): void {
  const store = localStore();
  const snapshot = collectPresentation(store);
  if (!store || !snapshot) return;
  try {
    for (const { key } of snapshot) store.removeItem(key);
    for (const { key, value } of entries) store.setItem(key, value);
  } catch {
    try {
      for (const entry of collectPresentation(store) ?? []) store.removeItem(entry.key);
    } catch {
      // best effort
    }
    for (const { key, value } of snapshot) {
      try {
        store.setItem(key, value);
      } catch {
        // best effort
      }
    }
  }
}

/** Loads the core's entries into the page. False, changing nothing, for a bad or repeated key. */
export function hydratePresentation(entries: readonly PresentationEntry[]): boolean {
  if (!validEntries(entries)) return false;
  presentation = new Map(entries.map(({ key, value }) => [key, value]));
  mirror(entries);
  return true;
}

export function readPresentation(key: string): string | null {
  if (!isAllowedPresentationKey(key)) return null;
  if (isNativeRuntime() && presentation) return presentation.get(key) ?? null;
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/**
 * Stores entries in the core, then in the page. Outside the application
 * window there is no core to keep them, so nothing happens at all.
 */
export async function writePresentation(entries: readonly PresentationEntry[]): Promise<void> {
  if (!isNativeRuntime()) return;
  if (!validEntries(entries)) throw new Error(PRESENTATION_KEY_REJECTED);
  const payload = entries.map(({ key, value }) => ({ key, value }));
  await invoke("write_frontend_presentation", { entries: payload });
  const next = new Map(presentation ?? []);
  for (const { key, value } of payload) next.set(key, value);
  presentation = next;
  const store = localStore();
  try {
    for (const { key, value } of payload) store?.setItem(key, value);
  } catch {
    // The core holds the entries; the local mirror is only a cache.
  }
}
