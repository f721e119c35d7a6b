/** Instants as the archive writes them: ISO 8601 in UTC with "Z" and up to nine fraction digits. */
const INSTANT = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?Z$/;

/** Epoch milliseconds of an archive instant text, or undefined when it names no real moment. */
export function readInstant(text: string): number | undefined {
  const match = INSTANT.exec(text);
  if (!match) return undefined;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number) as [
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  const fraction = match[7] ?? "";
  if (hour > 23 || minute > 59 || second > 59) return undefined;
  const probe = new Date(0);
  probe.setUTCFullYear(year, month - 1, day);
  if (probe.getUTCFullYear() !== year || probe.getUTCMonth() !== month - 1 || probe.getUTCDate() !== day)
    return undefined;
  probe.setUTCHours(hour, minute, second, Math.floor(Number(`0.${fraction || "0"}`) * 1000));
  return probe.getTime();
}

const WITH_OFFSET = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,9})?[+-]\d{2}:\d{2}$/;

/**
 * Epoch milliseconds of an instant text that names its own offset. Texts
 * without one are refused: the platform would read them in the machine's zone.
 */
export function parseInstant(text: string): number | undefined {
  const utc = readInstant(text);
  if (utc !== undefined) return utc;
  if (!WITH_OFFSET.test(text)) return undefined;
  const time = Date.parse(text);
  return Number.isFinite(time) ? time : undefined;
}
