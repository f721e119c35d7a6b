"use strict";
// The folder tree: at most three levels, sibling names unique without regard
// to case, a post in at most one folder. A folder's path is its ancestors'
// names and its own joined by " / "; search items show the same path.
const { OperationError, PROTOCOL, isoNow, newId, requireObject } = require("../util");
const { foldText, codePointLength } = require("../text");
const { FOLDER_NAME } = require("../contract");
const { UUID } = require("./filter");

const KEYS = Object.freeze({
  invalid: "archive.error.folderInvalid",
  notFound: "archive.error.folderNotFound",
  notEmpty: "archive.error.folderNotEmpty",
  cycle: "archive.error.folderCycle",
  conflict: "archive.error.folderConflict",
});

const MAX_DEPTH = 3;
const SEPARATOR = " / ";
const REFUSED_EVERYWHERE = new RegExp(FOLDER_NAME.refused.source, "gu");

// The one rule for a folder's name, whoever gives it (the panel, a backup, a
// CSV file): trimmed, 1 to 80 characters, none of the characters the rule
// refuses. Slashes and " / " are names' own: the CSV path escapes them.
function isFolderName(name) {
  return (
    name !== "" &&
    name === name.trim() &&
    codePointLength(name) <= FOLDER_NAME.maxCharacters &&
    !FOLDER_NAME.refused.test(name)
  );
}

// A name read from a file, which cannot be asked again: every character the
// rule refuses becomes U+FFFD. A name an earlier version let in so still
// reads, visibly mended, and no import makes a folder the rule refuses.
function mendFolderName(name) {
  return name.replace(REFUSED_EVERYWHERE, "\ufffd");
}

// What imports match folders by: the names from the top, mended and folded.
function folderKey(names) {
  return names.map((name) => foldText(mendFolderName(name))).join("\n");
}

// The folder table as a tree, read once per operation (inside its transaction).
function folderTree(rows) {
  const byId = new Map();
  const children = new Map();
  for (const row of rows) {
    byId.set(row.id, { id: row.id, name: row.name, parentId: row.parent_id });
    if (!children.has(row.parent_id)) children.set(row.parent_id, []);
    children.get(row.parent_id).push(row.id);
  }
  // Ancestors from the folder up; a loop (which the operations never make)
  // stops the walk instead of hanging it.
  const chain = (id) => {
    const out = [];
    const seen = new Set();
    for (let at = byId.get(id); at && !seen.has(at.id); at = byId.get(at.parentId)) {
      seen.add(at.id);
      out.push(at);
    }
    return out;
  };
  for (const folder of byId.values()) {
    folder.names = chain(folder.id)
      .reverse()
      .map((f) => f.name);
    folder.path = folder.names.join(SEPARATOR);
  }
  const subtree = (id) => {
    const out = [];
    const seen = new Set();
    const stack = byId.has(id) ? [id] : [];
    while (stack.length) {
      const next = stack.pop();
      if (seen.has(next)) continue;
      seen.add(next);
      out.push(next);
      stack.push(...(children.get(next) || []));
    }
    return out;
  };
  const depth = (id) => {
    const ancestors = chain(id);
    const last = ancestors[ancestors.length - 1];
    // A chain that does not end at the top level loops: infinitely deep.
    return last && last.parentId !== null ? Infinity : ancestors.length;
  };
  const height = (id) => {
    let best = 0;
    const visit = (at, level, seen) => {
      if (seen.has(at) || level > 64) return;
      seen.add(at);
      best = Math.max(best, level);
      for (const child of children.get(at) || []) visit(child, level + 1, seen);
    };
    visit(id, 1, new Set());
    return best;
  };
  return { byId, children, subtree, depth, height };
}

function readName(payload) {
  const { name } = payload;
  if (typeof name !== "string") throw new OperationError(PROTOCOL);
  const trimmed = name.trim();
  if (!isFolderName(trimmed)) throw new OperationError(KEYS.invalid);
  return trimmed;
}

function readFolderId(value, { nullable = false } = {}) {
  if (value === null && nullable) return null;
  if (typeof value !== "string" || value.length > 80) throw new OperationError(PROTOCOL);
  if (!UUID.test(value)) throw new OperationError(KEYS.notFound);
  return value.toLowerCase();
}

