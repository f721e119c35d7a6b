"use strict";
// Saved views and the archive preferences (selected view, folder selection).
// A view's filter and column state are stored as the JSON text of what the
// interface sent, so a view reads back exactly as it was saved (node ids,
// dynamic value sources and all).
const { OperationError, PROTOCOL, isObject, isoNow, newId, requireObject } = require("../util");
const { codePointLength } = require("../text");
const { readFilter, UUID } = require("./filter");
const { validTimeZone } = require("./search");

const INVALID = "archive.error.savedViewInvalid";
const MAX_NAME = 200;
const MAX_COLUMNS = 200;
const MAX_COLUMN_ID = 256;
// All views together must fit one "saved_views.list" reply.
const MAX_TOTAL_BYTES = 900_000;
const CONTROL = require("../contract").CONTROL_CHARACTER;

const DEFAULT_SELECTION = Object.freeze({ kind: "all" });

function view(row) {
  return {
    id: row.id,
    name: row.name,
    filter: row.filter === null ? null : JSON.parse(row.filter),
    timezone: row.timezone,
    sort: row.sort,
    mode: row.mode,
    columnState: JSON.parse(row.column_state),
  };
}

function invalid() {
  throw new OperationError(INVALID);
}

function readColumnState(value) {
  if (!Array.isArray(value) || value.length > MAX_COLUMNS) invalid();
  for (const entry of value) {
    if (!isObject(entry)) invalid();
    const keys = Object.keys(entry);
    if (keys.length !== 4 || !["id", "visible", "order", "width"].every((k) => keys.includes(k))) invalid();
    if (typeof entry.id !== "string" || entry.id.length === 0 || entry.id.length > MAX_COLUMN_ID) invalid();
    if (typeof entry.visible !== "boolean") invalid();
    if (!Number.isInteger(entry.order) || entry.order < 0) invalid();
    const { width } = entry;
    if (width !== null && !(typeof width === "number" && Number.isFinite(width) && width > 0 && width <= 10_000)) {
      invalid();
    }
  }
  return value;
}

function isViewId(value) {
  return typeof value === "string" && value.length > 0 && value.length <= 80 && !CONTROL.test(value);
}

function isFolderSelection(value) {
  if (!isObject(value)) return false;
  const keys = Object.keys(value);
  if (value.kind === "all" || value.kind === "unfiled") return keys.length === 1;
  return (
    value.kind === "folder" &&
    keys.length === 3 &&
    typeof value.folderId === "string" &&
    UUID.test(value.folderId) &&
    typeof value.includeSubfolders === "boolean"
  );
}

function createViews(db, { clock }) {
  const sql = {
    list: db.prepare("SELECT * FROM saved_views ORDER BY name COLLATE NOCASE, id"),
    get: db.prepare("SELECT * FROM saved_views WHERE id = ?"),
    size: db.prepare(
      "SELECT ifnull(sum(length(CAST(name AS BLOB)) + length(CAST(ifnull(filter, '') AS BLOB)) + length(CAST(column_state AS BLOB))), 0) AS n FROM saved_views WHERE id <> ?",
    ),
    insert: db.prepare(`
      INSERT INTO saved_views (id, name, filter, timezone, sort, mode, column_state, created_at, updated_at)
      VALUES (@id, @name, @filter, @timezone, @sort, @mode, @columnState, @now, @now)`),
    update: db.prepare(`
      UPDATE saved_views SET name = @name, filter = @filter, timezone = @timezone, sort = @sort, mode = @mode,
        column_state = @columnState, updated_at = @now
      WHERE id = @id`),
    remove: db.prepare("DELETE FROM saved_views WHERE id = ?"),
    preference: db.prepare("SELECT value FROM preferences WHERE key = ?"),
    setPreference: db.prepare(`
      INSERT INTO preferences (key, value, updated_at) VALUES (?, ?, ?)
      ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`),
  };

  function readPreferences() {
    const stored = (key) => {
      const row = sql.preference.get(key);
      if (!row) return undefined;
      try {
        return JSON.parse(row.value);
      } catch {
        return undefined;
      }
    };
    const selectedViewId = stored("archive.selectedViewId");
    const folderSelection = stored("archive.folderSelection");
    return {
      selectedViewId: isViewId(selectedViewId) ? selectedViewId : null,
      folderSelection: isFolderSelection(folderSelection) ? folderSelection : { ...DEFAULT_SELECTION },
    };
  }

  return {
    list() {
      return sql.list.all().map(view);
    },

    save(payload) {
      requireObject(payload);
      const { id } = payload;
      if (id !== undefined && id !== null && !isViewId(id)) throw new OperationError(PROTOCOL);
      if (typeof payload.name !== "string") invalid();
      const name = payload.name.trim();
      if (name === "" || codePointLength(name) > MAX_NAME || CONTROL.test(name)) invalid();
      if (payload.filter === undefined) invalid();
      try {
        readFilter(payload.filter, { stored: true });
      } catch {
        invalid();
      }
      if (!validTimeZone(payload.timezone)) invalid();
      if (payload.sort !== "newest" && payload.sort !== "oldest") invalid();
      if (payload.mode !== "list" && payload.mode !== "calendar") invalid();
      const columnState = readColumnState(payload.columnState);
      const record = {
        id: id ?? newId(),
        name,
        filter: payload.filter === null ? null : JSON.stringify(payload.filter),
        timezone: payload.timezone,
        sort: payload.sort,
        mode: payload.mode,
        columnState: JSON.stringify(columnState),
        now: isoNow(clock),
      };
      return db
        .transaction(() => {
          const bytes =
            Buffer.byteLength(record.name) +
            Buffer.byteLength(record.filter ?? "") +
            Buffer.byteLength(record.columnState);
          if (sql.size.get(record.id).n + bytes > MAX_TOTAL_BYTES) invalid();
          if (id !== undefined && id !== null) {
            if (sql.update.run(record).changes === 0) invalid();
          } else {
            sql.insert.run(record);
          }
          return view(sql.get.get(record.id));
        })
        .immediate();
    },

    remove(payload) {
      requireObject(payload);
      if (!isViewId(payload.viewId)) throw new OperationError(PROTOCOL);
      sql.remove.run(payload.viewId);
      return null;
    },

    preferences() {
      return readPreferences();
    },

    savePreferences(payload) {
      requireObject(payload);
      const { selectedViewId, folderSelection } = payload;
      if (selectedViewId !== null && !isViewId(selectedViewId)) throw new OperationError(PROTOCOL);
      if (!isFolderSelection(folderSelection)) throw new OperationError(PROTOCOL);
      const now = isoNow(clock);
      db.transaction(() => {
        sql.setPreference.run("archive.selectedViewId", JSON.stringify(selectedViewId), now);
        sql.setPreference.run("archive.folderSelection", JSON.stringify(folderSelection), now);
      }).immediate();
      return null;
    },
  };
}

module.exports = { createViews, readColumnState, isFolderSelection, isViewId };
