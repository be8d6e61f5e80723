// What the editor page's browser tests share. Each test script runs as
//   node <script> <bundle dir> <vowel_reference binary> <build dir>
// and drives the page in the built bundle in Debian's chromium. A stub of
// the web view's message channels records what the page posts; the tests
// play the native side by calling Tesk.messageHandler.
"use strict";
const { before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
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
// The page draws in animation frames: this one ends after the page's own.
const drawn = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
const send = async (page, text) => {
  await page.evaluate((t) => window.Tesk.messageHandler(t), text);
  await drawn(page);
};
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

const control = (page, symbol) => page.locator(`[role][data-symbol="${symbol}"]`);
async function checked(page, symbol) {
  await drawn(page);
  return control(page, symbol).getAttribute("aria-checked");
}
const readout = (page, symbol) => control(page, symbol).locator("xpath=..").locator(".readout");
async function ariaValue(page, symbol) {
  await drawn(page);
  return Number(await control(page, symbol).getAttribute("aria-valuenow"));
}

// How long a test waits for an event before it fails, scaled for slow machines.
const DEADLINE_MS = 5000 * Number(process.env.MURMEL_TEST_SLOWDOWN || 1);
const deadline = () => new Promise((resolve) => setTimeout(resolve, DEADLINE_MS).unref());

// Live readouts change at most ten times a second: wait until the text
// reads as expected (a string or a RegExp), or fail with what it reads.
async function textBecomes(locator, expected, message) {
  const pattern = expected instanceof RegExp ? [expected.source, expected.flags] : null;
  const reached = locator.evaluate((node, [pattern, exact]) => new Promise((resolve) => {
    const ok = () => (pattern ? new RegExp(pattern[0], pattern[1]).test(node.textContent) : node.textContent === exact);
    if (ok()) return resolve();
    new MutationObserver((list, observer) => { if (ok()) { observer.disconnect(); resolve(); } })
      .observe(node, { subtree: true, characterData: true, childList: true });
  }), [pattern, expected]);
  await Promise.race([reached, deadline()]);
  const text = await locator.textContent();
  assert.ok(pattern ? expected.test(text) : text === expected, `${message}: ${JSON.stringify(text)}, not ${expected}`);
}

// Until the news store answers (the tests answer for it, or not) the page
// shows its rack only after a bounded moment: what looks at it waits.
const shown = (page) => page.waitForFunction(() => !document.body.classList.contains("awaiting-news"));

const banner = (page) => page.locator(".news-banner");

// Replies of the news store to an init, ending with initDone.
async function init(page, replies) {
  for (const r of replies) await send(page, "m quillV1 " + r);
  await send(page, "m quillV1 initDone ");
}

module.exports = {
  bundleDir, vowelReference, buildDir, bitsOf, floatOf, hex8, PORTS, ID, withPage, posts, send, sendValue,
  valuePosts, textPosts, assertGesture, control, checked, readout, ariaValue, textBecomes, drawn, deadline, shown, banner, init,
};
