// The archive's results in Debian's Chromium (playwright-core) over the mock
// core's fake archive of 100,000 posts: the built harness page
// (web/tests/gallery/archive.html), figures printed beside their targets.
//   (a) page 1 sent → its rows painted, beside the fake's own answer time
//   (b) frame intervals and long tasks while the window scrolls through 3,000
//       rows at a steady speed, beside the grid kit's bare page with the same rows
//       (the same share of rows with a 48-pixel thumbnail, lazily loaded)
//   (c) the most row elements present at once
//   (d) JS heap after 100 and after 3,000 rows
//   (e) select all, untick one → the count pill updated
// Then (a)–(c) again through the real archive worker over its benchmark seed
// of 100,000 posts (worker/bench/seed.js, made on first use): the mock core
// hands the page's searches to a worker process, as the core does.
// (a) starts with one uncounted page load that warms the browser.
// The posts' thumbnails (on the media host the fake and the seed name) come from a local
// https stand-in that Chromium reaches by its host name (web/tests/page/thumbnails.mjs),
// as from a thumbnail cache: no request is intercepted, no network is used.
// Run: node bench/archive-view   (ARCHIVE_BENCH_RUNS=20 and ARCHIVE_BENCH_SCROLL_RUNS=3 by default;
// ARCHIVE_BENCH_WORKER=0 leaves the real worker out)
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";
import { createFakeArchive } from "../../web/tests/mock-core/fake-archive.js";
import { createMockCore } from "../../web/tests/mock-core/mock-core.js";
import { launchBrowser, openPage } from "../../web/tests/page/browser.mjs";
import { serveDist } from "../../web/tests/page/server.mjs";
import { serveThumbnails } from "../../web/tests/page/thumbnails.mjs";
import { measureSection } from "./section.mjs";

const WEB = fileURLToPath(new URL("../../web", import.meta.url));
const GALLERY = fileURLToPath(new URL("../../web/tests/gallery/dist", import.meta.url));
const RUNS = Number(process.env.ARCHIVE_BENCH_RUNS) || 20;
const SCROLL_RUNS = Number(process.env.ARCHIVE_BENCH_SCROLL_RUNS) || 3;
const ROWS = 3000;
const ROW_HEIGHT = 88;
const STEP_PX = 264; // three rows a frame: 3,000 rows in about 1,000 frames
// Frame intervals are whole frames apart, but their timestamps are rounded
// (66.7 and 83.4 ms for four and five frames): 5 frames against 4 is 1.25×, not more.
const FRAME_ROUNDING_MS = 0.5;
// What the bare grid's rows carry: the fake's share of thumbnails (images and videos, two posts in five;
// the worker's seed has about 41 in 100), in the archive's size and loading.
const BASELINE = "grid.html?thumbnails=1: 48 px lazy thumbnails in 2 of 5 rows";

const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
};
const ms = (value) => `${value.toFixed(1)} ms`;
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;
const missed = [];
/** "met" or "MISSED"; a miss is named at the end with what it measured (`detail`). */
const verdict = (ok, name, detail) => {
  if (!ok) missed.push(`${name} (${detail})`);
  return ok ? "met" : "MISSED";
};

function setUp() {
  const archive = createFakeArchive({ size: 100_000 });
  const core = createMockCore({ presentation: { initialized: true, entries: [] }, sidecar: archive.operations });
  return { core, answerTimes: () => archive.searches.map((search) => search.elapsedMs) };
}

/**
 * The real worker over a copy of its seeded archive. Each set-up gives a mock
 * core whose searches go to that worker; the answer time is the worker's, seen
 * from this process (its own work plus the pipe).
 */
