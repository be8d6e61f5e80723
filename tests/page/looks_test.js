// Screenshots with non-default values at the default size, on HiDPI and resized, saved under build/.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const {
  buildDir, bitsOf, hex8, ID, withPage, sendValue, banner, init,
} = require("./fixture");

async function showcase(page, { keepBanner = false } = {}) {
  const values = [["position", 68], ["mid_on", 1], ["heel_jaw", 8], ["heel_tongue", 30], ["mid_jaw", 40],
    ["toe_sex", 20], ["lfo_on", 1], ["lfo_waveform", 1.6], ["lfo_amount", 45], ["lfo_skew", 30],
    ["lfo_sync", 1], ["lfo_sync_rate", 11], ["lfo_sync_phase", 90], ["env_on", 1], ["env_amount", -35],
    ["env_attack", 12], ["env_release", 240], ["mix", 80]];
  for (const [symbol, v] of values) await sendValue(page, ID[symbol], v);
  for (const [id, v] of [[32, 74.5], [33, 0.3], [34, 0.18], [35, -0.12]]) await sendValue(page, id, v);
  await init(page, ["initSid x", "initLatest tag12345 murmel1 " + hex8(bitsOf(50)).repeat(32) + " 2026-12-18 14:02 in org.example.StudioHost"]);
  if (!keepBanner) await banner(page).locator("button").click();
  await page.waitForTimeout(100);
}

test("screenshots at the default size, HiDPI and resized", async () => {
  const shots = [
    ["page-700x677.png", { width: 700, height: 677 }, 1],
    ["page-700x677@1.5x.png", { width: 700, height: 677 }, 1.5],
    ["page-700x677@2x.png", { width: 700, height: 677 }, 2],
    ["page-1000x760.png", { width: 1000, height: 760 }, 1],
    ["page-1400x1354.png", { width: 1400, height: 1354 }, 1],
    // Below the natural size the page keeps its text size and scrolls.
    ["page-560x600.png", { width: 560, height: 600 }, 1],
    ["page-500x480.png", { width: 500, height: 480 }, 1],
    // The "What's new" banner covers no panel.
    ["page-700x677-news.png", { width: 700, height: 677 }, 1, true],
    ["page-500x480-news.png", { width: 500, height: 480 }, 1, true],
  ];
  for (const [name, viewport, scale, keepBanner] of shots) {
    await withPage(async (page) => {
      await showcase(page, { keepBanner });
      if (keepBanner) {
        const covered = await page.evaluate(() => {
          const b = document.querySelector(".news-banner").getBoundingClientRect();
          return [...document.querySelectorAll(".panel")].filter((p) => p.getBoundingClientRect().top < b.bottom)
            .map((p) => p.id);
        });
        assert.deepEqual(covered, [], name);
      }
      // Every panel stays inside the window, or in a smaller one inside
      // the area it scrolls over.
      const outside = await page.evaluate(() => {
        const scroller = document.scrollingElement;
        const width = Math.max(innerWidth, scroller.scrollWidth), height = Math.max(innerHeight, scroller.scrollHeight);
        return [...document.querySelectorAll(".panel")]
          .filter((p) => { const r = p.getBoundingClientRect(); return r.right > width || r.bottom > height; })
          .map((p) => p.id);
      });
      assert.deepEqual(outside, [], name);
      // The clipboard label is whole: wrapped, never cut, inside the header.
      const label = await page.evaluate(() => {
        const el = document.querySelector(".clipboard-label"), top = document.querySelector(".top").getBoundingClientRect();
        const r = el.getBoundingClientRect();
        return { cut: el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight, inside: r.top >= top.top && r.bottom <= top.bottom };
      });
      assert.deepEqual(label, { cut: false, inside: true }, name);
      await page.screenshot({ path: path.join(buildDir, name), fullPage: true });
    }, { viewport, scale });
  }
});
