// Where the page's notices stand while a popover, menu, select list or date picker is open: clear of it, so that
// neither hides the other. They move the least they must from their own place: down below the open layers, aside,
// or up above them where the bounds reach higher; where no such place fits, they stay and go beneath the open layers
// (which keep their controls).

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Column {
  left: number;
  top: number;
  width: number;
  height: number;
}

const boxAt = (column: Column, left: number, top: number): Box => ({
  left,
  top,
  right: left + column.width,
  bottom: top + column.height,
});

const overlap = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/**
 * The top left corner nearest to the column's own where the column lies within `bounds` and clear of every block;
 * the column's own corner when it is clear there; null when no place tried is. Moving aside is tried only when
 * `aside`.
 */
export function clearPlace(
  column: Column,
  blocks: readonly Box[],
  bounds: Box,
  gap: number,
  aside: boolean,
): { left: number; top: number } | null {
  const fits = (left: number, top: number) => {
    const box = boxAt(column, left, top);
    return (
      box.left >= bounds.left &&
      box.right <= bounds.right &&
      box.top >= bounds.top &&
      box.bottom <= bounds.bottom &&
      !blocks.some((block) => overlap(box, block))
    );
  };
  if (fits(column.left, column.top)) return { left: column.left, top: column.top };
  const places: { left: number; top: number }[] = [];
  // Down, below each block in its way in turn.
  let top = column.top;
  for (let step = 0; step <= blocks.length; step += 1) {
    const box = boxAt(column, column.left, top);
    const inWay = blocks.filter((block) => overlap(box, block));
    if (inWay.length === 0) break;
    top = Math.max(...inWay.map((block) => block.bottom)) + gap;
  }
  if (fits(column.left, top)) places.push({ left: column.left, top });
  // Up, above each block in its way in turn, where the bounds reach above the column's own place.
  top = column.top;
  for (let step = 0; step <= blocks.length; step += 1) {
    const box = boxAt(column, column.left, top);
    const inWay = blocks.filter((block) => overlap(box, block));
    if (inWay.length === 0) break;
    top = Math.min(...inWay.map((block) => block.top)) - gap - column.height;
  }
  if (fits(column.left, top)) places.push({ left: column.left, top });
  // Aside, at its own height, beside a block.
  if (aside)
    for (const block of blocks)
      for (const left of [block.right + gap, block.left - gap - column.width])
        if (fits(left, column.top)) places.push({ left, top: column.top });
  const moved = (place: { left: number; top: number }) =>
    Math.abs(place.left - column.left) + Math.abs(place.top - column.top);
  return places.sort((a, b) => moved(a) - moved(b))[0] ?? null;
}
