import { describe, expect, it } from "vitest";
import { type Box, clearPlace } from "./clear-place";

// A 900 by 700 window; the notices' own place is the top centre, 356 wide and 80 high, below a 100 px header.
const window900: Box = { left: 0, top: 100, right: 900, bottom: 700 };
const column = { left: 272, top: 100, width: 356, height: 80 };
const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });

describe("where the notices stand while a layer is open", () => {
  it.each<[string, Box[], boolean, { left: number; top: number } | null]>([
    ["in their place where nothing is in the way", [box(640, 60, 890, 400)], true, { left: 272, top: 100 }],
    // A popover below the header's button at the right edge: a few pixels aside is less than down below it.
    ["aside, the shorter way", [box(600, 60, 890, 400)], true, { left: 228, top: 100 }],
    ["down, the shorter way", [box(150, 60, 750, 150)], true, { left: 272, top: 166 }],
    ["down only, where they may not move aside", [box(600, 60, 890, 400)], false, { left: 272, top: 416 }],
    // A date picker across the window's middle, with a second list below it: down below both.
    ["down below each layer in turn", [box(100, 90, 800, 300), box(250, 280, 500, 500)], true, { left: 272, top: 516 }],
    // Nowhere: they stay and go beneath the layer.
    ["nowhere, where nothing fits", [box(50, 90, 850, 650)], true, null],
    // The bulk bar at the bottom is kept clear as well.
    ["not onto the bar below", [box(50, 90, 850, 520), box(100, 560, 800, 690)], true, null],
  ])("%s", (_name, blocks, aside, expected) => {
    expect(clearPlace(column, blocks, window900, 16, aside)).toEqual(expected);
  });

  // A 700 px window, its toolbar down to 258 px: a date picker from the toolbar fills the width below it.
  it("up over the toolbar, where the bounds reach the header and nothing fits below the toolbar", () => {
    const below = { left: 172, top: 274, width: 356, height: 95 };
    const picker = [box(156, 217, 688, 600)];
    const window700 = { left: 0, top: 274, right: 700, bottom: 675 };
    expect(clearPlace(below, picker, window700, 16, true)).toBeNull();
    expect(clearPlace(below, picker, { ...window700, top: 53 }, 16, true)).toEqual({ left: 172, top: 106 });
  });
});
