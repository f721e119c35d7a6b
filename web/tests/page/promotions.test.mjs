// In-feed promotions and the "Sync posts" promotion dialog (tests/gallery/promotions.html)
// in Chromium over the mock core. Promotion images come from an https test host that
// the browser's request interception answers, so nothing leaves the machine. The page's
// clock is Playwright's, so the dialog's countdown runs without real waiting.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createMockCore } from "../mock-core/mock-core.js";
import { openPage, RESULTS, servedInChromium, until } from "./browser.mjs";

const GALLERY = fileURLToPath(new URL("../gallery/dist", import.meta.url));
const PNG = fileURLToPath(new URL("../../src/assets/startup-icon.png", import.meta.url));
// "seed-25" places the first promotion after entry 12 and the second after entry 48.
const SEED = "seed-25";

function promotion(n, extra = {}) {
  return {
    id: `0f8fad5b-d9cb-469f-a165-70867728950${n}`,
    deliveryId: `7c9e6679-7425-40de-944b-e07fc1f90ae${n}`,
    partnerName: `Partner ${n}`,
    title: `Offer ${n}`,
    description: "Printed albums of your year",
    imageUrl: `https://ads.zadodad.test/${n}.png`,
    ctaUrl: `https://partner.zadodad.test/offer/${n}`,
    ctaLabel: "Learn more",
    ...extra,
  };
}

async function open(session, promotions) {
  const core = createMockCore({ presentation: { initialized: true, entries: [] }, promotions });
  const opened = await openPage(session.browser.context, core);
  const { page } = opened;
  const image = await readFile(PNG);
  const requested = [];
  await page.route("https://ads.zadodad.test/**", (route) => {
    requested.push(route.request().url());
    if (route.request().url().endsWith("/broken.png")) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: "image/png", body: image });
  });
  // Anything else on the test hosts would be a navigation or a leak: refuse and record it.
  const strays = [];
  await page.route("https://partner.zadodad.test/**", (route) => {
    strays.push(route.request().url());
    return route.abort();
  });
  await page.setViewportSize({ width: 1000, height: 640 });
  return { ...opened, core, requested, strays };
}

const syncFetches = (core) => core.callsOf("fetch_zadodad_ad").filter((call) => call.args.slot === "zadodadSync");

/**
 * Scrolls the card into the middle of the view or the page to its top, out of view, and resolves once an observer
 * made after the scroll has seen the card so: the card's own observer, made before it, has been told in that turn.
 */
const scrollCard = (card, inView) =>
  card.evaluate(
    (node, wanted) =>
      new Promise((resolve) => {
        if (wanted) node.scrollIntoView({ block: "center" });
        else window.scrollTo(0, 0);
        const observer = new IntersectionObserver(
          (entries) => {
            if (entries.some((entry) => entry.isIntersecting && entry.intersectionRatio >= 0.5) !== wanted) return;
            observer.disconnect();
            resolve();
          },
          { threshold: 0.5 },
        );
        observer.observe(node);
      }),
    inView,
  );

const items = (page) =>
  page
    .locator("ul[aria-label='Saved posts'] > li")
    .evaluateAll((nodes) =>
      nodes.map((node) =>
        node.hasAttribute("data-ad-ordinal") ? `ad ${node.getAttribute("data-ad-ordinal")}` : "post",
      ),
    );

