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
    // `const { secret: _, ...rest } = value` is how a field is left out of a copy.
    "no-unused-vars": ["error", { ignoreRestSiblings: true }],
  },
});
