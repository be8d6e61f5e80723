// Browser tests of the editor page in the built bundle, in Debian's chromium.
//   node page_test.js <bundle dir> <vowel_reference binary> <build dir>
// A stub of the web view's message channels records what the page posts;
// the tests play the native side by calling Tesk.messageHandler.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { chromium } = require("playwright-core");

const [bundleDir, vowelReference, buildDir] = process.argv.slice(2).map((p) => path.resolve(p));
const pageUrl = "file://" + path.join(bundleDir, "index.html");

function findOnPath(names) {
  for (const dir of (process.env.PATH || "").split(path.delimiter))
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  throw new Error("no chromium on PATH (tools/install-deps installs it)");
}

function bitsOf(value) {
  const b = Buffer.alloc(4);
  b.writeFloatBE(value);
  return b.readUInt32BE();
}
function floatOf(bits) {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(bits >>> 0);
  return b.readFloatBE();
}
const hex8 = (n) => n.toString(16).padStart(8, "0");

// The port symbols and ranges hosts see, read from the generated .ttl.
function portsFromTtl() {
  const ttl = fs.readFileSync(path.join(bundleDir, "tovik-murmel.ttl"), "utf8");
  const ports = [];
  for (const block of ttl.split(/(?=a lv2:(?:Input|Output)Port)/)) {
    if (!/lv2:InputPort , lv2:ControlPort/.test(block)) continue;
    const field = (name) => block.match(new RegExp(name + " (\\S+)"))[1];
    ports.push({ symbol: field("lv2:symbol").replace(/"/g, ""), min: Number(field("lv2:minimum")),
                 max: Number(field("lv2:maximum")), defaultValue: Number(field("lv2:default")),
                 toggle: /lv2:toggled/.test(block) });
  }
  return ports;
}
const PORTS = portsFromTtl();
const ID = Object.fromEntries(PORTS.map((p, k) => [p.symbol, k]));

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: findOnPath(["chromium", "chromium-browser"]) });
});
after(async () => { await browser.close(); });

// One page in its own context. Every test ends by checking that nothing
// left the bundle and that the page logged no error.
async function withPage(fn, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 700, height: 677 },
    deviceScaleFactor: options.scale || 1,
  });
  const requests = [];
  const errors = [];
  context.on("request", (r) => requests.push(r.url()));
  await context.addInitScript(() => {
    window.__posts = [];
    const channel = (name) => ({ postMessage: (body) => window.__posts.push({ channel: name, body }) });
    window.webkit = { messageHandlers: { messageHandler: channel("messageHandler"), resize: channel("resize"), host: channel("host") } };
  });
  const page = await context.newPage();
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(pageUrl);
  await page.waitForFunction(() => window.__posts.length >= 2);
  try {
    await fn(page);
  } finally {
    await context.close();
  }
  const outside = requests.filter((url) => !url.startsWith("file://" + bundleDir + "/"));
  assert.deepEqual(outside, [], "requests outside the bundle");
  assert.deepEqual(errors, [], "console errors");
}

const posts = (page) => page.evaluate(() => window.__posts.splice(0));
const send = (page, text) => page.evaluate((t) => window.Tesk.messageHandler(t), text);
const sendValue = (page, id, value) => send(page, "s " + hex8(id) + " " + hex8(bitsOf(value)));

function valuePosts(list) {
  return list.filter((p) => p.channel === "messageHandler" && /^[bse] /.test(p.body)).map((p) => {
    const m = /^([bse]) ([0-9a-f]{8}) ([0-9a-f]{8})$/.exec(p.body);
    assert.ok(m, "malformed value post " + p.body);
    return { kind: m[1], id: parseInt(m[2], 16), bits: parseInt(m[3], 16) };
  });
}
const textPosts = (list) => list.filter((p) => p.channel === "messageHandler" && p.body.startsWith("m "))
  .map((p) => p.body.slice(2));

// b first and e last, all for one id; e carries the final value.
function assertGesture(gesture, id) {
  assert.ok(gesture.length >= 2, "a gesture has a begin and an end");
  assert.equal(gesture[0].kind, "b");
  assert.equal(gesture[gesture.length - 1].kind, "e");
  gesture.slice(1, -1).forEach((g) => assert.equal(g.kind, "s"));
  gesture.forEach((g) => assert.equal(g.id, id));
  if (gesture.length > 2) assert.equal(gesture[gesture.length - 1].bits, gesture[gesture.length - 2].bits);
}

