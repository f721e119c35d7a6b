// The core's command table, the one list of the commands this interface may
// call: data/commands.json, which the core compiles in. The wrappers in this
// folder name only commands of it, and the mock core answers only those
// (tests/mock-core checks both).
import table from "../../../data/commands.json";

export interface CommandRow {
  name: string;
  area: string;
  mode: "task" | "main";
  beforeAgreement: boolean;
  args: ReadonlyArray<{ key: string; type: string; list?: boolean; optional?: boolean }>;
  body: string | null;
}

export const COMMANDS: ReadonlyArray<CommandRow> = Object.freeze(table.commands as CommandRow[]);

export const COMMAND_NAMES: ReadonlySet<string> = new Set(COMMANDS.map((row) => row.name));

/** The commands the core runs before the free-use agreement is accepted. */
export const ALLOWED_BEFORE_AGREEMENT: ReadonlySet<string> = new Set(
  COMMANDS.filter((row) => row.beforeAgreement).map((row) => row.name),
);
