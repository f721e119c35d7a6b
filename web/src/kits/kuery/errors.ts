/** Every failure the kit throws carries this prefix so callers can tell it apart. */
export const KUERY_PREFIX = "[kuery] ";

export class KueryError extends Error {
  constructor(message: string) {
    super(KUERY_PREFIX + message);
    this.name = "KueryError";
  }
}

/** A value shown inside a message, between double quotes. */
export function quoted(value: unknown): string {
  return `"${String(value)}"`;
}
