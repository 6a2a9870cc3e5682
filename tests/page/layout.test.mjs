// The page as a document: head, fonts, images, scaling with the width, dialogs, the dark theme's
// logos; and screenshots of the page at 1080x720 (light and dark) and 540x360 for looking at.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { launchBrowser, openPage, openDialog, plugInfo, callText, ensureScreenshotDir, PARAMS } from "./harness.mjs";

const kUnicodeRange = "U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, " +
  "U+0329, U+2000-206F, U+2074, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD";

// Curves that make the chart show something: a band bump per band and a gentle EQ.
async function feedCurves(h) {
  const bump = (centre) => Array.from({ length: 120 }, (_, i) => -6 - 0.02 * (i - centre) ** 2);
  const centres = [15, 45, 75, 100];
  for (let b = 0; b < 4; b++) await h.call(callText.message(90 + b, JSON.stringify(bump(centres[b]))));
  const eq = Array.from({ length: 120 }, (_, i) => -3 * Math.exp(-(((i - 45) / 12) ** 2)) + 1.5 * Math.exp(-(((i - 95) / 10) ** 2)));
  await h.call(callText.message(94, JSON.stringify(eq)));
  await h.page.waitForFunction(() => !chartMustRedraw); // the next 100 ms tick draws them
}

describe("page layout", () => {
  let browser;
  before(async () => (browser = await launchBrowser()));
  after(async () => browser.close());

  it("has the head, document mode and dialogs the web view expects", async () => {
    const h = await openPage(browser);
    const doc = await h.page.evaluate(() => ({
      doctype: [document.doctype.publicId, document.doctype.systemId],
      mode: document.compatMode,
      html: ["lang", "data-bs-theme", "style"].map((a) => document.documentElement.getAttribute(a)),
      // (Chart.js adds a style element of its own after these.)
      head: Array.from(document.head.children).slice(0, 9).map((e) => e.tagName + (e.getAttribute("charset") || e.getAttribute("name") ||
        e.getAttribute("http-equiv") || "")),
      title: document.title,
      body: document.body.className,
      scripts: Array.from(document.querySelectorAll("script"), (s) => s.type),
      dialogs: Array.from(document.querySelectorAll(".modal"), (m) =>
        [m.id, document.getElementById(m.getAttribute("aria-labelledby")).textContent]),
      bodyOrder: Array.from(document.body.children, (e) => e.id || e.tagName).slice(0, 4),
    }));
    assert.deepEqual(doc.doctype, ["-//W3C//DTD HTML 4.0 Transitional//EN", "http://www.w3.org/TR/REC-html40/loose.dtd"]);
    assert.equal(doc.mode, "BackCompat");
    assert.deepEqual(doc.html, ["en", "light", "font-size:1.5vw"]);
    assert.deepEqual(doc.head, ["METAUTF-8", "METAContent-Security-Policy", "METAviewport", "METAX-UA-Compatible", "TITLE",
      "STYLE", "STYLE", "STYLE", "SCRIPT"]);
    assert.equal(doc.title, "Tavrik Corvel");
    assert.equal(doc.body, "bg-body overflow-hidden");
    assert.deepEqual(doc.scripts, new Array(7).fill("text/javascript"));
    assert.deepEqual(doc.dialogs, [["aboutModal", "About"], ["loadPresetModal", "Load Preset"], ["savePresetModal", "Save Preset"]]);
    assert.deepEqual(doc.bodyOrder, ["t-st", "aboutModal", "loadPresetModal", "savePresetModal"]);
    h.assertClean();
    await h.close();
  });

  it("carries its two fonts and two logos inline", async () => {
    const h = await openPage(browser);
    await h.page.evaluate(() => document.fonts.ready);
    const assets = await h.page.evaluate(async () => {
      await Promise.all(Array.from(document.fonts, (f) => f.load().catch(() => null)));
      return {
        fonts: Array.from(document.fonts, (f) => [f.family.replace(/"/g, ""), f.style, f.weight, f.display, f.status,
          f.unicodeRange]),
        images: Array.from(document.images, (i) => [i.className, i.naturalWidth, i.naturalHeight, i.src.slice(0, 22)]),
        bodyFont: getComputedStyle(document.body).fontFamily,
        titleFont: getComputedStyle(document.querySelector("h5")).fontFamily,
        userSelect: getComputedStyle(document.body).userSelect,
      };
    });
    const range = assets.fonts[0][5];
    assert.deepEqual(assets.fonts, [
      ["Oxanium", "normal", "400", "swap", "loaded", range],
      ["Titillium Web", "normal", "400", "swap", "loaded", range],
    ]);
    // The browser writes the range in its own short form; both describe the same code points.
    const expand = (text) => text.split(",").map((part) => part.trim().replace(/^U\+/i, "").split("-")
      .map((n) => parseInt(n, 16)).join("-")).join(",");
    assert.equal(expand(range), expand(kUnicodeRange));
    assert.deepEqual(assets.images, [
      ["img-fluid plug-logo", 565, 124, "data:image/png;base64,"],
      ["img-fluid tavrik-logo", 526, 135, "data:image/png;base64,"],
      ["tavrik-logo mb-3", 526, 135, "data:image/png;base64,"],
      ["plug-logo w-50 ms-1 mb-3", 565, 124, "data:image/png;base64,"],
    ]);
    assert.match(assets.bodyFont, /^"Titillium Web", sans-serif$/);
    assert.match(assets.titleFont, /^Oxanium, sans-serif$/);
    assert.equal(assets.userSelect, "none");
    h.assertClean();
    await h.close();
  });

  // The page carries its own content-security policy, so that every web view (WebKitGTK, and
  // WebView2, which is Chromium) applies it: inline content and data: addresses only.
  it("lets nothing but its own content in", async () => {
    const h = await openPage(browser);
    const result = await h.page.evaluate(async () => {
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
      const image = (src) => new Promise((done) => {
        const i = new Image();
        i.onload = () => done("loaded");
        i.onerror = () => done("blocked");
        i.src = src;
      });
      const framed = new Promise((done) => {
        window.addEventListener("message", (e) => e.data === "framed" && done("loaded"));
        const f = document.createElement("iframe");
        f.src = "data:text/html,<script>parent.postMessage('framed', '*')</script>";
        document.body.appendChild(f);
        setTimeout(() => done("blocked"), 1000);
      });
      const probes = {
        dataImage: await image("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="),
        httpImage: await image("http://127.0.0.1:9/logo.png"),
        fetch: await fetch("http://127.0.0.1:9/").then(() => "loaded", () => "blocked"),
        frame: await framed,
      };
      await new Promise((done) => setTimeout(done, 50));
      return { probes, violations: [...new Set(violations)].sort() };
    });
    assert.deepEqual(result.probes, { dataImage: "loaded", httpImage: "blocked", fetch: "blocked", frame: "blocked" });
    assert.deepEqual(result.violations, ["connect-src", "frame-src", "img-src"]);
    await h.close();
  });

  // [view width, root font size in px]
  for (const [width, rootSize] of [[540, 8.1], [1080, 16.2], [2160, 32.4]]) {
    it(`scales with the width: ${width} px`, async () => {
      const h = await openPage(browser, { viewport: { width, height: (width * 2) / 3 } });
      const sizes = await h.page.evaluate(() => {
        const box = document.getElementById("filters-view").parentElement;
        const row = box.parentElement;
        const rowStyle = getComputedStyle(row);
        const rowContent = row.clientWidth - parseFloat(rowStyle.paddingLeft) - parseFloat(rowStyle.paddingRight);
        const rect = box.getBoundingClientRect();
        return [parseFloat(getComputedStyle(document.documentElement).fontSize), rect.height, rect.width, rowContent,
          rect.right <= window.innerWidth];
      });
      assert.ok(Math.abs(sizes[0] - rootSize) < 0.01, `root font size ${sizes[0]}`);
      // The chart's box is 25vw high; the grid's row limits its width to the panel.
      assert.ok(Math.abs(sizes[1] - width / 4) < 0.5, `chart height ${sizes[1]}`);
      assert.ok(Math.abs(sizes[2] - sizes[3]) < 0.5 && sizes[4], `chart width ${sizes[2]} in a row of ${sizes[3]}`);
      h.assertClean();
      await h.close();
    });
  }

  // Every text of every control, label and dialog fits its box at the page's smallest, default and
  // largest sizes, in both themes: no element's content is wider than its box (scroll width
  // against client width), and no drop-down list's option is wider than the room its arrow leaves.
  // Number boxes are tried with the longest texts their parameter's range gives.
  for (const width of [540, 1080, 2160]) {
    for (const dark of [1, 2]) {
      it(`cuts no text at ${width} x ${(width * 2) / 3}, ${dark === 1 ? "light" : "dark"}`, async () => {
        const h = await openPage(browser, { viewport: { width, height: (width * 2) / 3 } });
        await h.startup({ info: plugInfo({ dark }), presets: JSON.stringify(["My Master"]) });
        await h.page.evaluate(() => document.fonts.ready);
        const cutIn = (selector) => h.page.evaluate(({ selector, params }) => {
          const cut = [];
          const ownText = (e) => Array.from(e.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && n.nodeValue.trim());
          const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
          const overflows = (e) => e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight;
          const name = (e) => e.id || e.getAttribute("for") || e.className || e.tagName;
          const canvas = document.createElement("canvas").getContext("2d");
          for (const e of document.querySelectorAll(selector)) {
            if (!visible(e)) continue;
            if (e.tagName === "SELECT") {
              const style = getComputedStyle(e);
              canvas.font = style.font;
              const room = e.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
              for (const option of e.options) {
                if (canvas.measureText(option.textContent).width > room) cut.push(`${name(e)}: "${option.textContent}"`);
              }
            } else if (e.tagName === "INPUT" && e.type === "number") {
              const p = params[e.getAttribute("data-paramid")];
              const shown = e.value;
              // The range's ends and their neighbours on the step, and each with its digits made 8.
              const texts = new Set();
              for (const v of [p.min, p.max, p.min + p.step, p.max - p.step]) {
                const text = String(Math.round(v / p.step) * p.step).replace(/(\.\d)\d+$/, "$1");
                texts.add(text);
                const eights = text.replace(/\d/g, "8");
                if (Number(eights) >= p.min && Number(eights) <= p.max) texts.add(eights);
              }
              for (const text of texts) {
                e.value = text;
                if (overflows(e)) cut.push(`${name(e)}: "${text}"`);
              }
              e.value = shown;
            } else if ((ownText(e) || e.tagName === "INPUT") && overflows(e)) {
              cut.push(`${name(e)}: "${(e.value || e.textContent).trim()}"`);
            }
          }
          return cut;
        }, { selector, params: Object.fromEntries(PARAMS.map((p) => [p.index, p])) });
        const cut = [];
        for (const tab of ["#pills-low-tab", "#pills-lowmid-tab", "#pills-highmid-tab", "#pills-high-tab"]) {
          await h.page.click(tab);
          await h.page.waitForFunction((t) => document.querySelector(document.querySelector(t).dataset.bsTarget)
            .classList.contains("show"), tab);
          cut.push(...await cutIn("#t-st *"));
        }
        for (const [opener, dialog] of [["footer .plug-logo", "#aboutModal"], ["#loadPreset", "#loadPresetModal"],
          ["#savePreset", "#savePresetModal"]]) {
          await openDialog(h, opener, dialog);
          cut.push(...await cutIn(dialog + " *"));
          await h.page.click(dialog + " .btn-close");
          await h.page.waitForSelector(dialog, { state: "hidden" });
        }
        assert.deepEqual([...new Set(cut)], []);
        h.assertClean();
        await h.close();
      });
    }
  }

  it("opens and closes its dialogs from the footer", async () => {
    const h = await openPage(browser);
    await h.startup();
    // [what opens it, dialog, what closes it]
    const cases = [
      ["footer .plug-logo", "#aboutModal", "#aboutModalOk"],
      ["footer .plug-logo", "#aboutModal", "#aboutModal .btn-close"],
      ["#loadPreset", "#loadPresetModal", "#loadPresetModal .btn-close"],
      ["#savePreset", "#savePresetModal", "#savePresetModalOk"],
      ["#savePreset", "#savePresetModal", "#savePresetModal .btn-close"],
    ];
    for (const [opener, dialog, closer] of cases) {
      await openDialog(h, opener, dialog);
      await h.page.click(closer);
      await h.page.waitForSelector(dialog, { state: "hidden" });
    }
    h.assertClean();
    await h.close();
  });

  it("shows the logos inverted at half opacity in the dark theme only", async () => {
    const h = await openPage(browser);
    const looks = () => h.page.evaluate(() => Array.from(document.querySelectorAll("footer img"), (i) => {
      const style = getComputedStyle(i);
      return [style.filter, style.opacity];
    }));
    assert.deepEqual(await looks(), [["none", "1"], ["none", "1"]]);
    await h.page.evaluate(() => handleUIModeChange(2));
    assert.deepEqual(await looks(), [["invert(1)", "0.5"], ["invert(1)", "0.5"]]);
    h.assertClean();
    await h.close();
  });

  describe("screenshots", () => {
    const cases = [
      { name: "editor-1080x720-light.png", viewport: { width: 1080, height: 720 }, dark: 1 },
      { name: "editor-1080x720-dark.png", viewport: { width: 1080, height: 720 }, dark: 2 },
      { name: "editor-540x360-light.png", viewport: { width: 540, height: 360 }, dark: 1 },
      { name: "about-1080x720-dark.png", viewport: { width: 1080, height: 720 }, dark: 2, dialog: ["footer .plug-logo", "#aboutModal"] },
      { name: "load-preset-1080x720-light.png", viewport: { width: 1080, height: 720 }, dark: 1, dialog: ["#loadPreset", "#loadPresetModal"] },
    ];
    for (const c of cases) {
      it(c.name, async () => {
        const dir = ensureScreenshotDir();
        const h = await openPage(browser, { viewport: c.viewport });
        await h.startup({
          values: { 47: 1, 5: -18.5, 15: -24, 25: -30, 35: -12, 6: 4, 43: 0, 50: 1 },
          info: plugInfo({ dark: c.dark, copyright: "Copyright 2024 Tavrik. All rights reserved." }),
          presets: JSON.stringify(["My Master", "Podcast <voice>"]),
        });
        await feedCurves(h);
        if (c.dialog) await openDialog(h, c.dialog[0], c.dialog[1]);
        await h.page.evaluate(() => document.fonts.ready);
        await h.page.screenshot({ path: join(dir, c.name) });
        h.assertClean();
        await h.close();
      });
    }
  });
});
