// What the page costs Chromium while a host streams the four output values
// at 30 Hz for 10 s, as jalv does. A benchmark, not a test:
//   node tests/page/page_cost.js build/tovik-murmel.lv2
// prints, per scenario, the renderer's main-thread time split as Chromium
// counts it, the frames drawn, and the CPU time of the page's processes.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

const bundleDir = path.resolve(process.argv[2] || "build/tovik-murmel.lv2");
const seconds = Number(process.argv[3] || 10);
const executablePath = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((p) => fs.existsSync(p));

// Each scenario sets parameters, then runs a stream inside the page so the
// only cost measured is the page's answer to the messages.
const SCENARIOS = {
  "idle: modulators off, outputs streaming": { params: { lfo_on: 0, env_on: 0 }, moving: false },
  "LFO at 2 Hz and envelope moving": { params: { lfo_on: 1, env_on: 1, lfo_free_rate: 2, lfo_amount: 40 }, moving: true },
};

function streamInPage({ seconds, moving }) {
  const hex8 = (n) => (n >>> 0).toString(16).padStart(8, "0");
  const view = new DataView(new ArrayBuffer(4));
  const bits = (v) => { view.setFloat32(0, v); return hex8(view.getUint32(0)); };
  const send = (id, v) => window.Tesk.messageHandler("s " + hex8(id) + " " + bits(v));
  const start = performance.now();
  return new Promise((resolve) => {
    const timer = setInterval(() => {
      const t = (performance.now() - start) / 1000;
      const phase = (t * 2) % 1;
      const lfo = moving ? 0.4 * Math.sin(2 * Math.PI * phase) : 0;
      const env = moving ? 0.25 * Math.abs(Math.sin(t * 1.3)) : 0;
      send(32, 50 + 100 * (lfo + env));
      send(33, phase);  // the engine runs the phase even while the LFO is off
      send(34, lfo);
      send(35, env);
      if (t >= seconds) { clearInterval(timer); resolve(); }
    }, 1000 / 30);
  });
}

// Frames are counted as the page's own requests for one (a counting rAF
// loop would itself draw frames), DOM writes by a MutationObserver.
async function measure(browser, name, scenario) {
  const context = await browser.newContext({ viewport: { width: 700, height: 677 } });
  const page = await context.newPage();
  await page.goto("file://" + path.join(bundleDir, "index.html"));
  await page.waitForFunction(() => window.MurmelModel !== undefined && !document.body.classList.contains("awaiting-news"));
  await page.evaluate((params) => {
    for (const [symbol, v] of Object.entries(params)) window.MurmelModel.receive(window.MurmelModel.idOf(symbol), v);
  }, scenario.params);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const browserCdp = await browser.newBrowserCDPSession();
  const cpu = async () => {
    const { processInfo } = await browserCdp.send("SystemInfo.getProcessInfo");
    return Object.fromEntries(processInfo.map((p) => [p.type + ":" + p.id, p.cpuTime]));
  };
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  await page.evaluate(() => {
    window.__writes = 0;
    window.__frames = 0;
    new MutationObserver((list) => { window.__writes += list.length; })
      .observe(document, { subtree: true, attributes: true, characterData: true, childList: true });
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) => { window.__frames++; return raf(fn); };
  });
  const m0 = await metrics();
  const c0 = await cpu();
  await page.evaluate(streamInPage, { seconds, moving: scenario.moving });
  const m1 = await metrics();
  const c1 = await cpu();
  const counts = await page.evaluate(() => ({ writes: window.__writes, frames: window.__frames }));
  const ms = (key) => ((m1[key] - m0[key]) * 1000 / seconds).toFixed(1);
  const byType = {};
  for (const k of Object.keys(c1).filter((k) => c0[k] !== undefined && !k.startsWith("browser"))) {
    const type = k.split(":")[0].replace(/\..*/, "");
    byType[type] = (byType[type] || 0) + (c1[k] - c0[k]) * 100 / seconds;
  }
  const processCpu = Object.entries(byType).map(([t, v]) => t + " " + v.toFixed(1) + " %").join(", ");
  console.log(`${name}:`);
  console.log(`  main thread per second: task ${ms("TaskDuration")} ms, script ${ms("ScriptDuration")} ms, ` +
              `style ${ms("RecalcStyleDuration")} ms, layout ${ms("LayoutDuration")} ms; ` +
              `layouts ${((m1.LayoutCount - m0.LayoutCount) / seconds).toFixed(1)}/s, ` +
              `style recalcs ${((m1.RecalcStyleCount - m0.RecalcStyleCount) / seconds).toFixed(1)}/s`);
  console.log(`  page: ${(counts.frames / seconds).toFixed(1)} frames requested/s, ${(counts.writes / seconds).toFixed(1)} DOM writes/s`);
  console.log(`  CPU of a core: ${processCpu}`);
  await context.close();
}

(async () => {
  const browser = await chromium.launch({ executablePath });
  for (const [name, scenario] of Object.entries(SCENARIOS)) await measure(browser, name, scenario);
  await browser.close();
})();
