// The interface's lint rules: the recommended JavaScript and typescript-eslint
// rules (with type information for TypeScript) and the React hooks rules.
// Layout is Prettier's job; scripts/lint runs both and scripts/format fixes layout.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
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
);
