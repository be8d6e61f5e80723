// The page's controls: gestures, values from the host, the vowel chart.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const {
  vowelReference, bitsOf, floatOf, PORTS, ID, withPage, posts, send, sendValue, valuePosts, assertGesture, control, checked, readout,
  ariaValue, textBecomes,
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
  await page.waitForTimeout(600);  // the wheel gesture ends after a pause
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
