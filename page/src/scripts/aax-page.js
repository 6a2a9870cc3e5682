// What the AAX editor does differently. Loaded after the control library and the page logic, it
// moves number-box dragging and the resize handle from mouse events to pointer events with
// pointer capture (a drag keeps going wherever the pointer goes until it is released), and raises
// a control's "change" event only for values that come from the plug-in.
//
// A pointerdown on a draggable control is default-prevented, so the browser raises no
// compatibility mouse events and the control library's own mouse path stays idle. A control that
// is disabled (a number box greyed out by Link I/O or an automatic mode) takes no drag: pointer
// events, unlike mouse events, do reach disabled form controls.

// The draggable control whose element holds `target`, or null.
function DraggableOfElement(target) {
  const element = target && target.closest ? target.closest("[data-paramid]") : null;
  if (!element) return null;
  const controls = GetControlByParamId(Number(element.dataset.paramid));
  return controls.find((c) => c instanceof iDraggable && c.getDomElement() === element) || null;
}

function OnDraggablePointerDown(event) {
  if (event.pointerType === "touch") return; // touches keep the control library's touch path
  const control = DraggableOfElement(event.target);
  if (!control) return;
  event.preventDefault();
  const element = control.getDomElement();
  if (element.disabled || event.button !== 0) return;
  element.setPointerCapture(event.pointerId);
  control._startX = event.clientX;
  control._startY = event.clientY;
  control._captured = true;
  control._pointerId = event.pointerId;
  element.classList.add("captured-control");
  control.setShiftHeld(event.shiftKey);
  control.measure();
}

// Every captured move counts, also at or above the top of the page; dragging is vertical only.
function OnDraggablePointerMove(event) {
  const control = DraggableOfElement(event.target);
  if (!control || !control._captured || control._pointerId !== event.pointerId) return;
  if (control.getDomElement().disabled) return;
  control.setShiftHeld(event.shiftKey);
  const y = event.clientY;
  const delta = ((control._startY - y) / Number(control._height)) * 0.5 / control._gearing;
  control._startX = event.clientX;
  control._startY = y;
  if (Number.isFinite(delta)) control.setValue(control._value + delta);
}

function OnDraggablePointerUp(event) {
  const control = DraggableOfElement(event.target);
  if (!control) return;
  const element = control.getDomElement();
  if (element.hasPointerCapture(event.pointerId)) element.releasePointerCapture(event.pointerId);
  if (!control._captured) return;
  control._captured = false;
  control._pointerId = undefined;
  element.classList.remove("captured-control");
  BlurFocusedElement();
}

document.addEventListener("pointerdown", OnDraggablePointerDown);
document.addEventListener("pointermove", OnDraggablePointerMove);
document.addEventListener("pointerup", OnDraggablePointerUp);
document.addEventListener("pointercancel", OnDraggablePointerUp);

// ---- Resize handle ----------------------------------------------------------------------------

// The pointer's clientX as it is (no display scale on any platform), within half and double of
// the page's width at load; the height follows the page's ratio.
function dragResize(event) {
  let x = event.clientX;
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
  handle.addEventListener("pointerover", () => (handle.style.cursor = "nwse-resize"));
  handle.addEventListener("pointerout", () => (handle.style.cursor = "initial"));
  handle.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    handle.addEventListener("pointermove", dragResize);
    handle.setPointerCapture(event.pointerId);
  });
  const stop = (event) => {
    handle.removeEventListener("pointermove", dragResize);
    if (handle.hasPointerCapture(event.pointerId)) handle.releasePointerCapture(event.pointerId);
  };
  handle.addEventListener("pointerup", stop);
  handle.addEventListener("pointercancel", stop);
  document.body.appendChild(handle);
}

// ---- Values -----------------------------------------------------------------------------------

// A control's value: stored, sent to the plug-in unless muted, and given to the change callback.
// No "change" event and no copy to other controls of the parameter.
iControl.prototype.setValue = function setValue(value) {
  const limited = LimitNormalized(value);
  if (limited === this._value) return false;
  this._value = limited;
  if (this._informHostOfParamChange) SPVFUI(this._paramIdx, this._value);
  this._changeCallback(this.fromNormalized(this._value));
  return true;
};

// A value from the plug-in: each control of the parameter takes it and raises "change" on its
// element, both with the echo to the plug-in muted.
function OnParamChange(paramIdx, val) {
  for (const control of GetControlByParamId(paramIdx)) {
    if (control.isCaptured()) continue;
    control.setInformHostOfParamChange(false);
    try {
      control.setValue(val);
      control.getDomElement().dispatchEvent(new Event("change"));
    } finally {
      control.setInformHostOfParamChange(true);
    }
  }
}
