// The interface's lint rules: the recommended JavaScript and typescript-eslint
// rules (with type information for TypeScript) and the React hooks rules.
// Layout is Prettier's job; scripts/lint runs both and scripts/format fixes layout.
// Below them, the import rules that keep the interface's layers one-way.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The interface's layers, bottom to top: the kits (src/kits, the interface's own
// libraries); the features below the sections (boot, client, i18n, notifications,
// preferences, tasks, promotions, transfer …, every other folder of src/); the
// sections (src/sections/<section>); and the root (src/app), which puts them together.
// An import goes down or sideways within its own folder, never up and never across
// sections. tools/check-import-cycles.mjs refuses circles among the rest.
// The folders are read from the tree, so a new section or feature falls under the
// rules without an edit here.
const folders = (path) =>
  readdirSync(join(import.meta.dirname, path), { withFileTypes: true })
    .filter((entry) => entry.isDirectory())
    .map((entry) => entry.name);
const SECTIONS = folders("src/sections");
// src/generated is data/ written as TypeScript: every layer may read it, as it reads data/.
const FEATURES = folders("src").filter((name) => !["app", "sections", "kits", "generated"].includes(name));
// The root's leaf files that hand its state down: what a section or a feature may import from it.
const ROOT_CONTEXTS = ["workspace-context", "app-state-context", "routes"];
const TESTS = ["**/*.test.{ts,tsx}"];
const SOURCES = "**/*.{ts,tsx,js}";

const rootOnlyThroughContexts = {
  regex: `^@/app(?!/(${ROOT_CONTEXTS.join("|")})$)(/|$)`,
  message: `Only the root imports the root; below it, import only its context files (@/app/${ROOT_CONTEXTS.join(", @/app/")}).`,
};
const climbingInto = (names, message) => ({ regex: `^(\\.\\./)+(${names.join("|")})(/|$)`, message });

const layerRules = [
  {
    // A kit is a library of the interface's own: other kits, npm packages and data/ (with its
    // generated side, src/generated) only.
    files: [`src/kits/${SOURCES}`],
    ignores: TESTS,
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^@/(?!kits/|generated/)",
              message: "A kit imports only other kits, libraries and data/, never a feature.",
            },
            climbingInto(["app", "sections", ...FEATURES], "A kit imports only other kits, libraries and data/."),
          ],
        },
      ],
    },
  },
  {
    // The one exception: the calendar kit's texts are in the main catalogue, which it reads for
    // the current language. Named here so that it cannot spread to another kit or another feature.
    files: ["src/kits/calendar/full-calendar.tsx"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^@/(?!kits/|generated/|i18n$)",
              message: "A kit imports only other kits, libraries and data/ (and the calendar the main catalogue).",
            },
            climbingInto(["app", "sections", ...FEATURES], "A kit imports only other kits, libraries and data/."),
          ],
        },
      ],
    },
  },
  {
    // The features below the sections: no section, and the root only through its context files.
    files: [...FEATURES.map((name) => `src/${name}/${SOURCES}`), "src/sections/*.{ts,tsx}"],
    ignores: TESTS,
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            { regex: "^@/sections/", message: "Below the sections, nothing imports a section." },
            rootOnlyThroughContexts,
            climbingInto(["app", "sections"], "Below the sections, nothing imports a section or the root."),
          ],
        },
      ],
    },
  },
  ...SECTIONS.map((section) => {
    const others = SECTIONS.filter((name) => name !== section);
    const message = `A section imports no other section: move what ${section} shares with another below the sections (a feature folder of src/, or a kit).`;
    return {
      files: [`src/sections/${section}/${SOURCES}`],
      ignores: TESTS,
      rules: {
        "no-restricted-imports": [
          "error",
          {
            patterns: [
              { regex: `^@/sections/(?!(${section}/|${section}$|section-frame$))`, message },
              rootOnlyThroughContexts,
              climbingInto(others, message),
              climbingInto(["app"], rootOnlyThroughContexts.message),
            ],
          },
        ],
      },
    };
  }),
];

