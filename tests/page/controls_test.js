// The page's controls: gestures, values from the host, the vowel chart.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const {
  vowelReference, bitsOf, floatOf, PORTS, ID, withPage, posts, send, sendValue, valuePosts, assertGesture, control, checked, readout,
  ariaValue, textBecomes, drawn,
} = require("./fixture");

test("on load the page asks for every value, then opens the news store", () => withPage(async (page) => {
  assert.deepEqual(await posts(page), [
    { channel: "messageHandler", body: "g" },
    { channel: "messageHandler", body: "m quillV1 init murmel" },
  ]);
}));

test("every parameter has an accessible control matching its port", () => withPage(async (page) => {
  for (const port of PORTS) {
    const el = control(page, port.symbol);
    assert.equal(await el.count(), 1, port.symbol);
    assert.equal(await el.getAttribute("role"), port.toggle ? "switch" : "slider", port.symbol);
    assert.match(await el.getAttribute("title"), /\w+: \w/, port.symbol);
    if (port.toggle) continue;
    assert.equal(Math.fround(Number(await el.getAttribute("aria-valuemin"))), Math.fround(port.min), port.symbol);
    assert.equal(Math.fround(Number(await el.getAttribute("aria-valuemax"))), Math.fround(port.max), port.symbol);
    assert.equal(Math.fround(await ariaValue(page, port.symbol)), Math.fround(port.defaultValue), port.symbol);
    assert.ok(await el.getAttribute("aria-valuetext"), port.symbol);
  }
}));

test("dragging the pedal posts one gesture with the exact float bits", () => withPage(async (page) => {
  await posts(page);
  const box = await control(page, "position").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let k = 1; k <= 5; k++) await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 12 * k);
  await page.mouse.up();
  const gesture = valuePosts(await posts(page));
  assertGesture(gesture, ID.position);
  assert.equal(gesture[0].bits, bitsOf(50), "b carries the value the drag started from");
  const moves = gesture.filter((g) => g.kind === "s").map((g) => floatOf(g.bits));
  assert.ok(moves.length >= 3 && moves.every((v, k) => k === 0 || v > moves[k - 1]), "up raises: " + moves);
  assert.equal(bitsOf(await ariaValue(page, "position")), gesture[gesture.length - 1].bits);
}));

test("keys on a focused control post one gesture each", () => withPage(async (page) => {
  const cases = [
    ["position", "ArrowUp", 51],
    ["position", "Shift+ArrowDown", Math.fround(50.9)],
    ["position", "End", 100],
    ["lfo_sync_rate", "ArrowUp", 9],
    ["lfo_free_rate", "Home", Math.fround(0.2)],
    ["env_amount", "PageDown", 80],
    ["lfo_bias", "ArrowLeft", -2],
  ];
  for (const [symbol, key, expected] of cases) {
    const id = ID[symbol];
    const before = await ariaValue(page, symbol);
    await posts(page);
    await control(page, symbol).focus();
    await page.keyboard.press(key);
    const gesture = valuePosts(await posts(page));
    assert.deepEqual(gesture.map((g) => g.kind), ["b", "s", "e"], symbol + " " + key);
    assertGesture(gesture, id);
    assert.equal(gesture[0].bits, bitsOf(before), symbol + " " + key);
    assert.equal(gesture[1].bits, bitsOf(expected), symbol + " " + key);
    assert.equal(bitsOf(await ariaValue(page, symbol)), bitsOf(expected), symbol + " " + key);
  }
  await control(page, "position").focus();
  await page.keyboard.press("End");  // at the end already: nothing to send
  assert.deepEqual(valuePosts(await posts(page)), []);
}));

test("log-scaled controls put the geometric middle halfway", () => withPage(async (page) => {
  await sendValue(page, ID.lfo_on, 1);
  await sendValue(page, ID.env_on, 1);
  for (const [symbol, middle, text] of [["lfo_free_rate", 2, "2.00 Hz"], ["env_attack", Math.sqrt(1000), "32 ms"],
                                         ["env_release", Math.sqrt(1000), "32 ms"]]) {
    await control(page, symbol).focus();
    await page.keyboard.press("Home");
    for (let k = 0; k < 5; k++) await page.keyboard.press("PageUp");  // five tenths of the travel
    assert.ok(Math.abs(await ariaValue(page, symbol) - middle) < 1e-4 * middle, symbol);
    await textBecomes(readout(page, symbol), text, symbol);
  }
}));

