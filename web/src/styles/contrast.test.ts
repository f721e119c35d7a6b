import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, test } from "vitest";
import { COLOR_THEMES } from "@/boot/theme";
import { paint, parseOklch, ratio } from "../../tools/colour-contrast.mjs";

// Read from disk: the test runner does not process style sheets.
const read = (path: string) => readFileSync(resolve(process.cwd(), path), "utf8");

/** First selector of each rule → its custom properties; rules with the same first selector are merged. */
function rules(css: string): Map<string, Map<string, string>> {
  const out = new Map<string, Map<string, string>>();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const [, selectors, body] of text.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    // A statement before the rule (an at-rule ending in ";") is not part of its selectors.
    const first = selectors!.split(";").pop()!.split(",")[0]!.trim();
    const tokens = out.get(first) ?? new Map<string, string>();
    for (const m of body!.matchAll(/(--[\w-]+):\s*([^;]+);/g)) tokens.set(m[1]!, m[2]!.trim());
    out.set(first, tokens);
  }
  return out;
}

const themes = rules(read("src/styles/themes.css"));
const shared = rules(read("src/styles/index.css"));

/** Every colour token in force on the document element for a colour theme in light or dark. */
function tokensOf(name: string, dark: boolean): Map<string, string> {
  const own = name === "paper" ? ':not(:root)[data-color-theme="paper"]' : `[data-color-theme="${name}"]`;
  const layers = [
    themes.get(dark ? ":root.dark" : ":root"),
    themes.get(dark ? `${own}.dark` : own),
    shared.get(":root"),
    dark ? shared.get(":root.dark") : undefined,
  ];
  const out = new Map<string, string>();
  for (const layer of layers) for (const [key, value] of layer ?? []) out.set(key, value);
  return out;
}

type Rgb = [number, number, number];

/** A token's painted colour; a surface given as [token, under] is that token laid over another surface. */
type Surface = string | [string, Surface] | [string, Surface, number];

function colourOf(tokens: Map<string, string>, name: string, opacity = 1): number[] {
  let value = tokens.get(name);
  for (let depth = 0; value?.startsWith("var("); depth++) value = tokens.get(value.slice(4, -1).trim());
  const colour = value === undefined ? null : parseOklch(value);
  if (!colour) throw new Error(`${name} is not an oklch colour: ${value}`);
  return [colour[0], colour[1], colour[2], colour[3] * opacity];
}

function painted(tokens: Map<string, string>, surface: Surface): Rgb {
  if (typeof surface === "string") return paint(colourOf(tokens, surface));
  const [name, under, opacity] = surface;
  return paint(colourOf(tokens, name, opacity ?? 1), painted(tokens, under));
}

const label = (surface: Surface): string =>
  typeof surface === "string"
    ? surface
    : `${surface[0]}${surface[2] === undefined ? "" : ` ${surface[2] * 100}%`} over ${label(surface[1])}`;

// The surfaces the kit lays text and controls on: the page, cards, popovers and menus, muted wells (segmented
// tracks, read-only fields, table heads), filled fields and raised panels, the sidebar.
const SURFACES = [
  "--background",
  "--card",
  "--popover",
  "--muted",
  "--surface-1",
  "--surface-2",
  "--surface-3",
  "--sidebar",
];
const on = (...extra: Surface[]): Surface[] => [...SURFACES, ...extra];

// [what, colour token, surfaces it is drawn on], from how the kit and the sections use the tokens.
const TEXT: [string, string, Surface[]][] = [
  [
    "body text, menu items and ghost buttons (also hovered)",
    "--foreground",
    on(
      "--sidebar-accent",
      "--secondary-background",
      ["--tertiary-background-hover", "--popover"],
      ["--tertiary-background-hover", "--background"],
      // A day inside a chosen range in the date pickers.
      ["--primary-background", "--popover", 0.15],
    ),
  ],
  ["secondary text, placeholders, week-day names, icon buttons", "--muted-foreground", on()],
  ["dimmed text: the days of the previous and next month in the date pickers", "--footnote-foreground", on()],
  ["text on a primary fill (solid button, chosen day, badge)", "--primary-foreground", ["--primary-background"]],
  ["text on a hovered primary fill", "--primary-foreground", ["--primary-background-hover"]],
  [
    "primary text on a surface (outline and ghost primary buttons, today, links)",
    "--primary-on-surface",
    on(["--primary-background", "--background", 0.1], ["--primary-background", "--popover", 0.1]),
  ],
  ["text of a secondary button", "--secondary-foreground", ["--secondary-background"]],
  [
    "text of a hovered secondary button",
    "--secondary-foreground-hover",
    ["--secondary-background", "--secondary-background-hover"],
  ],
  ["secondary text on a surface (outline and ghost secondary buttons)", "--secondary-on-surface", on()],
  ["text of a solid destructive button", "--destructive-solid-foreground", ["--destructive-solid"]],
  ...(["informative", "positive", "cautionary", "destructive"] as const).map((family): [string, string, Surface[]] => [
    `${family} text: notices, badges, outline buttons, field messages`,
    `--${family}-foreground`,
    on(`--${family}-background`),
  ]),
];

// [what, colour token, surfaces beside it]: each focus indicator is a 2 px ring in this colour.
const FOCUS: [string, string, Surface[]][] = [
  ["focus ring of controls and fields", "--ring-focus", on("--sidebar-accent")],
  ["focus ring of a field in error", "--destructive-foreground", on()],
  ["focus ring of a field marked as valid", "--positive-foreground", on()],
];

const CASES = COLOR_THEMES.flatMap((name) => [false, true].map((dark) => [name, dark ? "dark" : "light"] as const));

describe("contrast of the colour tokens", () => {
  test("covers every colour theme in light and dark", () => {
    expect(CASES).toHaveLength(20);
  });

  test.each(CASES)("%s %s: text at least 4.5:1, focus rings at least 3:1", (name, mode) => {
    const tokens = tokensOf(name, mode === "dark");
    const faults: string[] = [];
    let checked = 0;
    for (const [table, least] of [
      [TEXT, 4.5],
      [FOCUS, 3],
    ] as const)
      for (const [what, token, surfaces] of table) {
        expect(surfaces.length, what).toBeGreaterThan(0);
        for (const surface of surfaces) {
          const under = painted(tokens, surface);
          const value = ratio(paint(colourOf(tokens, token), under), under);
          checked++;
          if (value < least) faults.push(`${what}: ${token} on ${label(surface)} ${value.toFixed(2)}:1`);
        }
      }
    expect(checked).toBeGreaterThan(50);
    expect(faults).toEqual([]);
  });
});
