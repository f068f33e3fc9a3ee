// A contrast check of the rendered page, run inside it: every visible text against what it is
// drawn on, and every field's outline against what the field stands on, by WCAG 2's formula.
// Backgrounds are composed from the element up through its ancestors (colours with their alpha;
// gradients by their worst stop); text inside an image background, a disabled control or a
// transparent text fill is left out, as is text with no letter or digit (emoji, icons).
export const CONTRAST_PROBE = String.raw`(() => {
  const parse = (text) => {
    const m = /rgba?\(([^)]*)\)/.exec(text);
    if (!m) return null;
    const p = m[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const over = (top, under) => {
    const a = top.a + under.a * (1 - top.a);
    if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
    const mix = (k) => (top[k] * top.a + under[k] * under.a * (1 - top.a)) / a;
    return { r: mix('r'), g: mix('g'), b: mix('b'), a };
  };
  const channel = (v) => {
    v /= 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  const luminance = (c) => 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const hex = (c) => '#' + [c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  const gradientStops = (image) => (image.match(/rgba?\([^)]*\)/g) || []).map(parse);

  // The colours an element may be drawn on: one per gradient stop, else its plain colour.
  // null when an image lies behind it.
  const page = parse(getComputedStyle(document.documentElement).backgroundColor);
  const bodyBg = parse(getComputedStyle(document.body).backgroundColor);
  const canvas = over(bodyBg.a > 0 ? bodyBg : page, { r: 255, g: 255, b: 255, a: 1 });
  const cache = new Map();
  function backgrounds(el) {
    if (!el || el === document.documentElement) return [canvas];
    if (cache.has(el)) return cache.get(el);
    const style = getComputedStyle(el);
    const under = backgrounds(el.parentElement);
    let result = under;
    if (under !== null) {
      const image = style.backgroundImage;
      if (image.includes('url(')) result = null;
      else {
        const colour = parse(style.backgroundColor);
        let layers = under.map((u) => (colour && colour.a > 0 ? over(colour, u) : u));
        if (image !== 'none') {
          const stops = gradientStops(image);
          if (stops.length) layers = stops.flatMap((stop) => layers.map((l) => over(stop, l)));
        }
        result = layers;
      }
    }
    cache.set(el, result);
    return result;
  }
  const opacityOf = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const style = getComputedStyle(el);
    return style.visibility === 'visible' && opacityOf(el) > 0.01;
  };
  const where = (el) => {
    const parts = [];
    for (let e = el; e && e !== document.body && parts.length < 4; e = e.parentElement) {
      let part = e.tagName.toLowerCase();
      if (e.classList.length) part += '.' + [...e.classList].slice(0, 2).join('.');
      parts.unshift(part);
    }
    return parts.join(' > ');
  };
  const large = (style) => {
    const size = parseFloat(style.fontSize);
    return size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
  };
  const inactive = (el) => !!el.closest(':disabled, [aria-disabled="true"], .read-only');
  const failures = [];
  const seen = new Set();
  const report = (el, kind, text, fg, bgs, need) => {
    let worst = null;
    for (const bg of bgs) {
      const value = ratio(over(fg, bg), bg);
      if (!worst || value < worst.value) worst = { value, bg };
    }
    if (worst.value + 1e-6 >= need) return;
    const key = kind + '|' + where(el) + '|' + text;
    if (seen.has(key)) return;
    seen.add(key);
    failures.push({
      kind, text, where: where(el), ratio: Number(worst.value.toFixed(2)), need,
      fg: hex(over(fg, worst.bg)), bg: hex(worst.bg),
    });
  };

  // Texts: each element that holds a text of its own, once.
  const holders = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (/[\p{L}\p{N}]/u.test(node.textContent) && node.parentElement) holders.add(node.parentElement);
  }
  for (const el of document.querySelectorAll('input, select, textarea')) {
    const type = (el.getAttribute('type') || '').toLowerCase();
    if (el.tagName !== 'INPUT' || !['checkbox', 'radio', 'range', 'color', 'hidden', 'file'].includes(type)) holders.add(el);
  }
  for (const el of holders) {
    if (el.closest('script, style, noscript, option, svg') || !visible(el) || inactive(el)) continue;
    const style = getComputedStyle(el);
    if (style.webkitTextFillColor && parse(style.webkitTextFillColor)?.a === 0) continue;
    const bgs = backgrounds(el);
    if (bgs === null) continue;
    const fg = parse(style.color);
    if (!fg) continue;
    fg.a *= opacityOf(el);
    const isField = el.matches('input, select, textarea');
    const text = (isField ? el.value || el.getAttribute('aria-label') || el.tagName : [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join(' ')).trim().slice(0, 60);
    if (isField && !text) continue;
    report(el, 'text', text, fg, bgs, large(style) ? 3 : 4.5);
  }

  // Field outlines: the border, or else the field's own fill, against what surrounds it.
  for (const el of document.querySelectorAll('input, select, textarea')) {
    const type = (el.getAttribute('type') || 'text').toLowerCase();
    if (el.tagName === 'INPUT' && ['checkbox', 'radio', 'range', 'color', 'hidden', 'file'].includes(type)) continue;
    if (!visible(el) || inactive(el) || el.readOnly) continue;
    let box = el;
    let style = getComputedStyle(el);
    // A borderless field inside a framed box (a search box) is outlined by that box.
    if (parseFloat(style.borderTopWidth) === 0 && parseFloat(style.borderBottomWidth) === 0 && el.parentElement) {
      const parentStyle = getComputedStyle(el.parentElement);
      if (parseFloat(parentStyle.borderTopWidth) > 0) {
        box = el.parentElement;
        style = parentStyle;
      }
    }
    const around = backgrounds(box.parentElement);
    if (around === null) continue;
    const width = Math.max(parseFloat(style.borderTopWidth), parseFloat(style.borderBottomWidth));
    const name = el.getAttribute('aria-label') || el.getAttribute('name') || el.getAttribute('placeholder') || el.tagName;
    if (width > 0 && style.borderTopStyle !== 'none') {
      const colour = parse(parseFloat(style.borderBottomWidth) >= parseFloat(style.borderTopWidth) ? style.borderBottomColor : style.borderTopColor);
      report(box, 'outline', name, colour, around, 3);
    } else {
      const fill = backgrounds(box);
      if (fill === null) continue;
      report(box, 'outline', name, fill[0], around, 3);
    }
  }
  return failures;
})()`;