test("wheel and double-click change the value by gestures", () => withPage(async (page) => {
  await posts(page);
  const box = await control(page, "mix").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 100);
  // The wheel gesture ends after a pause: its e post.
  await page.waitForFunction(() => window.__posts.some((p) => p.body.startsWith("e ")));
  let gesture = valuePosts(await posts(page));
  assert.deepEqual(gesture.map((g) => g.kind), ["b", "s", "e"]);
  assertGesture(gesture, ID.mix);
  assert.equal(gesture[1].bits, bitsOf(99));

  await sendValue(page, ID.heel_jaw, 0);
  await control(page, "heel_jaw").dblclick();
  gesture = valuePosts(await posts(page));
  assertGesture(gesture, ID.heel_jaw);
  assert.equal(gesture[gesture.length - 1].bits, 0x4146c156, "the table default, bit for bit");
}));

test("a value from the host moves the control, its readout and aria-valuenow", () => withPage(async (page) => {
  const cases = [
    ["position", 60, "60.0 %"],
    ["mix", 42.5, "42.5 %"],
    ["lfo_bias", -25, "-25.0 %"],
    ["lfo_free_rate", 10, "10.0 Hz"],
    ["lfo_sync_rate", 5, "\u2298 1/2"],  // unused without tempo sync
    ["lfo_sync_phase", 90, "\u2298 90\u00b0"],
    ["lfo_waveform", 3, "Square"],
    ["lfo_waveform", 2.4, "Tri\u203aSqr 40%"],
    ["env_attack", 1000, "1.00 s"],
    ["env_release", 2.5, "2.5 ms"],
  ];
  await sendValue(page, ID.lfo_on, 1);
  await sendValue(page, ID.env_on, 1);
  await posts(page);
  for (const [symbol, value, text] of cases) {
    const el = control(page, symbol);
    const faceBefore = await el.locator(".knob-pointer, .pedal-bar").first().evaluate((n) => n.outerHTML);
    await sendValue(page, ID[symbol], value);
    assert.equal(await ariaValue(page, symbol), value, symbol);
    await textBecomes(readout(page, symbol), text, symbol);
    assert.notEqual(await el.locator(".knob-pointer, .pedal-bar").first().evaluate((n) => n.outerHTML), faceBefore, symbol);
  }
  const modulated = page.locator(".pedal-mod");
  await textBecomes(modulated, /60\.0/, "no report yet: the pedal's own");
  await sendValue(page, 32, 75);
  await textBecomes(modulated, /75\.0/, "reported");
  await sendValue(page, ID.position, 20);
  await textBecomes(readout(page, "position"), "20.0 %", "the pedal's readout");
  assert.match(await modulated.textContent(), /75\.0/, "reported: the engine's");
  await sendValue(page, ID.position, 60);
  await send(page, "s 00000000 7fc00000");  // NaN never reaches a control
  assert.equal(await ariaValue(page, "position"), 60);
  assert.deepEqual(valuePosts(await posts(page)), [], "values from the host are not echoed");
}));

test("switches send 0 and 1, the on switch in the engine's sense", () => withPage(async (page) => {
  const cases = [
    // symbol, values posted by two clicks, aria-checked after each
    ["lfo_on", [1, 0], ["true", "false"]],
    ["mid_on", [1, 0], ["true", "false"]],
    ["bypass", [1, 0], ["false", "true"]],  // on at first; 1 = bypassed
  ];
  for (const [symbol, values, states] of cases) {
    for (let k = 0; k < 2; k++) {
      await posts(page);
      await control(page, symbol).click();
      const gesture = valuePosts(await posts(page));
      assertGesture(gesture, ID[symbol]);
      assert.equal(gesture[gesture.length - 1].bits, bitsOf(values[k]), symbol);
      assert.equal(await checked(page, symbol), states[k], symbol);
    }
  }
  await control(page, "lfo_on").click();
  await posts(page);
  await control(page, "lfo_on").dblclick();  // two clicks: off and on again, nothing more
  assert.deepEqual(valuePosts(await posts(page)).filter((g) => g.kind === "e").map((g) => floatOf(g.bits)), [0, 1]);
  assert.equal(await checked(page, "lfo_on"), "true");
  await sendValue(page, ID.bypass, 1);
  assert.equal(await checked(page, "bypass"), "false");
  assert.match(await control(page, "bypass").textContent(), /Bypassed/);
}));

test("the resize grip posts start, then drag", () => withPage(async (page) => {
  await posts(page);
  const box = await page.locator("#resize-grip").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x - 10, box.y - 5);
  await page.mouse.move(box.x - 20, box.y - 10);
  await page.mouse.up();
  const resize = (await posts(page)).filter((p) => p.channel === "resize").map((p) => p.body);
  assert.deepEqual(resize, ["start", "drag", "drag"]);
}));

