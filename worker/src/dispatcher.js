"use strict";
// Runs operations for the database thread and turns their outcome into
// response lines. Every request gets exactly one line; a cancelled one gets
// none here (the front has answered it already).
const { successLine, errorLine, KEYS } = require("./protocol");
const { OperationError } = require("./util");

class Dispatcher {
  constructor({ operations, respond, log }) {
    this.operations = operations;
    this.respond = respond;
    this.log = log;
    this.controllers = new Map();
  }

  // `serial` names this hand-over of the id; it goes back with the answer.
  request(id, operation, payload, serial) {
    const handler = Object.prototype.hasOwnProperty.call(this.operations, operation)
      ? this.operations[operation]
      : null;
    if (!handler) {
      this.respond(id, errorLine(id, KEYS.protocol), serial);
      return;
    }
    // Each run has its own entry: after a cancel the same id may come again
    // while the first run still works, and its late outcome must not answer it.
    const run = { controller: new AbortController(), serial };
    this.controllers.set(id, run);
    let outcome;
    try {
      outcome = handler(payload, { signal: run.controller.signal, id });
    } catch (error) {
      this.fail(id, run, operation, error);
      return;
    }
    if (outcome && typeof outcome.then === "function") {
      outcome.then(
        (result) => this.succeed(id, run, operation, result),
        (error) => this.fail(id, run, operation, error),
      );
    } else {
      this.succeed(id, run, operation, outcome);
    }
  }

  cancel(id) {
    const run = this.controllers.get(id);
    if (run) {
      this.controllers.delete(id);
      run.controller.abort();
    }
  }

  // Whether `run` is still the live run of `id`; it stops being so once answered.
  finish(id, run) {
    if (this.controllers.get(id) !== run) return false;
    this.controllers.delete(id);
    return true;
  }

  succeed(id, run, operation, result) {
    if (!this.finish(id, run)) return;
    let line;
    try {
      line = successLine(id, result);
    } catch (error) {
      this.log(`${operation}: the result could not be written (${error.name})`);
      line = errorLine(id, KEYS.localDatabase);
    }
    this.respond(id, line, run.serial);
  }

  fail(id, run, operation, error) {
    if (!this.finish(id, run)) return;
    let key;
    if (error instanceof OperationError) {
      key = error.key;
    } else {
      // Never the error's message: it may quote data. Its name and code suffice.
      this.log(`${operation} failed: ${error && error.name}${error && error.code ? ` ${error.code}` : ""}`);
      key = KEYS.localDatabase;
    }
    this.respond(id, errorLine(id, key), run.serial);
  }
}

module.exports = { Dispatcher };
