// Control library: objects that bind page elements to plug-in parameters.
//
// A control holds the normalised value (0..1) of one parameter, converts between normalised and
// plain values by the parameter's display type, shows the value in its element and reports every
// change to the plug-in with SPVFUI. SetupControls (registry) creates the objects; OnParamChange
// applies the plug-in's values to them.

const kDisplayLinear = 0;
const kDisplayLog = 1;
const kDisplayExp = 2; // no mapping: no parameter of this plug-in uses it
const kDisplaySquared = 3;
const kDisplaySquareRoot = 4;
const kDisplayCubed = 5;
const kDisplayCubeRoot = 6;

const kLogMinimum = 0.000001; // lower bound of the range for the logarithmic display
const kShiftGearingFactor = 4; // Shift makes dragging four times finer

// A value limited to 0..1; anything that is not a number becomes 0.
function LimitNormalized(value) {
  const v = typeof value === "number" ? value : Number(value);
  if (Number.isNaN(v)) return 0;
  return Math.min(1, Math.max(0, v));
}

function BlurFocusedElement() {
  const focused = document.activeElement;
  if (focused && focused !== document.body && typeof focused.blur === "function") focused.blur();
}

// The plain value p on the element's text shown with the step: p rounded to the nearest multiple
// of 1/step (halves towards +infinity). An infinite step (no description yet) shows nothing.
function FormatStepped(plain, step) {
  return Math.round(plain * step) / step;
}

class iControl {
  constructor(options) {
    this._domElement = options.element || document.getElementById(options.id);
    if (!this._domElement) throw new Error("no element with the id " + options.id);
    this._width = 0;
    this._height = 0;
    this._captured = false;
    this._informHostOfParamChange = true;
    this._paramIdx = -1;
    this._minVal = 0;
    this._maxVal = 1;
    this._defaultVal = 0;
    this._value = 0;
    this._step = 10;
    this._displayType = kDisplayLinear;
    this._label = "";
    this._changeCallback = function () {};
    this._receiveMessage = -1;

    const paramData = options.paramData;
    if (paramData) {
      this._paramIdx = Number(paramData.id);
      this._minVal = Number(paramData.min);
      this._maxVal = Number(paramData.max);
      this._defaultVal = Number(paramData.default);
      this._step = 1 / Number(paramData.step);
      this._displayType = Number(paramData.displayType);
      this._label = paramData.label;
      // The default is a plain value: held as its normalised form, so _value stays within 0..1.
      this._value = LimitNormalized(this.toNormalized(this._defaultVal));
    }
    if (options.value) this._value = LimitNormalized(options.value);
    if (options.messageId) this._receiveMessage = options.messageId;

    this.dblClickHandler = () => this.setValue(this.toNormalized(this._defaultVal));
    this._domElement.addEventListener("dblclick", this.dblClickHandler);
  }

  fromNormalized(value) {
    const min = this._minVal;
    const max = this._maxVal;
    switch (this._displayType) {
      case kDisplayLinear:
        return min + (max - min) * value;
      case kDisplayLog: {
        const lower = Math.max(min, kLogMinimum);
        return Math.exp(Math.log(lower) + value * Math.log(max / lower));
      }
      case kDisplaySquared:
        return min + Math.pow(value, 0.5) * (max - min);
      case kDisplaySquareRoot:
        return min + Math.pow(value, 2) * (max - min);
      case kDisplayCubed:
        return min + Math.pow(value, 0.3) * (max - min);
      case kDisplayCubeRoot:
        return min + Math.pow(value, 3) * (max - min);
      default:
        return NaN;
    }
  }

  toNormalized(value) {
    const min = this._minVal;
    const max = this._maxVal;
    const r = (value - min) / (max - min);
    // The power mappings take a range position within 0..1; beyond the range they would fold
    // back (a negative r squared is positive), so the position is limited first.
    const inRange = Math.min(1, Math.max(0, r));
    switch (this._displayType) {
      case kDisplayLinear:
        return r;
      case kDisplayLog: {
        const lower = Math.max(min, kLogMinimum);
        return (Math.log(value) - Math.log(lower)) / Math.log(max / lower);
      }
      case kDisplaySquared:
        return Math.pow(inRange, 1 / 0.5);
      case kDisplaySquareRoot:
        return Math.pow(inRange, 1 / 2);
      case kDisplayCubed:
        return Math.pow(inRange, 1 / 0.3);
      case kDisplayCubeRoot:
        return Math.pow(inRange, 1 / 3);
      default:
        return NaN;
    }
  }

