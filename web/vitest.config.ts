import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { dataContractsPlugin } from "./tools/data-contracts.mjs";

export default defineConfig({
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  plugins: [dataContractsPlugin(), react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "tests/unit/**/*.test.{ts,tsx}", "tests/mock-core/**/*.test.ts"],
    setupFiles: ["tests/unit/setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
    // Hang guards, not measures of speed: every wait inside a test ends on
    // the event it waits for. The suite runs beside builds of the whole
    // project, where a rendered test that takes 2 s on a quiet machine has
    // taken over 20 s (load 30 on 8 cores); the ceiling keeps five times that.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // Vitest keeps one core for its own process, so a two-core machine (CI)
    // would run every file in a single worker while the other core idles
    // between transforms. At least two workers there; larger machines keep
    // the default.
    maxWorkers: Math.max(2, availableParallelism() - 1),
  },
});