const config = defineConfig(
  { ignores: ["dist/", "tests/gallery/dist/", "test-results/", "node_modules/"] },
  js.configs.recommended,
  {
    rules: {
      // Refusing control characters in outside input is a deliberate, repeated check.
      "no-control-regex": "off",
    },
  },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
      globals: { ...globals.browser },
    },
    rules: {
      // The bridge contract rejects with bare message-key strings and abort reasons, and the
      // query parser throws its own failure record; neither is an Error by design.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // `unknown | Refused` names, for the reader, the values a function may hand back.
      "@typescript-eslint/no-redundant-type-constituents": "off",
      // An async function without await is async on purpose: its early throw becomes a rejection.
      "@typescript-eslint/require-await": "off",
      // `any` stands only where TypeScript's variance needs it (lists of plugins or effects of mixed
      // types); the no-unsafe-* rules still refuse any such value flowing into typed code.
      "@typescript-eslint/no-explicit-any": "off",
      // The kits hand out objects of closures whose methods never read `this`.
      "@typescript-eslint/unbound-method": "off",
      // A form's submit handler may return a promise (react-hook-form's handleSubmit); React ignores it.
      "@typescript-eslint/no-misused-promises": ["error", { checksVoidReturn: { attributes: false } }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat.recommended],
    rules: {
      // These rules check code for the React Compiler, which this build does not run; the code keeps
      // the idioms of React without it (latest values in refs, DOM nodes changed through refs, state
      // synchronised in effects, hand-made memoisation, libraries returning fresh functions).
      "react-hooks/refs": "off",
      "react-hooks/immutability": "off",
      "react-hooks/set-state-in-effect": "off",
      "react-hooks/preserve-manual-memoization": "off",
      "react-hooks/incompatible-library": "off",
    },
  },
  {
    // Tests hand the code deliberately untyped and malformed values, fake methods and
    // page scripts evaluated from text; the type-safety rules would reject exactly that.
    files: ["**/*.test.{ts,tsx}", "tests/**/*.{ts,tsx}"],
    rules: {
      "@typescript-eslint/no-explicit-any": "off",
      "@typescript-eslint/no-unsafe-argument": "off",
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-call": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/no-unsafe-return": "off",
      "@typescript-eslint/no-implied-eval": "off",
      "@typescript-eslint/unbound-method": "off",
    },
  },
  {
    // Page scripts: the bridge client the shell compiles in, the mock core.
    files: ["src/**/*.js", "tests/mock-core/**/*.js"],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    // Build tools run in Node; the browser tests also hand functions to the page.
    files: ["tools/**/*.mjs", "tests/page/**/*.mjs"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ["tests/page/**/*.mjs"],
    languageOptions: { globals: { ...globals.browser } },
  },
  ...layerRules,
  {
    files: ["eslint.config.js"],
    languageOptions: { globals: { ...globals.node } },
  },
);

// scripts/lint runs the rules in two passes so that it may cache what can be cached safely.
// A rule that reads types judges a file by the files it imports as well, so its findings can
// change while the file itself does not: the "typed" pass runs only those rules, cached under a
// digest of every input to the type check. Every other rule judges a file by its own text alone:
// the "per-file" pass runs them, cached file by file. Together they run every rule once, with
// the options set above. tools/eslint-pass.mjs runs a pass; without ZADODAD_ESLINT_PASS (an
// editor, `npx eslint <files>`), every rule runs at once, uncached.
const TYPED_RULES = new Set(Object.keys(tseslint.configs.disableTypeChecked.rules));
function typedRulesOnly(configs) {
  const others = new Set(configs.flatMap((entry) => Object.keys(entry.rules ?? {})).filter((n) => !TYPED_RULES.has(n)));
  return [...configs, { rules: Object.fromEntries([...others].map((name) => [name, "off"])) }];
}
const perFileRulesOnly = (configs) => [
  ...configs,
  { files: ["**/*.{ts,tsx}"], ...tseslint.configs.disableTypeChecked },
];

const pass = process.env.ZADODAD_ESLINT_PASS;
if (pass !== undefined && pass !== "typed" && pass !== "per-file") {
  throw new Error(`ZADODAD_ESLINT_PASS is "typed", "per-file" or unset, not "${pass}"`);
}
export default pass === "typed" ? typedRulesOnly(config) : pass === "per-file" ? perFileRulesOnly(config) : config;