  // Takes a normalised value. Returns true when the value changed.
  setValue(value) {
    const limited = LimitNormalized(value);
    if (limited === this._value) return false;
    this._value = limited;
    if (this._informHostOfParamChange) SPVFUI(this._paramIdx, this._value);
    this._changeCallback(this.fromNormalized(this._value));
    this._domElement.dispatchEvent(new Event("change"));
    for (const other of GetControlByParamId(this._paramIdx)) {
      if (other !== this) other.setValue(limited);
    }
    return true;
  }

  getValue() {
    return this._value;
  }

  // The value as a box shows it: the plain value on the parameter's step.
  shownValue() {
    return FormatStepped(this.fromNormalized(this._value), this._step);
  }

  getParamIdx() {
    return this._paramIdx;
  }

  getMessageIdx() {
    return this._receiveMessage;
  }

  getDomElement() {
    return this._domElement;
  }

  setCaptured(toggle) {
    this._captured = Boolean(toggle);
  }

  isCaptured() {
    return this._captured;
  }

  setInformHostOfParamChange(toggle) {
    this._informHostOfParamChange = Boolean(toggle);
  }

  setChangeCallback(func) {
    this._changeCallback = func;
  }

  // Takes range, default, step and display type from a description; neither the index nor the
  // value changes and the element is not redrawn.
  setParamData(paramData) {
    this._paramData = paramData;
    this._minVal = paramData.min;
    this._maxVal = paramData.max;
    this._defaultVal = paramData.default;
    this._step = 1 / paramData.step;
    this._displayType = paramData.displayType;
    this._label = paramData.label;
  }
}

// Pointer position of an event: the first changed touch, or the mouse position while exactly the
// primary button is down; (-1, -1) otherwise.
function PointerPosition(event) {
  if (event.changedTouches !== undefined) {
    const touch = event.changedTouches[0];
    return touch ? [touch.clientX, touch.clientY] : [-1, -1];
  }
  if (event.buttons === 1) return [event.clientX, event.clientY];
  return [-1, -1];
}

// A control changed by dragging. Each move counts from the previous valid position: at gearing 4
// one element height of vertical travel changes the value by 1/8.
class iDraggable extends iControl {
  constructor(options) {
    super(options);
    this._startX = 0;
    this._startY = 0;
    this._endX = 0;
    this._endY = 0;
    this._horizontal = options.horizontal;
    this._shiftHeld = false;
    this.setBaseGearing(this._horizontal ? 2 : 4);
    this._height = getComputedStyle(this._domElement).height.slice(0, -2);

    const element = this._domElement;
    element.addEventListener("mouseover", () => {
      if (!this._captured) element.style.cursor = this._horizontal ? "ew-resize" : "ns-resize";
    });
    element.addEventListener("mouseout", () => {
      if (!this._captured) element.style.cursor = "initial";
    });
    element.addEventListener("mousedown", (e) => this.onPress(e));
    element.addEventListener("touchstart", (e) => this.onPress(e));
    document.addEventListener("mousemove", (e) => this.onMove(e));
    document.addEventListener("touchmove", (e) => this.onMove(e));
    document.addEventListener("mouseup", (e) => this.onRelease(e));
    element.addEventListener("touchend", (e) => this.onRelease(e));
    document.addEventListener("keydown", (e) => this.onKey(e));
    document.addEventListener("keyup", (e) => this.onKey(e));
    // A Shift released while the window had no focus never reaches keyup.
    window.addEventListener("blur", () => this.setShiftHeld(false));

    new MutationObserver(() => this.measure()).observe(element, {
      attributes: true,
      childList: true,
      subtree: true,
    });
  }

  // The gearing follows the base and the state of Shift; it is recomputed, never accumulated, so
  // repeated or unmatched key events cannot make it drift.
  setBaseGearing(gearing) {
    this._baseGearing = gearing;
    this._gearing = gearing * (this._shiftHeld ? kShiftGearingFactor : 1);
  }

  setShiftHeld(held) {
    this._shiftHeld = Boolean(held);
    this._gearing = this._baseGearing * (this._shiftHeld ? kShiftGearingFactor : 1);
  }

