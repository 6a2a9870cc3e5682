// The AAX page: number boxes dragged with pointer capture, disabled boxes that take no drag, the
// resize handle that sends the pointer's clientX unscaled, and "change" events only for values
// from the plug-in.
// Runs against the AAX page (TC_EDITOR_PAGE_HTML names it).

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, assertClose } from "./harness.mjs";

function valuesSent(messages, index) {
  return messages.filter((m) => m.msg === "SPVFUI" && m.paramIdx === index).map((m) => m.value);
}

// Dispatches pointer events at a box as a captured drag would deliver them.
function dispatchPointer(page, id, events) {
  return page.evaluate(([id, events]) => {
    const element = document.getElementById(id);
    for (const [type, clientY] of events) {
      element.dispatchEvent(new PointerEvent(type, {
        pointerId: 1, pointerType: "mouse", button: 0, buttons: type === "pointerup" ? 0 : 1,
        clientX: 10, clientY, bubbles: true, cancelable: true,
      }));
    }
  }, [id, events]);
}

describe("AAX page", () => {
  let browser;
  before(async () => (browser = await launchBrowser()));
  after(async () => browser.close());

  it("drags a number box while the pointer is captured, outside the box and above the page", async () => {
    const h = await openPage(browser);
    await h.startup();
    await h.call("SPVFD(6, 0.000000)");
    const box = await h.page.locator("#b1rat").boundingBox();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + box.height / 2);
    const height = await h.page.evaluate(() => Number(GetControlByParamId(6)[0]._height));

    await h.page.mouse.move(x, y);
    await h.page.mouse.down();
    assert.equal(await h.page.evaluate(() => document.getElementById("b1rat").hasPointerCapture(1)), true);
    // Far to the side of the box: still this box's drag, vertical only.
    await h.page.mouse.move(x + 300, y - 20);
    assertClose(valuesSent(await h.sent(), 6).at(-1), (20 / height) * 0.5 / 4, 1e-9);
    await h.page.mouse.up();
    assert.equal(await h.page.evaluate(() => document.getElementById("b1rat").hasPointerCapture(1)), false);
    await h.takeSent();
    await h.page.mouse.move(x, y - 60);
    assert.deepEqual(valuesSent(await h.takeSent(), 6), [], "a released box follows no move");

    // Positions at and above the top of the page count as well.
    await h.call("SPVFD(6, 0.000000)");
    await dispatchPointer(h.page, "b1rat", [["pointerdown", 20], ["pointermove", 0], ["pointermove", -20], ["pointerup", -20]]);
    const moves = valuesSent(await h.takeSent(), 6);
    assertClose(moves[0], (20 / height) * 0.5 / 4, 1e-9);
    assertClose(moves[1], (40 / height) * 0.5 / 4, 1e-9);
    h.assertClean();
    await h.close();
  });

  it("gives a box disabled by Link I/O or an automatic mode no drag", async () => {
    const h = await openPage(browser);
    await h.startup(); // Link I/O on: the output box is disabled
    await h.call("SPVFD(49, 1.000000)"); // automatic threshold: the threshold boxes too
    for (const id of ["output", "b1thr"]) {
      assert.equal(await h.page.evaluate((id) => document.getElementById(id).disabled, id), true, id);
      const box = await h.page.locator("#" + id).boundingBox();
      await h.page.mouse.move(box.x + 10, box.y + 10);
      await h.page.mouse.down();
      await h.page.mouse.move(box.x + 10, box.y - 80);
      await h.page.mouse.up();
      await dispatchPointer(h.page, id, [["pointerdown", 300], ["pointermove", 100], ["pointerup", 100]]);
      assert.deepEqual(await h.sent(), [], id);
    }
    // Enabled again, the box drags.
    await h.call("SPVFD(49, 0.000000)");
    await dispatchPointer(h.page, "b1thr", [["pointerdown", 290], ["pointermove", 300], ["pointerup", 300]]);
    assert.equal(valuesSent(await h.takeSent(), 5).length, 1);
    h.assertClean();
    await h.close();
  });

  it("raises change only for values from the plug-in, with the echo muted", async () => {
    const h = await openPage(browser);
    await h.startup();
    await h.page.evaluate(() => {
      window.__changes = [];
      for (const id of ["b1rat", "oversampling"]) {
        const element = document.getElementById(id);
        element.addEventListener("change", () => window.__changes.push(element.dataset.paramid));
      }
    });
    await h.call("SPVFD(6, 0.250000)");
    await h.call("SPVFD(50, 1.000000)");
    assert.deepEqual(await h.page.evaluate(() => window.__changes.splice(0)), ["6", "50"]);
    assert.deepEqual(await h.takeSent(), [], "values from the plug-in are not echoed");
    await dispatchPointer(h.page, "b1rat", [["pointerdown", 300], ["pointermove", 290], ["pointerup", 290]]);
    assert.equal(valuesSent(await h.takeSent(), 6).length, 1);
    assert.deepEqual(await h.page.evaluate(() => window.__changes), [], "a drag raises no change");
    h.assertClean();
    await h.close();
  });

  describe("resize handle", () => {
    // [viewport, platform, device pixel ratio, pointer x, requested width]: never scaled.
    const cases = [
      [{ width: 720, height: 480 }, "Win32", 1.5, 600, 600],
      [{ width: 720, height: 480 }, "Win32", 1.5, 1000, 1000],
      [{ width: 1080, height: 720 }, "MacIntel", 2, 400, 540],
      [{ width: 1080, height: 720 }, "Linux x86_64", 1, 2500, 2160],
    ];
    for (const [viewport, platform, ratio, pointerX, width] of cases) {
      it(`${viewport.width} wide on ${platform} at x ${pointerX} asks for ${width}`, async () => {
        const h = await openPage(browser, { viewport, platform, deviceScaleFactor: ratio });
        await h.startup();
        const handle = await h.page.locator("#resize-handle").boundingBox();
        await h.page.mouse.move(handle.x + 20, handle.y + 20);
        await h.page.mouse.down();
        assert.equal(await h.page.evaluate(() => document.getElementById("resize-handle").hasPointerCapture(1)), true);
        await h.page.mouse.move(pointerX, 100);
        const requested = (await h.takeMessages(-99)).map((m) => JSON.parse(m.text));
        assert.equal(requested.length, 1);
        assertClose(requested[0].x, width, 1e-9);
        assertClose(requested[0].y, width / (viewport.width / viewport.height), 1e-9);
        await h.page.mouse.up();
        assert.equal(await h.page.evaluate(() => document.getElementById("resize-handle").hasPointerCapture(1)), false);
        await h.page.mouse.move(300, 200);
        assert.deepEqual(await h.sent(), [], "a released handle sends nothing");
        h.assertClean();
        await h.close();
      });
    }
  });
});
