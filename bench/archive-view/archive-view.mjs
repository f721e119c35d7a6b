// The archive's results in Debian's Chromium (playwright-core) over the mock
// core's fake archive of 100,000 posts: the built harness page
// (web/tests/gallery/archive.html), figures printed beside their targets.
//   (a) page 1 sent → its rows painted, beside the fake's own answer time
//   (b) frame intervals and long tasks while the window scrolls through 3,000
//       rows at a steady speed, beside the grid kit's bare page with the same rows
//   (c) the most row elements present at once
//   (d) JS heap after 100 and after 3,000 rows
//   (e) select all, untick one → the count pill updated
// Run: node bench/archive-view   (ARCHIVE_BENCH_RUNS=20 and ARCHIVE_BENCH_SCROLL_RUNS=3 by default)
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { createFakeArchive } from "../../web/tests/mock-core/fake-archive.js";
import { createMockCore } from "../../web/tests/mock-core/mock-core.js";
import { launchBrowser, openPage } from "../../web/tests/page/browser.mjs";
import { serveDist } from "../../web/tests/page/server.mjs";

const WEB = fileURLToPath(new URL("../../web", import.meta.url));
const GALLERY = fileURLToPath(new URL("../../web/tests/gallery/dist", import.meta.url));
const RUNS = Number(process.env.ARCHIVE_BENCH_RUNS) || 20;
const SCROLL_RUNS = Number(process.env.ARCHIVE_BENCH_SCROLL_RUNS) || 3;
const ROWS = 3000;
const ROW_HEIGHT = 88;
const STEP_PX = 264; // three rows a frame: 3,000 rows in about 1,000 frames

const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
};
const ms = (value) => `${value.toFixed(1)} ms`;
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;
const missed = [];
const verdict = (ok, name) => {
  if (!ok) missed.push(name);
  return ok ? "met" : "MISSED";
};

