// What the page draws for the values a host streams: nothing for values
// that change nothing shown, one frame for a burst that does (two when it
// moves both the upper views and the ones drawn in the lower row's frames).
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { bitsOf, hex8, ID, withPage, sendValue, drawn, init } = require("./fixture");

const MODULATED = 32, LFO_PHASE = 33, LFO_OFFSET = 34, ENV_OFFSET = 35;

// Counts the frames the page asks for and the DOM writes it makes from now on.
const watch = (page) => page.evaluate(() => {
  window.__drawing = { frames: 0, writes: 0, targets: [] };
  new MutationObserver((list) => {
    window.__drawing.writes += list.length;
    list.forEach((m) => window.__drawing.targets.push(m.target.nodeType === 1 ? m.target : m.target.parentNode));
  })
    .observe(document, { subtree: true, attributes: true, characterData: true, childList: true });
  const raf = window.requestAnimationFrame.bind(window);
  window.__raf = raf;
  window.requestAnimationFrame = (fn) => { window.__drawing.frames++; return raf(fn); };
});

// Per case: parameters set first, the k-th of thirty reports of each value
// (sent in one go, as a host's idle calls bring them), the frames that
// draws, and what it leaves alone.
const cases = [
  ["identical outputs", {}, (k) => [[MODULATED, 50], [LFO_PHASE, 0], [LFO_OFFSET, 0], [ENV_OFFSET, 0]], 0],
  ["a parameter repeated at its value", {}, (k) => [[ID.position, 50], [ID.mix, 100]], 0],
  ["lfo_phase with the LFO off", {}, (k) => [[LFO_PHASE, k / 30]], 0],
  ["push meters with their sections off", {}, (k) => [[LFO_OFFSET, k / 100], [ENV_OFFSET, -k / 100]], 0],
  // The morph path is rebuilt only when a vowel changes; the response view
  // takes the lower row's frame.
  ["the modulated position", {}, (k) => [[MODULATED, 40 + k]], 2, ".chart-path, .chart-point, .knob"],
  ["lfo_phase with the LFO on", { lfo_on: 1 }, (k) => [[LFO_PHASE, k / 30]], 1],
  ["the envelope's push with the envelope on", { env_on: 1 }, (k) => [[ENV_OFFSET, k / 100]], 1],
];

test("the page draws only values that change what it shows, once per frame", async () => {
  for (const [name, setup, reports, frames, untouched] of cases) {
    await withPage(async (page) => {
      await init(page, ["initSid x"]);  // the rack shows at once
      for (const [symbol, v] of Object.entries(setup)) await sendValue(page, ID[symbol], v);
      await drawn(page);
      await watch(page);
      const texts = [];
      for (let k = 0; k < 30; k++) for (const [id, v] of reports(k)) texts.push("s " + hex8(id) + " " + hex8(bitsOf(v)));
      // Counted up to a frame of the test's own, after the page's.
      const counted = await page.evaluate((list) => {
        list.forEach((t) => window.Tesk.messageHandler(t));
        return new Promise((resolve) => window.__raf(() => resolve({ frames: window.__drawing.frames, writes: window.__drawing.writes })));
      }, texts);
      const touched = untouched ? await page.evaluate((selector) => window.__drawing.targets
        .filter((t) => t.closest(selector)).map((t) => t.outerHTML.slice(0, 60)), untouched) : [];
      assert.deepEqual(touched, [], name + ": left alone");
      if (frames) {
        assert.equal(counted.frames, frames, name + ": frames for the burst");
        assert.ok(counted.writes > 0, name + ": drawn");
      } else {
        assert.deepEqual(counted, { frames: 0, writes: 0 }, name);
      }
    });
  }
});

// A burst that moves both the upper views and the ones drawn in the lower
// row's frames: the upper ones in the first frame, the others in the next;
// a stream of such bursts leaves neither behind. Per case: the burst's
// k-th reports, then what comes first and what waits a frame, each as a
// selector and the attribute (or "transform" style) that moves.
const FRAME_ORDER = [
  // Steps of 4 % move the pedal's mark by whole pixels at any size the test draws.
  ["the modulated position beside the LFO's phase",
   (k) => [[MODULATED, 20 + 4 * k], [LFO_PHASE, 0.05 + k / 40]],
   [".pedal-modulated", "style"], [".scope-phase", "style"]],
  ["a vowel's knob beside the chart's morph path",
   (k) => [[ID.heel_jaw, 20 + 5 * k]],
   ['[data-symbol="heel_jaw"] .knob-pointer', "transform"], [".chart-path", "d"]],
];

test("the lower row's frames come after the rest, and are never left behind", () => withPage(async (page) => {
  await init(page, ["initSid x"]);
  await sendValue(page, ID.lfo_on, 1);
  await drawn(page);
  await drawn(page);
  for (const [name, burst, first, waits] of FRAME_ORDER) {
    for (let k = 0; k < 4; k++) {
      const list = burst(k).map(([id, v]) => "s " + hex8(id) + " " + hex8(bitsOf(v)));
      const [before, frame1, frame2] = await page.evaluate(([list, views]) => {
        const look = () => views.map(([selector, what]) => {
          const el = document.querySelector(selector);
          return what === "style" ? el.style.transform : el.getAttribute(what);
        });
        const seen = [look()];
        list.forEach((t) => window.Tesk.messageHandler(t));
        return new Promise((resolve) => requestAnimationFrame(() => {
          seen.push(look());
          requestAnimationFrame(() => { seen.push(look()); resolve(seen); });
        }));
      }, [list, [first, waits]]);
      const at = name + ", burst " + k;
      assert.notEqual(frame1[0], before[0], at + ": the first view moves in the first frame");
      assert.equal(frame1[1], before[1], at + ": the other waits a frame");
      assert.notEqual(frame2[1], before[1], at + ": and moves in the next");
    }
  }
}));

// A readout that changes while things move keeps its box whatever it
// shows: a new value then lays out and repaints that box alone, never the
// panel and the drawings beside it. Per readout: its selector and two
// reports that give it texts of different lengths.
test("live readouts keep their box, and the page its layout, whatever they show", () => withPage(async (page) => {
  await init(page, ["initSid x"]);
  await sendValue(page, ID.lfo_on, 1);
  await sendValue(page, ID.env_on, 1);
  const readouts = [
    [".pedal-readouts .readout", [ID.position, 0], [ID.position, 55.5]],
    [".pedal-mod", [MODULATED, 0], [MODULATED, 100]],
    [".chart-panel .formants", [MODULATED, 0], [MODULATED, 100]],
    [".lfo .meter-value", [LFO_OFFSET, 0], [LFO_OFFSET, -1]],
    [".env .meter-value", [ENV_OFFSET, 0], [ENV_OFFSET, 1]],
  ];
  const look = (selector) => page.evaluate((s) => {
    const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].join(" "); };
    return { text: document.querySelector(s).textContent, box: box(document.querySelector(s)),
             layout: Array.from(document.querySelectorAll(".panel, svg, canvas, .overlay")).map(box) };
  }, selector);
  for (const [selector, first, second] of readouts) {
    await sendValue(page, ...first);
    await page.waitForTimeout(250);  // past a streamed value's text interval
    await drawn(page);
    const before = await look(selector);
    await sendValue(page, ...second);
    await page.waitForTimeout(250);
    await drawn(page);
    const after = await look(selector);
    assert.notEqual(after.text.length, before.text.length, selector + ": texts of different lengths, " + before.text + " and " + after.text);
    assert.equal(after.box, before.box, selector + ": its box");
    assert.deepEqual(after.layout, before.layout, selector + ": the panels and drawings around it");
  }
}));
