// Writes src/styles/themes.css: the colour tokens of the ten colour themes in
// light and dark. Each theme is fixed by its background and primary colour;
// the other tokens are derived here so that all themes keep the same contrast
// steps. Run with `node tools/theme-tokens.mjs` after changing a theme.
import { readFileSync, writeFileSync } from "node:fs";
import { paint, parseOklch, ratio } from "./colour-contrast.mjs";

const themes = {
  paper: {
    light: [
      [97.5582, 0.00264323, 106.449],
      [70.6046, 0.188697, 35.4574],
    ],
    dark: [[18, 0, 0], null],
  },
  ink: {
    light: [
      [97.5, 0.006, 255],
      [25, 0.014, 255],
    ],
    dark: [
      [18, 0.006, 255],
      [42, 0.014, 255],
    ],
  },
  teal: {
    light: [
      [97.5, 0.01, 195],
      [50, 0.085, 195],
    ],
    dark: [[18, 0.01, 195], null],
  },
  indigo: {
    light: [
      [97.5, 0.01, 275],
      [50, 0.17, 275],
    ],
    dark: [
      [18, 0.01, 275],
      [53, 0.17, 275],
    ],
  },
  plum: {
    light: [
      [97.5, 0.01, 325],
      [50, 0.15, 325],
    ],
    dark: [
      [18, 0.01, 325],
      [53, 0.15, 325],
    ],
  },
  matcha: {
    light: [
      [97.2, 0.014, 115],
      [47, 0.11, 150],
    ],
    dark: [[19, 0.015, 145], null],
  },
  mustard: {
    light: [
      [97.2, 0.035, 95],
      [48, 0.2, 295],
    ],
    dark: [
      [19, 0.02, 90],
      [50, 0.2, 295],
    ],
  },
  sakura: {
    light: [
      [97.5, 0.012, 10],
      [54, 0.18, 5],
    ],
    dark: [[19, 0.014, 5], null],
  },
  cobalt: {
    light: [
      [98, 0.006, 255],
      [47, 0.22, 263],
    ],
    dark: [
      [18, 0.03, 265],
      [50, 0.22, 263],
    ],
  },
  espresso: {
    light: [
      [96.5, 0.014, 75],
      [36, 0.05, 50],
    ],
    dark: [
      [18.5, 0.014, 55],
      [50, 0.09, 60],
    ],
  },
};

const r = (n) => Number(n.toFixed(4)).toString().replace(/^0\./, ".");
const ok = ([l, c, h], alpha) => `oklch(${r(l)}% ${r(Math.max(c, 0))} ${r(h)}${alpha ? ` / ${alpha}` : ""})`;
// A theme's own background and primary are written exactly as chosen; only
// the colours derived from them are rounded.
const exact = ([l, c, h]) => `oklch(${[`${l}%`, c, h].map((n) => String(n).replace(/^0\./, ".")).join(" ")})`;
const clamp = (l) => Math.min(99.5, Math.max(2, l));
const at = ([, c, h], l, cScale = 1) => [clamp(l), c * cScale, h];

function lightTokens(bg, primary) {
  const [L] = bg;
  const onPrimary = primary[0] >= 62 ? [20, 0.02, primary[2]] : [98.5, 0.004, primary[2]];
  return readable({
    "--background": exact(bg),
    "--foreground": ok(at(bg, 22, 2)),
    "--card": ok(at(bg, L + 1.5, 0.6)),
    "--popover": ok(at(bg, L + 2, 0.5)),
    "--muted": ok(at(bg, L - 4, 1.4)),
    "--muted-foreground": ok(at(bg, 47, 2.5)),
    "--footnote-foreground": ok(at(bg, 57, 2)),
    "--border": ok(at(bg, L - 10, 1.6)),
    "--input": ok(at(bg, L - 14, 1.6)),
    "--ring-focus": ok(primary),
    "--surface-1": ok(at(bg, L - 1.5, 1.2)),
    "--surface-2": ok(at(bg, L - 3.5, 1.4)),
    "--surface-3": ok(at(bg, L - 6.5, 1.6)),
    "--primary-background": exact(primary),
    "--primary-foreground": ok(onPrimary),
    "--primary-background-hover": ok(at(primary, primary[0] - 5)),
    "--primary-on-surface": ok(at(primary, Math.min(primary[0], 50))),
    "--primary-border": ok(at(primary, primary[0] - 8)),
    "--secondary-background": ok(at(bg, L - 6, 1.8)),
    "--secondary-foreground": ok(at(bg, 26, 2.5)),
    "--secondary-background-hover": ok(at(bg, L - 9.5, 2)),
    "--secondary-foreground-hover": ok(at(bg, 16, 2.5)),
    "--secondary-on-surface": ok(at(bg, 36, 2.5)),
    "--secondary-border": ok(at(bg, L - 15, 2)),
  });
}

