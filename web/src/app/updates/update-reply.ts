// What the interface accepts from `check_for_updates` and how an update
// failure reads to the user.
import { isMessageKey } from "@/i18n";

export interface AppUpdate {
  version: string;
  notes: string | null;
  publishedAt: string | null;
}

export const UNAVAILABLE = "updates.error.unavailable";
export const INSTALL_FAILED = "updates.error.installFailed";

// Lengths count characters as the user sees them typed, not UTF-16 units.
const length = (text: string) => [...text].length;

function optionalText(value: unknown, max: number): value is string | null {
  return value === null || (typeof value === "string" && length(value) <= max);
}

/** null (no update) or the update; anything else rejects with "updates.error.unavailable". */
export function parseUpdateReply(reply: unknown): AppUpdate | null {
  if (reply === null) return null;
  if (typeof reply === "object" && !Array.isArray(reply)) {
    const record = reply as Record<string, unknown>;
    const { version, notes, publishedAt } = record;
    if (
      typeof version === "string" &&
      length(version) >= 1 &&
      length(version) <= 64 &&
      "notes" in record &&
      optionalText(notes, 10_000) &&
      "publishedAt" in record &&
      optionalText(publishedAt, 64)
    ) {
      return { version, notes, publishedAt };
    }
  }
  throw UNAVAILABLE;
}

/** A text to show: a key of the updates catalogue or of the main catalogue. */
export type DisplayText = { catalogue: "updates" | "main"; key: string };

/** The failure's text: the rejection string, or an error's message. */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return "";
}

/**
 * How a check or install failure reads. For installs every rejection other
 * than an unverifiable update means the install failed (a busy core too).
 */
export function updateFailureDisplay(failure: unknown, during: "check" | "install"): DisplayText {
  let text = failureText(failure);
  if (during === "install" && text !== UNAVAILABLE) text = INSTALL_FAILED;
  if (text === UNAVAILABLE) return { catalogue: "updates", key: "appUpdates.error.unavailable" };
  if (text === INSTALL_FAILED) return { catalogue: "updates", key: "appUpdates.installFailed" };
  if (isMessageKey(text)) return { catalogue: "main", key: text };
  return { catalogue: "updates", key: "appUpdates.error.unexpected" };
}