const control = (page, symbol) => page.locator(`[aria-label="${symbol}"]`);
async function ariaValue(page, symbol) {
  return Number(await control(page, symbol).getAttribute("aria-valuenow"));
}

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
  for (const [symbol, middle, text] of [["lfo_free_rate", 2, "2.00 Hz"], ["env_attack", Math.sqrt(1000), "32 ms"],
                                         ["env_release", Math.sqrt(1000), "32 ms"]]) {
    await control(page, symbol).focus();
    await page.keyboard.press("Home");
    for (let k = 0; k < 5; k++) await page.keyboard.press("PageUp");  // five tenths of the travel
    assert.ok(Math.abs(await ariaValue(page, symbol) - middle) < 1e-4 * middle, symbol);
    assert.equal(await control(page, symbol).evaluate((n) => n.parentElement.querySelector(".readout").textContent), text);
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
    ["lfo_sync_rate", 5, "1/2"],
    ["lfo_sync_phase", 90, "90\u00b0"],
    ["lfo_waveform", 3, "Square"],
    ["lfo_waveform", 2.4, "Tri\u203aSqr 40%"],
    ["env_attack", 1000, "1.00 s"],
    ["env_release", 2.5, "2.5 ms"],
  ];
  await posts(page);
  for (const [symbol, value, text] of cases) {
    const el = control(page, symbol);
    const faceBefore = await el.locator(".knob-pointer, .pedal-bar").first().evaluate((n) => n.outerHTML);
    await sendValue(page, ID[symbol], value);
    assert.equal(await ariaValue(page, symbol), value, symbol);
    const readout = await el.evaluate((n) => n.parentElement.querySelector(".readout").textContent);
    assert.equal(readout, text, symbol);
    assert.notEqual(await el.locator(".knob-pointer, .pedal-bar").first().evaluate((n) => n.outerHTML), faceBefore, symbol);
  }
  assert.match(await page.locator(".pedal-mod").textContent(), /60\.0/, "no report yet: the pedal's own");
  await sendValue(page, 32, 75);
  assert.match(await page.locator(".pedal-mod").textContent(), /75\.0/);
  await sendValue(page, ID.position, 20);
  assert.match(await page.locator(".pedal-mod").textContent(), /75\.0/, "reported: the engine's");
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
  for (const [symbol, values, checked] of cases) {
    for (let k = 0; k < 2; k++) {
      await posts(page);
      await control(page, symbol).click();
      const gesture = valuePosts(await posts(page));
      assertGesture(gesture, ID[symbol]);
      assert.equal(gesture[gesture.length - 1].bits, bitsOf(values[k]), symbol);
      assert.equal(await control(page, symbol).getAttribute("aria-checked"), checked[k], symbol);
    }
  }
  await control(page, "lfo_on").click();
  await control(page, "lfo_on").dblclick();  // on, then reset to the default: off
  assert.equal(await control(page, "lfo_on").getAttribute("aria-checked"), "false");
  await sendValue(page, ID.bypass, 1);
  assert.equal(await control(page, "bypass").getAttribute("aria-checked"), "false");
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

// --- news: the page's use of the machine-wide store ---

const banner = (page) => page.locator(".news-banner");
async function init(page, replies) {
  for (const r of replies) await send(page, "m quillV1 " + r);
  await send(page, "m quillV1 initDone ");
}

test("the release notes banner shows once and its dismissal syncs on the stored tag", () => withPage(async (page) => {
  await posts(page);
  await init(page, ["initSid 0123abcd", "initNews oldtag12 seen"]);
  assert.ok(await banner(page).isVisible());
  assert.deepEqual(textPosts(await posts(page)), [], "a known identifier is kept, not remade");
  await banner(page).locator("button").click();
  assert.ok(!(await banner(page).isVisible()));
  const [sync] = textPosts(await posts(page));
  const m = /^quillV1 syncNews oldtag12 ((.{8}) seen)$/.exec(sync);
  assert.ok(m, sync);
  // Another window of the same version finds its own tag: no banner.
  await withPage(async (other) => {
    await init(other, ["initSid 0123abcd", "initNews " + m[1]]);
    assert.ok(!(await banner(other).isVisible()));
  });
}));

test("a first run makes an identifier and creates the news record", () => withPage(async (page) => {
  await posts(page);
  await init(page, []);
  const [newSid] = textPosts(await posts(page));
  assert.match(newSid, /^quillV1 newSid [0-9a-f]{16}$/);
  await banner(page).locator("button").click();
  assert.match(textPosts(await posts(page))[0], /^quillV1 syncNews - .{8} seen$/);
}));

test("a conflict on the news record hides the banner", () => withPage(async (page) => {
  await init(page, ["initSid x", "initNews oldtag12 seen"]);
  assert.ok(await banner(page).isVisible());
  await send(page, "m quillV1 syncNewsConflict newtag34 seen");
  assert.ok(!(await banner(page).isVisible()));
}));

// Sets a few values from the host and returns them by id.
async function someValues(page) {
  const values = { [ID.position]: 12.5, [ID.mid_on]: 1, [ID.lfo_waveform]: 2.25, [ID.lfo_free_rate]: 0.3,
                   [ID.env_amount]: -40, [ID.bypass]: 1, [ID.toe_age]: 33.3 };
  for (const [id, v] of Object.entries(values)) await sendValue(page, Number(id), v);
  return values;
}

