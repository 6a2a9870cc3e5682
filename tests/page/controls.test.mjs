// Control library: value mappings, typing, dragging (with and without Shift), double-click,
// switches and selects, and the classes that this page does not place but can create.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, PARAMS, paramById, toNormalized, fromNormalized, assertClose } from "./harness.mjs";

// The value messages sent for one parameter.
function valuesSent(messages, index) {
  return messages.filter((m) => m.msg === "SPVFUI" && m.paramIdx === index).map((m) => m.value);
}

describe("control library", () => {
  let browser;
  before(async () => (browser = await launchBrowser()));
  after(async () => browser.close());

  it("maps normalised and plain values by display type", async () => {
    const h = await openPage(browser);
    await h.startup();
    // [display type, min, max, normalised, plain]
    const cases = [
      [0, -60, 0, 0.25, -45],
      [1, 40, 500, 0.5, 40 * Math.sqrt(12.5)],
      [1, 0, 100, 0.5, Math.sqrt(0.000001 * 100)], // a minimum of 0 counts as 0.000001
      [3, 0, 100, 0.25, 50],
      [4, 0, 100, 0.5, 25],
      [5, 0, 100, 0.5, Math.pow(0.5, 0.3) * 100],
      [6, 0, 100, 0.5, 12.5],
    ];
    const results = await h.page.evaluate((cases) => {
      const element = document.createElement("div");
      element.id = "mapping-fixture";
      document.body.appendChild(element);
      return cases.map(([displayType, min, max, normalized, plain]) => {
        const c = new iControl({ id: "mapping-fixture", paramData: { id: 200, min, max, default: min, step: 1, displayType } });
        return [c.fromNormalized(normalized), c.toNormalized(plain)];
      });
    }, cases);
    cases.forEach(([type, , , normalized, plain], i) => {
      assertClose(results[i][0], plain, 1e-9, `type ${type}: plain of ${normalized}`);
      assertClose(results[i][1], normalized, 1e-9, `type ${type}: normalised of ${plain}`);
    });
    const exp = await h.page.evaluate(() => {
      const c = new iControl({ id: "mapping-fixture", paramData: { id: 200, min: 1, max: 10, default: 1, step: 1, displayType: 2 } });
      return [Number.isNaN(c.fromNormalized(0.5)), Number.isNaN(c.toNormalized(5))];
    });
    assert.deepEqual(exp, [true, true], "display type 2 has no mapping");

    // The crossovers agree with the plug-in's exponential shape on every normalised value.
    for (const index of [44, 45, 46]) {
      for (const v of [0, 0.1, 0.5, 0.77, 1]) {
        const plain = await h.page.evaluate(([i, v]) => GetControlByParamId(i)[0].fromNormalized(v), [index, v]);
        assertClose(plain, fromNormalized(PARAMS[index], v), 1e-9 * PARAMS[index].max);
      }
    }
    h.assertClean();
    await h.close();
  });

  it("commits typed values on Enter and on leaving the box, limited and shown on the step", async () => {
    const h = await openPage(browser);
    await h.startup();
    // [box, typed, shown afterwards, plain value sent last after Enter, after Tab]. Enter commits
    // the typed value and then, leaving the box, the shown one; Tab only the typed one.
    const cases = [
      ["b1rat", "3.46", "3.5", 3.5, 3.46],
      ["b1thr", "-12.34", "-12.3", -12.3, -12.34],
      ["crossover1", "5", "40", 40, 40],
      ["crossover1", "0", "40", 40, 40],
      ["crossover1", "-5", "40", 40, 40],
      ["crossover2", "1732", "1732", 1732, 1732],
      ["input", "25", "18", 18, 18],
      ["b1att", "", "1", 1, 1],
      ["b1rel", "abc", "50", 50, 50],
    ];
    for (const [id, typed, shown, plainOnEnter, plainOnTab] of cases) {
      for (const commit of ["Enter", "Tab"]) {
        const p = paramById(id);
        await h.call(`SPVFD(${p.index}, 0.700000)`);
        await h.takeSent();
        await h.page.click("#" + id);
        await h.page.keyboard.press("Backspace");
        await h.page.keyboard.type(typed);
        await h.page.keyboard.press(commit);
        const label = `${id} "${typed}" + ${commit}`;
        assert.equal(await h.page.inputValue("#" + id), shown, label);
        const values = valuesSent(await h.takeSent(), p.index);
        assert.ok(values.length > 0, label);
        const plain = commit === "Enter" ? plainOnEnter : plainOnTab;
        assertClose(values.at(-1), toNormalized(p, plain), 1e-12, label);
        assert.notEqual(await h.page.evaluate(() => document.activeElement.id), id, label + " leaves the box");
      }
    }
    h.assertClean();
    await h.close();
  });

  it("abandons what was typed on Escape, in number boxes and in the companion boxes of faders and knobs", async () => {
    const h = await openPage(browser);
    await h.startup();
    await h.page.evaluate(() => {
      // Over the page's top left corner, clear of the boxes used here.
      const holder = document.createElement("div");
      holder.style.cssText = "position:fixed;left:0;top:0;width:120px;z-index:2000";
      holder.innerHTML = '<div id="knob" style="height:50px"><div class="rotator"></div></div><input id="knob-val">' +
        '<div id="fader" style="height:110px"><div class="cursor" style="height:10px"></div></div><input id="fader-val">';
      document.body.appendChild(holder);
      const paramData = { id: 300, min: 0, max: 10, default: 5, step: 0.5, displayType: 0 };
      new iRotatingKnob({ id: "knob", inputValueId: "knob-val", paramData });
      new iVerticalFader({ id: "fader", inputValueId: "fader-val", paramData: { ...paramData, id: 301 } });
    });
    // [box, parameter index, what the box shows, typed, what Enter sets (plain)]
    const cases = [
      ["b1rel", 4, "1000", "999", 999],
      ["crossover2", 45, "1000", "2500", 2500],
      ["input", 40, "-6", "7.5", 7.5],
      ["knob-val", 300, "5", "8", 8],
      ["fader-val", 301, "5", "2.5", 2.5],
    ];
    await h.call(`SPVFD(4, ${toNormalized(paramById("b1rel"), 1000).toFixed(6)})`);
    await h.call(`SPVFD(45, ${toNormalized(paramById("crossover2"), 1000).toFixed(6)})`);
    await h.call(`SPVFD(40, ${toNormalized(paramById("input"), -6).toFixed(6)})`);
    await h.takeSent();
    for (const [id, index, shown, typed, plain] of cases) {
      for (const key of ["Escape", "Enter"]) {
        const label = `${id}: "${typed}" + ${key}`;
        // (The press itself commits the value shown, as the end of a drag does.)
        await h.page.click("#" + id);
        await h.takeSent();
        await h.page.keyboard.type(typed);
        await h.page.keyboard.press(key);
        assert.notEqual(await h.page.evaluate(() => document.activeElement.id), id, label + " leaves the box");
        const values = valuesSent(await h.takeSent(), index);
        if (key === "Escape") {
          assert.equal(await h.page.inputValue("#" + id), shown, label);
          assert.deepEqual(values, [], label + " sends nothing");
        } else {
          assert.equal(await h.page.inputValue("#" + id), typed, label);
          const max = index >= 300 ? 10 : PARAMS[index].max;
          const expected = index >= 300 ? plain / max : toNormalized(PARAMS[index], plain);
          assertClose(values.at(-1), expected, 1e-6, label);
        }
      }
    }
    h.assertClean();
    await h.close();
  });

  it("drags one eighth of the range per box height, four times finer with Shift", async () => {
    const h = await openPage(browser);
    await h.startup();
    const ratio = paramById("b1rat");
    const box = await h.page.locator("#b1rat").boundingBox();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + box.height / 2);
    const height = await h.page.evaluate(() => Number(GetControlByParamId(6)[0]._height));
    assertClose(height, box.height, 0.5);
    const travel = Math.round(height); // pixels of upward travel, about one box height

    for (const [shift, gearing] of [[false, 4], [true, 16]]) {
      await h.call(`SPVFD(6, 0.000000)`);
      if (shift) await h.page.keyboard.down("Shift");
      await h.page.mouse.move(x, y);
      await h.page.mouse.down();
      for (let step = 1; step <= 4; step++) await h.page.mouse.move(x, y - Math.round((travel * step) / 4));
      if (shift) {
        // Held Shift repeats its key-down; the gearing must not multiply again.
        await h.page.keyboard.down("Shift");
        await h.page.keyboard.down("Shift");
        await h.page.mouse.move(x, y - travel);
      }
      const during = valuesSent(await h.sent(), 6);
      await h.page.mouse.up();
      if (shift) await h.page.keyboard.up("Shift");
      const expected = ((travel / height) * 0.5) / gearing; // 1/8 or 1/32 of the range per box height
      assertClose(during.at(-1), expected, 1e-9, `shift ${shift}`);
      // The release commits the shown value, rounded to the 0.1 step.
      const shown = await h.page.inputValue("#b1rat");
      assert.equal(shown, String(Math.round(fromNormalized(ratio, expected) * 10) / 10));
      assertClose(valuesSent(await h.takeSent(), 6).at(-1), toNormalized(ratio, Number(shown)), 1e-12);
    }
    h.assertClean();
    await h.close();
  });

  it("keeps the Shift gearing at its base or four times it, whatever the key events", async () => {
    const h = await openPage(browser);
    await h.startup();
    // Key events on the document, then the gearing of a number box (base 4).
    const cases = [
      [[], 4],
      [["down"], 16],
      [["down", "repeat", "repeat", "repeat"], 16],
      [["down", "up"], 4],
      [["up"], 4], // Shift pressed outside the window, released inside
      [["up", "up", "down"], 16],
      [["down", "down", "up"], 4], // a repeat without the repeat flag
      [["down", "blur"], 4], // released while the window had no focus
    ];
    for (const [events, expected] of cases) {
      const gearing = await h.page.evaluate((events) => {
        const control = GetControlByParamId(6)[0];
        control.setShiftHeld(false);
        for (const e of events) {
          if (e === "blur") window.dispatchEvent(new Event("blur"));
          else document.dispatchEvent(new KeyboardEvent(e === "up" ? "keyup" : "keydown", { key: "Shift", repeat: e === "repeat" }));
        }
        return control._gearing;
      }, events);
      assert.equal(gearing, expected, events.join(","));
    }
    h.assertClean();
    await h.close();
  });

  it("never jumps from an invalid pointer position", async () => {
    const h = await openPage(browser);
    await h.startup();
    // Mouse events dispatched on the page: [type, buttons, clientY]; the press is on the box.
    const cases = [
      { name: "second button pressed mid-drag", events: [["down", 1, 300], ["move", 3, 200], ["move", 1, 290]], px: 10 },
      { name: "pressed with another button", events: [["down", 2, 300], ["move", 2, 250], ["move", 1, 280], ["move", 1, 270]], px: 10 },
      { name: "above the top edge", events: [["down", 1, 300], ["move", 1, 0], ["move", 1, -40], ["move", 1, 290]], px: 10 },
      { name: "no valid move", events: [["down", 1, 300], ["move", 0, 100], ["move", 1, -5]], px: 0 },
    ];
    for (const c of cases) {
      const result = await h.page.evaluate((events) => {
        const control = GetControlByParamId(6)[0];
        control.setValue(0.5);
        const element = control.getDomElement();
        for (const [type, buttons, clientY] of events) {
          const init = { buttons, clientX: 100, clientY, bubbles: true, cancelable: true };
          if (type === "down") element.dispatchEvent(new MouseEvent("mousedown", init));
          else document.dispatchEvent(new MouseEvent("mousemove", init));
        }
        const value = control.getValue();
        document.dispatchEvent(new MouseEvent("mouseup", { buttons: 0, bubbles: true }));
        return { value, height: Number(control._height), captured: control.isCaptured() };
      }, c.events);
      assertClose(result.value, 0.5 + (c.px / result.height) * 0.5 / 4, 1e-12, c.name);
      assert.equal(result.captured, false, c.name + ": a mouse-up anywhere ends the drag");
    }
    h.assertClean();
    await h.close();
  });

  it("double-click returns to the default and sends it once", async () => {
    const h = await openPage(browser);
    await h.startup();
    await h.call("SPVFD(3, 0.500000)");
    await h.call("SPVFD(0, 1.000000)");
    await h.page.dblclick("#b1att");
    assert.equal(await h.page.inputValue("#b1att"), "10");
    assertClose(valuesSent(await h.takeSent(), 3).at(-1), toNormalized(paramById("b1att"), 10), 1e-12);

    await h.page.dispatchEvent("#b1source", "dblclick");
    assert.equal(await h.page.inputValue("#b1source"), "0");
    assert.deepEqual(await h.takeSent(), [{ msg: "SPVFUI", paramIdx: 0, value: 0 }]);
    h.assertClean();
    await h.close();
  });

  it("switches toggle and selects send the chosen option", async () => {
    const h = await openPage(browser);
    await h.startup();
    await h.page.click("#b1byp");
    assert.equal(await h.page.isChecked("#b1byp"), true);
    await h.page.click("#b1byp");
    assert.equal(await h.page.isChecked("#b1byp"), false);
    assert.deepEqual(valuesSent(await h.takeSent(), 1), [1, 0]);

    await h.page.selectOption("#oversampling", "2");
    assert.deepEqual(valuesSent(await h.takeSent(), 50), [2 / 3]);
    // Set from the plug-in, the select shows the option and sends nothing; choosing "None"
    // afterwards sends the new value.
    await h.call("SPVFD(50, 1.000000)");
    assert.equal(await h.page.inputValue("#oversampling"), "3");
    assert.deepEqual(await h.takeSent(), []);
    await h.page.selectOption("#oversampling", "0");
    assert.deepEqual(valuesSent(await h.takeSent(), 50), [0]);

    // "Source 1" at 0.7 shows the nearest option (plain 1.4: "Mid").
    await h.call("SPVFD(0, 0.700000)");
    assert.equal(await h.page.inputValue("#b1source"), "1");
    h.assertClean();
    await h.close();
  });

  it("redraws an unchanged plug-in value without events or messages", async () => {
    const h = await openPage(browser);
    await h.startup();
    const result = await h.page.evaluate(() => {
      let changes = 0;
      const control = GetControlByParamId(42)[0];
      const box = document.getElementById("input");
      control.getDomElement().addEventListener("change", () => changes++);
      box.value = "7";
      document.getElementById("link-io").checked = false;
      SPVFD(40, 0.5);
      SPVFD(42, 1);
      return { changes, box: box.value, linked: document.getElementById("link-io").checked,
        output: document.getElementById("output").disabled };
    });
    assert.deepEqual(result, { changes: 0, box: "0", linked: true, output: true });
    assert.deepEqual(await h.sent(), []);
    h.assertClean();
    await h.close();
  });

  it("a plug-in value for a select does not interrupt typing in a box", async () => {
    const h = await openPage(browser);
    await h.startup();
    await h.page.click("#b1thr");
    await h.page.keyboard.type("-1");
    await h.call("SPVFD(0, 0.500000)");
    assert.equal(await h.page.evaluate(() => document.activeElement.id), "b1thr");
    assert.deepEqual(valuesSent(await h.sent(), 5), []);
    await h.page.keyboard.type("2");
    await h.page.keyboard.press("Enter");
    assertClose(valuesSent(await h.takeSent(), 5).at(-1), toNormalized(paramById("b1thr"), -12), 1e-12);
    assert.equal(await h.page.inputValue("#b1source"), "1");
    h.assertClean();
    await h.close();
  });

  it("creates and draws the classes that this page does not place", async () => {
    const h = await openPage(browser);
    const result = await h.page.evaluate(() => {
      const add = (html) => {
        const holder = document.createElement("div");
        holder.innerHTML = html;
        document.body.appendChild(holder);
      };
      add('<div id="knob" style="height:50px"><div class="rotator"></div></div><input id="knob-val">');
      add('<div id="fader" style="height:110px;position:relative"><div class="cursor" style="height:10px"></div></div>');
      add('<input id="text">');
      add('<div id="segments"><span data-value="-20"></span><span data-value="-10"></span>' +
        '<span data-value="-5"></span><span data-value="0"></span><span data-value="3"></span></div>');
      add('<div id="needle"></div>');
      const paramData = { id: 300, min: 0, max: 10, default: 5, step: 0.5, displayType: 0 };

      const knob = new iRotatingKnob({ id: "knob", inputValueId: "knob-val", paramData });
      knob.setValue(0.25);
      const fader = new iVerticalFader({ id: "fader", paramData });
      fader.setValue(0.5);
      const text = CreateParameterControl("Text", "text", paramData);
      text.setValue(0.33);
      const unknown = CreateParameterControl("Bogus", "text", paramData);

      const meter = new iSegmentMeter({ id: "segments", minVal: "-30", maxVal: "3", messageId: 7 });
      meter.setValue(-4.5);
      meter.updateMeter();
      const lit = () => Array.from(document.querySelectorAll("#segments span"), (s) => s.classList.contains("meter-on"));
      const litAfterSet = lit();
      meter.decayValue();
      meter.updateMeter();
      const litAfterDecay = lit(); // the peak stays lit
      meter.decayPeakValue();
      meter.updateMeter();
      const litAfterPeakDecay = lit();

      const needle = new iNeedleVUMeter({ id: "needle", ticks: "-20, 0, 3", messageId: 8 });
      needle.setValue(0);
      const messages = window.__sent.splice(0);

      return {
        knob: [document.querySelector("#knob .rotator").style.transform, document.getElementById("knob-val").value, knob._gearing],
        fader: [document.querySelector("#fader .cursor").style.transform, fader._gearing],
        text: [text.constructor.name, document.getElementById("text").value, unknown],
        meter: [litAfterSet, litAfterDecay, litAfterPeakDecay, meter.getMessageIdx()],
        needle: [document.getElementById("needle-svg") !== null, document.querySelectorAll("#needle .tick").length,
          document.querySelectorAll("#needle .tick-alert").length,
          document.querySelector("#needle .needleGroup").getAttribute("transform")],
        reported: messages.map((m) => m.paramIdx),
      };
    });
    assert.deepEqual(result.knob, ["rotate(-67.5deg)", "2.5", 2]);
    assert.deepEqual(result.fader, ["translate(0px, -50px)", 0.5]);
    assert.deepEqual(result.text, ["iText", "3.3000000000000003", null]);
    assert.deepEqual(result.meter, [[true, true, true, false, false], [true, true, true, false, false],
      [true, true, false, false, false], 7]);
    const degrees = (Math.atan((400 / 1.5 - 200) / 220) * 180) / Math.PI;
    assert.deepEqual(result.needle.slice(0, 3), [true, 3, 1]);
    const rotation = Number(/rotate\(([-\d.e]+)\)/.exec(result.needle[3])[1]);
    assertClose(rotation, degrees, 1e-9);
    // Knob, fader and text report their changes; the meters never do.
    assert.deepEqual([...new Set(result.reported)], [300]);
    h.assertClean();
    await h.close();
  });
});