describe("promotions in Chromium", () => {
  const session = servedInChromium(GALLERY);

  test("both cards at their places, one impression, the action opens through the core only", async () => {
    const { page, core, violations, errors, strays } = await open(session, {
      zadodadBookmarks: promotion(1),
      "zadodadBookmarks:2": promotion(2),
    });
    await page.goto(`${session.server.origin}/promotions.html?seed=${SEED}`);
    await page.locator("li[data-ad-ordinal='2']").waitFor({ state: "attached" });
    const list = await items(page);
    assert.equal(list.length, 62);
    assert.equal(list[12], "ad 1");
    assert.equal(list[49], "ad 2");
    const listFetches = core.callsOf("fetch_zadodad_ad").filter((call) => call.args.slot === "zadodadBookmarks");
    assert.deepEqual(listFetches.map((call) => call.args.occurrence).sort(), [2, null].sort());

    const first = page.locator("li[data-ad-ordinal='1'] section[data-slot='product-ad-slot']");
    assert.equal(await first.getAttribute("aria-label"), "Advertisement");
    assert.equal(core.callsOf("track_zadodad_ad").length, 0, "nothing reported while off screen");
    await scrollCard(first, true);
    await until(() => core.callsOf("track_zadodad_ad").length > 0);
    // Out of view and back: still the one impression.
    await scrollCard(first, false);
    await scrollCard(first, true);
    const impressions = core.callsOf("track_zadodad_ad").map((call) => call.args);
    assert.deepEqual(impressions, [
      { promotionId: promotion(1).id, deliveryId: promotion(1).deliveryId, event: "impression" },
    ]);
    await page.screenshot({ path: `${RESULTS}/promotions-card.png` });

    const before = page.url();
    const windows = page.context().pages().length;
    const action = first.getByRole("link", { name: "Learn more: Offer 1" });
    assert.equal(await action.getAttribute("href"), promotion(1).ctaUrl);
    await action.click();
    await action.click({ button: "middle" });
    await action.focus();
    await page.keyboard.press("Enter");
    await until(
      () =>
        core.callsOf("open_zadodad_ad").length >= 3 &&
        core.callsOf("track_zadodad_ad").filter((call) => call.args.event === "click").length >= 3,
    );
    assert.equal(page.url(), before, "the page did not navigate");
    assert.equal(page.context().pages().length, windows, "no window was opened");
    assert.deepEqual(strays, []);
    assert.equal(core.callsOf("open_zadodad_ad").length, 3);
    assert.deepEqual(core.state.opened, [promotion(1).ctaUrl, promotion(1).ctaUrl, promotion(1).ctaUrl]);
    assert.equal(core.callsOf("track_zadodad_ad").filter((call) => call.args.event === "click").length, 3);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a promotion whose image fails leaves no card", async () => {
    const { page, core, violations, errors, requested } = await open(session, {
      zadodadBookmarks: promotion(1),
      "zadodadBookmarks:2": promotion(2, { imageUrl: "https://ads.zadodad.test/broken.png" }),
    });
    await page.goto(`${session.server.origin}/promotions.html?seed=${SEED}`);
    await page.locator("li[data-ad-ordinal='1']").waitFor({ state: "attached" });
    // The second promotion is fetched and its image refused.
    await until(() => requested.some((url) => url.endsWith("/broken.png")));
    assert.equal(core.callsOf("fetch_zadodad_ad").filter((call) => call.args.slot === "zadodadBookmarks").length, 2);
    assert.deepEqual(
      (await items(page)).filter((item) => item !== "post"),
      ["ad 1"],
    );
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the sync dialog counts down, closes by itself at 10 s and gives the focus back", async () => {
    const { page, core, violations, errors } = await open(session, { zadodadSync: promotion(3) });
    await page.clock.install();
    await page.goto(`${session.server.origin}/promotions.html?seed=${SEED}`);
    const sync = page.getByRole("button", { name: "Sync posts" });
    await page.waitForFunction(() => !document.querySelector("button")?.disabled);
    // From here the page's time moves only when the test says: a busy machine cannot run the countdown on.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
    await sync.click();
    const dialog = page.getByRole("dialog", { name: "Sync is running" });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Close in 5s" }).isDisabled(), true);
    await page.clock.runFor(1_100);
    assert.equal(await dialog.getByRole("button", { name: "Close in 4s" }).isDisabled(), true);
    await page.screenshot({ path: `${RESULTS}/promotions-sync-dialog.png` });
    await page.keyboard.press("Escape");
    await page.clock.runFor(3_900);
    assert.equal(await dialog.getByRole("button", { name: "Close ad" }).isEnabled(), true);
    await page.clock.runFor(5_000);
    await dialog.waitFor({ state: "detached" });
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => document.activeElement?.hasAttribute("data-sync-status")), true);
    // Closed: the slot fetches the next run's promotion.
    await until(() => syncFetches(core).length >= 2);
    assert.equal(syncFetches(core).length, 2);
    assert.deepEqual(violations, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
