// Shared rules of the transfer screens: how a list of files is shortened and
// which worker keys about a multi-file export get this screen's own words.

export const SHOWN_FILES = 4;

/** The last non-empty component of a path, split at "/" or "\". */
export function baseName(path: string): string {
  const parts = path.split(/[/\\]/).filter((part) => part !== "");
  return parts.length > 0 ? parts[parts.length - 1]! : path;
}

/** The first four names and how many more there are. */
export function shortList(paths: readonly string[]): { names: string[]; more: number } {
  return { names: paths.slice(0, SHOWN_FILES).map(baseName), more: Math.max(0, paths.length - SHOWN_FILES) };
}

export const PART_KEYS = {
  "archive.error.importPartsMissing": "partsMissing",
  "archive.error.importPartsMixed": "partsMixed",
} as const;

/** "partsMissing" or "partsMixed" for the worker's two part keys, else null. */
export function partProblem(failure: unknown): "partsMissing" | "partsMixed" | null {
  const key = failure instanceof Error ? failure.message : failure;
  return typeof key === "string" && Object.hasOwn(PART_KEYS, key) ? PART_KEYS[key as keyof typeof PART_KEYS] : null;
}