function createFolders(db, { clock }) {
  const sql = {
    all: db.prepare("SELECT id, parent_id, name, name_key FROM folders"),
    counts: db.prepare(`
      SELECT f.id,
        (SELECT count(*) FROM posts WHERE folder_id = f.id) AS post_count,
        (SELECT count(*) FROM folders c WHERE c.parent_id = f.id) AS child_count
      FROM folders f`),
    sibling: db.prepare("SELECT id FROM folders WHERE ifnull(parent_id, '') = ifnull(?, '') AND name_key = ?"),
    insert: db.prepare(
      "INSERT INTO folders (id, parent_id, name, name_key, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
    ),
    rename: db.prepare("UPDATE folders SET name = ?, name_key = ?, updated_at = ? WHERE id = ?"),
    move: db.prepare("UPDATE folders SET parent_id = ?, updated_at = ? WHERE id = ?"),
    remove: db.prepare("DELETE FROM folders WHERE id = ?"),
    postCount: db.prepare("SELECT count(*) AS n FROM posts WHERE folder_id = ?"),
  };

  const tree = () => folderTree(sql.all.all());

  const write = (fn) => db.transaction(fn).immediate();

  function existing(folders, id) {
    const folder = folders.byId.get(id);
    if (!folder) throw new OperationError(KEYS.notFound);
    return folder;
  }

  function checkFree(parentId, name, exceptId) {
    const taken = sql.sibling.get(parentId, foldText(name));
    if (taken && taken.id !== exceptId) throw new OperationError(KEYS.conflict);
  }

  return {
    tree,

    list() {
      return db.transaction(() => {
        const folders = tree();
        const counts = new Map(sql.counts.all().map((row) => [row.id, row]));
        // Depth first, siblings by name: parents always come before their children.
        const ordered = [];
        const byName = (a, b) => {
          const x = foldText(folders.byId.get(a).name);
          const y = foldText(folders.byId.get(b).name);
          return x < y ? -1 : x > y ? 1 : a < b ? -1 : a > b ? 1 : 0;
        };
        const seen = new Set();
        const visit = (id) => {
          if (seen.has(id)) return;
          seen.add(id);
          ordered.push(id);
          for (const child of [...(folders.children.get(id) || [])].sort(byName)) visit(child);
        };
        for (const id of [...(folders.children.get(null) || [])].sort(byName)) visit(id);
        // Folders whose chain does not reach the top level (never made here) still show.
        for (const id of [...folders.byId.keys()].sort(byName)) visit(id);
        return ordered.map((id) => {
          const folder = folders.byId.get(id);
          const count = counts.get(id);
          return {
            id,
            name: folder.name,
            parentId: folder.parentId,
            postCount: count.post_count,
            childCount: count.child_count,
            path: folder.path,
          };
        });
      })();
    },

    create(payload) {
      requireObject(payload);
      const name = readName(payload);
      const parentId = readFolderId(payload.parentId ?? null, { nullable: true });
      return write(() => {
        const folders = tree();
        if (parentId !== null) {
          existing(folders, parentId);
          if (folders.depth(parentId) >= MAX_DEPTH) throw new OperationError(KEYS.invalid);
        }
        checkFree(parentId, name, null);
        const id = newId();
        const now = isoNow(clock);
        sql.insert.run(id, parentId, name, foldText(name), now, now);
        return { id, name, parentId };
      });
    },

    rename(payload) {
      requireObject(payload);
      const folderId = readFolderId(payload.folderId);
      const name = readName(payload);
      return write(() => {
        const folder = existing(tree(), folderId);
        checkFree(folder.parentId, name, folderId);
        sql.rename.run(name, foldText(name), isoNow(clock), folderId);
        return { name };
      });
    },

    move(payload) {
      requireObject(payload);
      const folderId = readFolderId(payload.folderId);
      const parentId = readFolderId(payload.parentId ?? null, { nullable: true });
      return write(() => {
        const folders = tree();
        const folder = existing(folders, folderId);
        if (parentId !== null) {
          existing(folders, parentId);
          if (folders.subtree(folderId).includes(parentId)) throw new OperationError(KEYS.cycle);
          if (folders.depth(parentId) + folders.height(folderId) > MAX_DEPTH) throw new OperationError(KEYS.invalid);
        }
        if (folder.parentId !== parentId) {
          checkFree(parentId, folder.name, folderId);
          sql.move.run(parentId, isoNow(clock), folderId);
        }
        return { id: folderId, name: folder.name, parentId };
      });
    },

    remove(payload) {
      requireObject(payload);
      const folderId = readFolderId(payload.folderId);
      return write(() => {
        const folders = tree();
        existing(folders, folderId);
        const children = folders.children.get(folderId) || [];
        if (children.length > 0 || sql.postCount.get(folderId).n > 0) throw new OperationError(KEYS.notEmpty);
        sql.remove.run(folderId);
        return null;
      });
    },
  };
}

module.exports = { createFolders, folderTree, isFolderName, mendFolderName, folderKey, KEYS: KEYS, SEPARATOR };
