// Types of colour-contrast.mjs for the contrast test.
/** [l (0..1), c, h (degrees), alpha (0..1)] of a CSS oklch() text, or null. */
export function parseOklch(text: string): [number, number, number, number] | null;
/** Linear sRGB channels (clipped to 0..1) of an OKLCH colour. */
export function linearRgb(colour: readonly number[]): [number, number, number];
/** Gamma-encoded sRGB (0..1) of an OKLCH colour laid over an opaque sRGB colour. */
export function paint(colour: readonly number[], under?: readonly number[]): [number, number, number];
/** Relative luminance of a gamma-encoded sRGB colour. */
export function luminance(colour: readonly number[]): number;
/** Contrast ratio of two gamma-encoded sRGB colours. */
export function ratio(x: readonly number[], y: readonly number[]): number;
