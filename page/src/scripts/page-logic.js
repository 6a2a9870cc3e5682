// Page logic: the plug-in's information object and preset list, the three dialogs, the UI mode,
// the rules that grey out number boxes, the resize handle and the curve messages for the chart.
//
// Everything that comes from the plug-in (names, track name, version texts) is inserted as text,
// never as markup.

const kMsgTagPlugInfo = -2;
const kMsgTagUserPresetList = 200;
const kMsgTagBandCurveLow = 90;
const kMsgTagBandCurveLowMid = 91;
const kMsgTagBandCurveHighMid = 92;
const kMsgTagBandCurveHigh = 93;
const kMsgTagEqCurve = 94;
const kMsgTagLoadFactoryPreset = 100;
const kMsgTagLoadUserPreset = 101;
const kMsgTagSaveUserPreset = 102;
const kMsgTagPreferences = 999;
const kMsgTagResizeEditor = -99;

const kResizeHandleStyle =
  "position:absolute;right:0px;bottom:0px;width:48px;height:48px;" +
  "border-bottom:8px solid rgb(255,205,67);border-right:8px solid rgb(255,205,67);";

// Number boxes that a switch disables while it is on, by parameter index.
const kEnableRules = [
  { switchParam: 42, boxes: [41] },                                  // Link I/O: Output
  { switchParam: 47, boxes: [3, 4, 13, 14, 23, 24, 33, 34] },        // Auto attack & release
  { switchParam: 48, boxes: [6, 7, 16, 17, 26, 27, 36, 37] },        // Auto ratio: Ratio, Knee
  { switchParam: 49, boxes: [5, 15, 25, 35] },                       // Auto threshold
];

// The About dialog's placeholders, filled in this order.
const kAboutPlaceholders = [
  ["{plugInfo.version}", "version"],
  ["{plugInfo.buildDate}", "buildDate"],
  ["{plugInfo.copyright}", "copyright"],
];

document.plugInfo = { dark: kUIModeAuto };

let userPresetNames = [];
const aboutTextNodes = {}; // placeholder -> the text node that now holds its value

function IsPlainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function TextOf(value) {
  return value === undefined || value === null ? "" : String(value);
}

// ---- Messages from the plug-in ----------------------------------------------------------------

function OnArbitraryMessage(msgTag, msgVal) {
  try {
    const tag = ToNumberOrNaN(msgTag);
    const text = DecodeBase64Text(msgVal);
    switch (tag) {
      case kMsgTagPlugInfo:
        ApplyPlugInfo(JSON.parse(text));
        break;
      case kMsgTagUserPresetList:
        BuildPresetList(JSON.parse(text));
        break;
      case kMsgTagBandCurveLow:
      case kMsgTagBandCurveLowMid:
      case kMsgTagBandCurveHighMid:
      case kMsgTagBandCurveHigh:
        OnBandCurve(tag - kMsgTagBandCurveLow, JSON.parse(text));
        break;
      case kMsgTagEqCurve:
        OnEqCurve(JSON.parse(text));
        break;
      default:
        break;
    }
  } catch (e) {
    console.warn("message " + msgTag + " ignored: " + (e && e.message ? e.message : e));
  }
}

// Replaces the first occurrence of a placeholder in the dialog's text with its own text node,
// so that later values can be set on that node as plain text.
function PlaceholderNode(container, placeholder) {
  if (aboutTextNodes[placeholder]) return aboutTextNodes[placeholder];
  const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.nodeValue.indexOf(placeholder);
    if (at < 0) continue;
    const placeholderNode = node.splitText(at);
    placeholderNode.splitText(placeholder.length);
    aboutTextNodes[placeholder] = placeholderNode;
    return placeholderNode;
  }
  return null;
}

function ApplyPlugInfo(info) {
  if (!IsPlainObject(info)) throw new TypeError("the information object is not an object");
  document.plugInfo = info;

  const content = document.querySelector("#aboutModal .modal-content");
  if (content) {
    for (const [placeholder, key] of kAboutPlaceholders) {
      const node = PlaceholderNode(content, placeholder);
      if (node) node.nodeValue = TextOf(info[key]);
    }
  }
  for (const element of document.querySelectorAll(".track-name")) {
    element.textContent = TextOf(info.trackname) || "Track with no name";
  }
  handleUIModeChange(info.dark);
}

function PresetOption(name, className) {
  const option = document.createElement("option");
  option.value = name;
  option.textContent = name;
  option.className = className;
  return option;
}

function DisabledOption(text) {
  const option = document.createElement("option");
  option.textContent = text;
  option.disabled = true;
  return option;
}