function setUp() {
  const archive = createFakeArchive({ size: 100_000 });
  const core = createMockCore({ presentation: { initialized: true, entries: [] }, sidecar: archive.operations });
  return { archive, core };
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

async function heapUsed(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize;
}

async function main() {
  console.log("archive-view: building the harness pages…");
  execFileSync("npx", ["vite", "build", "--config", "vite.gallery.config.ts", "--logLevel", "warn"], {
    cwd: WEB,
    stdio: "inherit",
  });
  const server = await serveDist(GALLERY);
  const browser = await launchBrowser();
  try {
    // (a) first page: sent → answered → painted.
    const beyond = [];
    const roundTrip = [];
    const fakeOwn = [];
    for (let run = 0; run < RUNS; run += 1) {
      const { archive, core } = setUp();
      const { page } = await openPage(browser.context, core);
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.goto(`${server.origin}/archive.html`);
      await page.waitForFunction(() => window.__archivePainted !== undefined, null, { timeout: 30_000 });
      const { sent, answered, painted } = await page.evaluate(() => ({
        sent: window.__archiveTimings[0].sent,
        answered: window.__archiveTimings[0].answered,
        painted: window.__archivePainted,
      }));
      beyond.push(painted - answered);
      roundTrip.push(answered - sent);
      fakeOwn.push(archive.searches[0].elapsedMs);
      await page.close();
    }

    // (b), (c), (d): the archive scrolled through 3,000 rows, then the bare grid with the same rows.
    const archiveFrames = [];
    const archiveLong = [];
    let archiveMost = 0;
    const heap100 = [];
    const heap3000 = [];
    for (let run = 0; run < SCROLL_RUNS; run += 1) {
      const { core } = setUp();
      const { page } = await openPage(browser.context, core);
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.goto(`${server.origin}/archive.html`);
      await page.locator('[data-grid-row][data-row-key="post-000000"]').waitFor();
      heap100.push(await heapUsed(page));
      const result = await steadyScroll(page, '[data-grid-row][data-row-key="post-002999"]', "[data-grid-row]");
      archiveFrames.push(...result.intervals);
      archiveLong.push(...result.longTasks);
      archiveMost = Math.max(archiveMost, result.most);
      heap3000.push(await heapUsed(page));
      await page.close();
    }
    const bareFrames = [];
    const bareLong = [];
    for (let run = 0; run < SCROLL_RUNS; run += 1) {
      const { page } = await openPage(browser.context, null);
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.goto(`${server.origin}/grid.html?scroll=window&rows=${ROWS}&cell=${ROW_HEIGHT}`);
      await page.locator('[data-grid-row][data-row-key="post-0"]').waitFor();
      const result = await steadyScroll(page, '[data-grid-row][data-row-key="post-2999"]', "[data-grid-row]");
      bareFrames.push(...result.intervals);
      bareLong.push(...result.longTasks);
      await page.close();
    }

    // (e) select all, then untick one: click → pill text.
    const selectAll = [];
    const untick = [];
    for (let run = 0; run < Math.min(RUNS, 10); run += 1) {
      const { core } = setUp();
      const { page } = await openPage(browser.context, core);
      await page.setViewportSize({ width: 1440, height: 900 });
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
    console.log(
      `\narchive-view (Chromium ${browser.context.browser()?.version() ?? ""}, fake archive of 100,000 posts)`,
    );
    console.log(`(a) page 1 over ${RUNS} runs`);
    console.log(`    fake's own answer time       ${p(fakeOwn)}`);
    console.log(`    sent → answered (round trip) ${p(roundTrip)}`);
    console.log(
      `    answered → rows painted      ${p(beyond)}   target ≤ 100 ms p95: ${verdict(quantile(beyond, 0.95) <= 100, "(a)")}`,
    );
    const archiveP95 = quantile(archiveFrames, 0.95);
    const bareP95 = quantile(bareFrames, 0.95);
    console.log(`(b) frame intervals scrolling ${ROWS} rows at ${STEP_PX} px a frame, ${SCROLL_RUNS} runs each`);
    console.log(
      `    archive results              ${p(archiveFrames)}, long tasks ${archiveLong.length} (longest ${ms(Math.max(0, ...archiveLong))})`,
    );
    console.log(
      `    bare grid, same rows         ${p(bareFrames)}, long tasks ${bareLong.length} (longest ${ms(Math.max(0, ...bareLong))})`,
    );
    console.log(
      `    p95 ratio ${(archiveP95 / bareP95).toFixed(2)}×   target ≤ 1.25×: ${verdict(archiveP95 <= 1.25 * bareP95, "(b)")}`,
    );
    const inView = Math.ceil(900 / ROW_HEIGHT) + 1;
    console.log(
      `(c) most row elements at once  ${archiveMost}   rows in view ${inView} plus overscan 2 + 2 (and one frozen band per row)`,
    );
    const per1000 = (quantile(heap3000, 0.5) - quantile(heap100, 0.5)) / 2.9;
    console.log(`(d) JS heap after 100 rows      ${mb(quantile(heap100, 0.5))}`);
    console.log(
      `    JS heap after 3,000 rows    ${mb(quantile(heap3000, 0.5))}   ${mb(per1000)} per 1,000 rows, target ≤ 10 MB: ${verdict(per1000 <= 10 * 1024 * 1024, "(d)")}`,
    );
    console.log(`(e) select all → pill           ${p(selectAll)}`);
    console.log(`    untick one → pill           ${p(untick)}`);
    console.log(
      "(a)–(c) through the real worker: not measured here (the page reaches the worker only through the core).",
    );
  } finally {
    await browser.close();
    await server.close();
  }
}

await main();
// Like every benchmark of scripts/bench, a missed target makes the exit status non-zero.
if (missed.length > 0) {
  console.log(`archive-view: missed ${missed.join(", ")}`);
  process.exitCode = 1;
}
