// Runs in the page: the size and contrast of every visible text, as drawn.
// For each element with text of its own: its font size in CSS pixels (SVG
// text scaled by its drawing), and the lowest contrast of its colour,
// opacity included, against what lies beneath it (every stop of a
// gradient counts, so the worst part of a background decides).
function textMetrics() {
  "use strict";
  function parse(color) {
    const m = /rgba?\(([\d.]+),? ([\d.]+),? ([\d.]+)(?:[,/] ?([\d.]+))?\)/.exec(color || "");
    return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : null;
  }
  function colorsIn(text) {
    return (text.match(/rgba?\([^)]*\)/g) || []).map(parse);
  }
  function over(top, bottom) {
    const a = top[3];
    return [0, 1, 2].map((k) => top[k] * a + bottom[k] * (1 - a)).concat([1]);
  }
  function luminance(c) {
    const lin = c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
  }
  function ratio(a, b) {
    const la = luminance(a), lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  }
  function opacityOf(el) {
    let o = 1;
    for (let n = el; n && n.nodeType === 1; n = n.parentNode) o *= Number(getComputedStyle(n).opacity);
    return o;
  }
  function isSvg(el) { return el instanceof SVGElement; }

  // The colours an element paints its box with (several for a gradient).
  function paints(el) {
    const s = getComputedStyle(el);
    const opacity = opacityOf(el);
    const fade = (c) => [c[0], c[1], c[2], c[3] * opacity];
    if (isSvg(el)) {
      if (el.tagName === "svg" || el.tagName === "g" || el.tagName === "text") return [];
      const fill = parse(s.fill);
      if (!fill) {
        const stops = /url\("?#([^")]+)/.exec(s.fill);
        const gradient = stops && document.getElementById(stops[1]);
        if (!gradient) return [];
        return [...gradient.querySelectorAll("stop")].map((stop) => {
          const c = parse(getComputedStyle(stop).stopColor);
          return fade([c[0], c[1], c[2], c[3] * Number(getComputedStyle(stop).stopOpacity) * Number(s.fillOpacity)]);
        });
      }
      return [fade([fill[0], fill[1], fill[2], fill[3] * Number(s.fillOpacity)])];
    }
    const list = [];
    const bg = parse(s.backgroundColor);
    if (bg && bg[3] > 0) list.push(fade(bg));
    colorsIn(s.backgroundImage).forEach((c) => list.push(fade(c)));
    return list;
  }

  const results = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.textContent.trim() || seen.has(el) || el.closest("title, script, style")) continue;
    seen.add(el);
    const s = getComputedStyle(el);
    if (s.visibility !== "visible" || el.getClientRects().length === 0 || opacityOf(el) === 0) continue;
    el.scrollIntoView({ block: "center", inline: "center" });
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    let size = parseFloat(s.fontSize);
    if (isSvg(el)) size *= el.getScreenCTM().d;
    const fg = parse(isSvg(el) ? s.fill : s.color);
    const fgAlpha = fg[3] * opacityOf(el) * (isSvg(el) ? Number(s.fillOpacity) : 1);
    // What lies beneath the middle of the text, top first, down to the first opaque paint.
    const below = document.elementsFromPoint(box.left + box.width / 2, box.top + box.height / 2)
      .filter((n) => n !== el && !el.contains(n) && !(n.contains(el) && n.tagName === "text"));
    const layers = [];
    for (const n of isSvg(el) ? below : [el].concat(below)) {
      const p = paints(n);
      if (p.length === 0) continue;
      layers.push(p);
      if (p.every((c) => c[3] >= 1)) break;
    }
    let backgrounds = [[255, 255, 255, 1]];  // a page with nothing beneath shows white
    for (const layer of layers.reverse()) {
      const next = [];
      for (const b of backgrounds) for (const c of layer) next.push(over(c, b));
      backgrounds = next.slice(0, 64);
    }
    const contrast = Math.min(...backgrounds.map((b) => ratio(over([fg[0], fg[1], fg[2], fgAlpha], b), b)));
    const bold = Number(s.fontWeight) >= 700;
    const large = size >= 24 || (bold && size >= 18.66);
    results.push({ text: node.textContent.trim().slice(0, 30), where: el.className && el.className.baseVal !== undefined
      ? el.className.baseVal : el.className, size: Math.round(size * 10) / 10,
      contrast: Math.round(contrast * 100) / 100, needs: large ? 3 : 4.5 });
  }
  window.scrollTo(0, 0);
  return results;
}

module.exports = { textMetrics };
