const validZones = new Set<string>(["UTC"]);

/** A zone the platform's date formatter accepts. */
export function isValidTimezone(name: unknown): name is string {
  if (typeof name !== "string" || name === "") return false;
  if (validZones.has(name)) return true;
  try {
    const resolved = new Intl.DateTimeFormat("en-US", { timeZone: name }).resolvedOptions().timeZone;
    if (resolved === name) validZones.add(name);
    return true;
  } catch {
    return false;
  }
}

/** The device's zone as the platform reports it; "UTC" when it cannot say. */
export function deviceTimezone(): string {
  try {
    const zone = new Intl.DateTimeFormat().resolvedOptions().timeZone;
    return zone ? zone : "UTC";
  } catch {
    return "UTC";
  }
}
