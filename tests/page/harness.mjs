// Shared set-up of the page tests: the plug-in's parameter table, a fake plug-in that talks to the
// built page the way the framework does (call texts in, JSON messages out), and Chromium through
// playwright-core.

import { createRequire } from "node:module";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import assert from "node:assert/strict";

const here = dirname(fileURLToPath(import.meta.url));
const sourceRoot = resolve(here, "../..");
const require = createRequire(join(sourceRoot, "page/package.json"));
const { chromium } = require("playwright-core");

export const pageFile = process.env.TC_EDITOR_PAGE_HTML || join(sourceRoot, "build/page/editor-page.html");
export const screenshotDir = process.env.TC_SCREENSHOT_DIR || join(sourceRoot, "build/page-screenshots");
export const pageUrl = pathToFileURL(pageFile).href;

// ---- The plug-in's 51 parameters ----------------------------------------------------------------

// kind: switch (boolean), choice (enumeration), number, time (ms), frequency (Hz, exponential).
const kBandFields = [
  { prefix: "Source ", kind: "choice", def: 0, min: 0, max: 2, step: 1, label: "" },
  { prefix: "Bypass ", kind: "switch", def: 0, min: 0, max: 1, step: 1, label: "" },
  { prefix: "Solo ", kind: "switch", def: 0, min: 0, max: 1, step: 1, label: "" },
  { prefix: "Attack ", kind: "time", def: 10, min: 1, max: 1000, step: 1, label: "ms" },
  { prefix: "Release ", kind: "time", def: 100, min: 50, max: 5000, step: 1, label: "ms" },
  { prefix: "Threshold ", kind: "number", def: 0, min: -60, max: 0, step: 0.1, label: "dB" },
  { prefix: "Ratio ", kind: "number", def: 1, min: 1, max: 20, step: 0.1, label: "" },
  { prefix: "Knee ", kind: "number", def: 0.5, min: 0, max: 1, step: 0.1, label: "" },
  { prefix: "Expand ", kind: "switch", def: 0, min: 0, max: 1, step: 1, label: "" },
  { prefix: "Gain ", kind: "number", def: 0, min: -9, max: 9, step: 0.1, label: "dB" },
];

const kGlobalParams = [
  { name: "Input level", kind: "number", def: 0, min: -18, max: 18, step: 0.1, label: "dB" },
  { name: "Output level", kind: "number", def: 0, min: -18, max: 18, step: 0.1, label: "dB" },
  { name: "Link I/O", kind: "switch", def: 1, min: 0, max: 1, step: 1, label: "" },
  { name: "Bypass", kind: "switch", def: 0, min: 0, max: 1, step: 1, label: "" },
  { name: "Low cross freq.", kind: "frequency", def: 100, min: 40, max: 500, step: 1, label: "Hz" },
  { name: "Mid cross freq.", kind: "frequency", def: 1000, min: 500, max: 6000, step: 1, label: "Hz" },
  { name: "High cross freq.", kind: "frequency", def: 8000, min: 6000, max: 16000, step: 1, label: "Hz" },
  { name: "Auto attack & release", kind: "switch", def: 0, min: 0, max: 1, step: 1, label: "" },
  { name: "Auto ratio", kind: "switch", def: 0, min: 0, max: 1, step: 1, label: "" },
  { name: "Auto threshold", kind: "switch", def: 0, min: 0, max: 1, step: 1, label: "" },
  { name: "Oversampling", kind: "choice", def: 0, min: 0, max: 3, step: 1, label: "" },
];

export const PARAMS = [];
for (let band = 0; band < 4; band++) {
  for (const field of kBandFields) PARAMS.push({ ...field, name: field.prefix + (band + 1), prefix: undefined });
}
PARAMS.push(...kGlobalParams);
PARAMS.forEach((p, index) => (p.index = index));