async function realWorker() {
  const requireFromWorker = createRequire(new URL("../../worker/package.json", import.meta.url));
  const { seededArchiveFile } = requireFromWorker("./bench/seed.js");
  const { startWorker } = requireFromWorker("./test/helpers/process.js");
  const { file } = seededArchiveFile({ posts: 100_000 });
  const dir = mkdtempSync(join(tmpdir(), "zadodad-archive-view-"));
  const database = join(dir, "archive.sqlite3");
  copyFileSync(file, database);
  const worker = startWorker({ database });
  const warm = { filter: null, sort: "newest", timezone: "UTC", page: 1, pageSize: 100 };
  await worker.call("archive.search", warm);
  return {
    setUp() {
      const times = [];
      const search = async (payload) => {
        const began = performance.now();
        try {
          return await worker.call("archive.search", payload);
        } catch (error) {
          throw error.key ?? "archive.loadError";
        } finally {
          times.push(performance.now() - began);
        }
      };
      const core = createMockCore({
        presentation: { initialized: true, entries: [] },
        sidecar: { "archive.search": search },
      });
      return { core, answerTimes: () => times };
    },
    async close() {
      await worker.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Scrolls the window at a steady step per frame until `selector` appears, measuring frames and long tasks. */
async function steadyScroll(page, doneSelector, countSelector) {
  return page.evaluate(
    ([done, count, step]) =>
      new Promise((resolve) => {
        const intervals = [];
        const longTasks = [];
        let most = 0;
        let last = null;
        const observer = new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) longTasks.push(entry.duration);
        });
        try {
          observer.observe({ type: "longtask", buffered: false });
        } catch {
          // Long tasks are not reported by this browser.
        }
        const started = performance.now();
        const frame = (now) => {
          if (last !== null) intervals.push(now - last);
          last = now;
          most = Math.max(most, document.querySelectorAll(count).length);
          if (document.querySelector(done) || performance.now() - started > 120_000) {
            observer.disconnect();
            resolve({ intervals, longTasks, most, ms: performance.now() - started });
            return;
          }
          window.scrollBy(0, step);
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
    [doneSelector, countSelector, STEP_PX],
  );
}

/** A page wired to `core`, 1440 × 900. */
async function openArchivePage(browser, core) {
  const { page } = await openPage(browser.context, core);
  await page.setViewportSize({ width: 1440, height: 900 });
  return page;
}

const load = () =>
  loadavg()
    .map((value) => value.toFixed(1))
    .join(" / ");

async function heapUsed(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize;
}

/** (a) page 1 sent → answered → painted; (b) scrolling frames and long tasks; (c) most rows; (d) heap. */
async function measureArchive(browser, server, setUpCore, { heap = false } = {}) {
  const beyond = [];
  const roundTrip = [];
  const answer = [];
  // Run 0 warms the browser (its disk and code caches for the page's scripts) and is not counted.
  for (let run = 0; run <= RUNS; run += 1) {
    const { core, answerTimes } = setUpCore();
    const page = await openArchivePage(browser, core);
    await page.goto(`${server.origin}/archive.html`);
    await page.waitForFunction(() => window.__archivePainted !== undefined, null, { timeout: 30_000 });
    const { sent, answered, painted } = await page.evaluate(() => ({
      sent: window.__archiveTimings[0].sent,
      answered: window.__archiveTimings[0].answered,
      painted: window.__archivePainted,
    }));
    if (run === 0) {
      await page.close();
      continue;
    }
    beyond.push(painted - answered);
    roundTrip.push(answered - sent);
    answer.push(answerTimes()[0]);
    await page.close();
  }
  const frames = [];
  const longTasks = [];
  let most = 0;
  const heap100 = [];
  const heap3000 = [];
  for (let run = 0; run < SCROLL_RUNS; run += 1) {
    const { core } = setUpCore();
    const page = await openArchivePage(browser, core);
    await page.goto(`${server.origin}/archive.html`);
    // The header is row 1: the first post is row 2, the 3,000th row ${ROWS + 1}.
    await page.locator('[data-grid-row][aria-rowindex="2"]').first().waitFor();
    if (heap) heap100.push(await heapUsed(page));
    const result = await steadyScroll(page, `[data-grid-row][aria-rowindex="${ROWS + 1}"]`, "[data-grid-row]");
    frames.push(...result.intervals);
    longTasks.push(...result.longTasks);
    most = Math.max(most, result.most);
    if (heap) heap3000.push(await heapUsed(page));
    await page.close();
  }
  // The load while these runs went on, printed beside their targets.
  return { beyond, roundTrip, answer, frames, longTasks, most, heap100, heap3000, load: load() };
}

async function main() {
  const loadAtStart = load();
  console.log("archive-view: building the harness pages…");
  execFileSync("npx", ["vite", "build", "--config", "vite.gallery.config.ts", "--logLevel", "warn"], {
    cwd: WEB,
    stdio: "inherit",
  });
  const server = await serveDist(GALLERY);
  const thumbnails = await serveThumbnails();
  const browser = await launchBrowser({ args: thumbnails.browserArgs });
  try {
    const fake = await measureArchive(browser, server, setUp, { heap: true });
    const bareFrames = [];
    const bareLong = [];
    for (let run = 0; run < SCROLL_RUNS; run += 1) {
      const { page } = await openPage(browser.context, null);
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.goto(`${server.origin}/grid.html?scroll=window&rows=${ROWS}&cell=${ROW_HEIGHT}&thumbnails=1`);
      await page.locator('[data-grid-row][data-row-key="post-0"]').waitFor();
      const result = await steadyScroll(page, '[data-grid-row][data-row-key="post-2999"]', "[data-grid-row]");
      bareFrames.push(...result.intervals);
      bareLong.push(...result.longTasks);
      await page.close();
    }

    let real = null;
    if (process.env.ARCHIVE_BENCH_WORKER !== "0") {
      const worker = await realWorker();
      try {
        real = await measureArchive(browser, server, () => worker.setUp());
      } finally {
        await worker.close();
      }
    }

    // (e) select all, then untick one: click → pill text.
    const selectAll = [];
    const untick = [];
    for (let run = 0; run < Math.min(RUNS, 10); run += 1) {
      const { core } = setUp();
      const page = await openArchivePage(browser, core);
      await page.goto(`${server.origin}/archive.html`);
      await page.locator('[data-grid-row][data-row-key="post-000001"]').waitFor();
      await page.getByRole("button", { name: "Choose what to select" }).click();
      const item = page.getByRole("menuitem", { name: /All matching rows/ });
      await item.waitFor();
      const pillAfter = (action, text) =>
        page.evaluate(
          ([act, wanted]) =>
            new Promise((resolve) => {
              const began = performance.now();
              const check = () => {
                if (document.querySelector("[data-bulk-pill]")?.textContent?.includes(wanted))
                  resolve(performance.now() - began);
                else requestAnimationFrame(check);
              };
              if (act === "all") document.querySelector('[role="menuitem"]').click();
              else document.querySelector('[data-grid-row][data-row-key="post-000001"] input[type="checkbox"]').click();
              check();
            }),
          [action, text],
        );
      selectAll.push(await pillAfter("all", "100,000 selected"));
      untick.push(await pillAfter("untick", "1 excluded"));
      await page.close();
    }

    const p = (values) => `p50 ${ms(quantile(values, 0.5))}, p95 ${ms(quantile(values, 0.95))}`;
    // The p95 of whole-frame intervals jumps a frame once more than one interval in twenty is late:
    // the share of late intervals says how near that is.
    const late = (intervals) => {
      const frame = quantile(intervals, 0.5);
      const count = intervals.filter((value) => value > frame * 1.5).length;
      return `${((100 * count) / Math.max(1, intervals.length)).toFixed(1)}% over one frame`;
    };
    console.log(
      `\narchive-view (Chromium ${browser.context.browser()?.version() ?? ""}, fake archive of 100,000 posts)`,
    );
    // Every figure is wall-clock time in a browser sharing the machine: the load says how much to trust them.
    console.log(`load average (1 / 5 / 15 min): ${loadAtStart} at the start, ${load()} at the end`);
    console.log(`thumbnails served by the local stand-in: ${thumbnails.requests.toLocaleString("en")}`);
    const bareP95 = quantile(bareFrames, 0.95);
    const inView = Math.ceil(900 / ROW_HEIGHT) + 1;
    const report = (label, answerLabel, m, suffix) => {
      console.log(`(a) page 1 over ${RUNS} runs after one uncounted warm-up load, ${label}`);
      console.log(`    ${answerLabel.padEnd(28)} ${p(m.answer)}`);
      console.log(`    sent → answered (round trip) ${p(m.roundTrip)}`);
      const beyondP95 = quantile(m.beyond, 0.95);
      console.log(
        `    answered → rows painted      ${p(m.beyond)}   target ≤ 100 ms p95: ${verdict(beyondP95 <= 100, `(a)${suffix}`, `answered → rows painted p95 ${ms(beyondP95)} over ${RUNS} runs, target ≤ 100 ms`)}   (${RUNS} runs, load ${m.load})`,
      );
      const archiveP95 = quantile(m.frames, 0.95);
      console.log(
        `(b) frame intervals scrolling ${ROWS} rows at ${STEP_PX} px a frame, ${SCROLL_RUNS} runs each, ${label}`,
      );
      console.log(`    baseline: the bare grid page ${BASELINE}`);
      console.log(
        `    archive results              ${p(m.frames)}, ${late(m.frames)}, long tasks ${m.longTasks.length} (longest ${ms(Math.max(0, ...m.longTasks))})`,
      );
      console.log(
        `    bare grid, same rows         ${p(bareFrames)}, ${late(bareFrames)}, long tasks ${bareLong.length} (longest ${ms(Math.max(0, ...bareLong))})`,
      );
      console.log(
        `    p95 ratio ${(archiveP95 / bareP95).toFixed(2)}×   target ≤ 1.25×: ${verdict(archiveP95 <= 1.25 * bareP95 + FRAME_ROUNDING_MS, `(b)${suffix}`, `frame interval p95 ${(archiveP95 / bareP95).toFixed(2)}× the bare grid's, target ≤ 1.25×`)}   (${SCROLL_RUNS} runs, load ${m.load})`,
      );
      console.log(
        `(c) most row elements at once  ${m.most}   rows in view ${inView} plus overscan 2 + 2 (and one frozen band per row)`,
      );
    };
    report("fake archive", "fake's own answer time", fake, "");
    const { heap100, heap3000 } = fake;
    const per1000 = (quantile(heap3000, 0.5) - quantile(heap100, 0.5)) / 2.9;
    console.log(`(d) JS heap after 100 rows      ${mb(quantile(heap100, 0.5))}`);
    console.log(
      `    JS heap after 3,000 rows    ${mb(quantile(heap3000, 0.5))}   ${mb(per1000)} per 1,000 rows, target ≤ 10 MB: ${verdict(per1000 <= 10 * 1024 * 1024, "(d)", `${mb(per1000)} of heap per 1,000 rows, target ≤ 10 MB`)}   (${SCROLL_RUNS} runs, load ${fake.load})`,
    );
    console.log(`(e) select all → pill           ${p(selectAll)}`);
    console.log(`    untick one → pill           ${p(untick)}`);
    if (real) report("real worker", "worker's answer time", real, " real worker");
    else console.log("(a)–(c) through the real worker: left out (ARCHIVE_BENCH_WORKER=0).");
    // (f)–(h): the whole archive section in the built interface.
    missed.push(...(await measureSection(browser, { quantile, ms, load })));
  } finally {
    await browser.close();
    await server.close();
    await thumbnails.close();
  }
}

await main();
// Like every benchmark of scripts/bench, a missed target makes the exit status non-zero.
if (missed.length > 0) {
  console.log(`archive-view: missed ${missed.join("; ")}`);
  process.exitCode = 1;
}
