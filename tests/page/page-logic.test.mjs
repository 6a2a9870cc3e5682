// Page logic: preset list, About dialog, UI mode, enable rules, resize handle and saving.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, openDialog, plugInfo, callText, FACTORY_PRESETS, base64 } from "./harness.mjs";

// Turns the system's colour scheme and waits until the page's own listener has run (listeners of
// media query lists run in the order the lists were made, the page's first).
async function setSystemScheme(h, scheme) {
  await h.page.evaluate(() => {
    window.__schemeTurned = false;
    matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => (window.__schemeTurned = true), { once: true });
  });
  await h.page.emulateMedia({ colorScheme: scheme });
  await h.page.waitForFunction(() => window.__schemeTurned);
}

async function waitHidden(h, dialog) {
  await h.page.waitForSelector(dialog, { state: "hidden" });
}

const presetOptions = (h) => h.page.evaluate(() => Array.from(document.getElementById("presets").options, (o) => ({
  text: o.textContent, value: o.value, cls: o.className, disabled: o.disabled, selected: o.selected,
})));

describe("page logic", () => {
  let browser;
  before(async () => (browser = await launchBrowser()));
  after(async () => browser.close());

  it("builds the preset list with names as plain text and sends the picked preset's kind", async () => {
    const h = await openPage(browser);
    const userNames = ["Drum Bus", "<b>bold</b> & <img src=x onerror=alert(1)>", "Пресет ü", " spaced "];
    await h.startup({ presets: JSON.stringify(userNames) });

    const options = await presetOptions(h);
    assert.deepEqual(options.map((o) => o.text), ["Factory Presets", ...FACTORY_PRESETS, "User Presets", ...userNames]);
    assert.deepEqual(options.map((o) => o.cls), ["", ...FACTORY_PRESETS.map(() => "factory-preset"), "",
      ...userNames.map(() => "user-preset")]);
    assert.deepEqual(options.filter((o) => o.disabled).map((o) => o.text), ["Factory Presets", "User Presets"]);
    assert.deepEqual(options.filter((o) => o.selected).map((o) => o.text), ["Empty"]);
    assert.equal(await h.page.locator("#presets b, #presets img").count(), 0, "no markup from a name");

    // [option index, tag, name]: a user preset named like a factory one still loads the user file.
    const picks = [
      [10, 101, "Drum Bus"],
      [4, 100, "Drum Bus"],
      [11, 101, userNames[1]],
      [12, 101, "Пресет ü"],
      [13, 101, " spaced "],
      [1, 100, "Empty"],
    ];
    for (const [index, tag, name] of picks) {
      await openDialog(h, "#loadPreset", "#loadPresetModal");
      await h.page.selectOption("#presets", { index });
      await waitHidden(h, "#loadPresetModal");
      const sent = await h.takeSent();
      assert.equal(sent.length, 1, name);
      assert.deepEqual([sent[0].msgTag, sent[0].ctrlTag, Buffer.from(sent[0].data, "base64").toString("utf8")],
        [tag, -1, name]);
    }

    // Ten rebuilds later a pick still sends one message.
    for (let i = 0; i < 10; i++) await h.call(callText.message(200, JSON.stringify(["A", "B" + i])));
    assert.deepEqual((await presetOptions(h)).filter((o) => o.selected).map((o) => o.text), ["Empty"]);
    await openDialog(h, "#loadPreset", "#loadPresetModal");
    await h.page.selectOption("#presets", { index: 11 });
    await waitHidden(h, "#loadPresetModal");
    assert.deepEqual((await h.takeMessages(101)).map((m) => m.text), ["B9"]);
    h.assertClean();
    await h.close();
  });

  it("lists no factory presets when the list comes before the information object", async () => {
    const h = await openPage(browser);
    await h.call(callText.message(200, '["Mine"]'));
    assert.deepEqual((await presetOptions(h)).map((o) => o.text), ["Factory Presets", "User Presets", "Mine"]);
    assert.deepEqual((await presetOptions(h)).filter((o) => o.selected).map((o) => o.text), ["Mine"]);
    h.assertClean();
    await h.close();
  });

  it("fills the About dialog with text, never markup", async () => {
    const h = await openPage(browser);
    const copyright = "<b>(c) Tavrik</b> $& $1 {plugInfo.buildDate} \u00a9";
    await h.startup({ info: plugInfo({ copyright, version: "1.0.4 <i>beta</i>" }) });
    await openDialog(h, "footer .plug-logo", "#aboutModal");
    const about = await h.page.evaluate(() => {
      const p = document.querySelector("#aboutModal .modal-body p");
      return { lines: p.innerText.split("\n"), elements: Array.from(p.children, (e) => e.tagName) };
    });
    assert.deepEqual(about.lines, ["Version 1.0.4 <i>beta</i>", copyright, "Built on Jun 13 2024"]);
    assert.deepEqual(about.elements, ["BR", "BR"]);
    await h.page.click("#aboutModalOk");
    await waitHidden(h, "#aboutModal");
    h.assertClean();
    await h.close();
  });

  describe("UI mode", () => {
    // Before any message: the colour scheme the plug-in opened the page in (the html element's
    // data-ui-mode: 0 the system's, 1 light, 2 dark) decides the theme from the page's head on.
    // [data-ui-mode, system scheme, theme]
    const starts = [["0", "dark", "dark"], ["0", "light", "light"], ["1", "dark", "light"], ["2", "light", "dark"],
      ["x", "dark", "light"]];
    for (const [startMode, scheme, theme] of starts) {
      it(`starts in colour scheme ${startMode} with a ${scheme} system`, async () => {
        const h = await openPage(browser, { colorScheme: scheme, startMode });
        assert.equal(await h.page.evaluate(() => document.documentElement.getAttribute("data-bs-theme")), theme);
        h.assertClean();
        await h.close();
      });
    }

    // [mode in the information object, system scheme at load, theme, theme after the system turns];
    // the page opened in the colour scheme the plug-in gives the mode (a mode that is none: light).
    const cases = [
      [0, "dark", "dark", "light"],
      [0, "light", "light", "dark"],
      [1, "dark", "light", "light"],
      [2, "light", "dark", "dark"],
      [7, "dark", "light", "light"], // not a mode: the theme stays as loaded
    ];
    for (const [mode, scheme, theme, afterTurn] of cases) {
      it(`mode ${mode} with a ${scheme} system`, async () => {
        const h = await openPage(browser, { colorScheme: scheme, startMode: [0, 1, 2].includes(mode) ? mode : 1 });
        await h.startup({ info: plugInfo({ dark: mode }) });
        const themeNow = () => h.page.evaluate(() => document.documentElement.getAttribute("data-bs-theme"));
        assert.equal(await themeNow(), theme);
        await setSystemScheme(h, scheme === "dark" ? "light" : "dark");
        assert.equal(await themeNow(), afterTurn);
        await openDialog(h, "footer .plug-logo", "#aboutModal");
        const select = await h.page.evaluate(() => [document.getElementById("dark").value, document.getElementById("dark").selectedIndex]);
        assert.deepEqual(select, mode === 7 ? ["", -1] : [String(mode), mode]);
        assert.deepEqual(await h.sent(), [], "nothing is sent to the plug-in");
        h.assertClean();
        await h.close();
      });
    }

    it("a choice in the About dialog applies, is sent once and is shown on reopening", async () => {
      const h = await openPage(browser, { colorScheme: "light" });
      await h.startup();
      for (let i = 0; i < 5; i++) {
        await openDialog(h, "footer .plug-logo", "#aboutModal");
        await h.page.click("#aboutModal .btn-close");
        await waitHidden(h, "#aboutModal");
      }
      await openDialog(h, "footer .plug-logo", "#aboutModal");
      await h.page.selectOption("#dark", "2");
      const messages = await h.takeMessages(999);
      assert.deepEqual(messages.map((m) => [m.ctrlTag, m.text]), [[-1, '{"dark":"2"}']]);
      await h.page.click("#aboutModalOk");
      await waitHidden(h, "#aboutModal");
      await h.page.evaluate(() => (document.getElementById("dark").value = "0"));
      await openDialog(h, "footer .plug-logo", "#aboutModal");
      assert.equal(await h.page.inputValue("#dark"), "2");
      await setSystemScheme(h, "dark");
      await setSystemScheme(h, "light");
      assert.equal(await h.page.evaluate(() => document.documentElement.getAttribute("data-bs-theme")), "dark");
      assert.deepEqual(await h.sent(), []);
      h.assertClean();
      await h.close();
    });
  });

  it("disables the boxes that an automatic mode or Link I/O governs", async () => {
    const h = await openPage(browser);
    const rules = {
      42: ["output"],
      47: ["b1att", "b1rel", "b2att", "b2rel", "b3att", "b3rel", "b4att", "b4rel"],
      48: ["b1rat", "b1knee", "b2rat", "b2knee", "b3rat", "b3knee", "b4rat", "b4knee"],
      49: ["b1thr", "b2thr", "b3thr", "b4thr"],
    };
    const disabledBoxes = () => h.page.evaluate(() =>
      Array.from(document.querySelectorAll('[data-controltype="draggable-input"]'))
        .filter((e) => e.disabled).map((e) => e.id).sort());
    assert.deepEqual(await disabledBoxes(), [], "every box starts enabled");
    await h.startup(); // Link I/O is on by default
    assert.deepEqual(await disabledBoxes(), ["output"]);
    // A disabled box takes no drag, double-click or typing.
    const output = await h.page.locator("#output").boundingBox();
    await h.page.mouse.move(output.x + 20, output.y + 10);
    await h.page.mouse.down();
    await h.page.mouse.move(output.x + 20, output.y - 80);
    await h.page.mouse.up();
    await h.page.mouse.dblclick(output.x + 20, output.y + 10);
    await h.page.keyboard.type("5");
    await h.page.keyboard.press("Enter");
    assert.deepEqual(await h.sent(), []);
    await h.page.click("#link-io");
    assert.deepEqual(await disabledBoxes(), []);

    for (const [switchParam, boxes] of Object.entries(rules)) {
      await h.call(`SPVFD(${switchParam}, 1.000000)`);
      assert.deepEqual(await disabledBoxes(), [...boxes].sort(), `switch ${switchParam} on`);
      await h.call(`SPVFD(${switchParam}, 0.000000)`);
      assert.deepEqual(await disabledBoxes(), [], `switch ${switchParam} off`);
    }
    // A disabled box still shows the plug-in's values.
    await h.call("SPVFD(49, 1.000000)");
    await h.call("SPVFD(5, 0.500000)");
    assert.equal(await h.page.inputValue("#b1thr"), "-30");
    h.assertClean();
    await h.close();
  });

  describe("resize handle", () => {
    // [viewport, platform, device pixel ratio, pointer x, requested width]
    const cases = [
      [{ width: 1080, height: 720 }, "Linux x86_64", 1, 400, 540],
      [{ width: 1080, height: 720 }, "Linux x86_64", 1, 2500, 2160],
      [{ width: 1080, height: 720 }, "MacIntel", 1, 700, 700],
      [{ width: 720, height: 480 }, "Win32", 1.5, 600, 900],
      [{ width: 720, height: 480 }, "Win32", 1.5, 1000, 1440],
      [{ width: 540, height: 360 }, "MacIntel", 1, 100, 270],
      [{ width: 540, height: 360 }, "MacIntel", 1, 530, 530],
    ];
    for (const [viewport, platform, ratio, pointerX, width] of cases) {
      it(`${viewport.width} wide on ${platform} at x ${pointerX} asks for ${width}`, async () => {
        const h = await openPage(browser, { viewport, platform, deviceScaleFactor: ratio });
        await h.startup();
        const handle = await h.page.locator("#resize-handle").boundingBox();
        assert.deepEqual([handle.x + handle.width, handle.y + handle.height, handle.width], [viewport.width, viewport.height, 48]);
        await h.page.mouse.move(handle.x + 20, handle.y + 20);
        assert.equal(await h.page.evaluate(() => document.getElementById("resize-handle").style.cursor), "nwse-resize");
        await h.page.mouse.down();
        await h.page.mouse.move(pointerX, 100);
        const requested = (await h.takeMessages(-99)).map((m) => JSON.parse(m.text));
        const expected = { x: width, y: width / (viewport.width / viewport.height) };
        assert.deepEqual(requested.map((r) => Object.keys(r)), [["x", "y"]]);
        assert.ok(Math.abs(requested[0].x - expected.x) < 1e-9 && Math.abs(requested[0].y - expected.y) < 1e-9,
          JSON.stringify(requested));
        await h.page.mouse.up();
        await h.page.mouse.move(300, 200);
        assert.deepEqual(await h.sent(), [], "a released handle sends nothing");
        h.assertClean();
        await h.close();
      });
    }

    it("ends the drag when the button was released outside the window", async () => {
      const h = await openPage(browser);
      await h.startup();
      const handle = await h.page.locator("#resize-handle").boundingBox();
      await h.page.mouse.move(handle.x + 20, handle.y + 20);
      await h.page.mouse.down();
      await h.page.mouse.move(900, 300);
      assert.equal((await h.takeMessages(-99)).length, 1);
      // Back in the window with no button held: no mouseup ever reached the page.
      const sent = await h.page.evaluate(() => {
        window.dispatchEvent(new MouseEvent("mousemove", { clientX: 800, clientY: 300, buttons: 0 }));
        window.dispatchEvent(new MouseEvent("mousemove", { clientX: 700, clientY: 300, buttons: 1 }));
        return window.__sent.splice(0);
      });
      assert.deepEqual(sent, []);
      await h.page.mouse.up();
      h.assertClean();
      await h.close();
    });
  });

  it("saves under the typed name, also an empty one", async () => {
    const h = await openPage(browser);
    await h.startup();
    for (const name of ["Мой <preset> & \"more\"", ""]) {
      await openDialog(h, "#savePreset", "#savePresetModal");
      await h.page.fill("#presetName", name);
      await h.page.click("#savePresetModalOk");
      await waitHidden(h, "#savePresetModal");
      const messages = await h.takeMessages(102);
      assert.deepEqual(messages.map((m) => [m.ctrlTag, m.data, m.text]), [[-1, base64(name), name]]);
    }
    await openDialog(h, "#savePreset", "#savePresetModal");
    await h.page.fill("#presetName", "Keep me");
    await h.page.click("#savePresetModal .btn-close");
    await waitHidden(h, "#savePresetModal");
    await openDialog(h, "#savePreset", "#savePresetModal");
    assert.equal(await h.page.inputValue("#presetName"), "Keep me");
    assert.deepEqual(await h.sent(), [], "closing without Save sends nothing");
    h.assertClean();
    await h.close();
  });
});