function BuildPresetList(names) {
  if (!Array.isArray(names)) throw new TypeError("the preset list is not an array");
  userPresetNames = names.map(TextOf);

  const list = document.getElementById("presets");
  const factoryPresets = Array.isArray(document.plugInfo.factoryPresets) ? document.plugInfo.factoryPresets : [];
  const options = [DisabledOption("Factory Presets")];
  for (const name of factoryPresets) options.push(PresetOption(TextOf(name), "factory-preset"));
  options.push(DisabledOption("User Presets"));
  for (const name of userPresetNames) options.push(PresetOption(name, "user-preset"));
  list.replaceChildren(...options);
  list.selectedIndex = options.findIndex((o) => !o.disabled);
}

// ---- Messages to the plug-in ------------------------------------------------------------------

function updatePreferences() {
  SAMFUI(kMsgTagPreferences, -1, JSON.stringify({ dark: document.getElementById("dark").value }));
}

// ---- UI mode ----------------------------------------------------------------------------------

// The UI mode's theme (ui-mode.js; modes compare by number, so a select's texts act like numbers),
// then the chart's grid colours.
function handleUIModeChange(mode) {
  ApplyUIModeTheme(ToNumberOrNaN(mode));
  UpdateChartTheme();
}

// ---- Resize handle ----------------------------------------------------------------------------

function StopResize() {
  window.removeEventListener("mousemove", dragResize);
}

function dragResize(event) {
  // The button was released outside the window, where no mouseup reached the page.
  if ((event.buttons & 1) === 0) {
    StopResize();
    return;
  }
  let x = event.clientX;
  if (navigator.platform.indexOf("Win") >= 0) x = x * window.devicePixelRatio;
  if (x < document.uiminwidth) x = document.uiminwidth;
  if (x > document.uimaxwidth) x = document.uimaxwidth;
  const y = x / document.uiratio;
  SAMFUI(kMsgTagResizeEditor, -1, JSON.stringify({ x: x, y: y }));
}

function SetupResizeHandle() {
  const viewport = window.visualViewport;
  const width = viewport ? viewport.width : window.innerWidth;
  const height = viewport ? viewport.height : window.innerHeight;
  document.uiratio = width / height;
  document.uiminwidth = width / 2;
  document.uimaxwidth = width * 2;

  const handle = document.createElement("div");
  handle.id = "resize-handle";
  handle.style.cssText = kResizeHandleStyle;
  handle.addEventListener("mouseover", () => (handle.style.cursor = "nwse-resize"));
  handle.addEventListener("mouseout", () => (handle.style.cursor = "initial"));
  handle.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    window.addEventListener("mousemove", dragResize);
  });
  window.addEventListener("mouseup", StopResize);
  document.body.appendChild(handle);
}

// ---- Set-up -----------------------------------------------------------------------------------

// While the page is read: the About dialog shows the current UI mode each time it has opened.
document.getElementById("aboutModal").addEventListener("shown.bs.modal", () => {
  document.getElementById("dark").value = TextOf(document.plugInfo.dark);
});

document.getElementById("dark").addEventListener("change", (event) => {
  const mode = event.target.value;
  handleUIModeChange(mode);
  document.plugInfo.dark = mode;
  updatePreferences();
});

document.getElementById("presets").addEventListener("change", (event) => {
  const list = event.target;
  const picked = list.selectedOptions[0];
  if (!picked) return;
  const tag = picked.classList.contains("factory-preset") ? kMsgTagLoadFactoryPreset : kMsgTagLoadUserPreset;
  SAMFUI(tag, -1, picked.value);
  document.querySelector("#loadPresetModal .btn-close").click();
});

// The UI Mode form has nothing to submit; a submission would replace the page.
document.getElementById("preferences").addEventListener("submit", (event) => event.preventDefault());

document.addEventListener("DOMContentLoaded", () => {
  window.addEventListener("ControlChange", (event) => {
    const detail = event.detail;
    if (!IsPlainObject(detail)) return;
    for (const control of GetControlByMessageId(detail.tag)) control.setValue(detail.value);
  });

  SetupResizeHandle();

  document.getElementById("savePresetModalOk").addEventListener("click", () => {
    SAMFUI(kMsgTagSaveUserPreset, -1, document.getElementById("presetName").value);
  });

  window.matchMedia(kDarkSchemeQuery).addEventListener("change", () => handleUIModeChange(document.plugInfo.dark));

  RunChartRedraws();

  for (const rule of kEnableRules) {
    const switchControl = GetControlByParamId(rule.switchParam)[0];
    if (!switchControl) continue;
    const boxes = rule.boxes.map((idx) => GetControlByParamId(idx)[0]).filter(Boolean);
    switchControl.setChangeCallback(() => {
      const on = switchControl.getValue() === 1;
      for (const box of boxes) box.getDomElement().disabled = on;
    });
  }
});