  onKey(event) {
    if (event.key === "Shift") this.setShiftHeld(event.type === "keydown");
  }

  measure() {
    const style = getComputedStyle(this._domElement);
    this._height = style.height.slice(0, -2);
    this._width = style.width.slice(0, -2);
  }

  // A position counts along the drag's axis only when it lies inside the page (above 0); (-1, -1)
  // stands for a mouse event without exactly the primary button.
  isValidPosition(x, y) {
    return this._horizontal ? x > 0 : y > 0;
  }

  onPress(event) {
    const [x, y] = PointerPosition(event);
    this._startX = x;
    this._startY = y;
    this._captured = true;
    this._domElement.classList.add("captured-control");
    if (event.shiftKey !== undefined) this.setShiftHeld(event.shiftKey);
    this.measure();
  }

  onMove(event) {
    if (!this._captured) return;
    if (event.changedTouches === undefined && event.buttons === 1) event.preventDefault();
    if (event.shiftKey !== undefined) this.setShiftHeld(event.shiftKey);
    const [x, y] = PointerPosition(event);
    this._endX = x;
    this._endY = y;
    if (!this.isValidPosition(x, y)) return; // the start stays at the last valid position
    let delta = 0;
    if (this.isValidPosition(this._startX, this._startY)) {
      if (this._horizontal) {
        delta = ((this._startX - this._endX) / Number(this._width)) * 0.5 / this._gearing;
      } else {
        delta = ((this._startY - this._endY) / Number(this._height)) * 0.5 / this._gearing;
      }
    }
    this._startX = x;
    this._startY = y;
    if (Number.isFinite(delta)) this.setValue(this._value + delta);
  }

  onRelease(event) {
    if (!this._captured) return;
    this._captured = false;
    this._domElement.classList.remove("captured-control");
    BlurFocusedElement();
    const [x, y] = PointerPosition(event);
    this._endX = x;
    this._endY = y;
  }
}

// A box the user types a value into (a number box, or the companion box of a fader or knob). A
// click selects its text; Enter and leaving the box commit what was typed with `commit(text)`;
// Escape abandons it: the box shows `shownText()` again (the value it showed before the typing)
// and is left without committing anything.
function AttachTypedEntry(box, commit, shownText) {
  let abandoning = false;
  box.addEventListener("click", () => box.select());
  box.addEventListener("blur", () => {
    if (!abandoning) commit(box.value);
  });
  box.addEventListener("keypress", (e) => {
    if (e.keyCode === 13) {
      commit(box.value);
      BlurFocusedElement();
    }
  });
  box.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    box.value = shownText();
    abandoning = true;
    box.blur(); // its blur listener runs inside this call
    abandoning = false;
  });
}

// A companion number box of a fader or knob, typed into as a number box is.
function AttachValueBox(control, inputValueId) {
  const box = inputValueId ? document.getElementById(inputValueId) : null;
  if (!box) return null;
  AttachTypedEntry(
    box,
    (text) => control.setValue(control.toNormalized(Number(text))),
    () => control.shownValue()
  );
  return box;
}

// A number box: typed values commit on Enter and on leaving the box, Escape abandons them, dragging
// changes the value.
class iDraggableInput extends iDraggable {
  constructor(options) {
    super(options);
    AttachTypedEntry(
      this._domElement,
      (text) => this.setValue(this.toNormalized(Number(text))),
      () => this.shownValue()
    );
    this.setValue(this._value);
  }

  setValue(value) {
    const element = this._domElement;
    let v = value;
    if (element.hasAttribute("min") && this.fromNormalized(v) < Number(element.min)) {
      v = this.toNormalized(Number(element.min));
    }
    if (element.hasAttribute("max") && this.fromNormalized(v) > Number(element.max)) {
      v = this.toNormalized(Number(element.max));
    }
    const changed = super.setValue(v);
    element.value = this.shownValue();
    return changed;
  }
}

class iVerticalFader extends iDraggable {
  constructor(options) {
    super(options);
    this._valueBox = AttachValueBox(this, options.inputValueId);
    this.findCursor();
    // An embedded graphic (an SVG object) has its own document once it has loaded.
    this._domElement.addEventListener("load", () => {
      this.findCursor();
      this.updateFader();
    });
    this.setValue(this._value);
    this.setBaseGearing(0.5);
  }