test("copied settings paste into another window as gestures", () => withPage(async (source) => {
  await init(source, ["initSid x"]);
  const values = await someValues(source);
  await posts(source);
  await source.getByRole("button", { name: "Copy" }).click();
  const [sync] = textPosts(await posts(source));
  const m = /^quillV1 syncLatest murmel - (.+)$/.exec(sync);
  assert.ok(m, "no clipboard yet: the create form: " + sync);
  const stored = m[1];
  assert.ok(!/[\r\n]/.test(stored) && stored.length < 400);

  await withPage(async (target) => {
    await init(target, ["initSid x"]);
    await posts(target);
    await target.getByRole("button", { name: "Paste" }).click();
    assert.deepEqual(textPosts(await posts(target)), ["quillV1 init murmel"], "paste reads the store afresh");
    await init(target, ["initSid x", "initLatest " + stored]);
    const all = valuePosts(await posts(target));
    for (const [id, v] of Object.entries(values)) {
      const gesture = all.filter((g) => g.id === Number(id));
      assertGesture(gesture, Number(id));
      assert.equal(gesture[gesture.length - 1].bits, bitsOf(v), PORTS[id].symbol);
    }
    assert.deepEqual([...new Set(all.map((g) => g.id))].sort((a, b) => a - b),
      Object.keys(values).map(Number).sort((a, b) => a - b), "unchanged values are left alone");
  });
}));

test("a copy that meets another window's copy retries once from its tag", () => withPage(async (page) => {
  await init(page, ["initSid x", "initLatest oldtag12 murmel1 " + "0".repeat(256)]);
  await posts(page);
  await page.getByRole("button", { name: "Copy" }).click();
  const [first] = textPosts(await posts(page));
  const m = /^quillV1 syncLatest murmel oldtag12 (.+)$/.exec(first);
  assert.ok(m, first);
  await send(page, "m quillV1 syncLatestConflict othertag murmel1 " + "0".repeat(256));
  assert.deepEqual(textPosts(await posts(page)), ["quillV1 syncLatest murmel othertag " + m[1]]);
  await send(page, "m quillV1 syncLatestConflict thirdtag murmel1 " + "0".repeat(256));
  assert.deepEqual(textPosts(await posts(page)), [], "only one retry");
  assert.match(await page.locator(".clipboard-status").textContent(), /failed/i);
}));

test("texts from the store are shown as text, never as markup", () => withPage(async (page) => {
  const hostile = '<img src=x onerror="window.__pwned=1">';
  const hex = hex8(bitsOf(50)).repeat(32);
  await init(page, ["initSid " + hostile, "initNews " + hostile, "initLatest tag12345 murmel1 " + hex + " " + hostile]);
  assert.equal(await page.locator(".clipboard-label").textContent(), "Clipboard: " + hostile);
  assert.equal(await page.locator("img:not(.brand-mark)").count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.getByRole("button", { name: "Paste" }).click();
  await init(page, ["initLatest not settings " + hostile]);
  assert.match(await page.locator(".clipboard-status").textContent(), /Nothing to paste/);
}));

// --- what it looks like ---

async function showcase(page) {
  const values = [["position", 68], ["mid_on", 1], ["heel_jaw", 8], ["heel_tongue", 30], ["mid_jaw", 40],
    ["toe_sex", 20], ["lfo_on", 1], ["lfo_waveform", 1.6], ["lfo_amount", 45], ["lfo_skew", 30],
    ["lfo_sync", 1], ["lfo_sync_rate", 11], ["lfo_sync_phase", 90], ["env_on", 1], ["env_amount", -35],
    ["env_attack", 12], ["env_release", 240], ["mix", 80]];
  for (const [symbol, v] of values) await sendValue(page, ID[symbol], v);
  for (const [id, v] of [[32, 74.5], [33, 0.3], [34, 0.18], [35, -0.12]]) await sendValue(page, id, v);
  await init(page, ["initSid x", "initLatest tag12345 murmel1 " + hex8(bitsOf(50)).repeat(32) + " 2026-12-18 14:02"]);
  await banner(page).locator("button").click();
  await page.waitForTimeout(100);
}

test("screenshots at the default size, HiDPI and resized", async () => {
  const shots = [
    ["page-700x677.png", { width: 700, height: 677 }, 1],
    ["page-700x677@1.5x.png", { width: 700, height: 677 }, 1.5],
    ["page-700x677@2x.png", { width: 700, height: 677 }, 2],
    ["page-1000x760.png", { width: 1000, height: 760 }, 1],
    ["page-560x600.png", { width: 560, height: 600 }, 1],
  ];
  for (const [name, viewport, scale] of shots) {
    await withPage(async (page) => {
      await showcase(page);
      // Every panel stays inside the window.
      const outside = await page.evaluate(() => [...document.querySelectorAll(".panel")]
        .filter((p) => { const r = p.getBoundingClientRect(); return r.right > innerWidth || r.bottom > innerHeight; })
        .map((p) => p.id));
      assert.deepEqual(outside, [], name);
      await page.screenshot({ path: path.join(buildDir, name) });
    }, { viewport, scale });
  }
});
