// The time-zone chooser's options: for each zone its place, its localized
// name and its GMT offset, in the interface language, for today's date.
//
// A formatter costs far more to make than to use, so the build makes one per
// zone (long name and wall-clock parts, from which the offset follows) and
// shares the offset texts between zones at the same offset: the GMT form of
// an offset depends only on the language, never on the zone. The generic
// name is asked for only where a zone has no long name of its own.
import { SUPPORTED_TIMEZONES } from "@/kits/i18n/timezones";

export interface ZoneOption {
  zone: string;
  /** The zone name with "_" as spaces ("America/New York"). */
  place: string;
  /** The long localized name, or the generic one where the long name is only an offset. */
  zoneName: string;
  /** The short offset form ("GMT+9"), or the zone name when the platform gives none. */
  offset: string;
}

export const placeOf = (zone: string) => zone.replaceAll("_", " ");

/** The cache key of a day's options: offsets change with daylight saving, names with the language. */
export function cacheKey(locale: string, date: Date): string {
  return `${locale}:${date.toISOString().slice(0, 10)}`;
}

function part(parts: Intl.DateTimeFormatPart[], type: Intl.DateTimeFormatPartTypes): string {
  return parts.find((entry) => entry.type === type)?.value ?? "";
}

function nameOf(locale: string, zone: string, style: "long" | "longGeneric" | "shortOffset" | "longOffset", at: Date) {
  const formatter = new Intl.DateTimeFormat(locale, { timeZone: zone, timeZoneName: style });
  return part(formatter.formatToParts(at), "timeZoneName");
}

/** A zone the platform cannot format: only its name to show. */
const unknownZone = (zone: string): ZoneOption => ({ zone, place: placeOf(zone), zoneName: "", offset: zone });

/** One zone's option the plain way, four formatters; the reference the faster build must equal. */
export function zoneOptionDirect(zone: string, locale: string, at: Date): ZoneOption {
  try {
    const long = nameOf(locale, zone, "long", at);
    const longOffset = nameOf(locale, zone, "longOffset", at);
    const zoneName = long === longOffset ? nameOf(locale, zone, "longGeneric", at) : long;
    const offset = nameOf(locale, zone, "shortOffset", at) || zone;
    return { zone, place: placeOf(zone), zoneName, offset };
  } catch {
    return unknownZone(zone);
  }
}

/** Builds options for one language and moment, sharing offset texts between zones. */
export function zoneOptionBuilder(locale: string, at: Date) {
  const offsets = new Map<number, { short: string; long: string }>();
  const instant = Math.floor(at.getTime() / 1000) * 1000;
  return (zone: string): ZoneOption => {
    try {
      const formatter = new Intl.DateTimeFormat(locale, {
        timeZone: zone,
        timeZoneName: "long",
        calendar: "gregory",
        numberingSystem: "latn",
        year: "numeric",
        month: "numeric",
        day: "numeric",
        hour: "numeric",
        minute: "numeric",
        second: "numeric",
        hourCycle: "h23",
      });
      const parts = formatter.formatToParts(instant);
      const wall = Date.UTC(
        Number(part(parts, "year")),
        Number(part(parts, "month")) - 1,
        Number(part(parts, "day")),
        Number(part(parts, "hour")),
        Number(part(parts, "minute")),
        Number(part(parts, "second")),
      );
      const minutes = Math.round((wall - instant) / 60_000);
      let forms = offsets.get(minutes);
      if (!Number.isFinite(minutes) || forms === undefined) {
        forms = { short: nameOf(locale, zone, "shortOffset", at), long: nameOf(locale, zone, "longOffset", at) };
        if (Number.isFinite(minutes)) offsets.set(minutes, forms);
      }
      const long = part(parts, "timeZoneName");
      const zoneName = long === forms.long ? nameOf(locale, zone, "longGeneric", at) : long;
      return { zone, place: placeOf(zone), zoneName, offset: forms.short || zone };
    } catch {
      return unknownZone(zone);
    }
  };
}

/** One zone's option on the spot (the selected entry before the list is built, the device note). */
export const zoneOption = (zone: string, locale: string, at: Date) => zoneOptionBuilder(locale, at)(zone);

