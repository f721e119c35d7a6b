// The archive section as the application shows it (the built interface, web/dist),
// in Chromium over the mock core's fake archive of 100,000 posts:
//   (f) navigation → the first 100 result rows painted, beside `frontend_ready` as the
//       core receives it, in the same run (target: rows within 500 ms of it, p95)
//   (g) a caption search (Enter) → its rows painted, beside the fake's own answer time
//   (h) list → calendar month painted, and calendar → list rows painted
// (f) also shows where the gap goes, in the order the page asks: `frontend_ready` → the
// section's first request (saved views, preferences and folders go out together) → the
// first search asked → answered (as the core sends it) → rows painted; and the mock core's
// round trip on an idle page, beside which the busy page's waits can be judged.
// Runs: ARCHIVE_BENCH_SECTION_RUNS (20 by default), after one uncounted load that warms the
// browser. Every wait has a time-out, so a step that never completes fails the benchmark
// instead of holding it.
// Alone: node bench/archive-view/section.mjs (only (f)–(h), no harness pages, no worker).
// The caller's browser gets the posts' thumbnails from the local stand-in (web/tests/page/thumbnails.mjs).
import { execFileSync } from "node:child_process";
import { loadavg } from "node:os";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createArchiveApp } from "../../web/tests/mock-core/archive-app.js";
import { launchBrowser, openPage } from "../../web/tests/page/browser.mjs";
import { serveDist } from "../../web/tests/page/server.mjs";
import { serveThumbnails } from "../../web/tests/page/thumbnails.mjs";

const WEB = fileURLToPath(new URL("../../web", import.meta.url));
const DIST = fileURLToPath(new URL("../../web/dist", import.meta.url));
// Twenty runs: the p95 is then the second slowest run rather than the slowest.
const RUNS = Number(process.env.ARCHIVE_BENCH_SECTION_RUNS) || 20;
const READY_TO_ROWS_MS = 500;
const STEP_TIMEOUT_MS = 60_000;
const IDLE_ROUND_TRIPS = 20;
// "Shipping a small fix today, …" is the caption of every eighth fake post from the second.
const CAPTION = "Shipping";
const FIRST = "post-000000";
const FIRST_SHIPPING = "post-000001";

const setUp = () => createArchiveApp({ size: 100_000 });
const SECTION_LOADS = new Set(["sidecar:saved_views.list", "sidecar:preferences.get", "sidecar:archive.list_folders"]);

// In the page from its first script: the frame in which the first result row was on
// screen, and the time of each Enter the page received (and whether the first post had
// already left the list by then).
function recordMarks(first) {
  const observer = new MutationObserver(() => {
    // A grid prepared hidden has rows without boxes: only a row with a box is on screen.
    const row = document.querySelector("[data-grid-row][data-row-key]");
    if (!row || row.getClientRects().length === 0) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (window.__rowsAt = performance.now()), 0));
  });
  observer.observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["style", "hidden"],
  });
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Enter") return;
      window.__enterAt = performance.now();
      window.__changedBeforeEnter = !document.querySelector(`[data-grid-row][data-row-key="${first}"]`);
    },
    true,
  );
}

/**
 * Polls in animation frames until `paintedNow(argument)` answers the page's time (it
 * answers false until its rows or month are on screen). The page's policy forbids
 * evaluating text, so each condition is its own function, handed to the page as it is.
 */
async function paintedAt(page, paintedNow, argument) {
  const handle = await page.waitForFunction(paintedNow, argument, { polling: "raf", timeout: STEP_TIMEOUT_MS });
  return handle.jsonValue();
}

/** Clicks the button named `name` and answers the time until `paintedNow` holds in a frame. */
async function clickUntil(page, name, paintedNow) {
  const began = await page.evaluate(() => performance.now());
  await page.getByRole("button", { name, exact: true }).click();
  return (await paintedAt(page, paintedNow)) - began;
}

/**
 * Wraps the core's channel so that each command's receipt and answer are noted on this
 * process's clock (milliseconds since the epoch), by command (a worker request by operation).
 */