  findCursor() {
    const doc = this._domElement.contentDocument;
    this._root = doc && doc.documentElement ? doc.documentElement : this._domElement;
    this._cursor = this._root.querySelector(".cursor");
  }

  updateFader() {
    if (!this._cursor) return;
    const faderHeight = this._root.getBoundingClientRect().height;
    const cursorHeight = this._cursor.getBoundingClientRect().height;
    this._cursor.style.transform = "translate(0px, -" + this._value * (faderHeight - cursorHeight) + "px)";
  }

  setValue(value) {
    const changed = super.setValue(value);
    this.updateFader();
    if (this._valueBox) this._valueBox.value = this.shownValue();
    return changed;
  }
}

class iRotatingKnob extends iDraggable {
  constructor(options) {
    super(options);
    this._angle = 0;
    this.setBaseGearing(2);
    this._valueBox = AttachValueBox(this, options.inputValueId);
    this.findRotator();
    this._domElement.addEventListener("load", () => {
      this.findRotator();
      this.updateKnob();
    });
    this.setValue(this._value);
  }

  findRotator() {
    const doc = this._domElement.contentDocument;
    const root = doc && doc.documentElement ? doc.documentElement : this._domElement;
    this._rotator = root.querySelector(".rotator");
    if (this._rotator) this._rotator.style.transformOrigin = "50% 50%";
  }

  updateKnob() {
    this._angle = Math.min(135, Math.max(-135, -135 + 270 * this._value));
    if (this._rotator) this._rotator.style.transform = "rotate(" + this._angle + "deg)";
  }

  setValue(value) {
    const changed = super.setValue(value);
    this.updateKnob();
    if (this._valueBox) this._valueBox.value = this.shownValue();
    return changed;
  }
}

// An on/off switch (a checkbox): on exactly when the value is 1.
class iSwitch extends iControl {
  constructor(options) {
    super(options);
    this._domElement.addEventListener("click", () => {
      this.setValue(this._value === 0 ? 1 : 0);
      this.updateSwitch();
      BlurFocusedElement();
    });
  }

  setValue(value) {
    const changed = super.setValue(value);
    this.updateSwitch();
    return changed;
  }

  updateSwitch() {
    if (this._domElement.type === "checkbox") this._domElement.checked = this._value === 1;
  }
}

// A drop-down list whose option values are the plain values 0, 1, 2, ...
class iSelect extends iControl {
  constructor(options) {
    super(options);
    this._domElement.addEventListener("change", (event) => {
      // Only the user's own choice moves the focus; a value from the plug-in must not end the
      // user's typing in another box.
      if (event.isTrusted) BlurFocusedElement();
      this.setValue(this.toNormalized(Number(this._domElement.value)));
    });
  }

  setValue(value) {
    this._domElement.value = String(Math.round(this.fromNormalized(LimitNormalized(value))));
    return super.setValue(value);
  }
}

// A text box showing the plain value as it is.
class iText extends iControl {
  constructor(options) {
    super(options);
    this._domElement.addEventListener("input", () => {
      this.setValue(this.toNormalized(Number(this._domElement.value)));
    });
  }

  setValue(value) {
    const changed = super.setValue(value);
    this._domElement.value = this.fromNormalized(this._value);
    return changed;
  }
}

// A row of segments fed by message id; never reports to the plug-in.
class iSegmentMeter extends iControl {
  constructor(options) {
    super(options);
    this._minVal = Number(options.minVal);
    this._maxVal = Number(options.maxVal);
    this._nrSegments = options.nrSegments !== undefined ? Number(options.nrSegments) : this._domElement.children.length;
    this._value = this._minVal - 1;
    this._peakVal = this._minVal;
    setInterval(() => this.updateMeter(), 10);
    setInterval(() => this.decayValue(), 100);
    setInterval(() => this.decayPeakValue(), 3000);
  }

  setValue(value) {
    const x = Math.floor(Number(value));
    if (Number.isNaN(x)) return false;
    if (x > this._value) this._value = x;
    if (this._value > this._maxVal) this._value = this._maxVal;
    if (this._value > this._peakVal) this._peakVal = this._value;
    return true;
  }

