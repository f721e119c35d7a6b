"use strict";
// Progress of one export or import as "task-progress" events: the task's id is
// the request id, the sequence grows with every report of the task.
const { eventLine } = require("../../protocol");
const { TASK_PHASES } = require("../../contract");
const { OperationError } = require("../../util");

const TASK_ID = /^[A-Za-z0-9_-]{1,80}$/;

function createProgress({ emit, log }, kind, id) {
  // A request id the bridge accepts is a task id too; anything else (an
  // in-process caller) is reported under no id at all rather than break the contract.
  const usable = typeof id === "string" && TASK_ID.test(id) && TASK_PHASES[kind];
  let sequence = 0;
  let completed = 0;
  let total = null;
  let partsWritten = null;
  function report(phase, errorKey = null) {
    if (!usable) return;
    sequence += 1;
    try {
      emit(
        eventLine("task-progress", {
          kind,
          id,
          phase,
          completed,
          total,
          partsWritten,
          errorKey,
          accountId: null,
          sequence,
        }),
      );
    } catch (error) {
      log(`a progress report could not be sent (${error.name})`);
    }
  }
  return {
    phase(name, values = {}) {
      if (values.completed !== undefined) completed = values.completed;
      if (values.total !== undefined) total = values.total;
      if (values.partsWritten !== undefined) partsWritten = values.partsWritten;
      report(name);
    },
    failed(error) {
      report("failed", error instanceof OperationError ? error.key : "archive.error.localDatabase");
    },
  };
}

module.exports = { createProgress };