// Element id, control type and library class of each parameter's control on the page.
const kBandIds = ["source", "byp", "solo", "att", "rel", "thr", "rat", "knee", "exp", "gain"];
const kGlobalIds = ["input", "output", "link-io", "bypass", "crossover1", "crossover2", "crossover3",
  "auto-attrel", "auto-ratio", "auto-threshold", "oversampling"];
const kControlTypes = { switch: "switch", choice: "select", number: "draggable-input", time: "draggable-input",
  frequency: "draggable-input" };
const kControlClasses = { switch: "iSwitch", select: "iSelect", "draggable-input": "iDraggableInput" };
for (const p of PARAMS) {
  p.elementId = p.index < 40 ? "b" + (Math.floor(p.index / 10) + 1) + kBandIds[p.index % 10] : kGlobalIds[p.index - 40];
  p.controlType = kControlTypes[p.kind];
  p.controlClass = kControlClasses[p.controlType];
}

export function paramById(elementId) {
  return PARAMS.find((p) => p.elementId === elementId);
}

// Plain <-> normalised by the parameter's shape (exponential for the frequencies).
export function toNormalized(p, plain) {
  if (p.kind === "frequency") return Math.log(plain / p.min) / Math.log(p.max / p.min);
  return (plain - p.min) / (p.max - p.min);
}

export function fromNormalized(p, value) {
  if (p.kind === "frequency") return Math.exp(Math.log(p.min) + value * Math.log(p.max / p.min));
  return p.min + value * (p.max - p.min);
}

// printf's %f
function f6(x) {
  return x.toFixed(6);
}

// The parameter description as the framework prints it.
export function paramDescription(p) {
  const type = { switch: "bool", choice: "enum" }[p.kind] || "float";
  const displayType = p.kind === "frequency" ? 1 : 0;
  return "{" + `"id":${p.index}, ` + `"name":"${p.name}", ` + `"type":"${type}", ` + `"min":${f6(p.min)}, ` +
    `"max":${f6(p.max)}, ` + `"default":${f6(p.def)}, ` + `"step":${f6(p.step)}, ` + `"rate":"control",` +
    `"displayType":${displayType},` + `"label":"${p.label}"` + "}";
}

// ---- Call texts ---------------------------------------------------------------------------------

export function base64(text) {
  return Buffer.from(text, "utf8").toString("base64");
}

export function payloadSize(text) {
  return 4 * Math.ceil(Buffer.byteLength(text, "utf8") / 3) + 1;
}

export const callText = {
  paramConfig: (p) => `SCMFD(${p.index}, -1, ${payloadSize(paramDescription(p))}, "${base64(paramDescription(p))}")`,
  value: (index, normalized) => `SPVFD(${index}, ${f6(normalized)})`,
  message: (tag, text) => `SAMFD(${tag}, ${payloadSize(text)}, "${base64(text)}")`,
};

export const FACTORY_PRESETS = ["Empty", "All Auto (Adjust Input)", "Nice Master", "Drum Bus", "Bass Control",
  "Vocals Sweetener", "Guitar Bus", "Keyboards Enhance"];

export function plugInfo(overrides = {}) {
  const info = {
    buildDate: "Jun 13 2024",
    copyright: "Copyright 2024 Tavrik",
    dark: 0,
    factoryPresets: FACTORY_PRESETS,
    height: 720,
    manufacturer: "Tavrik",
    name: "TavrikCorvel",
    trackname: "",
    version: "1.0.4",
    width: 1080,
    ...overrides,
  };
  // Compact JSON with the members in key order, as the plug-in writes it.
  return JSON.stringify(Object.fromEntries(Object.keys(info).sort().map((k) => [k, info[k]])));
}

// ---- Browser ------------------------------------------------------------------------------------

