// The page's scripts write out numbers the plug-in defines in C++ (message tags, the band count,
// the parameter indices of the enable rules, the UI modes), and the editor's window takes the
// page's background colours before the page has painted. Each page's values are read in the
// browser and compared with the values tc-plugin-constants prints from the C++ headers, so the two
// cannot drift apart.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "./harness.mjs";

const cpp = JSON.parse(execFileSync(process.env.TC_PLUGIN_CONSTANTS, { encoding: "utf8" }));

// The page's constants that must equal the C++ ones of the same name.
const kSameNames = [
  "kMsgTagParamConfig", "kMsgTagPlugInfo", "kMsgTagResizeEditor", "kMsgTagBandCurveLow", "kMsgTagBandCurveLowMid",
  "kMsgTagBandCurveHighMid", "kMsgTagBandCurveHigh", "kMsgTagEqCurve", "kMsgTagLoadFactoryPreset",
  "kMsgTagLoadUserPreset", "kMsgTagSaveUserPreset", "kMsgTagUserPresetList", "kMsgTagPreferences",
  "kUIModeAuto", "kUIModeLight", "kUIModeDark", "kBandCount",
];

// The enable rules as the C++ layout gives them: each automatic mode greys out its fields in every
// band, Link I/O the output level.
function expectedEnableRules() {
  const everyBand = (...fields) => fields.flatMap((field) => [...Array(cpp.kBandCount).keys()]
    .map((band) => band * cpp.kBandParamCount + field)).sort((a, b) => a - b);
  return [
    { switchParam: cpp.kLinkIO, boxes: [cpp.kOutputLevel] },
    { switchParam: cpp.kAutoAttackRelease, boxes: everyBand(cpp.kBandAttack, cpp.kBandRelease) },
    { switchParam: cpp.kAutoRatio, boxes: everyBand(cpp.kBandRatio, cpp.kBandKnee) },
    { switchParam: cpp.kAutoThreshold, boxes: everyBand(cpp.kBandThreshold) },
  ];
}

const pages = [
  { name: "VST3 page", file: process.env.TC_EDITOR_PAGE_HTML },
  { name: "AAX page", file: process.env.TC_EDITOR_PAGE_AAX_HTML },
];

describe("page constants against the plug-in's", () => {
  let browser;
  before(async () => (browser = await launchBrowser()));
  after(async () => browser.close());

  for (const { name, file } of pages) {
    it(`${name}: message tags, UI modes, band count, enable rules and parameter ids match`, async () => {
      assert.ok(file, `no built page given for the ${name}`);
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(pathToFileURL(file).href);
      const values = await page.evaluate((names) => {
        // Top-level constants of classic scripts are global bindings, not window properties.
        const read = (constName) => Function(`return typeof ${constName} === "undefined" ? null : ${constName};`)();
        return {
          same: Object.fromEntries(names.map((n) => [n, read(n)])),
          eqDatasetIndex: read("kEqDatasetIndex"),
          enableRules: read("kEnableRules"),
          paramIds: Array.from(document.querySelectorAll("[data-paramid]"), (e) => Number(e.getAttribute("data-paramid"))),
        };
      }, kSameNames);
      for (const constName of kSameNames) assert.equal(values.same[constName], cpp[constName], `${name}: ${constName}`);
      // The shelves' curve is drawn by the dataset after the bands', as it is sent after them.
      assert.equal(values.eqDatasetIndex, cpp.kCurveCount - 1);
      assert.deepEqual(values.enableRules.map((rule) => ({ ...rule, boxes: [...rule.boxes].sort((a, b) => a - b) })),
        expectedEnableRules());
      // One control per parameter, each index once.
      assert.deepEqual([...values.paramIds].sort((a, b) => a - b), [...Array(cpp.kParamCount).keys()]);
      // The editor's window shows the page's background before the page has painted: the body's
      // background in each theme.
      const background = async (theme) => page.evaluate((t) => {
        document.documentElement.setAttribute("data-bs-theme", t);
        const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/\d+/g).map(Number);
        return (r << 16) | (g << 8) | b;
      }, theme);
      assert.equal(await background("light"), cpp.kEditorPageBackgroundLight, `${name}: light background`);
      assert.equal(await background("dark"), cpp.kEditorPageBackgroundDark, `${name}: dark background`);
      await context.close();
    });
  }
});
