"use strict";
// Writing CSV files: "csv.export". The posts a filter matches are read from
// one snapshot of the archive, in the chosen order, and written into one set of
// parts for everything or one set per account (format.js).
const path = require("node:path");
const { OperationError, PROTOCOL, isObject, newId, requireObject } = require("../../../util");
const { openSnapshot } = require("../../../db/open");
const { readFilter, compileFilter } = require("../../filter");
const { readTimeZone, ORDER } = require("../../search");
const { folderTree } = require("../../folders");
const { KEYS, requirePath, cancelled, safeNamePart, pacer, PartSet, breathe, exportFailure } = require("../files");
const { createArchiveFiles } = require("../archive-files");
const { createProgress } = require("../progress");
const { MAX_FILE_BYTES, MAX_ROWS, BOM, METRICS, COLUMNS, row, folderPathCell, trailer, identify } = require("./format");

const CHUNK = 250;

// An instant written in a time zone with its offset: 2024-01-01T12:00:00.000+09:00.
function zoneFormatter(timeZone) {
  const format = new Intl.DateTimeFormat("en-US", {
    timeZone,
    hourCycle: "h23",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
  return (iso) => {
    if (!iso) return "";
    const ms = Date.parse(iso);
    if (!Number.isFinite(ms)) return "";
    const parts = Object.fromEntries(format.formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
    const wall = Date.UTC(+parts.year, +parts.month - 1, +parts.day, +parts.hour, +parts.minute, +parts.second);
    const base = Math.floor(ms / 1000) * 1000;
    const offset = Math.round((wall - base) / 60000);
    const abs = Math.abs(offset);
    const pad = (n) => String(n).padStart(2, "0");
    const zone = `${offset < 0 ? "-" : "+"}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
    const millis = String(ms - base).padStart(3, "0");
    return `${parts.year}-${parts.month}-${parts.day}T${parts.hour}:${parts.minute}:${parts.second}.${millis}${zone}`;
  };
}

function readGrouping(value) {
  if (value === "all" || value === "account") return value;
  // The core's other spelling of the same choice: {"account": null}.
  if (isObject(value)) {
    const keys = Object.keys(value);
    if (keys.length === 1 && (keys[0] === "all" || keys[0] === "account") && value[keys[0]] === null) return keys[0];
  }
  throw new OperationError(PROTOCOL);
}

// The matches in order, read a stretch at a time: the snapshot connection
// is this export's alone, so its statement may stay open across yields.
// Kept as numbers in one list per file set (per account or all), so a
// large export holds little besides them.
async function matchesBySet(snap, { where, order, grouping, signal }) {
  const bySet = new Map();
  let total = 0;
  const pace = pacer();
  for (const [seq, accountId] of snap
    .prepare(`SELECT l.seq, l.account_id FROM post_list l WHERE l.listed = 1 AND ${where.sql} ORDER BY ${order}`)
    .raw()
    .iterate(...where.params)) {
    const key = grouping === "all" ? "" : accountId;
    let seqs = bySet.get(key);
    if (!seqs) bySet.set(key, (seqs = []));
    seqs.push(seq);
    total += 1;
    if (pace()) {
      await breathe();
      if (signal && signal.aborted) throw cancelled();
    }
  }
  return { bySet, total };
}

// The files' sets: one for everything under the chosen name, or one per
// account labelled with its handle.
function fileSets({ bySet, total, accounts, grouping }) {
  if (grouping === "all" || total === 0) return [{ label: null, seqs: bySet.get("") ?? [] }];
  return [...bySet.entries()]
    .map(([accountId, seqs]) => ({ account: accounts.get(accountId), seqs }))
    .sort((a, b) => (a.account.username < b.account.username ? -1 : a.account.username > b.account.username ? 1 : 0))
    .map(({ account, seqs }) => ({ label: safeNamePart(account.username), seqs }));
}

// A post's row, its cells in the columns' order.
function postRow(r, values, { inZone, tree }) {
  return row([
    r.platform,
    r.provider_account_id,
    r.username,
    r.provider_post_id,
    r.kind,
    inZone(r.published_at),
    r.text,
    r.permalink,
    r.media_type,
    r.folder_id && tree.byId.has(r.folder_id) ? folderPathCell(tree.byId.get(r.folder_id).names) : "",
    r.memo,
    inZone(r.observed_at),
    ...METRICS.map((key) => values[key]),
  ]);
}

// Writes one file set a chunk of posts at a time, opening its next part when
// the current one holds `partRows` rows or nears `partBytes`.
async function writeSet(job, set) {
  const { parts, opened, header, chunk, partRows, partBytes, progress, step, signal } = job;
  let file = null;
  let rows = 0;
  let number = 0;
  const open = () => {
    number += 1;
    file = parts.open({ label: set.label, number });
    file.write(BOM + header);
    opened.push(file);
    rows = 0;
  };
  open();
  for (let i = 0; i < set.seqs.length; i += chunk) {
    const seqs = set.seqs.slice(i, i + chunk);
    const list = JSON.stringify(seqs);
    const bySeq = new Map(job.rowsOf.all(list).map((r) => [r.seq, r]));
    const metrics = new Map();
    for (const m of job.metricsOf.all(list)) {
      if (!metrics.has(m.seq)) metrics.set(m.seq, {});
      metrics.get(m.seq)[m.metric_key] = m.value;
    }
    for (const seq of seqs) {
      const line = postRow(bySeq.get(seq), metrics.get(seq) ?? {}, job);
      if (rows > 0 && (rows >= partRows || file.bytes + Buffer.byteLength(line) + 65_536 > partBytes)) open();
      file.write(line);
      rows += 1;
    }
    job.written += seqs.length;
    progress.phase("writing", { completed: job.written, partsWritten: 0 });
    step("chunk", job.written);
    await breathe();
    if (signal && signal.aborted) throw cancelled();
  }
}

function createCsvExport(db, { emit, log, temporaries, options = {} }) {
  const partBytes = options.partBytes ?? MAX_FILE_BYTES;
  const partRows = options.csvPartRows ?? MAX_ROWS;
  const chunk = options.chunk ?? CHUNK;
  const hooks = options.hooks ?? {};
  const step = hooks.step ?? (() => {});
  const archiveFiles = createArchiveFiles(db.name);

  async function exportCsv(payload, { signal, id } = {}) {
    requireObject(payload);
    const target = requirePath(payload.path);
    const filter = readFilter(payload.filter);
    const timezone = readTimeZone(payload.timezone);
    const order = ORDER[payload.sort];
    if (!order || !Object.prototype.hasOwnProperty.call(ORDER, payload.sort)) throw new OperationError(PROTOCOL);
    const grouping = readGrouping(payload.grouping);
    const progress = createProgress({ emit, log }, "csv-export", id);
    progress.phase("preparing", { completed: 0, total: null, partsWritten: 0 });
    let snap = null;
    let parts = null;
    try {
      snap = openSnapshot(db.name);
      snap.exec("BEGIN");
      const tree = folderTree(snap.prepare("SELECT id, parent_id, name FROM folders").all());
      const where = compileFilter(filter, () => tree);
      const { bySet, total } = await matchesBySet(snap, { where, order, grouping, signal });
      const accounts = new Map(
        snap
          .prepare("SELECT id, platform, provider_account_id, username FROM accounts")
          .all()
          .map((a) => [a.id, a]),
      );
      progress.phase("writing", { completed: 0, total });

      const exportId = newId();
      parts = new PartSet({
        target: archiveFiles.refuse(target, KEYS.exportFailed),
        temporaries,
        identify: archiveFiles.identify(identify),
        hooks,
      });
      const sets = fileSets({ bySet, total, accounts, grouping });
      const job = {
        parts,
        opened: [],
        header: row(COLUMNS),
        chunk,
        partRows,
        partBytes,
        progress,
        step,
        signal,
        tree,
        inZone: zoneFormatter(timezone),
        rowsOf: snap.prepare(`
          SELECT l.seq, p.platform, a.provider_account_id, a.username, p.provider_post_id, p.kind, p.published_at,
            p.text, p.permalink, p.media_type, p.folder_id, p.memo, p.observed_at
          FROM post_list l JOIN posts p ON p.id = l.post_id JOIN accounts a ON a.id = p.account_id
          WHERE l.seq IN (SELECT value FROM json_each(?))`),
        metricsOf: snap.prepare(
          "SELECT seq, metric_key, value FROM post_metrics WHERE seq IN (SELECT value FROM json_each(?))",
        ),
        written: 0,
      };
      for (const set of sets) await writeSet(job, set);
      snap.exec("COMMIT");
      const { opened, written } = job;
      const names = opened.map((f) => f.name);
      opened.forEach((f, i) => {
        f.write(trailer(exportId, i + 1, opened.length, names));
        f.finish();
      });
      step("written", opened.length);
      await parts.commit(signal);
      const files = opened.map((f) => ({ path: f.target }));
      progress.phase("completed", { completed: written, total, partsWritten: files.length });
      return { posts: written, rows: written, files, directory: path.dirname(target), path: files[0].path };
    } catch (error) {
      if (parts) parts.discard();
      const failure = exportFailure(error, log);
      progress.failed(failure);
      throw failure;
    } finally {
      if (snap) snap.close();
    }
  }

  return { exportCsv };
}

module.exports = { createCsvExport, zoneFormatter };