function noteCommands(core) {
  const notes = [];
  const serve = core.serve;
  core.serve = async (text, address) => {
    let name = "?";
    try {
      const message = JSON.parse(text);
      name = message.cmd === "sidecar_request" ? `sidecar:${message.args?.operation}` : message.cmd;
    } catch {
      // The core answers a malformed message itself.
    }
    const note = { name, received: performance.timeOrigin + performance.now(), answered: NaN };
    notes.push(note);
    try {
      return await serve(text, address);
    } finally {
      note.answered = performance.timeOrigin + performance.now();
    }
  };
  return notes;
}

/** Sequential round trips of a command that does no work, from the page, once it is idle. */
async function idleRoundTrips(page) {
  return page.evaluate(async (count) => {
    await new Promise((resolve) => setTimeout(resolve, 300));
    const times = [];
    for (let i = 0; i < count; i += 1) {
      const began = performance.now();
      await window.__ZADODAD_BRIDGE__.invoke("plugin:app|version");
      times.push(performance.now() - began);
    }
    return times;
  }, IDLE_ROUND_TRIPS);
}

/** Measures (f)–(h) with the given browser; answers the names of missed targets. */
export async function measureSection(browser, { quantile, ms, load }) {
  console.log("archive-view: building the interface (web/dist)…");
  execFileSync("npx", ["vite", "build", "--logLevel", "warn"], { cwd: WEB, stdio: "inherit" });
  const server = await serveDist(DIST);
  const missed = [];
  const ready = [];
  const rows = [];
  const readyToRows = [];
  const readyToLoads = [];
  const loadsToSearch = [];
  const searchToAnswer = [];
  const answerToRows = [];
  const idle = [];
  const firstFake = [];
  const search = [];
  const searchFake = [];
  let searchesBeforeEnter = 0;
  const toCalendar = [];
  const toList = [];
  /** The archive section opened over `core`, once its first rows are on screen. */
  const openArchive = async (core) => {
    const { page } = await openPage(browser.context, core);
    await page.addInitScript(recordMarks, FIRST);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${server.origin}/#/archive`);
    await page.waitForFunction(() => window.__rowsAt !== undefined, null, { timeout: STEP_TIMEOUT_MS });
    return page;
  };
  try {
    // One uncounted load first warms the browser (its disk and code caches for the interface's scripts).
    await (await openArchive(setUp().core)).close();
    for (let run = 0; run < RUNS; run += 1) {
      const { archive, core } = setUp();
      const notes = noteCommands(core);
      const page = await openArchive(core);
      const { rowsAt, origin } = await page.evaluate(() => ({
        rowsAt: window.__rowsAt,
        origin: performance.timeOrigin,
      }));
      // One clock for all: the core's receipts placed on the page's time line.
      const noted = (name) => notes.find((note) => note.name === name);
      const readyAt = noted("frontend_ready").received - origin;
      ready.push(readyAt);
      rows.push(rowsAt);
      readyToRows.push(rowsAt - readyAt);
      // The section's first request: its saved views, preferences and folders go out together.
      const loads = notes.find((note) => SECTION_LOADS.has(note.name));
      const firstSearch = noted("sidecar:archive.search");
      if (loads && firstSearch) {
        readyToLoads.push(loads.received - origin - readyAt);
        loadsToSearch.push(firstSearch.received - loads.received);
        searchToAnswer.push(firstSearch.answered - firstSearch.received);
        answerToRows.push(rowsAt - (firstSearch.answered - origin));
      }
      const first = archive.searches.find((entry) => entry.page === 1);
      if (first) firstFake.push(first.elapsedMs);
      idle.push(...(await idleRoundTrips(page)));

      // (g) Typing pauses the search for 300 ms; Enter applies it at once.
      const box = page.getByRole("searchbox", { name: "Search post text" });
      const before = archive.searches.length;
      await box.fill(CAPTION);
      await box.press("Enter");
      const shown = await paintedAt(
        page,
        ([first, wanted]) =>
          !document.querySelector(`[data-grid-row][data-row-key="${first}"]`) &&
          document.querySelector(`[data-grid-row][data-row-key="${wanted}"]`) !== null &&
          performance.now(),
        [FIRST, FIRST_SHIPPING],
      );
      const { enterAt, changedBeforeEnter } = await page.evaluate(() => ({
        enterAt: window.__enterAt,
        changedBeforeEnter: window.__changedBeforeEnter,
      }));
      const sent = archive.searches.slice(before).filter((entry) => entry.page === 1);
      // When the pause ran out before Enter (a slow machine), the rows answer the pause, not Enter.
      if (changedBeforeEnter) searchesBeforeEnter += 1;
      else search.push(shown - enterAt);
      if (sent.length > 0) searchFake.push(sent.at(-1).elapsedMs);

      // (h) list ↔ calendar: a post placed in a day cell means the month is on screen.
      toCalendar.push(
        await clickUntil(
          page,
          "Calendar",
          () => document.querySelector('[data-slot="archive-calendar"] [data-item-id]') !== null && performance.now(),
        ),
      );
      toList.push(
        await clickUntil(
          page,
          "List",
          () => document.querySelector("[data-grid-row][data-row-key]") !== null && performance.now(),
        ),
      );
      await page.close();
    }
  } finally {
    await server.close();
  }
  const p = (values) =>
    values.length === 0 ? "no samples" : `p50 ${ms(quantile(values, 0.5))}, p95 ${ms(quantile(values, 0.95))}`;
  const gap = quantile(readyToRows, 0.95);
  const met = gap <= READY_TO_ROWS_MS;
  if (!met)
    missed.push(`(f) (ready → first rows painted p95 ${ms(gap)} over ${RUNS} runs, target ≤ ${READY_TO_ROWS_MS} ms)`);
  const loadAtEnd = load();
  console.log(
    `(f) the archive section, navigation → first rows painted, ${RUNS} runs after one uncounted warm-up load (times from navigation)`,
  );
  console.log(`    frontend_ready received      ${p(ready)}`);
  console.log(`    first 100 rows painted       ${p(rows)}`);
  console.log(
    `    ready → rows painted         ${p(readyToRows)}   target ≤ ${READY_TO_ROWS_MS} ms p95: ${met ? "met" : "MISSED"}   (${RUNS} runs, load ${loadAtEnd})`,
  );
  console.log(`    (the fake's own answer to page 1: ${p(firstFake)})`);
  console.log(`    where it goes: ready → the section's first request  ${p(readyToLoads)}`);
  console.log(`                   → the first search asked            ${p(loadsToSearch)}`);
  console.log(`                   → answered (as the core sends it)   ${p(searchToAnswer)}`);
  console.log(`                   → rows painted                      ${p(answerToRows)}`);
  console.log(`    the mock core's round trip on an idle page (no work, ${IDLE_ROUND_TRIPS} a run)  ${p(idle)}`);
  console.log(`(g) caption search → new rows   ${p(search)}   (the fake's own answer ${p(searchFake)})`);
  if (searchesBeforeEnter > 0)
    console.log(`    ${searchesBeforeEnter} of ${RUNS} runs left out: the typing pause ran out before Enter`);
  console.log(`(h) list → calendar painted     ${p(toCalendar)}`);
  console.log(`    calendar → list rows        ${p(toList)}`);
  return missed;
}

// Alone: the section's figures only.
if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const quantile = (values, q) => {
    if (values.length === 0) return NaN;
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  };
  const ms = (value) => `${value.toFixed(1)} ms`;
  const load = () =>
    loadavg()
      .map((value) => value.toFixed(1))
      .join(" / ");
  const loadAtStart = load();
  // The posts' thumbnails from the local stand-in, as in the whole benchmark.
  const thumbnails = await serveThumbnails();
  const browser = await launchBrowser({ args: thumbnails.browserArgs });
  let missed = [];
  try {
    missed = await measureSection(browser, { quantile, ms, load });
  } finally {
    await browser.close();
    await thumbnails.close();
  }
  console.log(`load average (1 / 5 / 15 min): ${loadAtStart} at the start, ${load()} at the end`);
  if (missed.length > 0) {
    console.log(`archive-view: missed ${missed.join("; ")}`);
    process.exitCode = 1;
  }
}
