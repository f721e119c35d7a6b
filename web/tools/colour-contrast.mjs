// WCAG 2.x contrast of OKLCH colours as a window draws them: converted to
// sRGB, each channel clipped to the gamut (as the web engine paints a colour
// outside it), a translucent colour laid over what is under it.

/** [l (0..1), c, h (degrees), alpha (0..1)] of a CSS oklch() text, or null. */
export function parseOklch(text) {
  const m = /^oklch\(\s*([\d.]+)%\s+([\d.]+)\s+([\d.]+)\s*(?:\/\s*([\d.]+)(%?))?\s*\)$/.exec(text.trim());
  if (!m) return null;
  const alpha = m[4] === undefined ? 1 : Number(m[4]) / (m[5] ? 100 : 1);
  return [Number(m[1]) / 100, Number(m[2]), Number(m[3]), alpha];
}

/** Linear sRGB channels (clipped to 0..1) of an OKLCH colour. */
export function linearRgb([l, c, h]) {
  const a = c * Math.cos((h * Math.PI) / 180);
  const b = c * Math.sin((h * Math.PI) / 180);
  const l3 = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m3 = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s3 = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const clip = (v) => Math.min(1, Math.max(0, v));
  return [
    clip(4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3),
    clip(-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3),
    clip(-0.0041960863 * l3 - 0.7034186147 * m3 + 1.707614701 * s3),
  ];
}

const encode = (v) => (v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055);
const decode = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);

/** Gamma-encoded sRGB (0..1) of an OKLCH colour laid over an opaque sRGB colour. */
export function paint(colour, under = [1, 1, 1]) {
  const rgb = linearRgb(colour).map(encode);
  const alpha = colour[3] ?? 1;
  return rgb.map((v, i) => v * alpha + under[i] * (1 - alpha));
}

/** Relative luminance of a gamma-encoded sRGB colour. */
export function luminance([r, g, b]) {
  return 0.2126 * decode(r) + 0.7152 * decode(g) + 0.0722 * decode(b);
}

/** Contrast ratio of two gamma-encoded sRGB colours. */
export function ratio(x, y) {
  const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p);
  return (hi + 0.05) / (lo + 0.05);
}
