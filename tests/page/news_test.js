// The page's use of the machine-wide news store: release notes, identifier, settings clipboard.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const {
  buildDir, bitsOf, hex8, PORTS, ID, withPage, posts, send, sendValue, valuePosts, textPosts, assertGesture, banner, init,
} = require("./fixture");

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

test("the release notes are named after the project's version", () => withPage(async (page) => {
  const cache = fs.readFileSync(path.join(buildDir, "CMakeCache.txt"), "utf8");
  const version = /^CMAKE_PROJECT_VERSION:STATIC=(.+)$/m.exec(cache)[1];
  await init(page, ["initSid x", "initNews oldtag12 seen"]);
  assert.match(await banner(page).innerText(), new RegExp("What's new in Murmel " + version.replace(/\.\d+$/, "")));
  await posts(page);
  await banner(page).locator("button").click();
  assert.deepEqual(textPosts(await posts(page)), ["quillV1 syncNews oldtag12 " + ("mm-" + version).slice(0, 8) + " seen"]);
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

test("a copy the store does not keep says why and leaves the clipboard as it was", () => withPage(async (page) => {
  const hex = "0".repeat(256);
  await init(page, ["initSid x", "initLatest oldtag12 murmel1 " + hex + " before"]);
  const cases = [
    ["syncLatestFailed unwritable", "Could not copy settings: the settings store is not writable"],
    ["syncLatestFailed busy", "Could not copy settings: the settings store is busy"],
    ["syncLatestForceFailed refused", "Could not copy settings: the settings store refused them"],
  ];
  for (const [reply, status] of cases) {
    await page.getByRole("button", { name: "Copy" }).click();
    assert.equal(await page.locator(".clipboard-status").textContent(), "Settings copied");
    await send(page, "m quillV1 " + reply);
    assert.equal(await page.locator(".clipboard-status").textContent(), status, reply);
    assert.equal(await page.locator(".clipboard-label").textContent(), "Clipboard: before", reply);
  }
}));

test("an unreadable clipboard fails a paste and is replaced by the next copy", () => withPage(async (page) => {
  await init(page, ["initSid x", "initLatestFailed unreadable"]);
  await posts(page);
  await page.getByRole("button", { name: "Paste" }).click();
  await init(page, ["initSid x", "initLatestFailed unreadable"]);
  assert.equal(await page.locator(".clipboard-status").textContent(),
    "Could not paste settings: the stored settings are unreadable");
  assert.deepEqual(valuePosts(await posts(page)), [], "nothing pasted");
  await page.getByRole("button", { name: "Copy" }).click();
  assert.match(textPosts(await posts(page))[0], /^quillV1 syncLatestForce murmel .{8} murmel1 [0-9a-f]{256} /);
}));
