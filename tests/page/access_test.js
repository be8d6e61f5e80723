// Reading and reaching the page: WCAG 2.2 AA as axe-core checks it, every
// text's size and contrast as drawn, target sizes, names that hold the
// visible label, and the parts assistive technology relies on.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { ID, PORTS, withPage, sendValue, drawn, control, textBecomes, shown, banner, init } = require("./fixture");
const { textMetrics } = require("./text_metrics");

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const WCAG_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"];
const SMALLEST = { width: 500, height: 480 };

// The page's states worth reading: as it opens, and busy (every section
// on, the banner showing, values moving), and with the effect bypassed.
const STATES = {
  opening: [],
  busy: [["mid_on", 1], ["lfo_on", 1], ["lfo_sync", 1], ["env_on", 1], ["env_amount", -35], ["lfo_bias", -20]],
  bypassed: [["bypass", 1], ["lfo_on", 1]],
};

async function enter(page, state) {
  for (const [symbol, v] of STATES[state]) await sendValue(page, ID[symbol], v);
  for (const [id, v] of [[32, 62.5], [33, 0.3], [34, -0.004], [35, 0.2]]) await sendValue(page, id, v);
  if (state === "busy") await init(page, ["initSid x"]);
  await shown(page);
  await drawn(page);
}

test("axe-core finds no WCAG 2.2 AA violation", async () => {
  for (const state of Object.keys(STATES)) {
    await withPage(async (page) => {
      await enter(page, state);
      await page.evaluate(AXE);
      const violations = await page.evaluate((tags) => window.axe.run(document, { runOnly: { type: "tag", values: tags }, preload: false })
        .then((r) => r.violations.map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))), WCAG_AA);
      assert.deepEqual(violations, [], state);
    });
  }
});

test("every text is at least 11 px and reads at 4.5:1 (large text 3:1)", async () => {
  for (const viewport of [{ width: 700, height: 677 }, SMALLEST]) {
    for (const state of Object.keys(STATES)) {
      await withPage(async (page) => {
        await enter(page, state);
        const texts = await page.evaluate(`(${textMetrics})()`);
        assert.ok(texts.length > 50, "the texts were found");
        const poor = texts.filter((t) => t.size < 10.95 || t.contrast < t.needs)
          .map((t) => `${t.text} (${t.where}): ${t.size} px, ${t.contrast}:1`);
        assert.deepEqual(poor, [], `${viewport.width}x${viewport.height} ${state}`);
      }, { viewport });
    }
  }
});

test("every target is at least 24 x 24 px, at the natural size and the smallest", async () => {
  for (const viewport of [{ width: 700, height: 677 }, SMALLEST]) {
    await withPage(async (page) => {
      await enter(page, "busy");
      const small = await page.evaluate(() => [...document.querySelectorAll(
        "[role=slider], [role=switch], button, .chart-point, #resize-grip")]
        .map((el) => ({ el, r: el.getBoundingClientRect() }))
        .filter(({ r }) => r.width > 0 && (r.width < 24 || r.height < 24))
        .map(({ el, r }) => (el.dataset.symbol || el.className.baseVal || el.className || el.id) +
          ` ${Math.round(r.width)}x${Math.round(r.height)}`));
      assert.deepEqual(small, [], `${viewport.width}x${viewport.height}`);
    }, { viewport });
  }
});

test("controls are named by their visible label and section; the symbol stays in data-symbol", () => withPage(async (page) => {
  const names = await page.evaluate(() => [...document.querySelectorAll("[role=slider], [role=switch]")].map((el) => ({
    symbol: el.dataset.symbol, name: el.getAttribute("aria-label"),
    label: (el.closest(".knob") || el).querySelector(".knob-label, .switch-label")?.textContent || "",
    section: el.closest(".panel").querySelector("h2").textContent,
  })));
  assert.deepEqual(names.map((n) => n.symbol).sort(), PORTS.map((p) => p.symbol).sort());
  for (const n of names) {
    assert.ok(n.name.toLowerCase().includes(n.label.toLowerCase()), `${n.symbol}: "${n.name}" holds "${n.label}"`);
    assert.notEqual(n.name, n.symbol, n.symbol);
  }
  const bySymbol = Object.fromEntries(names.map((n) => [n.symbol, n.name]));
  assert.deepEqual([bySymbol.heel_jaw, bySymbol.lfo_sync, bySymbol.bypass, bySymbol.position],
    ["Heel jaw", "LFO tempo sync", "Effect on", "Pedal position"]);
}));

