import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, test } from "vitest";
import { COLOR_THEMES } from "@/boot/theme";

// Read from disk: the test runner does not process style sheets.
const sheet = readFileSync(resolve(process.cwd(), "src/styles/themes.css"), "utf8");

/** Selector list (first selector of each rule) → its custom properties, in order. */
function rules(css: string): Map<string, Map<string, string>> {
  const out = new Map<string, Map<string, string>>();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const [, selectors, body] of text.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const first = selectors!.split(",")[0]!.trim();
    out.set(first, new Map([...body!.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()])));
  }
  return out;
}

const LIGHT_TOKENS = [
  "--background",
  "--foreground",
  "--card",
  "--popover",
  "--muted",
  "--muted-foreground",
  "--footnote-foreground",
  "--border",
  "--input",
  "--ring-focus",
  "--surface-1",
  "--surface-2",
  "--surface-3",
  "--primary-background",
  "--primary-foreground",
  "--primary-background-hover",
  "--primary-on-surface",
  "--primary-border",
  "--secondary-background",
  "--secondary-foreground",
  "--secondary-background-hover",
  "--secondary-foreground-hover",
  "--secondary-on-surface",
  "--secondary-border",
];
const DARK_TOKENS = [...LIGHT_TOKENS, "--sidebar", "--sidebar-accent", "--sidebar-border"];

// Each theme's chosen background and primary; the sheet must carry them exactly.
const CHOSEN: [string, string, string, string, string][] = [
  [
    "paper",
    "oklch(97.5582% .00264323 106.449)",
    "oklch(70.6046% .188697 35.4574)",
    "oklch(18% 0 0)",
    "oklch(70.6046% .188697 35.4574)",
  ],
  ["ink", "oklch(97.5% .006 255)", "oklch(25% .014 255)", "oklch(18% .006 255)", "oklch(42% .014 255)"],
  ["teal", "oklch(97.5% .01 195)", "oklch(50% .085 195)", "oklch(18% .01 195)", "oklch(50% .085 195)"],
  ["indigo", "oklch(97.5% .01 275)", "oklch(50% .17 275)", "oklch(18% .01 275)", "oklch(53% .17 275)"],
  ["plum", "oklch(97.5% .01 325)", "oklch(50% .15 325)", "oklch(18% .01 325)", "oklch(53% .15 325)"],
  ["matcha", "oklch(97.2% .014 115)", "oklch(47% .11 150)", "oklch(19% .015 145)", "oklch(47% .11 150)"],
  ["mustard", "oklch(97.2% .035 95)", "oklch(48% .2 295)", "oklch(19% .02 90)", "oklch(50% .2 295)"],
  ["sakura", "oklch(97.5% .012 10)", "oklch(54% .18 5)", "oklch(19% .014 5)", "oklch(54% .18 5)"],
  ["cobalt", "oklch(98% .006 255)", "oklch(47% .22 263)", "oklch(18% .03 265)", "oklch(50% .22 263)"],
  ["espresso", "oklch(96.5% .014 75)", "oklch(36% .05 50)", "oklch(18.5% .014 55)", "oklch(50% .09 60)"],
];

describe("colour theme tokens", () => {
  const byRule = rules(sheet);
  const own = (name: string) =>
    name === "paper" ? ':not(:root)[data-color-theme="paper"]' : `[data-color-theme="${name}"]`;

  test("the table covers every colour theme, in order", () => {
    expect(CHOSEN.map(([name]) => name)).toEqual([...COLOR_THEMES]);
  });

  test.each(CHOSEN)(
    "%s keeps its chosen background and primary in light and dark",
    (name, lightBg, lightPrimary, darkBg, darkPrimary) => {
      type Case = [Map<string, string> | undefined, string[] | null, string, string];
      const cases: Case[] = [
        [byRule.get(own(name)), LIGHT_TOKENS, lightBg, lightPrimary],
        [byRule.get(`${own(name)}.dark`), DARK_TOKENS, darkBg, darkPrimary],
      ];
      // The document element's base tokens are paper's (light also carries the sidebar tokens).
      if (name === "paper") {
        cases.push(
          [byRule.get(":root"), null, lightBg, lightPrimary],
          [byRule.get(":root.dark"), DARK_TOKENS, darkBg, darkPrimary],
        );
      }
      for (const [tokens, names, background, primary] of cases) {
        expect(tokens, name).toBeDefined();
        if (names) expect([...tokens!.keys()]).toEqual(names);
        expect(tokens!.get("--background")).toBe(background);
        expect(tokens!.get("--primary-background")).toBe(primary);
      }
    },
  );
});