export async function launchBrowser() {
  assert.ok(existsSync(pageFile), `the built page is missing: ${pageFile} (build the project first)`);
  // Playwright gives each launch a fresh temporary profile.
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// The fake plug-in's side of the web view: IPlugSendMsg records every posted message.
function defineSendFunction() {
  window.__sent = [];
  window.IPlugSendMsg = function IPlugSendMsg(message) {
    window.__sent.push(JSON.parse(JSON.stringify(message)));
  };
}

// Opens the built page in a fresh context. Fails the test on any page error, on any request other
// than the page itself or a data: address, and on console errors.
export async function openPage(browser, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1080, height: 720 },
    deviceScaleFactor: options.deviceScaleFactor || 1,
    colorScheme: options.colorScheme || "light",
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push("page error: " + error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push("console error: " + message.text());
  });
  page.on("request", (request) => {
    const url = request.url();
    if (url !== pageUrl && !url.startsWith("data:")) problems.push("request: " + url);
  });
  if (options.platform) {
    await page.addInitScript((platform) => {
      Object.defineProperty(Navigator.prototype, "platform", { get: () => platform });
    }, options.platform);
  }
  if (options.withPlugin !== false) await page.addInitScript(defineSendFunction);
  if (options.startMode !== undefined) {
    // The plug-in's page loader writes the colour scheme the page starts in into the html element.
    const text = readFileSync(pageFile, "ascii").replace('data-ui-mode="0"', `data-ui-mode="${options.startMode}"`);
    await page.route(pageUrl, (route) => route.fulfill({ body: text, contentType: "text/html" }));
  }
  if (options.clock) {
    // Time stands still from here on and moves only by clock.runFor: the page's timers start at
    // one hour and fire at whole multiples of their interval after that. The installed clock
    // runs in real time until paused, and pausing cannot go back: the hour leaves room for a
    // loaded machine between the two calls (one second did not).
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(3600 * 1000);
  }
  await page.goto(pageUrl);

  const harness = {
    page,
    context,
    problems,
    // Runs a call text in the page as the framework does.
    call: (text) => page.evaluate(text),
    // Every message posted since the last take, and forget them.
    takeSent: () => page.evaluate(() => window.__sent.splice(0)),
    sent: () => page.evaluate(() => window.__sent.slice()),
    // The messages of one arbitrary-message tag, with their data decoded.
    async takeMessages(tag) {
      const messages = await harness.takeSent();
      return messages
        .filter((m) => m.msg === "SAMFUI" && m.msgTag === tag)
        .map((m) => ({ ...m, text: Buffer.from(m.data, "base64").toString("utf8") }));
    },
    async startup({ values = {}, info = plugInfo(), presets = "[]" } = {}) {
      const texts = PARAMS.map(callText.paramConfig);
      for (const p of PARAMS) {
        const plain = p.index in values ? values[p.index] : p.def;
        texts.push(callText.value(p.index, toNormalized(p, plain)));
      }
      texts.push(callText.message(-2, info));
      texts.push(callText.message(200, presets));
      for (const text of texts) await page.evaluate(text);
    },
    // Fails when the page reported an error or tried to reach another address.
    assertClean() {
      assert.deepEqual(problems, []);
    },
    close: () => context.close(),
  };
  return harness;
}

// Opens a dialog and waits until it has finished opening ("shown.bs.modal").
export async function openDialog(h, trigger, dialog) {
  await h.page.evaluate((selector) => {
    window.__dialogShown = false;
    document.querySelector(selector).addEventListener("shown.bs.modal", () => (window.__dialogShown = true), { once: true });
  }, dialog);
  await h.page.click(trigger);
  await h.page.waitForFunction(() => window.__dialogShown);
}

export function ensureScreenshotDir() {
  mkdirSync(screenshotDir, { recursive: true });
  return screenshotDir;
}

// A normalised value checked to about the precision of printf's six decimals.
export function assertClose(actual, expected, tolerance = 1e-9, message) {
  assert.ok(Math.abs(actual - expected) <= tolerance, message || `${actual} is not within ${tolerance} of ${expected}`);
}
