// Runs the page tests (tests/page/*.test.mjs) with node's test runner, at
// least four files at once: node's default of one fewer than the cores would
// run them one by one on a two-core machine (CI), where each file mostly
// waits on its own Chromium. Arguments go to the runner before the files;
// an explicit --test-concurrency wins.
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const dir = fileURLToPath(new URL("../tests/page", import.meta.url));
const files = readdirSync(dir)
  .filter((name) => name.endsWith(".test.mjs"))
  .sort()
  .map((name) => join(dir, name));
const concurrency = Math.max(4, availableParallelism() - 1);
const result = spawnSync(
  process.execPath,
  ["--test", `--test-concurrency=${concurrency}`, ...process.argv.slice(2), ...files],
  { stdio: "inherit" },
);
process.exit(result.status ?? 1);
