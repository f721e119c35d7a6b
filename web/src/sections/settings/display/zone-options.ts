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

/** A numeric part, or NaN where the platform leaves it out. */
function numberPart(parts: Intl.DateTimeFormatPart[], type: Intl.DateTimeFormatPartTypes): number {
  const text = part(parts, type);
  return text === "" ? Number.NaN : Number(text);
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

// The offset texts of a language by offset in minutes. They depend on nothing
// else, so they are kept across builds and days, and the zones shown before the
// list is built (the device's, the stored one) already fill them.
// The long form is made only when a zone's long name could be it.
const offsetTexts = new Map<string, Map<number, { short: string; long?: string }>>();

function offsetTextsOf(locale: string) {
  let texts = offsetTexts.get(locale);
  if (texts === undefined) {
    texts = new Map();
    offsetTexts.set(locale, texts);
  }
  return texts;
}

const MINUTE_MS = 60_000;
const DIGIT = /\p{Nd}/u;

// Day, hour and minute are all the offset needs: offsets stay within a day
// either way. Every further field makes each of the 419 formats dearer.
const WALL_CLOCK = {
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  hourCycle: "h23",
} as const satisfies Intl.DateTimeFormatOptions;

interface WallClock {
  options: Intl.DateTimeFormatOptions;
  /** Whether the wall-clock formatter also gives the zone's long name. */
  named: boolean;
}

// The day must be the Gregorian day of the month in ASCII digits. Where those
// are the language's own calendar and digits, they are not named (naming them
// makes each of the 419 formatters dearer to make) and the same formatter
// gives the long name. Any other language names them, and its long names come
// from a formatter of their own, so that its own digits show in them.
const wallClocks = new Map<string, WallClock>();

function wallClockOf(locale: string): WallClock {
  let clock = wallClocks.get(locale);
  if (clock === undefined) {
    clock = { options: { ...WALL_CLOCK, calendar: "gregory", numberingSystem: "latn" }, named: false };
    try {
      const named = { ...WALL_CLOCK, timeZoneName: "long" } as const;
      const resolved = new Intl.DateTimeFormat(locale, { ...named, timeZone: "UTC" }).resolvedOptions();
      if (resolved.calendar === "gregory" && resolved.numberingSystem === "latn")
        clock = { options: named, named: true };
    } catch {
      // A language the platform refuses fails zone by zone, as each option's build expects.
    }
    wallClocks.set(locale, clock);
  }
  return clock;
}

/** Builds options for one language and moment, sharing offset texts between zones. */
export function zoneOptionBuilder(locale: string, at: Date) {
  const offsets = offsetTextsOf(locale);
  // A whole minute, so that a zone's wall clock differs from it by whole minutes.
  const instant = Math.floor(at.getTime() / MINUTE_MS) * MINUTE_MS;
  const utc = new Date(instant);
  const utcDay = utc.getUTCDate();
  const utcMinutes = utc.getUTCHours() * 60 + utc.getUTCMinutes();
  const clock = wallClockOf(locale);
  return (zone: string): ZoneOption => {
    try {
      const formatter = new Intl.DateTimeFormat(locale, { ...clock.options, timeZone: zone });
      const parts = formatter.formatToParts(instant);
      const day = numberPart(parts, "day");
      // The day before or after, across a month's end too.
      const dayShift = day === utcDay ? 0 : day === utcDay + 1 || (day === 1 && utcDay >= 28) ? 1 : -1;
      const minutes =
        dayShift * 1440 + (numberPart(parts, "hour") % 24) * 60 + numberPart(parts, "minute") - utcMinutes;
      let forms = offsets.get(minutes);
      if (!Number.isFinite(minutes) || forms === undefined) {
        forms = { short: nameOf(locale, zone, "shortOffset", at) };
        if (Number.isFinite(minutes)) offsets.set(minutes, forms);
      }
      const long = clock.named ? part(parts, "timeZoneName") : nameOf(locale, zone, "long", at);
      // The long offset form writes the offset in digits, except for offset zero:
      // a name without digits at any other offset is a name of its own.
      const mayBeOffset = minutes === 0 || !Number.isFinite(minutes) || DIGIT.test(long);
      if (mayBeOffset) forms.long ??= nameOf(locale, zone, "longOffset", at);
      const zoneName = mayBeOffset && long === forms.long ? nameOf(locale, zone, "longGeneric", at) : long;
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

/** Forgets every built list and offset text (tests and the benchmark's cold runs). */
export function clearZoneOptionCache(): void {
  cache.clear();
  offsetTexts.clear();
  wallClocks.clear();
}

// A slice runs for at most about one frame, so that the chooser's own first
// paint and the frames after it wait little; where the platform can tell that
// input is waiting, the slice ends at once for it. Each yield costs the build
// time (the page may render or run other work first), so slices are not made
// shorter than that.
const SLICE_MS = 16;

interface InputScheduling {
  isInputPending?: () => boolean;
}

const inputScheduling = (): InputScheduling | undefined =>
  (globalThis as { navigator?: { scheduling?: InputScheduling } }).navigator?.scheduling;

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
 * slices so that the page stays responsive, and kept for later openings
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
  const scheduling = inputScheduling();
  const inputPending =
    typeof scheduling?.isInputPending === "function" ? () => scheduling.isInputPending!() : () => false;
  let sliceStart = performance.now();
  let sliceZones = 0;
  for (const zone of zones) {
    // Every slice builds at least one zone, so that input still waiting when
    // the build resumes cannot hold it back for good.
    if (sliceZones > 0 && (performance.now() - sliceStart > SLICE_MS || inputPending())) {
      await nextTask();
      if (options.signal?.aborted) throw options.signal.reason;
      sliceStart = performance.now();
      sliceZones = 0;
    }
    built.push(build(zone));
    sliceZones += 1;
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
