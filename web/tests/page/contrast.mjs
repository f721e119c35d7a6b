// How readable a text is where it is drawn: its colour against what is painted
// behind it, as the WCAG contrast ratio, in light and dark of every colour
// theme. The themes are switched on the document element the way the
// interface applies them; the page is not reloaded, so a state reached once is
// read twenty times.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";

const THEME_FILE = new URL("../../../data/color-themes.json", import.meta.url);

/** The colour themes, in the order of the data file. */
export const COLOR_THEMES = JSON.parse(await readFile(THEME_FILE, "utf8")).colorThemes;

/** The least ratio of normal text to what is behind it. */
export const TEXT_CONTRAST = 4.5;

/**
 * In the page: for each colour theme, light then dark, the ratio of the element's text colour to the colour
 * painted behind it, and whether the text colour is the theme's destructive text colour. What is painted
 * behind it: the background colours of the element and its ancestors, from the nearest opaque one inwards,
 * composited over each other; the text colour is faded by the opacity of the element and those ancestors.
 * Background images (gradients) are not read.
 */
function readEveryTheme(element, themes) {
  const root = document.documentElement;
  const kept = {
    theme: root.dataset.theme,
    colorTheme: root.dataset.colorTheme,
    dark: root.classList.contains("dark"),
  };
  // Colours take their new values at once, not through a transition that would be read half-way.
  if (!document.getElementById("contrast-no-transitions")) {
    const style = document.createElement("style");
    style.id = "contrast-no-transitions";
    style.textContent = "*, *::before, *::after { transition: none !important; }";
    document.head.append(style);
  }
  const canvas = new OffscreenCanvas(1, 1);
  const context = canvas.getContext("2d", { willReadFrequently: true });
  const pixel = () => [...context.getImageData(0, 0, 1, 1).data];
  const fill = (color, alpha = 1) => {
    context.fillStyle = "#010203";
    context.fillStyle = color;
    if (context.fillStyle === "#010203" && color !== "#010203") throw new Error(`unreadable colour ${color}`);
    context.globalAlpha = alpha;
    context.fillRect(0, 0, 1, 1);
    context.globalAlpha = 1;
  };
  const alphaOf = (color) => {
    context.clearRect(0, 0, 1, 1);
    fill(color);
    return pixel()[3];
  };
  const channel = (value) => {
    const c = value / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);

  function read() {
    const layers = [];
    let opacity = 1;
    for (let node = element; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      opacity *= Number(style.opacity);
      const alpha = alphaOf(style.backgroundColor);
      if (alpha > 0) layers.unshift(style.backgroundColor);
      if (alpha === 255) break;
    }
    // A page without an opaque background is drawn over white.
    context.clearRect(0, 0, 1, 1);
    fill("#ffffff");
    for (const layer of layers) fill(layer);
    const behind = pixel();
    const color = getComputedStyle(element).color;
    fill(color, opacity);
    const text = pixel();
    const [lighter, darker] = [luminance(behind), luminance(text)].sort((a, b) => b - a);
    const probe = document.createElement("span");
    probe.style.color = "var(--destructive-foreground)";
    element.append(probe);
    const destructive = getComputedStyle(probe).color === color;
    probe.remove();
    return { ratio: (lighter + 0.05) / (darker + 0.05), destructive, color, behind: `rgb(${behind.slice(0, 3)})` };
  }

  const readings = [];
  try {
    for (const colorTheme of themes)
      for (const dark of [false, true]) {
        root.dataset.theme = dark ? "dark" : "light";
        root.dataset.colorTheme = colorTheme;
        root.classList.toggle("dark", dark);
        readings.push({ colorTheme, dark, ...read() });
      }
  } finally {
    if (kept.theme === undefined) delete root.dataset.theme;
    else root.dataset.theme = kept.theme;
    if (kept.colorTheme === undefined) delete root.dataset.colorTheme;
    else root.dataset.colorTheme = kept.colorTheme;
    root.classList.toggle("dark", kept.dark);
  }
  return readings;
}

/**
 * A check of texts: `read(locator, name, {destructive})` reads the text of `locator` (one element, waited for) in
 * light and dark of every colour theme and notes each theme where it falls below TEXT_CONTRAST against what is
 * behind it or, with `destructive`, is not drawn in the theme's destructive text colour; `assertReadable()` fails
 * once with every note, so one run names every text that cannot be read.
 */
export function readabilityCheck() {
  const faults = [];
  return {
    async read(locator, name, { destructive = false } = {}) {
      await locator.waitFor();
      const readings = await locator.evaluate(readEveryTheme, COLOR_THEMES);
      assert.equal(readings.length, COLOR_THEMES.length * 2);
      for (const reading of readings) {
        const wrongColour = destructive && !reading.destructive;
        if (reading.ratio >= TEXT_CONTRAST && !wrongColour) continue;
        faults.push(
          `${name}, ${reading.colorTheme} ${reading.dark ? "dark" : "light"}: ${reading.color} on ${reading.behind}, ` +
            `${reading.ratio.toFixed(2)}:1${wrongColour ? ", not the destructive text colour" : ""}`,
        );
      }
    },
    assertReadable() {
      if (faults.length > 0) assert.fail(`${faults.length} unreadable:\n${faults.join("\n")}`);
    },
  };
}
