"use strict";
// The search side of an archive (post_list, post_text, post_metrics and the
// two text indexes) keyed by post, and the same tables as the schema's
// triggers make them from the archive's own rows, for tests that hold a writer
// filling them some other way to the triggers' result.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { openArchive } = require("../../src/db/open");

// Every post's search rows: its post_list columns, its folded texts, its
// metrics, and the terms each text index holds for it (the full index with
// their offsets), sorted by post id. Index entries of no post come out under
// a null post, so they show as a difference too.
function searchRows(db) {
  const schema = `s${process.pid}`;
  db.exec(`
    CREATE VIRTUAL TABLE IF NOT EXISTS temp.${schema}_text USING fts5vocab(main, post_text_index, instance);
    CREATE VIRTUAL TABLE IF NOT EXISTS temp.${schema}_short USING fts5vocab(main, post_short_index, instance);`);
  try {
    const rows = new Map();
    const bySeq = new Map();
    for (const l of db
      .prepare("SELECT seq, post_id, listed, published_at, account_id, platform, media_kind, folder_id FROM post_list")
      .all()) {
      const { seq, ...row } = l;
      bySeq.set(seq, l.post_id);
      rows.set(l.post_id, { ...row, text: null, metrics: [], textIndex: [], shortIndex: [] });
    }
    const of = (seq) => {
      const postId = bySeq.get(seq) ?? null;
      if (!rows.has(postId)) rows.set(postId, { text: null, metrics: [], textIndex: [], shortIndex: [] });
      return rows.get(postId);
    };
    for (const t of db.prepare("SELECT seq, text_key, memo_key FROM post_text").all()) {
      of(t.seq).text = [t.text_key, t.memo_key];
    }
    for (const m of db.prepare("SELECT seq, metric_key, value FROM post_metrics ORDER BY seq, metric_key").all()) {
      of(m.seq).metrics.push([m.metric_key, m.value]);
    }
    for (const v of db.prepare(`SELECT term, doc, offset FROM temp.${schema}_text ORDER BY doc, term, offset`).all()) {
      of(v.doc).textIndex.push(`${v.term}@${v.offset}`);
    }
    for (const v of db.prepare(`SELECT term, doc FROM temp.${schema}_short ORDER BY doc, term`).all()) {
      of(v.doc).shortIndex.push(v.term);
    }
    return [...rows.entries()]
      .sort(([a], [b]) => (String(a) < String(b) ? -1 : String(a) > String(b) ? 1 : 0))
      .map(([postId, row]) => ({ postId, ...row }));
  } finally {
    db.exec(`DROP TABLE temp.${schema}_text; DROP TABLE temp.${schema}_short;`);
  }
}

// The archive at `file`'s rows copied into a new archive a row at a time, so
// that the triggers make its search rows: answers searchRows of the copy.
function triggeredSearchRows(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zadodad-search-rows-"));
  const db = openArchive(path.join(dir, "archive.sqlite3"));
  try {
    db.prepare("ATTACH ? AS src").run(file);
    const columns = (table, except = []) =>
      db
        .prepare(`SELECT name FROM pragma_table_info(?, 'src')`)
        .pluck()
        .all(table)
        .filter((c) => !except.includes(c))
        .join(", ");
    const copy = (table, except = []) => {
      const list = columns(table, except);
      db.exec(`INSERT INTO main.${table} (${list}) SELECT ${list} FROM src.${table} ORDER BY rowid`);
    };
    db.transaction(() => {
      copy("accounts");
      copy("folders");
      const each = db.prepare(`SELECT * FROM src.posts ORDER BY rowid`);
      const list = columns("posts", ["latest_snapshot_id", "observed_at"]).split(", ");
      const insert = db.prepare(
        `INSERT INTO main.posts (${list.join(", ")}) VALUES (${list.map((c) => `@${c}`).join(", ")})`,
      );
      for (const post of each.all()) insert.run(post);
      copy("insight_snapshots");
      db.exec(`INSERT INTO main.insight_values SELECT * FROM src.insight_values`);
      const latest = db.prepare("UPDATE main.posts SET latest_snapshot_id = ?, observed_at = ? WHERE id = ?");
      for (const p of db.prepare("SELECT id, latest_snapshot_id, observed_at FROM src.posts").all()) {
        if (p.latest_snapshot_id !== null) latest.run(p.latest_snapshot_id, p.observed_at, p.id);
      }
    })();
    db.exec("DETACH src");
    return searchRows(db);
  } finally {
    db.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The archive's search rows are those its triggers would make from its rows.
function assertSearchInStep(assert, db, message) {
  const actual = searchRows(db);
  assert.ok(actual.length > 0, "the archive holds posts");
  assert.deepEqual(actual, triggeredSearchRows(db.name), message);
  if (!db.readonly) {
    assert.doesNotThrow(() =>
      db.prepare("INSERT INTO post_text_index (post_text_index) VALUES ('integrity-check')").run(),
    );
  }
}

module.exports = { searchRows, triggeredSearchRows, assertSearchInStep };
