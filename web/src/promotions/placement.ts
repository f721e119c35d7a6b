// Where in-feed promotions stand in a list: spread by a per-list seed so they do
// not always sit at the same entries, and never so near the end that fewer than
// MIN_FOLLOWING organic entries come after them.

export const FIRST_BASE = 12;
export const FIRST_SPREAD = 9;
export const SECOND_DISTANCE = 36;
export const SECOND_SPREAD = 13;
export const MIN_FOLLOWING = 6;

/** 32-bit FNV-1a over the first UTF-16 unit of each code point, as an unsigned number. */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (const char of text) {
    hash ^= char.charCodeAt(0);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export interface PlacementPosition {
  ordinal: 1 | 2;
  afterOrganicCount: number;
}

/** The kept positions for `count` organic entries; none for an empty seed or a count that is no safe integer. */
export function placementPositions(count: number, seed: string): PlacementPosition[] {
  if (!seed || !Number.isSafeInteger(count) || count < 0) return [];
  const p1 = FIRST_BASE + (fnv1a(seed + ":1") % FIRST_SPREAD);
  const p2 = p1 + SECOND_DISTANCE + (fnv1a(seed + ":2") % SECOND_SPREAD);
  const positions: PlacementPosition[] = [];
  if (count - p1 >= MIN_FOLLOWING) positions.push({ ordinal: 1, afterOrganicCount: p1 });
  if (count - p2 >= MIN_FOLLOWING) positions.push({ ordinal: 2, afterOrganicCount: p2 });
  return positions;
}
