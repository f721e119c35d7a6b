'use strict';
// Runs operations for the database thread and turns their outcome into
// response lines. Every request gets exactly one line; a cancelled one gets
// none here (the front has answered it already).
const { successLine, errorLine, KEYS } = require('./protocol');
const { OperationError } = require('./util');

class Dispatcher {
  constructor({ operations, respond, log }) {
    this.operations = operations;
    this.respond = respond;
    this.log = log;
    this.controllers = new Map();
  }

  request(id, operation, payload) {
    const handler = Object.prototype.hasOwnProperty.call(this.operations, operation) ? this.operations[operation] : null;
    if (!handler) {
      this.respond(id, errorLine(id, KEYS.protocol));
      return;
    }
    const controller = new AbortController();
    this.controllers.set(id, controller);
    let outcome;
    try {
      outcome = handler(payload, { signal: controller.signal });
    } catch (error) {
      this.fail(id, operation, error);
      return;
    }
    if (outcome && typeof outcome.then === 'function') {
      outcome.then(
        (result) => this.succeed(id, operation, result),
        (error) => this.fail(id, operation, error),
      );
    } else {
      this.succeed(id, operation, outcome);
    }
  }

  cancel(id) {
    const controller = this.controllers.get(id);
    if (controller) {
      this.controllers.delete(id);
      controller.abort();
    }
  }

  succeed(id, operation, result) {
    if (!this.controllers.delete(id)) return;
    let line;
    try {
      line = successLine(id, result);
    } catch (error) {
      this.log(`${operation}: the result could not be written (${error.name})`);
      line = errorLine(id, KEYS.localDatabase);
    }
    this.respond(id, line);
  }

  fail(id, operation, error) {
    if (!this.controllers.delete(id)) return;
    let key;
    if (error instanceof OperationError) {
      key = error.key;
    } else {
      // Never the error's message: it may quote data. Its name and code suffice.
      this.log(`${operation} failed: ${error && error.name}${error && error.code ? ` ${error.code}` : ''}`);
      key = KEYS.localDatabase;
    }
    this.respond(id, errorLine(id, key));
  }
}

module.exports = { Dispatcher };
