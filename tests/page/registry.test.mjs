// Transport and control registry: the start-up sequence binds and fills every control, values
// from the plug-in are shown without an echo, messages are encoded as the plug-in reads them, and
// malformed calls never break the page.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  launchBrowser, openPage, PARAMS, paramDescription, callText, base64, payloadSize, toNormalized, plugInfo,
  assertClose, paramById,
} from "./harness.mjs";

// Document order of the parameter controls on the page.
const kDocumentOrder = [47, 48, 49, 50, 40, 41, 42, 43, 44, 45, 46,
  1, 2, 3, 4, 5, 6, 7, 9, 8, 0, 11, 12, 13, 14, 15, 16, 17, 19, 18, 10,
  21, 22, 23, 24, 25, 26, 27, 29, 28, 20, 31, 32, 33, 34, 35, 36, 37, 39, 38, 30];

describe("call texts of the fake plug-in", () => {
  it("print descriptions and sizes as the framework does", () => {
    assert.equal(paramDescription(PARAMS[46]),
      '{"id":46, "name":"High cross freq.", "type":"float", "min":6000.000000, "max":16000.000000, ' +
      '"default":8000.000000, "step":1.000000, "rate":"control","displayType":1,"label":"Hz"}');
    assert.equal(paramDescription(PARAMS[47]),
      '{"id":47, "name":"Auto attack & release", "type":"bool", "min":0.000000, "max":1.000000, ' +
      '"default":0.000000, "step":1.000000, "rate":"control","displayType":0,"label":""}');
    assert.equal(paramDescription(PARAMS[46]).length, 178);
    assert.match(callText.paramConfig(PARAMS[46]), /^SCMFD\(46, -1, 241, "[A-Za-z0-9+/=]{240}"\)$/);
    assert.equal(callText.message(200, "[]"), 'SAMFD(200, 5, "W10=")');
    assert.equal(callText.value(42, 1), "SPVFD(42, 1.000000)");
    assert.equal(PARAMS[35].name, "Threshold 4");
    assert.equal(PARAMS[9].name, "Gain 1");
  });
});