test("the chart's vowel math matches the engine's", () => withPage(async (page) => {
  const cases = JSON.parse(execFileSync(vowelReference, { encoding: "utf8" }));
  const results = await page.evaluate((list) => list.map((c) =>
    MurmelVowel.formants(c.heel, c.mid, c.toe, c.midOn, c.pos)), cases);
  cases.forEach((c, k) => {
    for (let f = 0; f < 3; f++) {
      assert.ok(Math.abs(results[k].cutoff[f] - c.cutoff[f]) <= 1e-6 * c.cutoff[f], `case ${k} F${f + 1}`);
      assert.ok(Math.abs(results[k].q[f] - c.q[f]) <= 1e-6 * c.q[f], `case ${k} Q${f + 1}`);
    }
  });
}));

// The axis names sit in the plot's bottom corners: the vowels at their
// defaults keep clear of both, and none the model makes comes near the right
// one (the left one meets only rare open front vowels).
test("the chart's axis names stay clear of the vowel points", () => withPage(async (page) => {
  // The axis names (by their first letters) that a vowel point's name or dot meets.
  const clashes = (name, axes) => page.evaluate(([name, axes]) => {
    const box = (el) => el.getBoundingClientRect();
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const parts = Array.from(document.querySelectorAll(`.chart-point.${name} .chart-point-name, .chart-point.${name} .chart-point-dot`));
    return Array.from(document.querySelectorAll(".chart-grid .axis-name"))
      .filter((axis) => axes.some((a) => axis.textContent.startsWith(a)))
      .filter((axis) => parts.some((part) => meet(box(part), box(axis))))
      .map((axis) => name + " on " + axis.textContent);
  }, [name, axes]);
  await sendValue(page, ID.mid_on, 1);
  await drawn(page);
  for (const name of ["heel", "mid", "toe"]) assert.deepEqual(await clashes(name, ["F1", "F2"]), [], "the defaults");
  const extremes = [0, 50, 100];
  for (const jaw of extremes) for (const tongue of extremes) for (const sex of [0, 100]) for (const age of [0, 100]) {
    for (const [a, v] of [["jaw", jaw], ["tongue", tongue], ["sex", sex], ["age", age]]) await sendValue(page, ID["heel_" + a], v);
    await drawn(page);
    assert.deepEqual(await clashes("heel", ["F2"]), [], `heel at jaw ${jaw}, tongue ${tongue}, sex ${sex}, age ${age}`);
  }
}));

test("dragging a vowel point sets its jaw and tongue, one gesture each", () => withPage(async (page) => {
  await posts(page);
  const box = await page.locator(".chart-point.toe .chart-point-dot").boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let k = 1; k <= 4; k++) await page.mouse.move(x + 8 * k, y - 10 * k);
  await page.mouse.up();
  const all = valuePosts(await posts(page));
  assert.deepEqual([...new Set(all.map((g) => g.id))].sort((a, b) => a - b), [ID.toe_jaw, ID.toe_tongue]);
  for (const id of [ID.toe_jaw, ID.toe_tongue]) assertGesture(all.filter((g) => g.id === id), id);
  // Up is a closer vowel (lower F1), right a further-back one (lower F2).
  assert.ok(await ariaValue(page, "toe_jaw") < 95.9 && await ariaValue(page, "toe_tongue") < 69.4);
}));

// A press in the middle of a control, then moves by [dx, dy]; after[k]
// runs after the k-th move, the button still held.
async function drag(page, locator, moves, after = {}) {
  const box = await locator.boundingBox();
  let x = box.x + box.width / 2, y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (const [k, [dx, dy]] of moves.entries()) {
    x += dx;
    y += dy;
    await page.mouse.move(x, y);
    if (after[k]) await after[k]();
  }
  await page.mouse.up();
}

async function typeValue(page, symbol, text, key) {
  await control(page, symbol).focus();
  await page.keyboard.press("Enter");
  await page.keyboard.type(text);
  await page.keyboard.press(key);
}

const HEEL_JAW = Math.fround(12.422201);  // its default; 200 px of travel is the whole range
const near = (expected) => (v) => Math.abs(v - expected) < 0.051;

