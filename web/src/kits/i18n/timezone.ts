import { useEffect, useState } from "react";
import { SUPPORTED_TIMEZONES } from "./timezones";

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

const supported = new Set(SUPPORTED_TIMEZONES);

/**
 * The name the platform reports for a zone, when that name is one the core
 * accepts; null otherwise (an unknown zone, or an alias the core does not list).
 */
export function canonicalTimezone(name: string): string | null {
  try {
    const resolved = new Intl.DateTimeFormat("en-US", { timeZone: name }).resolvedOptions().timeZone;
    return supported.has(resolved) ? resolved : null;
  } catch {
    return null;
  }
}

/** The device's zone, read again whenever the window gains focus or the page's visibility changes. */
export function useDeviceTimezone(): string {
  const [zone, setZone] = useState(deviceTimezone);
  useEffect(() => {
    const refresh = () => setZone(deviceTimezone());
    window.addEventListener("focus", refresh);
    document.addEventListener("visibilitychange", refresh);
    return () => {
      window.removeEventListener("focus", refresh);
      document.removeEventListener("visibilitychange", refresh);
    };
  }, []);
  return zone;
}