  updateMeter() {
    const segments = Array.from(this._domElement.children).slice(0, this._nrSegments);
    for (const segment of segments) {
      segment.classList.toggle("meter-on", this._value >= Number(segment.getAttribute("data-value")));
    }
    if (this._peakVal > this._minVal) {
      for (const segment of segments) {
        if (Number(segment.getAttribute("data-value")) === this._peakVal) segment.classList.add("meter-on");
      }
    }
  }

  decayValue() {
    if (this._value > this._minVal - 1) {
      this._value -= 1;
      if (this._minVal === 0 && this._value < 0) this._value = 0;
    }
  }

  decayPeakValue() {
    if (this._peakVal > this._minVal - 1) this._peakVal = this._minVal - 1;
  }
}

const kSvgNamespace = "http://www.w3.org/2000/svg";
const kDefaultMeterTicks = [-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3];
const kNeedleTransform = "translate(200, 220) scale(-1,-1)";

// Tick list from a list of numbers or a text such as "-20, -10, 0, 3".
function ParseTicks(ticks) {
  let list = ticks;
  if (typeof ticks === "string") list = ticks.split(/[\s,;]+/).filter((t) => t !== "").map(Number);
  if (!Array.isArray(list)) return kDefaultMeterTicks.slice();
  list = list.map(Number).filter((t) => Number.isFinite(t));
  return list.length > 0 ? list : kDefaultMeterTicks.slice();
}

function SvgElement(name, attributes) {
  const element = document.createElementNS(kSvgNamespace, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

// A needle VU meter drawn as SVG, fed by message id; never reports to the plug-in.
class iNeedleVUMeter extends iControl {
  constructor(options) {
    super(options);
    this._ticks = ParseTicks(options.ticks);
    const svg = SvgElement("svg", {
      id: this._domElement.id + "-svg",
      viewBox: "0 0 400 220",
      preserveAspectRatio: "xMidYMid meet",
      fill: "none",
    });
    this._scaleGroup = SvgElement("g", { class: "scaleGroup", transform: "translate(60, 50) scale(0.7,1)" });
    this._needleGroup = SvgElement("g", { class: "needleGroup", transform: kNeedleTransform });
    this._needleGroup.appendChild(
      SvgElement("line", { class: "needleLine", x1: 0, y1: 0, x2: 0, y2: 200, stroke: "black", "stroke-width": 4 })
    );
    svg.appendChild(this._scaleGroup);
    svg.appendChild(this._needleGroup);
    svg.appendChild(SvgElement("circle", { cx: 200, cy: 220, r: 30, fill: "black" }));
    this._domElement.replaceChildren(svg);
    this.drawScale();
    this.setValue(0);
  }

  levelToX(level) {
    return (Math.exp(Math.log(1.055) * 2.1 * level) * 400) / 1.5;
  }

  drawScale() {
    for (const tick of this._ticks) {
      const x = this.levelToX(tick);
      const alert = tick > 0;
      const colour = alert ? "red" : "black";
      this._scaleGroup.appendChild(
        SvgElement("line", {
          class: alert ? "tick tick-alert" : "tick",
          x1: x, y1: 10, x2: x, y2: 20, stroke: colour, "stroke-width": 4,
        })
      );
      const label = SvgElement("text", {
        class: alert ? "label label-alert" : "label",
        x: x, y: 50, "font-family": "Arial", "font-size": 22, "text-anchor": "middle", fill: colour,
      });
      label.textContent = String(tick);
      this._scaleGroup.appendChild(label);
    }
  }

  setNeedle(level) {
    const low = this._ticks[0];
    const high = this._ticks[this._ticks.length - 1];
    const limited = Math.min(high, Math.max(low, Number(level) || 0));
    const d = this.levelToX(limited) - 200;
    const degrees = (Math.atan(d / 220) * 180) / Math.PI;
    this._needleGroup.setAttribute("transform", kNeedleTransform + " rotate(" + degrees + ")");
  }

  setValue(level) {
    this.setNeedle(level);
    return true;
  }
}

// The library's classes by name, for data-controltype values that name a class ("Text": iText).
var controlLibrary = {
  iControl: iControl,
  iDraggable: iDraggable,
  iDraggableInput: iDraggableInput,
  iVerticalFader: iVerticalFader,
  iRotatingKnob: iRotatingKnob,
  iSwitch: iSwitch,
  iSelect: iSelect,
  iText: iText,
  iSegmentMeter: iSegmentMeter,
  iNeedleVUMeter: iNeedleVUMeter,
};
