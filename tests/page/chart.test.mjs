// Response chart under a controlled clock: held band maxima, the latest EQ curve, the threshold
// line and band highlight (drawn when they change, curves or none), the 100 ms redraw, the pause
// while the page is hidden, the grid colour after a theme change, no drawing of a picture the
// canvas already shows, no animation.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, callText, toNormalized, paramById } from "./harness.mjs";

// Grid points as the plug-in's curve grid holds them.
const kGridCheckpoints = [
  [0, 10.0], [1, 13.0], [7, 30.999999999999996], [10, 39.99999999999999], [29, 97.00000000000001],
  [30, 100.0], [37, 309.99999999999994], [59, 970.0000000000001], [60, 1000.0], [89, 9700.000000000002],
  [90, 10000.0], [119, 97000.00000000001],
];

const curve = (f) => Array.from({ length: 120 }, (_, i) => f(i));

// Records what every chart update draws: the datasets' values and looks, and the grid colours.
function recordDraws() {
  window.__draws = [];
  const chart = document.freqChart;
  const update = chart.update.bind(chart);
  chart.update = (...args) => {
    const result = update(...args);
    window.__draws.push({
      datasets: chart.data.datasets.map((d) => ({
        y: d.data.map((p) => p.y), borderWidth: d.borderWidth, borderColor: d.borderColor,
        backgroundColor: d.backgroundColor, fill: d.fill,
      })),
      grid: [chart.scales["x-axis-0"].options.gridLines.color, chart.scales.A.options.gridLines.color],
      zeroLines: [chart.scales["x-axis-0"].options.gridLines.zeroLineColor, chart.scales.A.options.gridLines.zeroLineColor],
    });
    return result;
  };
}

const takeDraws = (h) => h.page.evaluate(() => window.__draws.splice(0));
const pending = (h) => h.page.evaluate(() => chartMustRedraw);

// Resizes the page and waits until the chart has followed: Chart.js learns of the new size from
// the page's layout, which runs outside the controlled clock, and handles it on the next frame.
async function resizeChart(h, size) {
  const chartWidth = () => h.page.evaluate(() => document.freqChart.width);
  const before = await chartWidth();
  await h.page.setViewportSize(size);
  for (let i = 0; i < 500 && (await chartWidth()) === before; i++) await h.page.clock.runFor(20);
  assert.notEqual(await chartWidth(), before, "the chart follows the page's size");
}

async function openChart(browser, values = {}) {
  const h = await openPage(browser, { clock: true });
  await h.startup({ values });
  await h.page.evaluate(recordDraws);
  return h;
}