test("switches show their state in words; unused controls say why", () => withPage(async (page) => {
  const state = (symbol) => control(page, symbol).locator(".switch-state").textContent();
  const cases = [
    // symbol, value sent, aria-checked, the state word
    ["mid_on", 0, "false", "Off"], ["mid_on", 1, "true", "On"],
    ["lfo_sync", 1, "true", "On"], ["bypass", 0, "true", "On"], ["bypass", 1, "false", "Bypassed"],
  ];
  for (const [symbol, v, checked, word] of cases) {
    await sendValue(page, ID[symbol], v);
    assert.equal(await control(page, symbol).getAttribute("aria-checked"), checked, symbol + " " + v);
    assert.equal(await state(symbol), word, symbol + " " + v);
  }
  // symbol, settings, the reason it does nothing (null: it acts)
  const unused = [
    ["lfo_free_rate", [["lfo_on", 1], ["lfo_sync", 1]], "tempo sync is on"],
    ["lfo_sync_phase", [["lfo_on", 1], ["lfo_sync", 0]], "tempo sync is off"],
    ["lfo_free_rate", [["lfo_on", 0]], "the LFO is off"],
    ["lfo_free_rate", [["lfo_on", 1], ["lfo_sync", 0]], null],
    ["mid_jaw", [["mid_on", 0]], "the mid vowel is off"],
    ["env_attack", [["env_on", 0]], "the envelope is off"],
  ];
  for (const [symbol, settings, reason] of unused) {
    for (const [s, v] of settings) await sendValue(page, ID[s], v);
    await drawn(page);
    const el = control(page, symbol);
    const [title, spoken] = [await el.getAttribute("title"), await el.getAttribute("aria-valuetext")];
    const readout = el.locator("xpath=..").locator(".readout");
    if (reason) {
      assert.ok(title.startsWith("Not in use while " + reason), symbol + ": " + title);
      assert.ok(spoken.endsWith("not in use while " + reason), symbol + ": " + spoken);
      await textBecomes(readout, /^\u2298 /, symbol);
    } else {
      assert.ok(!/not in use/i.test(title + spoken), symbol);
      await textBecomes(readout, /^[^\u2298]/, symbol);
    }
  }
}));

test("headings, the clipboard's live status and the push meters are there for assistive technology", () => withPage(async (page) => {
  assert.equal(await page.locator("h1").textContent(), "MURMEL");
  assert.equal(await page.locator(".clipboard-status").getAttribute("role"), "status");
  await sendValue(page, ID.lfo_on, 1);
  await sendValue(page, 34, -0.004);  // rounds to no push at all: "0", never "-0"
  const meter = page.getByRole("meter", { name: "LFO push" });
  assert.equal(await meter.getAttribute("aria-valuenow"), "0");
  assert.equal(await meter.locator(".meter-value").textContent(), "0");
  await sendValue(page, ID.env_on, 1);
  await sendValue(page, 35, 0.25);
  const envelope = page.getByRole("meter", { name: "Envelope push" });
  await textBecomes(envelope.locator(".meter-value"), "+25", "envelope push");
  assert.equal(await envelope.getAttribute("aria-valuenow"), "25");
}));

test("the pedal shows a focus ring; Got it hands focus to the first control", () => withPage(async (page) => {
  await control(page, "position").focus();
  await page.keyboard.press("ArrowUp");
  const outline = await control(page, "position").evaluate((el) => getComputedStyle(el).outlineStyle);
  assert.equal(outline, "solid");
  await init(page, ["initSid x"]);
  assert.ok(await banner(page).isVisible());
  await banner(page).locator("button").focus();
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.symbol), "position");
}));
