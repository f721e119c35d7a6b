// Times the time-zone chooser's options in Debian's Chromium: the 419 zones
// built cold and warm for "en", "ko" and "ja" by the application's build,
// beside the straightforward build (four formatters per zone) in the same run,
// and the long main-thread tasks (over 50 ms) while the chooser's build runs.
// Targets: the application's cold build at least twice as fast as the
// straightforward one, and no long task. Exit status 1 when a target is missed.
// The machine's speed drifts by a factor of two or more within seconds when
// other work shares it, so each round builds both, one right after the other
// (which one first alternates: the first build in the browser also pays for
// data the second then finds loaded), and the speed-up is the median of the
// rounds' own ratios; the ratio of the two medians is printed beside it.
// ZONE_BENCH_ROUNDS sets the rounds (15 by default).
// Beside the long tasks it prints those of 500 ms of 4 ms slices doing nothing
// but wait, before each build: on a loaded machine the page itself is held up
// now and then.
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "../../web");
const requireFromWeb = createRequire(join(web, "package.json"));
const { loadAverage } = createRequire(join(here, "../../worker/package.json"))("./bench/report.js");
const load = (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);
const { build } = await load("vite");
const playwright = await load("playwright-core");
const chromium = playwright.chromium ?? playwright.default.chromium;

const LOCALES = ["en", "ko", "ja"];
const ROUNDS = Number(process.env.ZONE_BENCH_ROUNDS) || 15;
const CHROMIUM = process.env.ZADODAD_CHROMIUM ?? "/usr/bin/chromium";

const bundled = await build({
  configFile: false,
  root: web,
  logLevel: "warn",
  resolve: { alias: { "@": join(web, "src") } },
  build: {
    write: false,
    minify: true,
    lib: { entry: join(here, "entry.ts"), formats: ["iife"], name: "ZoneBench", fileName: () => "zone-bench.js" },
  },
});
const code = (Array.isArray(bundled) ? bundled[0] : bundled).output[0].code;

const profile = await mkdtemp(join(tmpdir(), "zadodad-bench-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM,
  headless: true,
  chromiumSandbox: false,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});

// A fresh page for every measurement, so that "cold" means no option of the
// language has been built in that page yet. As in the settings card, the
// device's zone is shown before the chooser opens, so the language's data is
// loaded by then in both builds.
async function freshPage(locale) {
  const page = await context.newPage();
  await page.setContent("<!doctype html><title>zones</title>");
  await page.addScriptTag({ content: code });
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries())
        window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
    }).observe({ type: "longtask" });
  });
  await page.evaluate((locale) => window.ZoneBench.zoneOption("Europe/Paris", locale, new Date()), locale);
  return page;
}

const plain = (page, locale) =>
  page.evaluate((locale) => {
    const { SUPPORTED_TIMEZONES, zoneOptionDirect } = window.ZoneBench;
    const at = new Date();
    const start = performance.now();
    for (const zone of SUPPORTED_TIMEZONES) zoneOptionDirect(zone, locale, at);
    return performance.now() - start;
  }, locale);