describe("response chart", () => {
  let browser;
  before(async () => (browser = await launchBrowser()));
  after(async () => browser.close());

  it("is built on the plug-in's curve grid with the six datasets", async () => {
    const h = await openChart(browser);
    const chart = await h.page.evaluate(() => {
      const c = document.freqChart;
      return {
        labels: c.data.labels,
        datasets: c.data.datasets.map((d) => ({ n: d.data.length, y: d.data[0].y, x: d.data[0].x, axis: d.yAxisID,
          width: d.borderWidth, order: d.order, fill: d.fill, radius: d.pointRadius, join: d.borderJoinStyle, gaps: d.spanGaps })),
        x: c.options.scales.xAxes[0], y: c.options.scales.yAxes.map((a) => [a.id, a.position, a.ticks.min, a.ticks.max]),
        animation: c.options.animation.duration,
      };
    });
    assert.equal(chart.labels.length, 120);
    for (const [i, f] of kGridCheckpoints) assert.equal(chart.labels[i], f, `grid point ${i}`);
    assert.deepEqual(chart.datasets.map((d) => [d.n, d.y, d.axis, d.width, d.order]), [
      [120, -100, "B", 2, undefined], [120, -100, "B", 2, undefined], [120, -100, "B", 2, undefined],
      [120, -100, "B", 2, undefined], [120, 0, undefined, 4, -2], [2, -100, "B", 2, -1],
    ]);
    assert.deepEqual(chart.datasets.map((d) => [d.fill, d.radius, d.join, d.gaps]), new Array(6).fill([false, 0, "round", true]));
    assert.deepEqual([chart.x.type, chart.x.ticks.min, chart.x.ticks.max, chart.x.ticks.display], ["logarithmic", 20, 20000, false]);
    assert.deepEqual(chart.y, [["A", "left", -10, 10], ["B", "right", -60, 0]]);
    assert.equal(chart.animation, 0);
    h.assertClean();
    await h.close();
  });

  it("holds band maxima between redraws, takes the latest EQ curve and settles on the latest values", async () => {
    const h = await openChart(browser, { 5: -12.3 });
    const band1 = curve((i) => -50 + (i % 10));
    const band1Later = curve((i) => (i === 3 ? -20 : i === 4 ? -46 : -80)); // one higher, one equal
    const eq1 = curve((i) => Math.sin(i / 10));
    const eq2 = curve(() => 5);
    const band2AfterEq = curve((i) => (i < 60 ? -30 : -100.5));

    await h.call(callText.message(90, JSON.stringify(band1)));
    await h.call(callText.message(90, JSON.stringify(band1Later)));
    assert.equal(await pending(h), false, "band curves wait for the EQ curve that ends a tick");
    await h.call(callText.message(94, JSON.stringify(eq1)));
    assert.equal(await pending(h), true);
    await h.call(callText.message(94, JSON.stringify(eq2))); // the latest EQ curve is the one drawn
    await h.call(callText.message(91, JSON.stringify(band2AfterEq))); // raises band 2 for the same redraw

    await h.page.clock.runFor(99);
    assert.deepEqual(await takeDraws(h), [], "nothing is drawn before the 100 ms tick");
    await h.page.clock.runFor(1);
    const draws = await takeDraws(h);
    assert.equal(draws.length, 1);
    const [drawn] = draws;
    assert.deepEqual(drawn.datasets[0].y, band1.map((v, i) => Math.max(v, band1Later[i])));
    assert.deepEqual(drawn.datasets[1].y, band2AfterEq);
    assert.deepEqual(drawn.datasets[2].y, new Array(120).fill(-100));
    assert.deepEqual(drawn.datasets[4].y, eq2);
    assert.deepEqual(drawn.datasets[5].y, [-12.3, -12.3]);
    // The Low tab is active: band 1 highlighted, the others dimmed, all filled to the bottom.
    assert.deepEqual(drawn.datasets.slice(0, 4).map((d) => [d.borderWidth, d.borderColor, d.backgroundColor, d.fill]), [
      [4, "rgb(255,205,67)", "rgba(255,205,67,0.5)", "start"],
      [2, "rgba(255,205,67,0.5)", "rgba(255,205,67,0.1)", "start"],
      [2, "rgba(255,205,67,0.5)", "rgba(255,205,67,0.1)", "start"],
      [2, "rgba(255,205,67,0.5)", "rgba(255,205,67,0.1)", "start"],
    ]);
    assert.deepEqual([drawn.datasets[4].borderColor, drawn.datasets[5].borderColor], ["rgb(67,205,255)", "rgb(255,67,205)"]);

    // Band 1 showed peaks above its latest values: with no more curves coming (the plug-in sends
    // none while nothing changes), the next redraw shows the latest, and then nothing is drawn.
    assert.equal(await pending(h), true);
    await h.page.clock.runFor(100);
    const [settled, ...more] = await takeDraws(h);
    assert.equal(more.length, 0);
    assert.deepEqual([settled.datasets[0].y, settled.datasets[1].y, settled.datasets[4].y], [band1Later, band2AfterEq, eq2]);
    assert.equal(await pending(h), false);
    await h.page.clock.runFor(300);
    assert.deepEqual(await takeDraws(h), []);

    // A band curve alone waits for the EQ curve; then each point shows the highest value since.
    await h.call(callText.message(90, JSON.stringify(band1)));
    await h.page.clock.runFor(300);
    assert.deepEqual(await takeDraws(h), []);
    await h.call(callText.message(94, JSON.stringify(eq1)));
    await h.page.clock.runFor(100);
    const [next] = await takeDraws(h);
    assert.deepEqual([next.datasets[0].y, next.datasets[4].y], [band1, eq1]);
    assert.equal(await pending(h), false, "band 1 shows its latest values");
    h.assertClean();
    await h.close();
  });

  it("draws nothing while the page is hidden and the latest curves at once when it is shown", async () => {
    const h = await openChart(browser);
    // The page's visibility as the web view reports it (document.hidden and its change event).
    const setHidden = (hidden) =>
      h.page.evaluate((value) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
        document.dispatchEvent(new Event("visibilitychange"));
      }, hidden);
    await setHidden(true);
    const bandHigh = curve(() => -10);
    const bandLatest = curve((i) => -40 - (i % 3));
    const eqFirst = curve(() => 1);
    const eqLatest = curve((i) => i / 100);
    for (const [tag, values] of [[90, bandHigh], [94, eqFirst], [90, bandLatest], [94, eqLatest]]) {
      await h.call(callText.message(tag, JSON.stringify(values)));
    }
    await h.page.clock.runFor(1000);
    assert.deepEqual(await takeDraws(h), [], "nothing is drawn while hidden");

    await setHidden(false);
    const [drawn, ...more] = await takeDraws(h);
    assert.equal(more.length, 0);
    assert.deepEqual([drawn.datasets[0].y, drawn.datasets[4].y], [bandLatest, eqLatest], "drawn at once, no clock tick");
    // Then as before: held maxima, one redraw per 100 ms.
    await h.call(callText.message(90, JSON.stringify(bandHigh)));
    await h.call(callText.message(90, JSON.stringify(bandLatest)));
    await h.call(callText.message(94, JSON.stringify(eqFirst)));
    await h.page.clock.runFor(100);
    const [next] = await takeDraws(h);
    assert.deepEqual([next.datasets[0].y, next.datasets[4].y], [bandHigh, eqFirst]);
    h.assertClean();
    await h.close();
  });

  it("puts the threshold line at the active band's box and highlights that band", async () => {
    const h = await openChart(browser, { 25: -33.3, 5: -6 });
    const flat = JSON.stringify(curve(() => 0));
    const drawOnce = async () => {
      await h.call(callText.message(94, flat));
      await h.page.clock.runFor(100);
      const [drawn] = await takeDraws(h);
      return { threshold: drawn.datasets[5].y, widths: drawn.datasets.slice(0, 4).map((d) => d.borderWidth) };
    };
    await h.page.click("#pills-highmid-tab");
    await h.page.clock.runFor(1000); // the tab's fade
    assert.deepEqual(await drawOnce(), { threshold: [-33.3, -33.3], widths: [2, 2, 4, 2] });
    // Auto threshold on: the line still follows the box.
    await h.call("SPVFD(49, 1.000000)");
    await h.call(callText.value(25, toNormalized(paramById("b3thr"), -40.04)));
    assert.deepEqual((await drawOnce()).threshold, [-40, -40]);
    // An empty box reads as 0 dB.
    await h.page.evaluate(() => (document.getElementById("b3thr").value = ""));
    assert.deepEqual((await drawOnce()).threshold, [0, 0]);
    h.assertClean();
    await h.close();
  });

  it("takes the new grid colour at the next redraw after a theme change, curves or none", async () => {
    const h = await openChart(browser);
    const secondaryBg = () => h.page.evaluate(() => getComputedStyle(document.body).getPropertyValue("--bs-secondary-bg").trim());
    const light = await secondaryBg();
    await h.call(callText.message(94, "[]"));
    await h.page.clock.runFor(100);
    assert.deepEqual((await takeDraws(h))[0].grid, [light, light]);

    await h.page.evaluate(() => handleUIModeChange(2));
    const dark = await secondaryBg();
    assert.notEqual(dark, light);
    assert.deepEqual(await takeDraws(h), [], "the chart is not drawn for the change itself");
    await h.page.clock.runFor(100);
    const [drawn, ...more] = await takeDraws(h);
    assert.equal(more.length, 0);
    assert.deepEqual(drawn.grid, [dark, dark]);
    assert.deepEqual(drawn.zeroLines, [light, light], "the zero lines keep their colour");
    h.assertClean();
    await h.close();
  });

  // The plug-in sends no curves while nothing changes (the audio stopped): what the chart shows of
  // the page's own values is drawn when those change all the same, once per change.
  it("redraws the threshold line and the highlighted band when they change, with no curves coming", async () => {
    const h = await openChart(browser, { 5: -12.3, 35: -24 });
    const band = curve((i) => -30 - (i % 7));
    const eq = curve((i) => Math.cos(i / 9));
    await h.call(callText.message(90, JSON.stringify(band)));
    await h.call(callText.message(94, JSON.stringify(eq)));
    await h.page.clock.runFor(100);
    assert.equal((await takeDraws(h)).length, 1);
    const redraws = async () => {
      await h.page.clock.runFor(1000);
      return (await takeDraws(h)).map((d) => ({
        threshold: d.datasets[5].y[0], widths: d.datasets.slice(0, 4).map((set) => set.borderWidth),
        curvesKept: JSON.stringify([d.datasets[0].y, d.datasets[4].y]) === JSON.stringify([band, eq]),
      }));
    };
    assert.deepEqual(await redraws(), [], "nothing changed");
    // The host automates band 1's threshold.
    await h.call(callText.value(5, toNormalized(paramById("b1thr"), -20)));
    assert.deepEqual(await redraws(), [{ threshold: -20, widths: [4, 2, 2, 2], curvesKept: true }]);
    // The user types a threshold into the box.
    await h.page.fill("#b1thr", "-33");
    await h.page.press("#b1thr", "Enter");
    assert.deepEqual(await redraws(), [{ threshold: -33, widths: [4, 2, 2, 2], curvesKept: true }]);
    // Another band's tab.
    await h.page.click("#pills-high-tab");
    assert.deepEqual(await redraws(), [{ threshold: -24, widths: [2, 2, 2, 4], curvesKept: true }]);
    assert.deepEqual(await redraws(), []);
    h.assertClean();
    await h.close();
  });

  it("draws a picture only when it differs from what the canvas shows", async () => {
    const h = await openChart(browser, { 5: -12.3 });
    const band = JSON.stringify(curve((i) => -30 - (i % 7)));
    const bandRaised = JSON.stringify(curve((i) => (i === 40 ? -29.9 : -30 - (i % 7))));
    const eq = JSON.stringify(curve((i) => Math.cos(i / 9)));
    // One tick of the plug-in's curves, then the redraw timer's next turn; what it drew.
    const tick = async (bandPayload = band) => {
      await h.call(callText.message(90, bandPayload));
      await h.call(callText.message(94, eq));
      await h.page.clock.runFor(100);
      return (await takeDraws(h)).length;
    };
    assert.equal(await tick(), 1);
    assert.equal(await tick(), 0, "the same curves again");
    assert.equal(await pending(h), false, "a redraw left out still clears the held values");
    assert.equal(await tick(), 0);
    assert.equal(await tick(bandRaised), 1, "one point 0.1 dB higher");
    assert.equal(await tick(), 1, "and back");

    // What is not a curve counts too: the grid after a theme change, the threshold, the active tab.
    await h.page.evaluate(() => handleUIModeChange(2));
    assert.equal(await tick(), 1, "the dark theme's grid");
    assert.equal(await tick(), 0);
    await h.call(callText.value(5, toNormalized(paramById("b1thr"), -20)));
    assert.equal(await tick(), 1, "a new threshold");
    await h.page.click("#pills-high-tab");
    await h.page.clock.runFor(1000); // the tab's fade
    assert.equal(await tick(), 1, "another band highlighted");
    assert.equal(await tick(), 0);

    // A resize makes Chart.js draw the chart's data of that moment, which is the last picture:
    // the curves stay through it (no flat line until the next redraw), and the same curves after
    // it need no drawing.
    await resizeChart(h, { width: 900, height: 600 });
    const resizeDraws = await takeDraws(h);
    assert.equal(resizeDraws.length, 1, "Chart.js redraws on a resize");
    assert.deepEqual([resizeDraws[0].datasets[0].y, resizeDraws[0].datasets[4].y], [JSON.parse(band), JSON.parse(eq)]);
    assert.deepEqual([resizeDraws[0].datasets[5].y, resizeDraws[0].datasets[3].borderWidth], [[0, 0], 4], "band 4's looks");
    assert.equal(await tick(), 0, "the same curves after the resize");
    assert.equal(await tick(bandRaised), 1);
    h.assertClean();
    await h.close();
  });

  it("never animates: an update, a hover and a resize each draw once", async () => {
    const h = await openChart(browser);
    await h.page.evaluate(() => {
      window.__animations = 0;
      window.__renders = 0;
      const service = Chart.animationService;
      const addAnimation = service.addAnimation.bind(service);
      service.addAnimation = (...args) => (window.__animations++, addAnimation(...args));
      const chart = document.freqChart;
      const draw = chart.draw.bind(chart);
      chart.draw = (...args) => (window.__renders++, draw(...args));
    });
    const counts = () =>
      h.page.evaluate(() => {
        const result = { animations: window.__animations, renders: window.__renders };
        window.__animations = 0;
        window.__renders = 0;
        return result;
      });
    await h.call(callText.message(94, JSON.stringify(curve(() => 5))));
    await h.page.clock.runFor(1000);
    assert.deepEqual(await counts(), { animations: 0, renders: 1 }, "update");

    // The pointer onto a point of the EQ line as drawn:
    // Chart.js highlights it and shows its tooltip.
    const at = await h.page.evaluate(() => {
      const chart = document.freqChart;
      const point = chart.getDatasetMeta(4).data[60]._model;
      const box = chart.canvas.getBoundingClientRect();
      // Whole pixels, as the pointer's position arrives: within the point's hit radius of 1.
      return { x: Math.round(box.left + point.x), y: Math.round(box.top + point.y) };
    });
    await h.page.mouse.move(at.x, at.y);
    await h.page.clock.runFor(1000);
    assert.equal(await h.page.evaluate(() => document.freqChart.tooltip._active.length > 0), true, "the hover hit a point");
    assert.deepEqual(await counts(), { animations: 0, renders: 1 }, "hover");

    await resizeChart(h, { width: 900, height: 600 });
    await h.page.clock.runFor(1000);
    assert.deepEqual(await counts(), { animations: 0, renders: 1 }, "resize");
    h.assertClean();
    await h.close();
  });

  it("uses what a short, long or odd curve holds and ignores what is not a curve", async () => {
    const h = await openChart(browser);
    // In turn: a band 1 curve and an EQ curve, and the next draw's band 1 and EQ values. Points a
    // curve leaves out keep their latest values.
    const cases = [
      { band: [-10, -20], eq: [1, 2, 3], band1: [-10, -20, ...new Array(118).fill(-100)], eq1: [1, 2, 3, ...new Array(117).fill(0)] },
      { band: curve(() => -7).concat([5, 5]), eq: curve(() => 2).concat([9]), band1: curve(() => -7), eq1: curve(() => 2) },
      { band: ["-5", null, true, -3], eq: [null, "x", 4], band1: [-7, -7, -7, -3, ...new Array(116).fill(-7)],
        eq1: [null, null, 4, ...new Array(117).fill(2)] },
    ];
    for (const c of cases) {
      await h.call(callText.message(90, JSON.stringify(c.band)));
      await h.call(callText.message(94, JSON.stringify(c.eq)));
      await h.page.clock.runFor(100);
      const [drawn] = await takeDraws(h);
      assert.deepEqual([drawn.datasets[0].y, drawn.datasets[4].y], [c.band1, c.eq1]);
    }
    for (const payload of ['{"0":1}', "5", "null", "[1,"]) {
      await h.call(callText.message(94, payload));
      await h.call(callText.message(90, payload));
    }
    assert.equal(await pending(h), false);
    await h.page.clock.runFor(200);
    assert.deepEqual(await takeDraws(h), []);
    h.assertClean();
    await h.close();
  });
});
