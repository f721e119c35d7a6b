"use strict";
// Accounts: registration by the core after a connection, the account list,
// and the internal operations the core uses to check and update an account.
const {
  OperationError,
  NOT_FOUND,
  PROTOCOL,
  isObject,
  isoNow,
  newId,
  requireId,
  requireObject,
  requireText,
  optionalText,
} = require("../util");
const contract = require("../contract");

const PLATFORMS = new Set(contract.PLATFORMS);
const STATUSES = new Set(["connected", "needs_reconnect", "limited"]);

const MAX_ID_BYTES = 256;
const MAX_NAME_BYTES = 1024;
const MAX_URL_BYTES = 8192;
const MAX_TIME_BYTES = 64;
const MAX_PERMISSIONS = 64;
const MAX_PERMISSION_BYTES = 120;

function summary(row) {
  return {
    id: row.id,
    platform: row.platform,
    username: row.username,
    displayName: row.display_name,
    avatarUrl: row.avatar_url,
    connectedAt: row.connected_at,
    permissions: JSON.parse(row.permissions),
    status: row.status,
  };
}

function isHttpsUrl(text) {
  try {
    const url = new URL(text);
    return url.protocol === "https:" && url.hostname !== "" && url.username === "" && url.password === "";
  } catch {
    return false;
  }
}

function readPermissions(value) {
  if (!Array.isArray(value) || value.length > MAX_PERMISSIONS) throw new OperationError(PROTOCOL);
  for (const item of value) {
    if (typeof item !== "string" || item.length === 0 || Buffer.byteLength(item) > MAX_PERMISSION_BYTES) {
      throw new OperationError(PROTOCOL);
    }
  }
  return value;
}

function readStatus(value) {
  if (!STATUSES.has(value)) throw new OperationError(PROTOCOL);
  return value;
}

function createAccounts(db, { clock }) {
  const byId = db.prepare("SELECT * FROM accounts WHERE id = ?");
  const byProvider = db.prepare(
    "SELECT * FROM accounts WHERE platform = ? AND provider_account_id = ? AND imported = 0",
  );
  const listConnected = db.prepare("SELECT * FROM accounts WHERE disconnected_at IS NULL ORDER BY created_at, rowid");
  const insert = db.prepare(`
    INSERT INTO accounts (id, platform, provider_account_id, username, display_name, avatar_url,
      connected_at, token_expires_at, permissions, status, created_at, updated_at)
    VALUES (@id, @platform, @providerAccountId, @username, @displayName, @avatarUrl,
      @connectedAt, @tokenExpiresAt, @permissions, @status, @now, @now)`);
  const reconnect = db.prepare(`
    UPDATE accounts SET username = @username, display_name = @displayName, avatar_url = @avatarUrl,
      connected_at = @connectedAt, token_expires_at = @tokenExpiresAt, permissions = @permissions,
      status = @status, disconnected_at = NULL, updated_at = @now
    WHERE id = @id`);
  const setStatus = db.prepare("UPDATE accounts SET status = ?, updated_at = ? WHERE id = ?");
  const setExpiry = db.prepare("UPDATE accounts SET token_expires_at = ?, updated_at = ? WHERE id = ?");
  const setDisconnected = db.prepare(
    "UPDATE accounts SET disconnected_at = ?, updated_at = ? WHERE id = ? AND disconnected_at IS NULL",
  );
  const setProfile = db.prepare(`
    UPDATE accounts SET username = ?, display_name = ?, avatar_url = ?, updated_at = ?
    WHERE id = ? AND (username IS NOT ? OR display_name IS NOT ? OR avatar_url IS NOT ?)`);

  function find(accountId) {
    const row = byId.get(accountId);
    if (!row) throw new OperationError(NOT_FOUND);
    return row;
  }

  // Registration upserts on the platform and the provider's account id, so a
  // reconnection (also after a disconnection) keeps the archive's account id
  // and with it every archived post, folder and memo.
  const register = db.transaction((account) => {
    const now = isoNow(clock);
    const existing = byProvider.get(account.platform, account.providerAccountId);
    if (existing) {
      reconnect.run({ ...account, id: existing.id, now });
      return byId.get(existing.id);
    }
    const id = newId();
    insert.run({ ...account, id, now });
    return byId.get(id);
  });

  return {
    find,

    register(payload) {
      const input = requireObject(payload).account;
      if (!isObject(input)) throw new OperationError(PROTOCOL);
      if (!PLATFORMS.has(input.platform)) throw new OperationError(PROTOCOL);
      const account = {
        platform: input.platform,
        providerAccountId: requireText(input.providerAccountId, MAX_ID_BYTES),
        username: requireText(input.username, MAX_NAME_BYTES),
        displayName: optionalText(input.displayName, MAX_NAME_BYTES),
        avatarUrl: optionalText(input.avatarUrl, MAX_URL_BYTES),
        connectedAt: requireText(input.connectedAt, MAX_TIME_BYTES),
        tokenExpiresAt: optionalText(input.tokenExpiresAt, MAX_TIME_BYTES),
        permissions: JSON.stringify(readPermissions(input.permissions)),
        status: readStatus(input.status),
      };
      return summary(register.immediate(account));
    },

    list() {
      return listConnected.all().map(summary);
    },

    // Disconnected accounts still answer, so that a disconnection whose
    // credential clean-up failed can be repeated.
    context(payload) {
      const row = find(requireId(payload, "accountId"));
      return {
        accountId: row.id,
        platform: row.platform,
        providerAccountId: row.provider_account_id,
        username: row.username,
        status: row.status,
        permissions: JSON.parse(row.permissions),
        tokenExpiresAt: row.token_expires_at,
        disconnected: row.disconnected_at !== null,
      };
    },

    setStatus(payload) {
      const accountId = requireId(payload, "accountId");
      const status = readStatus(payload.status);
      find(accountId);
      setStatus.run(status, isoNow(clock), accountId);
      return null;
    },

    setTokenExpiry(payload) {
      const accountId = requireId(payload, "accountId");
      const expiry = optionalText(payload.tokenExpiresAt, MAX_TIME_BYTES);
      find(accountId);
      setExpiry.run(expiry, isoNow(clock), accountId);
      return null;
    },

    tokens() {
      return listConnected.all().map((row) => ({
        accountId: row.id,
        platform: row.platform,
        providerAccountId: row.provider_account_id,
        tokenExpiresAt: row.token_expires_at,
      }));
    },

    // Marks the account disconnected. Idempotent; its posts stay archived.
    disconnect(accountId) {
      find(accountId);
      setDisconnected.run(isoNow(clock), isoNow(clock), accountId);
    },

    // Keeps the names shown for the account in step with the provider's profile.
    // Only an https avatar address replaces the one registered by the core.
    updateProfile(accountId, profile) {
      const row = byId.get(accountId);
      if (!row || !isObject(profile)) return;
      const text = (value, max) =>
        typeof value === "string" && value && Buffer.byteLength(value) <= max ? value : null;
      const username = text(profile.username, MAX_NAME_BYTES) || row.username;
      const displayName = text(profile.displayName, MAX_NAME_BYTES) ?? row.display_name;
      const avatar = text(profile.avatarUrl, MAX_URL_BYTES);
      const avatarUrl = avatar && isHttpsUrl(avatar) ? avatar : row.avatar_url;
      setProfile.run(username, displayName, avatarUrl, isoNow(clock), accountId, username, displayName, avatarUrl);
    },
  };
}

module.exports = { createAccounts, summary };
