"use strict";
// The worker's lint rules: the recommended JavaScript rules for CommonJS
// modules running in Node. Layout is Prettier's job; scripts/lint runs both
// and scripts/format fixes layout.
const js = require("@eslint/js");
const { defineConfig } = require("eslint/config");
const globals = require("globals");

module.exports = defineConfig({ ignores: ["node_modules/", "dist/"] }, js.configs.recommended, {
  files: ["**/*.js", "**/*.cjs"],
  languageOptions: {
    sourceType: "commonjs",
    ecmaVersion: 2023,
    globals: { ...globals.node },
  },
  rules: {
    // A name starting with "_" is unused on purpose: a counting loop, a field left out of a copy.
    "no-unused-vars": ["error", { varsIgnorePattern: "^_" }],
    // Refusing control characters in outside input is a deliberate, repeated check.
    "no-control-regex": "off",
  },
});