// Per case: the gesture, the control it moves, and its final value (a
// number, or a test of it; null: nothing was sent at all).
const GESTURES = [
  ["an up-left drag moves by its vertical part only", "heel_jaw",
    (page) => drag(page, control(page, "heel_jaw"), [[-10, -10], [-10, -10]]), near(HEEL_JAW + 10)],
  ["a sideways drag moves nothing", "heel_jaw",
    (page) => drag(page, control(page, "heel_jaw"), [[20, 0], [20, 0]]), null],
  ["travel past the end is remembered until the pointer comes back", "heel_jaw",
    (page) => drag(page, control(page, "heel_jaw"), [[0, -100], [0, -100], [0, 20], [0, 40]]), near(HEEL_JAW + 100 - 30)],  // 100 over the top, 30 back,
  ["a host change during a held drag is kept, the drag goes on from it", "heel_jaw",
    (page) => drag(page, control(page, "heel_jaw"), [[0, -20], [0, -2]], { 0: () => sendValue(page, ID.heel_jaw, 60) }), near(61)],
  ["slow moves add up on a control of whole numbers", "lfo_sync_rate",
    (page) => drag(page, control(page, "lfo_sync_rate"), Array(20).fill([0, -1])), (v) => v > 8],
  ["Delete resets to the default", "mix",
    async (page) => { await sendValue(page, ID.mix, 40); await posts(page); await control(page, "mix").focus(); await page.keyboard.press("Delete"); }, 100],
  ["a typed value in the control's unit applies on Enter", "env_release",
    (page) => typeValue(page, "env_release", "250 ms", "Enter"), 250],
  ["a typed value in seconds for a time in milliseconds", "env_attack",
    (page) => typeValue(page, "env_attack", "0.5 s", "Enter"), 500],
  ["a typed note value by its name", "lfo_sync_rate",
    (page) => typeValue(page, "lfo_sync_rate", "1/16 dotted", "Enter"), 13],
  ["a typed note value as its label reads", "lfo_sync_rate",
    (page) => typeValue(page, "lfo_sync_rate", "triplet 1/8", "Enter"), 12],
  ["a double-click on the readout opens the field too", "mix",
    async (page) => {
      await readout(page, "mix").dblclick();
      await page.keyboard.type("42.5 %");
      await page.keyboard.press("Enter");
    }, 42.5],
  ["Escape cancels a typed value", "env_release",
    (page) => typeValue(page, "env_release", "250", "Escape"), null],
  ["a click on the pedal's track puts the pedal there", "position",
    async (page) => {
      const box = await page.locator(".pedal-face").boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.2);
    }, (v) => v > 80 && v < 95],
];

test("gestures post one well-formed gesture that ends where the user meant", async () => {
  for (const [name, symbol, act, expected] of GESTURES) {
    await withPage(async (page) => {
      await posts(page);
      await act(page);
      await drawn(page);
      const sent = valuePosts(await posts(page));
      if (expected === null) {
        assert.deepEqual(sent, [], name);
        return;
      }
      assertGesture(sent, ID[symbol]);
      const last = floatOf(sent[sent.length - 1].bits);
      assert.ok(typeof expected === "function" ? expected(last) : last === Math.fround(expected), `${name}: ${last}`);
      assert.equal(Math.fround(await ariaValue(page, symbol)), last, name);
    });
  }
});

test("a typed value that is not a number keeps the field open and marked", () => withPage(async (page) => {
  await posts(page);
  await typeValue(page, "env_release", "fast", "Enter");
  const field = page.locator(".value-entry");
  assert.equal(await field.getAttribute("aria-invalid"), "true");
  await page.keyboard.press("Escape");
  assert.equal(await field.count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.symbol), "env_release");
  assert.deepEqual(valuePosts(await posts(page)), []);
}));

test("a vowel point grabbed off its centre keeps the offset; a double-click resets it", () => withPage(async (page) => {
  const dot = await page.locator(".chart-point.toe .chart-point-dot").boundingBox();
  const x = dot.x + dot.width / 2 + 6, y = dot.y + dot.height / 2 + 6;
  const before = [await ariaValue(page, "toe_jaw"), await ariaValue(page, "toe_tongue")];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 1, y + 1);
  await page.mouse.up();
  const after = [await ariaValue(page, "toe_jaw"), await ariaValue(page, "toe_tongue")];
  after.forEach((v, k) => assert.ok(Math.abs(v - before[k]) < 1.5, `a 1 px move: ${before[k]} to ${v}`));
  await posts(page);
  await page.locator(".chart-point.toe").dblclick();
  const sent = valuePosts(await posts(page));
  assert.deepEqual([await ariaValue(page, "toe_jaw"), await ariaValue(page, "toe_tongue")], before);
  for (const id of [ID.toe_jaw, ID.toe_tongue]) assertGesture(sent.filter((g) => g.id === id), id);
  // The mid point rests while the mid vowel is off.
  assert.equal(await page.locator(".chart-point.mid").evaluate((g) => getComputedStyle(g).pointerEvents), "none");
}));
