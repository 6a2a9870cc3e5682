// End to end: the built page in Chromium, connected to the real plug-in core in tc-page-host.
// Chromium plays the web view: what the page posts through IPlugSendMsg goes to the host
// program's input, and every call text the plug-in makes is run in the page, in order.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchBrowser, openDialog, paramById, toNormalized } from "./harness.mjs";

const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const hostProgram = process.env.TC_PAGE_HOST || join(sourceRoot, "build/tools/page_host/tc-page-host");
// Generous: the suite shares the machine with the other browser suites and the C++ tests.
const kTimeoutMs = 60000;

async function waitUntil(what, condition, timeoutMs = kTimeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const result = await condition();
    if (result) return result;
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The host program and the browser page joined together.
class Session {
  constructor(browser) {
    this.browser = browser;
    this.folder = mkdtempSync(join(tmpdir(), "tc-e2e-"));
    this.htmlFile = join(this.folder, "page.html");
    this.userFolder = join(this.folder, "data", "TavrikCorvel");
    this.events = [];     // everything but calls, in order
    this.calls = [];      // call texts run in the page, in order
    this.problems = [];
    this.chain = Promise.resolve();
    this.page = null;
  }

  async start() {
    this.process = spawn(hostProgram, ["--html-out", this.htmlFile], {
      env: { ...process.env, XDG_DATA_HOME: join(this.folder, "data") },
      stdio: ["pipe", "pipe", "inherit"],
    });
    this.exited = new Promise((resolve) => this.process.on("exit", (code, signal) => resolve({ code, signal })));
    createInterface({ input: this.process.stdout }).on("line", (line) => this.onLine(line));
    await waitUntil("the host program", () => this.events.some((e) => e.event === "ready"));
    assert.ok(this.events.some((e) => e.event === "page"), "the plug-in loaded its page into the web view");

    const context = await this.browser.newContext({ viewport: { width: 1080, height: 720 } });
    this.context = context;
    const page = await context.newPage();
    const pageUrl = pathToFileURL(this.htmlFile).href;
    page.on("pageerror", (error) => this.problems.push("page error: " + error.message));
    page.on("console", (message) => {
      if (message.type() === "error") this.problems.push("console error: " + message.text());
    });
    page.on("request", (request) => {
      const url = request.url();
      if (url !== pageUrl && !url.startsWith("data:")) this.problems.push("request: " + url);
    });
    // The web view's side of IPlugSendMsg: the posted object, as JSON text, to the plug-in.
    await page.exposeFunction("__tcPostToPlugin", (text) => this.send(text));
    await page.addInitScript(() => {
      window.IPlugSendMsg = (message) => window.__tcPostToPlugin(JSON.stringify(message));
    });
    await page.goto(pageUrl);
    this.page = page;
    // Loaded: the framework now sends the descriptions, the values and the start-up data.
    this.send("#loaded");
    await waitUntil("the start-up data", () => this.calls.some((text) => text.startsWith("SAMFD(200,")));
  }

  onLine(line) {
    const message = JSON.parse(line);
    if (message.event !== "call") {
      this.events.push(message);
      return;
    }
    // Calls run in the order they were made, each as a statement in the page's global scope.
    this.chain = this.chain.then(async () => {
      if (!this.page) return; // the framework sends nothing before the page has loaded
      try {
        await this.page.evaluate(message.text);
        this.calls.push(message.text);
      } catch (error) {
        if (this.page) this.problems.push("call failed: " + message.text.slice(0, 80) + ": " + error.message);
      }
    });
  }

  send(line) {
    this.process.stdin.write(line + "\n");
  }

  // The plug-in's value of a parameter, once `accept` takes it.
  async paramWhen(index, accept, what) {
    let last;
    return waitUntil(`parameter ${index} ${what} (last ${JSON.stringify(last)})`, async () => {
      const seen = this.events.length;
      this.send(`#param ${index}`);
      const answer = await waitUntil("an answer", () => this.events.slice(seen).find((e) => e.event === "param"));
      last = answer;
      return accept(answer.value) ? answer : null;
    });
  }

  // The last normalised value the host was told for a parameter.
  hostValue(index) {
    const told = this.events.filter((e) => e.event === "host-param" && e.index === index);
    return told.length ? told.at(-1).value : undefined;
  }

  async stop() {
    const page = this.page;
    this.page = null;
    await this.chain;
    if (page) await this.context.close();
    this.send("#quit");
    this.process.stdin.end();
    const exit = await this.exited;
    rmSync(this.folder, { recursive: true, force: true });
    return exit;
  }
}

describe("page and plug-in end to end", () => {
  let browser;
  let session;
  before(async () => {
    assert.ok(existsSync(hostProgram), `the host program is missing: ${hostProgram} (build the project first)`);
    browser = await launchBrowser();
    session = new Session(browser);
    await session.start();
  });
  after(async () => {
    if (session) {
      const exit = await session.stop();
      assert.deepEqual(exit, { code: 0, signal: null }, "the host program ends cleanly");
    }
    if (browser) await browser.close();
  });

  it("opens with the plug-in's values and information", async () => {
    const { page } = session;
    // Values: the defaults as the plug-in sent them (band 1 ratio 1, crossover 2 at 1000 Hz).
    assert.equal(await page.inputValue("#b1rat"), "1");
    assert.equal(await page.inputValue("#crossover2"), "1000");
    const info = await page.evaluate(() => document.plugInfo);
    assert.equal(info.name, "TavrikCorvel");
    assert.equal(info.trackname, "Drums");
    assert.equal(info.factoryPresets.length, 8);
  });

  it("a drag on a box changes the plug-in's parameter and tells the host", async () => {
    const { page } = session;
    const ratio = paramById("b1rat");
    const box = await page.locator("#b1rat").boundingBox();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + box.height / 2);
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= 4; step++) await page.mouse.move(x, y - Math.round((box.height * step) / 4));
    await page.mouse.up();
    const shown = Number(await page.inputValue("#b1rat"));
    assert.ok(shown > 2 && shown < 5, `the box shows ${shown}`);
    const answer = await session.paramWhen(ratio.index, (v) => Math.abs(v - shown) < 1e-9, `at ${shown}`);
    assert.ok(Math.abs(answer.normalized - toNormalized(ratio, shown)) < 1e-9);
    await waitUntil("the host's value", () => Math.abs((session.hostValue(ratio.index) ?? -1) - answer.normalized) < 1e-12);
  });

  it("a factory preset picked on the page sets the plug-in's values, the host's and the page's", async () => {
    const { page } = session;
    await openDialog(session, "#loadPreset", "#loadPresetModal");
    await page.selectOption("#presets", { label: "Drum Bus" });
    const threshold = paramById("b1thr");
    await session.paramWhen(threshold.index, (v) => v === -20, "at -20 dB");
    await session.paramWhen(paramById("crossover1").index, (v) => v === 80, "at 80 Hz");
    await waitUntil("the page's boxes", async () =>
      (await page.inputValue("#b1thr")) === "-20" && (await page.inputValue("#crossover1")) === "80");
    await waitUntil("the host's value", () => Math.abs((session.hostValue(threshold.index) ?? -1) - toNormalized(threshold, -20)) < 1e-12);
  });

  it("a user preset saved on the page is listed, and loading it brings its values back", async () => {
    const { page } = session;
    await openDialog(session, "#savePreset", "#savePresetModal");
    await page.fill("#presetName", "Loud ü");
    await page.click("#savePresetModalOk");
    await waitUntil("the preset file", () => existsSync(join(session.userFolder, "Loud ü.fxp")));
    await waitUntil("the new list on the page", () =>
      page.evaluate(() => Array.from(document.querySelectorAll("#presets .user-preset"), (o) => o.textContent).includes("Loud ü")));

    await page.waitForSelector("#savePresetModal", { state: "hidden" });
    await openDialog(session, "#loadPreset", "#loadPresetModal");
    await page.selectOption("#presets", { label: "Empty" });
    await session.paramWhen(paramById("b1thr").index, (v) => v === 0, "back at its default");
    await page.waitForSelector("#loadPresetModal", { state: "hidden" });
    await openDialog(session, "#loadPreset", "#loadPresetModal");
    await page.selectOption("#presets", { label: "Loud ü" });
    await session.paramWhen(paramById("b1thr").index, (v) => v === -20, "at the saved -20 dB");
    await waitUntil("the page's box", async () => (await page.inputValue("#b1thr")) === "-20");
  });

  it("the live curves reach the chart", async () => {
    const { page } = session;
    await page.evaluate(() => {
      window.__draws = [];
      const chart = document.freqChart;
      const update = chart.update.bind(chart);
      chart.update = (...args) => {
        window.__draws.push(chart.data.datasets.slice(0, 5).map((d) => d.data.map((p) => p.y)));
        return update(...args);
      };
    });
    const draws = await waitUntil("two chart redraws with band activity", async () => {
      const all = await page.evaluate(() => window.__draws);
      const active = all.filter((draw) => draw.slice(0, 4).some((band) => band.some((y) => y > -100)));
      return active.length >= 2 ? active : null;
    });

    // Every drawn band point is a value the plug-in sent for that band and grid point.
    // A band not yet received still shows the chart's starting floor of -100 dB.
    const kStartingFloor = new Array(120).fill(-100);
    const received = [[kStartingFloor], [kStartingFloor], [kStartingFloor], [kStartingFloor]];
    for (const text of session.calls) {
      const match = /^SAMFD\((9[0-3]), \d+, "([^"]*)"\)$/.exec(text);
      if (match) received[Number(match[1]) - 90].push(JSON.parse(Buffer.from(match[2], "base64").toString("utf8")));
    }
    for (const draw of draws) {
      for (let band = 0; band < 4; band++) {
        assert.equal(draw[band].length, 120);
        draw[band].forEach((y, i) => assert.ok(received[band].some((curve) => curve[i] === y), `band ${band + 1} point ${i}: ${y}`));
      }
      assert.ok(draw[4].every((y) => typeof y === "number" && Number.isFinite(y)), "the EQ curve is drawn");
    }
    assert.notDeepEqual(draws[0].slice(0, 4), draws.at(-1).slice(0, 4), "the curves move with the signal");
  });

  it("the page reported no error and made no request", () => {
    assert.deepEqual(session.problems, []);
  });
});