describe("registry", () => {
  let browser;
  before(async () => (browser = await launchBrowser()));
  after(async () => browser.close());

  it("creates one control per element before any description, showing nothing yet", async () => {
    const h = await openPage(browser);
    const state = await h.page.evaluate(() => ({
      count: controls.length,
      boxes: Array.from(document.querySelectorAll('[data-controltype="draggable-input"]'), (e) => e.value),
      selects: Array.from(document.querySelectorAll('[data-controltype="select"]'), (e) => e.selectedIndex),
      switches: Array.from(document.querySelectorAll('[data-controltype="switch"]'), (e) => e.checked),
    }));
    assert.equal(state.count, 51);
    assert.deepEqual(state.boxes, new Array(29).fill(""));
    assert.deepEqual(state.selects, new Array(5).fill(0));
    assert.deepEqual(state.switches, new Array(17).fill(false));
    h.assertClean();
    await h.close();
  });

  it("binds all 51 controls and shows the start-up values without sending anything back", async () => {
    const h = await openPage(browser);
    const values = { 15: -12.3, 44: 141, 50: 2, 20: 1, 40: -3.5, 24: 2500, 42: 0, 38: 1 };
    await h.startup({ values });
    const bound = await h.page.evaluate(() => controls.map((c) => {
      const e = c.getDomElement();
      return { index: c.getParamIdx(), cls: c.constructor.name, id: e.id, type: e.getAttribute("data-controltype"),
        shown: e.type === "checkbox" ? e.checked : e.value, count: GetControlByParamId(c.getParamIdx()).length };
    }));
    assert.deepEqual(bound.map((b) => b.index), kDocumentOrder);
    for (const b of bound) {
      const p = PARAMS[b.index];
      const plain = b.index in values ? values[b.index] : p.def;
      assert.deepEqual({ cls: b.cls, id: b.id, type: b.type, count: b.count },
        { cls: p.controlClass, id: p.elementId, type: p.controlType, count: 1 }, p.name);
      if (p.controlType === "switch") assert.equal(b.shown, plain === 1, p.name);
      else assert.equal(Number(b.shown), plain, p.name);
    }
    const info = await h.page.evaluate(() => ({ count: parameters.length, name: GetParameterInfo(46).name,
      numericText: GetControlByParamId("5").length, blank: GetControlByParamId("").length,
      none: GetControlByParamId(null).length }));
    assert.deepEqual(info, { count: 51, name: "High cross freq.", numericText: 1, blank: 0, none: 0 });
    assert.deepEqual(await h.sent(), []);
    h.assertClean();
    await h.close();
  });

  it("applies a plug-in value to an idle control only", async () => {
    const h = await openPage(browser);
    await h.startup();
    await h.call("SPVFD(3, 0.500000)");
    assert.equal(await h.page.evaluate(() => GetControlByParamId(3)[0].getValue()), 0.5);
    assert.equal(await h.page.inputValue("#b1att"), "501"); // 500.5 ms shown on the 1 ms step

    // While the user holds the box, the plug-in's value does not move it.
    const box = await h.page.locator("#b1att").boundingBox();
    await h.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await h.page.mouse.down();
    await h.call("SPVFD(3, 0.100000)");
    assert.equal(await h.page.evaluate(() => GetControlByParamId(3)[0].getValue()), 0.5);
    await h.page.mouse.up();
    await h.call("SPVFD(3, 0.100000)");
    assert.equal(await h.page.evaluate(() => GetControlByParamId(3)[0].getValue()), 0.1);
    // The release commits the value the box shows (501 ms); nothing else is sent.
    assert.deepEqual(await h.takeSent(), [{ msg: "SPVFUI", paramIdx: 3, value: 500 / 999 }]);
    h.assertClean();
    await h.close();
  });

  it("sends arbitrary messages as UTF-8 in base64 with control tag -1", async () => {
    const h = await openPage(browser);
    const cases = [
      { args: "100, -1, 'Empty'", data: "RW1wdHk=" },
      { args: "101, -1, 'Пресет ü <b>'", data: base64("Пресет ü <b>") },
      { args: "999", data: "MA==" }, // an omitted text is "0"
      { args: "102, undefined, ''", data: "" },
    ];
    for (const c of cases) {
      await h.page.evaluate(`SAMFUI(${c.args})`);
      const [message] = await h.takeSent();
      assert.equal(message.msg, "SAMFUI");
      assert.equal(message.ctrlTag, -1, c.args);
      assert.equal(message.data, c.data, c.args);
    }
    h.assertClean();
    await h.close();
  });

  it("works in a plain browser without IPlugSendMsg", async () => {
    const h = await openPage(browser, { withPlugin: false });
    await h.startup();
    await h.page.click("#b1byp");
    await h.page.click("#b1thr");
    await h.page.keyboard.type("-20");
    await h.page.keyboard.press("Enter");
    const state = await h.page.evaluate(() => ({
      bypass: GetControlByParamId(1)[0].getValue(), threshold: GetControlByParamId(5)[0].getValue(),
      send: typeof IPlugSendMsg,
    }));
    assert.deepEqual(state, { bypass: 1, threshold: 40 / 60, send: "undefined" });
    h.assertClean();
    await h.close();
  });

  it("ignores malformed calls without throwing and without changing the page", async () => {
    const h = await openPage(browser);
    await h.startup({ presets: '["Mine"]' });
    const snapshot = () => h.page.evaluate(() => ({
      parameters: parameters.length,
      ranges: controls.map((c) => [c._minVal, c._maxVal, c._step]),
      values: controls.map((c) => c.getValue()),
      info: JSON.stringify(document.plugInfo),
      presets: Array.from(document.getElementById("presets").options, (o) => o.text),
      pending: chartMustRedraw,
      theme: document.documentElement.getAttribute("data-bs-theme"),
    }));
    const before = await snapshot();
    const b = (text) => base64(text);
    const calls = [
      'SCMFD(3, -1, 5, "%%%")',
      `SCMFD(3, -1, 9, "${b('{"id":3,')}")`,
      `SCMFD(3, -1, 9, "${b("[1,2]")}")`,
      `SCMFD(3, -1, 9, "${b("null")}")`,
      `SCMFD(3, -1, 5, "${b("\xff\xfe")}")`,
      "SCMFD(3, -1, 5)",
      'SCMFD(3, 7, 5, "W10=")',
      'SAMFD(-2, 5, "%%%")',
      `SAMFD(-2, 5, "${b("[]")}")`,
      `SAMFD(-2, 5, "${b("null")}")`,
      `SAMFD(-2, 5, "${b("{")}")`,
      `SAMFD(200, 9, "${b('{"a":1}')}")`,
      `SAMFD(200, 9, "${b("nope")}")`,
      `SAMFD(90, 9, "${b('"x"')}")`,
      `SAMFD(94, 9, "${b('{"0":1}')}")`,
      `SAMFD(94, 9, "${b("null")}")`,
      'SAMFD(12345, 5, "W10=")',
      "SAMFD(-2, 5)",
      "SAMFD()",
      "SCVFD(1, NaN)",
      "SCVFD()",
      "SMMFD(144, 60, 100)",
      'SSMFD(0, 0, "")',
      "OnArbitraryMessage(null, null)",
    ];
    for (const text of calls) await h.call(text); // a throwing call would reject here
    assert.deepEqual(await snapshot(), before);
    assert.deepEqual(await h.sent(), []);
    h.assertClean();
    await h.close();
  });
});
