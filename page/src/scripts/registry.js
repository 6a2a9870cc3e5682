// Transport between the plug-in and this page, and the registry of control objects.
//
// The plug-in runs short call texts in the page (SPVFD, SCVFD, SCMFD, SAMFD, SMMFD); the page
// answers with JSON objects posted through IPlugSendMsg, which the host's web view defines before
// any script of the page runs. Payloads in both directions travel as base64 of UTF-8 text.
//
// Every entry point that the plug-in calls catches its own errors: a malformed call is logged and
// changes nothing, it never throws out of the page's handlers.

var controls = [];    // the control objects, filled once by SetupControls
var parameters = [];  // every parameter description received, in order of arrival

const kMsgTagParamConfig = -1;

// A number from a number or a numeric text; NaN for anything else (blank text, null, objects).
function ToNumberOrNaN(value) {
  if (typeof value === "number") return value;
  if (typeof value === "string" && value.trim() !== "") return Number(value);
  return NaN;
}

// Standard base64 -> bytes -> UTF-8 text. Throws on text that is not base64.
function DecodeBase64Text(base64) {
  if (typeof base64 !== "string") throw new TypeError("payload is not a text");
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new TextDecoder("utf-8").decode(bytes);
}

// Text -> UTF-8 bytes -> standard base64.
function EncodeBase64Text(text) {
  const bytes = new TextEncoder().encode(String(text));
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

function LogCallError(call, error) {
  console.warn(call + " ignored: " + (error && error.message ? error.message : error));
}

// ---- Calls from the plug-in -------------------------------------------------------------------

// Parameter value, normalised 0..1.
function SPVFD(paramIdx, val) {
  try {
    OnParamChange(paramIdx, val);
  } catch (e) {
    LogCallError("SPVFD", e);
  }
}

// Control value by control tag: raised as the window event ControlChange.
function SCVFD(ctrlTag, val) {
  try {
    window.dispatchEvent(new CustomEvent("ControlChange", { detail: { tag: ctrlTag, value: val } }));
  } catch (e) {
    LogCallError("SCVFD", e);
  }
}

// Control message; message tag -1 carries one parameter description.
function SCMFD(ctrlTag, msgTag, msgSize, msg) {
  try {
    if (ToNumberOrNaN(msgTag) !== kMsgTagParamConfig) return;
    SetupControls();
    const description = JSON.parse(DecodeBase64Text(msg));
    if (description === null || typeof description !== "object" || Array.isArray(description)) {
      throw new TypeError("a parameter description must be an object");
    }
    parameters.push(description);
    for (const control of GetControlByParamId(description.id)) {
      control.setParamData(description);
    }
  } catch (e) {
    LogCallError("SCMFD", e);
  }
}

// Arbitrary message; the payload goes on still in base64, the size is not needed.
function SAMFD(msgTag, dataSize, msg) {
  try {
    OnArbitraryMessage(msgTag, msg);
  } catch (e) {
    LogCallError("SAMFD", e);
  }
}

function SMMFD(statusByte, dataByte1, dataByte2) {
  console.log("SMMFD", statusByte, dataByte1, dataByte2);
}

function SSMFD(offset, size, msg) {
  console.log("SSMFD", offset, size);
}

// ---- Messages to the plug-in ------------------------------------------------------------------

// Posts only where the host has defined IPlugSendMsg; in an ordinary browser nothing is sent.
function PostToPlugin(message) {
  if (typeof IPlugSendMsg === "function") IPlugSendMsg(message);
}

function SPVFUI(paramIdx, value) {
  PostToPlugin({ msg: "SPVFUI", paramIdx: paramIdx, value: value });
}

function BPCFUI(paramIdx) {
  PostToPlugin({ msg: "BPCFUI", paramIdx: paramIdx });
}

function EPCFUI(paramIdx) {
  PostToPlugin({ msg: "EPCFUI", paramIdx: paramIdx });
}

function SAMFUI(msgTag, ctrlTag = -1, data = 0) {
  PostToPlugin({ msg: "SAMFUI", msgTag: msgTag, ctrlTag: ctrlTag, data: EncodeBase64Text(String(data)) });
}

function SMMFUI(statusByte, dataByte1, dataByte2) {
  PostToPlugin({ msg: "SMMFUI", statusByte: statusByte, dataByte1: dataByte1, dataByte2: dataByte2 });
}

function SSMFUI(data = 0) {
  PostToPlugin({ msg: "SSMFUI", data: data });
}

// ---- Registry ---------------------------------------------------------------------------------

function AddControl(controlObj) {
  controls.push(controlObj);
}

// Controls bound to a parameter index, compared as numbers ("5" matches 5, "" and null match none).
function GetControlByParamId(id) {
  const wanted = ToNumberOrNaN(id);
  return controls.filter((c) => ToNumberOrNaN(c.getParamIdx()) === wanted);
}

function GetControlByMessageId(id) {
  const wanted = ToNumberOrNaN(id);
  return controls.filter((c) => ToNumberOrNaN(c.getMessageIdx()) === wanted);
}

function GetParameterInfo(paramIdx) {
  const wanted = ToNumberOrNaN(paramIdx);
  return parameters.find((p) => ToNumberOrNaN(p.id) === wanted) || null;
}

// A value from the plug-in: shown on every control of the parameter that the user is not
// dragging, without being sent back.
function OnParamChange(paramIdx, val) {
  for (const control of GetControlByParamId(paramIdx)) {
    if (control.isCaptured()) continue;
    control.setInformHostOfParamChange(false);
    try {
      control.setValue(val);
    } finally {
      control.setInformHostOfParamChange(true);
    }
  }
}

// The class of the control library with this name, or null.
function ControlClassByName(name) {
  if (typeof controlLibrary !== "object" || !Object.prototype.hasOwnProperty.call(controlLibrary, name)) {
    return null;
  }
  return controlLibrary[name];
}

function AttributeOrNull(element, name) {
  return element.hasAttribute(name) ? element.getAttribute(name) : null;
}

// Creates one control object per element with data-messageid or data-paramid, once.
function SetupControls() {
  if (controls.length > 0) return;

  for (const element of document.querySelectorAll("[data-messageid]")) {
    const type = element.getAttribute("data-controltype");
    const messageId = element.getAttribute("data-messageid");
    let control = null;
    if (type === "segment-meter") {
      control = new iSegmentMeter({
        id: element.id,
        minVal: element.getAttribute("data-minval"),
        maxVal: element.getAttribute("data-maxval"),
        messageId: messageId,
      });
    } else if (type === "vumeter") {
      control = new iNeedleVUMeter({ id: element.id, ticks: element.getAttribute("data-ticks"), messageId: messageId });
    }
    if (control) AddControl(control);
  }

  for (const element of document.querySelectorAll("[data-paramid]")) {
    const paramData = {
      id: AttributeOrNull(element, "data-paramid"),
      min: AttributeOrNull(element, "data-min"),
      max: AttributeOrNull(element, "data-max"),
      default: AttributeOrNull(element, "data-default"),
      step: AttributeOrNull(element, "data-step"),
      displayType: AttributeOrNull(element, "data-displaytype"),
      label: AttributeOrNull(element, "data-label"),
    };
    const type = element.getAttribute("data-controltype");
    const id = element.id;
    let control = null;
    try {
      control = CreateParameterControl(type, id, paramData);
    } catch (e) {
      console.warn("control " + id + " not created: " + e.message);
    }
    if (control) AddControl(control);
  }

  window.dispatchEvent(new Event("ControlSetup"));
}

// One parameter control by its data-controltype; any other type X makes the library class "i" + X.
function CreateParameterControl(type, id, paramData) {
  let control = null;
  if (type === "knob") {
    control = new iRotatingKnob({ id: id, inputValueId: id + "-val", paramData: paramData });
  } else if (type === "vertical-fader") {
    control = new iVerticalFader({ id: id, inputValueId: id + "-val", paramData: paramData });
  } else if (type === "switch") {
    control = new iSwitch({ id: id, paramData: paramData });
  } else if (type === "draggable-input") {
    control = new iDraggableInput({ id: id, paramData: paramData });
  } else if (type === "select") {
    control = new iSelect({ id: id, paramData: paramData });
  } else {
    const ControlClass = ControlClassByName("i" + type);
    if (ControlClass) control = new ControlClass({ id: id, paramData: paramData });
    else console.warn("no control class for data-controltype " + type);
  }
  return control;
}

document.addEventListener("DOMContentLoaded", SetupControls);
