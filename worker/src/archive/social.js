"use strict";
// Public Threads posts and profiles read through one of the user's accounts:
// the keyword search of discovery and the profile look-up. The core attaches
// the account's credentials as `_nativeProvider`; nothing read here is stored.
const { OperationError, PROTOCOL, isId, isObject, requireObject } = require("../util");
const { codePointLength } = require("../text");
const { isUsername, PROFILE_PREFIX } = require("../public-post");
const { readCredentials } = require("../jobs/runner");

const KEYS = {
  permission: "account.error.permissionRequired",
  providerResponse: "sync.error.providerResponse",
  tooLong: "archive.error.queryTooLong",
};

const MAX_QUERY_CHARS = 500;
const MAX_LIMIT = 100;
const MAX_CURSOR_CHARS = 4096;

// Graph codes of a permission the account was not granted: the user can add
// it by connecting again with the capability, which discovery offers.
function isPermissionRefusal(error) {
  const code = error && error.code;
  return Number.isInteger(code) && (code === 10 || (code >= 200 && code <= 299));
}

function readLimit(value) {
  if (!Number.isSafeInteger(value) || value < 1 || value > MAX_LIMIT) throw new OperationError(PROTOCOL);
  return value;
}

// "@name" and "name" name the same profile.
function readUsername(value) {
  if (typeof value !== "string") throw new OperationError(PROTOCOL);
  const name = value.trim().replace(/^@/, "");
  if (!isUsername(name)) throw new OperationError(PROTOCOL);
  return name;
}

// Runs one provider call for a request. Provider failures keep their keys, but
// for a missing permission. A cancel rejects with the signal's reason, which
// the dispatcher drops unanswered.
async function callProvider(run, signal) {
  try {
    return await run();
  } catch (error) {
    if (signal.aborted || error instanceof OperationError) throw error;
    if (isPermissionRefusal(error)) throw new OperationError(KEYS.permission);
    if (error && typeof error.key === "string" && error.name === "ProviderError") {
      throw new OperationError(error.key);
    }
    throw new OperationError(KEYS.providerResponse);
  }
}

function createSocial({ accounts, adapterFor }) {
  // The account named by the payload and the token the core attached for it.
  function context(payload) {
    const input = requireObject(payload);
    if (input.platform !== "threads" || !isId(input.accountId)) throw new OperationError(PROTOCOL);
    // Unlike a job start, the credentials must name this account and platform.
    const provider = input._nativeProvider;
    if (isObject(provider)) {
      if (provider.accountId !== input.accountId) throw new OperationError(PROTOCOL);
      if (provider.platform !== undefined && provider.platform !== input.platform) throw new OperationError(PROTOCOL);
    }
    const { accessToken: token } = readCredentials(input, input.accountId);
    accounts.find(input.accountId);
    return { input, token, adapter: adapterFor(input.platform) };
  }

  return {
    async searchKeywords(payload, signal) {
      const { input, token, adapter } = context(payload);
      if (typeof input.query !== "string") throw new OperationError(PROTOCOL);
      const query = input.query.trim();
      if (query === "") throw new OperationError(PROTOCOL);
      if (codePointLength(query) > MAX_QUERY_CHARS) throw new OperationError(KEYS.tooLong);
      const limit = readLimit(input.limit);
      return callProvider(() => adapter.searchKeywords(token, query, { limit, signal }), signal);
    },

    async getPublicProfile(payload, signal) {
      const { input, token, adapter } = context(payload);
      const username = readUsername(input.username);
      return callProvider(() => adapter.getPublicProfile(token, username, { signal }), signal);
    },

    async listPublicProfilePosts(payload, signal) {
      const { input, token, adapter } = context(payload);
      const profileId = input.profileId;
      if (typeof profileId !== "string" || !profileId.startsWith(PROFILE_PREFIX)) throw new OperationError(PROTOCOL);
      const username = profileId.slice(PROFILE_PREFIX.length);
      if (!isUsername(username)) throw new OperationError(PROTOCOL);
      const cursor = input.cursor ?? null;
      if (cursor !== null && (typeof cursor !== "string" || cursor === "" || cursor.length > MAX_CURSOR_CHARS)) {
        throw new OperationError(PROTOCOL);
      }
      const limit = readLimit(input.limit);
      const page = await callProvider(
        () => adapter.listPublicProfilePosts(token, username, { cursor, limit, signal }),
        signal,
      );
      return { items: page.posts, nextCursor: page.nextCursor };
    },
  };
}

module.exports = { createSocial, callProvider, KEYS };
