"use strict";
const crypto = require("node:crypto");

const ID = /^[A-Za-z0-9_-]{1,80}$/;

// A failure whose key is a message key the interface knows.
class OperationError extends Error {
  constructor(key) {
    super(key);
    this.name = "OperationError";
    this.key = key;
  }
}

const PROTOCOL = "native.error.sidecarProtocol";
const NOT_FOUND = "archive.error.notFound";

function isId(value) {
  return typeof value === "string" && ID.test(value);
}

function newId() {
  return crypto.randomUUID();
}

function isoNow(clock) {
  return new Date(clock.now()).toISOString();
}

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Payload readers: a malformed payload is a protocol fault of the sender.
function requireObject(value) {
  if (!isObject(value)) throw new OperationError(PROTOCOL);
  return value;
}

function requireId(payload, key) {
  const value = requireObject(payload)[key];
  if (!isId(value)) throw new OperationError(PROTOCOL);
  return value;
}

function optionalText(value, maxBytes) {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || Buffer.byteLength(value) > maxBytes) throw new OperationError(PROTOCOL);
  return value;
}

function requireText(value, maxBytes) {
  if (typeof value !== "string" || value.length === 0 || Buffer.byteLength(value) > maxBytes) {
    throw new OperationError(PROTOCOL);
  }
  return value;
}

const systemClock = Object.freeze({ now: () => Date.now() });

module.exports = {
  OperationError,
  PROTOCOL,
  NOT_FOUND,
  isId,
  newId,
  isoNow,
  isObject,
  requireObject,
  requireId,
  optionalText,
  requireText,
  systemClock,
};