const ours = (page, locale) =>
  page.evaluate(async (locale) => {
    const { buildZoneOptions, clearZoneOptionCache } = window.ZoneBench;
    // The machine's own noise first: 500 ms of 4 ms slices doing nothing but
    // wait. Tasks over 50 ms here come from the page being held off the
    // processor, not from any work.
    const yieldNow = () =>
      typeof scheduler !== "undefined" && scheduler.yield
        ? scheduler.yield()
        : new Promise((resolve) => setTimeout(resolve, 0));
    const idleStart = performance.now();
    while (performance.now() - idleStart < 500) {
      const slice = performance.now();
      while (performance.now() - slice < 4);
      await yieldNow();
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
    const noise = window.__longTasks.filter((task) => task.start >= idleStart).map((task) => task.duration);
    clearZoneOptionCache();
    const start = performance.now();
    const list = await buildZoneOptions(locale, new Date());
    const cold = performance.now() - start;
    const again = performance.now();
    await buildZoneOptions(locale, new Date());
    const warm = performance.now() - again;
    // Long-task entries arrive after the task; give them a moment.
    await new Promise((resolve) => setTimeout(resolve, 200));
    // Only tasks of the build: earlier ones (the page's set-up) may be reported late.
    const longTasks = window.__longTasks.filter((task) => task.start >= start).map((task) => task.duration);
    // The same work without yielding: what the slices add. Offset texts are
    // kept per language across builds; forget them so that this build makes its own.
    clearZoneOptionCache();
    const build = window.ZoneBench.zoneOptionBuilder(locale, new Date());
    const unsliced = performance.now();
    for (const zone of window.ZoneBench.SUPPORTED_TIMEZONES) build(zone);
    const repeat = performance.now() - unsliced;
    return { cold, warm, repeat, count: list.length, longTasks, noise };
  }, locale);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

let missed = false;
console.log(`timezone-options: Chromium ${context.browser()?.version() ?? ""}, ${ROUNDS} rounds, medians`);
console.log("  baseline: the straightforward build (four formatters per zone), in the same rounds");
console.log(`  load average (1, 5, 15 min) at the start: ${loadAverage()}`);
for (const locale of LOCALES) {
  const plainCold = [];
  const oursCold = [];
  const oursWarm = [];
  const oursRepeat = [];
  const plainRepeat = [];
  const longTasks = [];
  const noise = [];
  let count = 0;
  const ratios = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    // Each build first in its own fresh page, in alternating order.
    let first;
    const runOurs = async () => {
      const a = await freshPage(locale);
      first = await ours(a, locale);
      await a.close();
    };
    const runPlain = async () => {
      const b = await freshPage(locale);
      plainCold.push(await plain(b, locale));
      plainRepeat.push(await plain(b, locale));
      await b.close();
    };
    if (round % 2 === 0) {
      await runOurs();
      await runPlain();
    } else {
      await runPlain();
      await runOurs();
    }
    ratios.push(plainCold.at(-1) / first.cold);
    oursCold.push(first.cold);
    oursWarm.push(first.warm);
    oursRepeat.push(first.repeat);
    longTasks.push(...first.longTasks);
    noise.push(...first.noise);
    count = first.count;
  }
  const ratio = median(ratios);
  const longest = longTasks.length ? Math.max(...longTasks) : 0;
  const ok = ratio >= 2 && longTasks.length === 0;
  if (!ok) missed = true;
  console.log(
    `${locale}: ${count} zones; straightforward cold ${ms(median(plainCold))}; ours cold ${ms(median(oursCold))} ` +
      `(${ratio.toFixed(2)}x faster, median of the rounds' ratios, target 2x; ` +
      `rounds ${Math.min(...ratios).toFixed(2)}x to ${Math.max(...ratios).toFixed(2)}x; ` +
      `ratio of the medians ${(median(plainCold) / median(oursCold)).toFixed(2)}x), warm ${ms(median(oursWarm))}; ` +
      `uncached again without slices: ours ${ms(median(oursRepeat))}, straightforward ${ms(median(plainRepeat))}; ` +
      `main-thread tasks over 50 ms during the build: ${longTasks.length}` +
      (longTasks.length ? ` (longest ${ms(longest)})` : "") +
      `; beside it, 500 ms of 4 ms slices of waiting: ${noise.length} over 50 ms` +
      (noise.length ? ` (longest ${ms(Math.max(...noise))})` : "") +
      (ok ? "" : "  << MISSED"),
  );
}

await context.close();
await rm(profile, { recursive: true, force: true });
console.log(`  load average (1, 5, 15 min) at the end: ${loadAverage()}`);
if (missed) {
  console.log("timezone-options: a target was missed");
  process.exit(1);
}
console.log("timezone-options: targets met");
