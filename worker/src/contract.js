"use strict";
// The lists this worker shares with the core and the interface: the worker
// operations (which the core admits, relays and credentials), the task kinds
// with their phases, the platforms an account may be on (the command table's
// Platform type), the control characters that names and filter values may
// not hold, and the rule for folder names. All live in the repository's data/ folder; the bundle
// carries copies made at build time.
const operations = require("../../data/worker-operations.json");
const taskKinds = require("../../data/task-kinds.json");
const commands = require("../../data/commands.json");
const textRules = require("../../data/text-rules.json");

const TASK_PHASES = Object.freeze(
  Object.fromEntries(Object.entries(taskKinds.kinds).map(([kind, phases]) => [kind, Object.freeze([...phases])])),
);
const SYNC_PHASES = TASK_PHASES.sync;
const ACTIVE_SYNC_PHASES = Object.freeze([...taskKinds.activeSyncPhases]);
const ALLOWED_OPERATIONS = Object.freeze(operations.operations.map((op) => op.name));
const INTERNAL_OPERATIONS = Object.freeze([...operations.internal]);
const PLATFORMS = Object.freeze([...commands.types.Platform.enum]);

// A character class of the file's code-point ranges, one UTF-16 unit each.
const unit = (codePoint) => `\\u${codePoint.toString(16).padStart(4, "0")}`;
const CONTROL_CHARACTER = new RegExp(
  `[${textRules.controlCharacters.map(([from, to]) => (from === to ? unit(from) : `${unit(from)}-${unit(to)}`)).join("")}]`,
);

// A folder name's rule: its length in characters and the characters it may
// not hold, also those that reorder how the text around them is shown.
const point = (codePoint) => `\\u{${codePoint.toString(16)}}`;
const FOLDER_NAME = Object.freeze({
  maxCharacters: textRules.folderName.maxCharacters,
  refused: new RegExp(
    `[${textRules.folderName.refusedCharacters.map(([from, to]) => `${point(from)}-${point(to)}`).join("")}]`,
    "u",
  ),
});

module.exports = {
  TASK_PHASES,
  SYNC_PHASES,
  ACTIVE_SYNC_PHASES,
  ALLOWED_OPERATIONS,
  INTERNAL_OPERATIONS,
  PLATFORMS,
  CONTROL_CHARACTER,
  FOLDER_NAME,
};
