"use strict";
// The search tables of a batch of new posts, filled once at the batch's end.
//
// The schema's triggers keep post_list, post_text, the two text indexes and
// post_metrics in step with the posts a row at a time; for a bulk writer that
// is most of its time (each row runs the text folding, the spacing and two
// full-text inserts one by one, interleaved with every other table's writes).
// `inBatch(work)` runs `work` (which adds posts) with those triggers standing
// aside for the posts it adds, then fills their search rows with one statement
// per table, exactly as the triggers would have (seqs in the posts' insertion
// order, metrics of each post's newest snapshot). It runs inside the caller's
// transaction, so every commit holds the posts and their search rows together:
// a kill at any point leaves them consistent.
//
// The posts a batch adds are those after the posts table's last rowid at its
// start, so `work` must not delete posts. Changes it makes to posts the archive
// held before go through the triggers as always.
const { setSearchBatch, inSearchBatch } = require("./schema");

function createSearchBatch(db) {
  const sql = {
    lastPost: db.prepare("SELECT ifnull(max(rowid), 0) FROM posts").pluck(),
    lastSeq: db.prepare("SELECT ifnull(max(seq), 0) FROM post_list").pluck(),
    list: db.prepare(`
      INSERT INTO post_list (post_id, listed, published_at, account_id, platform, media_kind, folder_id)
        SELECT id, kind <> 'continuation', published_at, account_id, platform, media_kind(media_type), folder_id
        FROM posts WHERE rowid > ? ORDER BY rowid`),
    text: db.prepare(`
      INSERT INTO post_text (seq, text_key, memo_key)
        SELECT l.seq, fold_text(p.text), fold_text(p.memo) FROM post_list l JOIN posts p ON p.id = l.post_id
        WHERE l.seq >= ? AND l.listed = 1 ORDER BY l.seq`),
    textIndex: db.prepare(
      "INSERT INTO post_text_index (rowid, text_key) SELECT seq, text_key FROM post_text WHERE seq >= ? ORDER BY seq",
    ),
    shortIndex: db.prepare(
      "INSERT INTO post_short_index (rowid, spaced) SELECT seq, spaced_text(text_key) FROM post_text WHERE seq >= ? ORDER BY seq",
    ),
    metrics: db.prepare(`
      INSERT INTO post_metrics (seq, metric_key, value)
        SELECT l.seq, v.metric_key, v.value FROM post_list l JOIN posts p ON p.id = l.post_id
        JOIN insight_values v ON v.snapshot_id = p.latest_snapshot_id
        WHERE l.seq >= ?`),
  };

  return function inBatch(work) {
    if (!db.inTransaction) throw new Error("a search batch runs inside a transaction");
    // Inside another batch: that one fills the rows of everything added meanwhile.
    if (inSearchBatch(db)) return work();
    const afterPost = sql.lastPost.get();
    const from = sql.lastSeq.get() + 1;
    setSearchBatch(db, from);
    try {
      const result = work();
      if (sql.lastPost.get() > afterPost) {
        sql.list.run(afterPost);
        sql.text.run(from);
        sql.textIndex.run(from);
        sql.shortIndex.run(from);
        sql.metrics.run(from);
      }
      return result;
    } finally {
      setSearchBatch(db, null);
    }
  };
}

module.exports = { createSearchBatch };