const cache = new Map<string, readonly ZoneOption[]>();

/** The options already built for this language and day, if any. */
export function cachedZoneOptions(locale: string, at: Date): readonly ZoneOption[] | null {
  return cache.get(cacheKey(locale, at)) ?? null;
}

/** Forgets every built list (tests and the benchmark's cold runs). */
export function clearZoneOptionCache(): void {
  cache.clear();
}

// Well under a 50 ms task even when one zone is slow. Short, because on a busy
// machine the page can be held off the processor in the middle of a task, which
// then counts as long: a shorter task is caught less often. A yield costs a
// fraction of a millisecond.
const SLICE_MS = 4;

interface YieldingScheduler {
  yield?: () => Promise<void>;
}

const nextTask = (): Promise<void> => {
  // Where the platform offers it, a yielded build continues ahead of other queued work.
  const scheduler = (globalThis as { scheduler?: YieldingScheduler }).scheduler;
  if (typeof scheduler?.yield === "function") return scheduler.yield();
  return new Promise<void>((resolve) => {
    // A message comes back sooner than a zero timer, which browsers clamp once nested.
    if (typeof MessageChannel === "function") {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    } else {
      setTimeout(resolve, 0);
    }
  });
};

/**
 * The options of every supported zone for a language and day, built in
 * short slices so that the page stays responsive, and kept for later openings
 * on the same day. An aborted build keeps nothing.
 */
export async function buildZoneOptions(
  locale: string,
  at: Date,
  options: { signal?: AbortSignal; zones?: readonly string[] } = {},
): Promise<readonly ZoneOption[]> {
  const key = cacheKey(locale, at);
  const zones = options.zones ?? SUPPORTED_TIMEZONES;
  const cached = options.zones ? undefined : cache.get(key);
  if (cached) return cached;
  const build = zoneOptionBuilder(locale, at);
  const built: ZoneOption[] = [];
  let sliceStart = performance.now();
  for (const zone of zones) {
    if (performance.now() - sliceStart > SLICE_MS) {
      await nextTask();
      if (options.signal?.aborted) throw options.signal.reason;
      sliceStart = performance.now();
    }
    built.push(build(zone));
  }
  const frozen = Object.freeze(built);
  if (!options.zones) cache.set(key, frozen);
  return frozen;
}

export type ZoneEntry =
  { kind: "device"; key: "device"; option: ZoneOption } | { kind: "zone"; key: string; option: ZoneOption };

export const DEVICE_KEY = "device";

const lower = (text: string, locale: string) => text.toLocaleLowerCase(locale);

/**
 * The chooser's entries for a query: the device entry first, then the zones
 * whose name, place, localized name or offset contains the query. The device
 * entry stays unless a query is typed that its own text does not contain.
 */
export function filterZoneEntries(
  options: readonly ZoneOption[],
  device: ZoneOption,
  deviceLabel: string,
  query: string,
  locale: string,
): ZoneEntry[] {
  const needle = lower(query.trim(), locale);
  const entries: ZoneEntry[] = [];
  const deviceText = lower([deviceLabel, device.place, device.zoneName, device.offset].join(" "), locale);
  if (needle === "" || deviceText.includes(needle)) entries.push({ kind: "device", key: DEVICE_KEY, option: device });
  for (const option of options) {
    if (
      needle === "" ||
      lower(`${option.zone} ${option.place} ${option.zoneName} ${option.offset}`, locale).includes(needle)
    ) {
      entries.push({ kind: "zone", key: option.zone, option });
    }
  }
  return entries;
}

/** "Asia/Tokyo" → "Asia/Tokyo · Japan Standard Time"; just the place when the zone has no name. */
export function zoneTitle(option: ZoneOption): string {
  return option.zoneName ? `${option.place} · ${option.zoneName}` : option.place;
}

/** The text an entry is known by: place, name and offset, after the label for the device entry. */
export function entryText(entry: ZoneEntry, deviceLabel: string): string {
  const text = `${zoneTitle(entry.option)} (${entry.option.offset})`;
  return entry.kind === "device" ? `${deviceLabel} · ${text}` : text;
}
