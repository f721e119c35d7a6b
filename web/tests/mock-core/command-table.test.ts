import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { URL as NodeURL, fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";
import { ALLOWED_BEFORE_AGREEMENT, COMMAND_NAMES } from "@/client/command-table";
import { createMockCore } from "./mock-core.js";

const SRC = fileURLToPath(new NodeURL("../../src", import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx|js)$/.test(name) && !/\.test\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

// Every literal command name the interface passes to invoke, with its file.
function invokedCommands(): Array<{ file: string; name: string }> {
  const call = /\binvoke(?:<[^>(]*>)?\(\s*"([^"]+)"/g;
  return sourceFiles(SRC).flatMap((file) =>
    [...readFileSync(file, "utf8").matchAll(call)].map((match) => ({ file: relative(SRC, file), name: match[1]! })),
  );
}

// The shell's own commands, outside the table.
const SHELL_COMMANDS = new Set(["plugin:app|version", "plugin:event|listen", "plugin:event|unlisten"]);

describe("command table", () => {
  test("the interface invokes only commands of the core's table", () => {
    const calls = invokedCommands();
    expect(calls.length).toBeGreaterThan(10);
    const unknown = calls.filter(({ name }) => !COMMAND_NAMES.has(name) && !SHELL_COMMANDS.has(name));
    expect(unknown).toEqual([]);
  });

  test("the mock core answers only commands of the table", () => {
    const names = createMockCore().commandNames();
    const unknown = names.filter((name) => !COMMAND_NAMES.has(name) && !SHELL_COMMANDS.has(name));
    expect(unknown).toEqual([]);
  });

  test("the mock core refuses before the agreement exactly what the core refuses", async () => {
    expect(ALLOWED_BEFORE_AGREEMENT.size).toBe(15);
    const core = createMockCore({ agreementAccepted: false });
    for (const name of COMMAND_NAMES) {
      core.on(name, () => null);
      const outcome = await core.handle(name, {}).then(
        () => "ran",
        (error: unknown) => error,
      );
      expect([name, outcome]).toEqual([name, ALLOWED_BEFORE_AGREEMENT.has(name) ? "ran" : "agreement.error.required"]);
    }
  });
});