function darkTokens(bg, primary) {
  const [L] = bg;
  const onPrimary = primary[0] >= 62 ? [18, 0.02, primary[2]] : [98.5, 0.004, primary[2]];
  return readable(
    {
      "--background": exact(bg),
      "--foreground": ok(at(bg, 94, 0.6)),
      "--card": ok(at(bg, L + 3, 1.1)),
      "--popover": ok(at(bg, L + 4.5, 1.1)),
      "--muted": ok(at(bg, L + 6, 1.2)),
      "--muted-foreground": ok(at(bg, 72, 1.2)),
      "--footnote-foreground": ok(at(bg, 62, 1.2)),
      "--border": ok(at(bg, L + 12, 1.2)),
      "--input": ok(at(bg, L + 16, 1.2)),
      "--ring-focus": ok(at(primary, Math.max(primary[0], 62))),
      "--surface-1": ok(at(bg, L + 2, 1.1)),
      "--surface-2": ok(at(bg, L + 5, 1.1)),
      "--surface-3": ok(at(bg, L + 8.5, 1.2)),
      "--primary-background": exact(primary),
      "--primary-foreground": ok(onPrimary),
      "--primary-background-hover": ok(at(primary, primary[0] + 5)),
      "--primary-on-surface": ok(at(primary, Math.max(primary[0], 74))),
      "--primary-border": ok(at(primary, primary[0] + 8)),
      "--secondary-background": ok(at(bg, L + 9, 1.3)),
      "--secondary-foreground": ok(at(bg, 92, 0.8)),
      "--secondary-background-hover": ok(at(bg, L + 13, 1.3)),
      "--secondary-foreground-hover": ok(at(bg, 98, 0.5)),
      "--secondary-on-surface": ok(at(bg, 84, 0.9)),
      "--secondary-border": ok(at(bg, L + 18, 1.3)),
      "--sidebar": ok(at(bg, L + 1, 1.1)),
      "--sidebar-accent": ok(at(bg, L + 7, 1.3)),
      "--sidebar-border": ok(at(bg, L + 10, 1.2)),
    },
    ["--sidebar", "--sidebar-accent"],
  );
}

// Every text at least 4.5:1 against the surfaces it is drawn on, and the focus ring (a 2 px line in its own
// colour) at least 3:1 against the surfaces beside it. The derived colours above set each theme's look; where one
// falls short, only its lightness moves, away from what it is drawn on, until it reads. A little is kept above
// the least ratio so that rounding to the screen's 8 bits per channel cannot take it under.
const TEXT = 4.5 * 1.02;
const NON_TEXT = 3 * 1.02;
const SURFACES = ["--background", "--card", "--popover", "--muted", "--surface-1", "--surface-2", "--surface-3"];
// [token whose lightness may move, tokens it is drawn on or beside, least ratio]; in order, as one may be
// drawn on another moved before it.
const NEEDS = [
  ["--foreground", [...SURFACES, "--secondary-background"], TEXT],
  ["--muted-foreground", SURFACES, TEXT],
  ["--footnote-foreground", SURFACES, TEXT],
  ["--primary-foreground", ["--primary-background"], TEXT],
  ["--primary-background-hover", ["--primary-foreground"], TEXT],
  ["--primary-on-surface", SURFACES, TEXT],
  ["--secondary-foreground", ["--secondary-background"], TEXT],
  ["--secondary-foreground-hover", ["--secondary-background", "--secondary-background-hover"], TEXT],
  ["--secondary-on-surface", SURFACES, TEXT],
  ["--ring-focus", SURFACES, NON_TEXT],
];

function readable(tokens, extraSurfaces = []) {
  const colour = (name) => parseOklch(tokens[name]);
  for (const [name, against, least] of NEEDS) {
    const others = [...against, ...(SURFACES.includes(against[0]) ? extraSurfaces : [])]
      .map((other) => tokens[other] ?? other)
      .map((value) => paint(parseOklch(value)));
    let [l, c, h] = colour(name);
    const worst = (lightness) => Math.min(...others.map((other) => ratio(paint([lightness, c, h]), other)));
    if (worst(l) >= least) continue;
    // Away from what it is drawn on: lighter on a dark surface, darker on a light one.
    const step = others.every((other) => ratio(other, [0, 0, 0]) > ratio(other, [1, 1, 1])) ? -0.005 : 0.005;
    while (worst(l) < least) {
      l += step;
      if (l < 0 || l > 1) throw new Error(`tools/theme-tokens.mjs: ${name} cannot reach ${least}:1`);
    }
    tokens[name] = ok([l * 100, c, h]);
  }
  return tokens;
}

const block = (selector, tokens) =>
  `${selector} {\n${Object.entries(tokens)
    .map(([name, value]) => `  ${name}: ${value};`)
    .join("\n")}\n}\n`;

const DARK = (x) => [`${x}.dark`, `${x}[data-theme="dark"]`, `.dark ${x}`, `[data-theme="dark"] ${x}`];

// The themes are those of data/color-themes.json, which the core checks
// preferences against; each needs its colours here.
const { colorThemes } = JSON.parse(readFileSync(new URL("../../data/color-themes.json", import.meta.url), "utf8"));
if (JSON.stringify(Object.keys(themes)) !== JSON.stringify(colorThemes)) {
  throw new Error("tools/theme-tokens.mjs: the themes here are not those of data/color-themes.json");
}

let css = "/* Generated by tools/theme-tokens.mjs; edit that file, not this one. */\n\n";
const paperLight = lightTokens(...themes.paper.light);
const paperDark = darkTokens(themes.paper.dark[0], themes.paper.dark[1] ?? themes.paper.light[1]);
css += block(":root", {
  ...paperLight,
  "--sidebar": paperLight["--surface-1"],
  "--sidebar-accent": paperLight["--surface-3"],
  "--sidebar-border": paperLight["--border"],
});
css += "\n" + block(':root.dark,\n:root[data-theme="dark"],\n.dark,\n[data-theme="dark"]', paperDark);
for (const [name, { light, dark }] of Object.entries(themes)) {
  const own = name === "paper" ? `:not(:root)[data-color-theme="paper"]` : `[data-color-theme="${name}"]`;
  css += "\n" + block(own, lightTokens(...light));
  css += "\n" + block(DARK(own).join(",\n"), darkTokens(dark[0], dark[1] ?? light[1]));
}
writeFileSync(new URL("../src/styles/themes.css", import.meta.url), css);
