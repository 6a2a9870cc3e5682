// tc-webview-helper: shows the editor page inside a host's X11 window.
//
// The module starts this program beside itself (so that no GTK or web engine is ever loaded into
// the host's process) with a socket on descriptor 3:
//
//   tc-webview-helper --parent <X11 window id> [--width <px> --height <px>] [--background <rrggbb>]
//
// It embeds a GtkPlug holding a WebKitWebView into the parent window (both in the background
// colour until the page paints: the page's own, so that the window shows it from the start),
// follows the parent's size, holds the keyboard only while a text box of the page is being
// edited, hides the view (and tells the module) while no one can see the host's window, and
// speaks the frames of platform/webview/frame_protocol.h over the socket: it shows the page it is
// given, runs the script texts it is given, and reports the page's messages. It ends on a quit
// frame, when the socket closes, or when the parent window goes away.
//
// What it trusts: nothing from the page. The page's messages are forwarded as JSON text only; the
// view shows only the page it is given (every other navigation, in the page or in a frame, is
// refused), keeps nothing on disk (ephemeral context) and opens no window of its own. What the page
// may load is its own content-security policy's business: the page carries it (page/src/
// editor.html), so that every platform's web view applies the same one.

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/frame_protocol.h"

namespace {

using tc::webview::EncodeFrame;
using tc::webview::Frame;
using tc::webview::FrameReader;
using tc::webview::FrameType;
using tc::webview::FrameWriteQueue;

constexpr int kSocketFd = 3;
constexpr int kExitFailure = 2;
constexpr std::size_t kMaxUnsentBytes = 64 * 1024 * 1024;

// The name under which the page posts: window.webkit.messageHandlers.tcEditor.
constexpr const char* kMessageHandlerName = "tcEditor";

// Defined in every document before the page's own scripts run. It posts the JSON text of the
// object, made in the page so that members keep the page's order (an object handed across as a
// value arrives with its members in no particular order). What it holds is captured here, so a
// page script that replaces JSON.stringify later does not change what is sent.
constexpr const char* kBridgeScript =
    "var IPlugSendMsg = (function (stringify, handler) {"
    "  return function IPlugSendMsg(m) { handler.postMessage(stringify(m)); };"
    "})(JSON.stringify, window.webkit.messageHandlers.tcEditor);";

// The name under which the keyboard script below reports whether a text box is being edited.
constexpr const char* kKeyboardHandlerName = "tcKeyboard";

// Defined in every document before the page's own scripts run: reports (true or false) whether a
// text box is being edited, once focus has settled (a click on a box may blur and refocus it
// before it is done), and always after a mouse button is released, since every click takes the
// keyboard (OnButtonPress) and must learn whether to keep it. Enter in a one-line box and Escape
// in any box end the editing, after the page's own handlers have seen the key.
constexpr const char* kKeyboardScript =
    "(function (handler) {"
    "  var textTypes = ['text', 'number', 'search', 'email', 'url', 'tel', 'password'];"
    "  function editing() {"
    "    var e = document.activeElement;"
    "    if (!e || e.disabled || e.readOnly) return false;"
    "    if (e.isContentEditable || e.tagName === 'TEXTAREA') return true;"
    "    return e.tagName === 'INPUT' && textTypes.indexOf(e.type) >= 0;"
    "  }"
    "  var reported = false, pending = false, forced = false;"
    "  function settle(force) {"
    "    forced = forced || force;"
    "    if (pending) return;"
    "    pending = true;"
    "    setTimeout(function () {"
    "      var now = editing();"
    "      if (now !== reported || forced) handler.postMessage(now);"
    "      reported = now; pending = false; forced = false;"
    "    }, 0);"
    "  }"
    "  document.addEventListener('focusin', function () { settle(false); }, true);"
    "  document.addEventListener('focusout', function () { settle(false); }, true);"
    "  window.addEventListener('mouseup', function () { settle(true); }, true);"
    "  window.addEventListener('keydown', function (event) {"
    "    var box = event.target;"
    "    var ends = event.key === 'Escape' || (event.key === 'Enter' && box.tagName === 'INPUT');"
    "    if (!ends) return;"
    "    setTimeout(function () { if (document.activeElement === box && editing()) box.blur(); }, 0);"
    "  }, true);"
    "})(window.webkit.messageHandlers.tcKeyboard);";

struct Helper {
  Window parent = 0;
  GtkWidget* plug = nullptr;
  WebKitWebView* view = nullptr;
  GdkWindow* parentGdk = nullptr;
  Display* xdisplay = nullptr;

  FrameReader reader{tc::webview::FrameDirection::kToHelper};
  FrameWriteQueue output;
  guint socketWatch = 0;
  guint writeWatch = 0;
  bool socketClosed = false;

  // Set by each page we load; the first navigation after it is that page, every other is refused.
  bool expectingOwnNavigation = false;
  bool loadFailed = false;
  bool quitting = false;
  bool debug = false;
  bool startUpDataPending = false;  // the page has loaded, the module's first script is to come

  // The keyboard: taken on a click into the page (X focus on the plug), kept while a text box is
  // being edited (only then does the plug select key events), given back to the window that had it
  // before (`focusBefore`) otherwise.
  bool keyboardHeld = false;
  bool editing = false;
  Window focusBefore = 0;

  // The parent and its ancestors up to the root's child, watched for being mapped, unmapped and
  // marked minimised.
  std::vector<Window> ancestors;
  bool shown = true;
  // Other windows cover the whole plug (as the X server last reported it while it was viewable).
  bool obscured = false;
  Atom wmState = 0;        // _NET_WM_STATE
  Atom wmStateHidden = 0;  // _NET_WM_STATE_HIDDEN: the window manager minimised the window
};

Helper gHelper;

void Debug(const char* format, const char* text) {
  if (gHelper.debug) {
    std::fprintf(stderr, "tc-webview-helper: ");
    std::fprintf(stderr, format, text);
    std::fprintf(stderr, "\n");
  }
}

// The steps of the editor's opening, stamped in milliseconds of the monotonic clock (the clock of
// the module's and the tests' std::chrono::steady_clock), so that they line up with the host's.
void DebugStep(const char* step) {
  if (!gHelper.debug) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "tc-webview-helper: at %.1f ms: %s\n",
               static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6, step);
}

// Ends the main loop, or keeps it from starting when the reason comes before it runs.
void Quit() {
  gHelper.quitting = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

// ---------------------------------------------------------------------------------------------
// Socket

gboolean OnSocketWritable(gint fd, GIOCondition, gpointer);

void FlushOutput() {
  if (gHelper.socketClosed) return;
  if (!gHelper.output.WriteSome(kSocketFd)) {
    gHelper.socketClosed = true;
    gHelper.output.Clear();
    Quit();
    return;
  }
  if (!gHelper.output.Empty() && gHelper.writeWatch == 0) {
    gHelper.writeWatch = g_unix_fd_add(kSocketFd, G_IO_OUT, OnSocketWritable, nullptr);
  }
}

gboolean OnSocketWritable(gint, GIOCondition, gpointer) {
  gHelper.writeWatch = 0;
  FlushOutput();
  return G_SOURCE_REMOVE;
}

void Send(FrameType type, std::string_view payload = {}) {
  if (gHelper.socketClosed) return;
  if (payload.size() > tc::webview::kMaxFramePayloadBytes) {
    Debug("dropped an outgoing frame of type %s over the size limit",
          std::to_string(static_cast<unsigned>(type)).c_str());
    return;
  }
  // A page that posts faster than the module reads does not get to fill our memory.
  if (type == FrameType::kPageMessage && gHelper.output.PendingBytes() > kMaxUnsentBytes) {
    Debug("dropped a page message: %s", "the module is not reading");
    return;
  }
  gHelper.output.Push(EncodeFrame(type, payload));
  FlushOutput();
}

// Reports a failure the module can show, then ends (used before the main loop runs).
[[noreturn]] void Fail(const std::string& reason) {
  std::fprintf(stderr, "tc-webview-helper: %s\n", reason.c_str());
  const std::string frame = EncodeFrame(FrameType::kHelperFailure, reason);
  // Blocking for this last frame: nothing else is queued yet.
  const int flags = fcntl(kSocketFd, F_GETFL);
  if (flags >= 0) fcntl(kSocketFd, F_SETFL, flags & ~O_NONBLOCK);
  std::size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = send(kSocketFd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  std::exit(kExitFailure);
}

// Sizes the page, never larger than the window it is in: a size the host has not given its window
// yet would put part of the page (its resize corner too) out of sight.
void ResizeTo(int width, int height) {
  if (width < 1 || height < 1 || width > 32768 || height > 32768 || gHelper.plug == nullptr) return;
  GdkWindow* window = gtk_widget_get_window(gHelper.plug);
  if (window == nullptr) return;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes parent;
  if (XGetWindowAttributes(gHelper.xdisplay, gHelper.parent, &parent) != 0) {
    width = std::min(width, parent.width);
    height = std::min(height, parent.height);
  }
  XMoveResizeWindow(gHelper.xdisplay, gdk_x11_window_get_xid(window), 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  gdk_x11_display_error_trap_pop_ignored(display);
}

void LoadPage(const std::string& html) {
  DebugStep("page received");
  gHelper.expectingOwnNavigation = true;
  gHelper.loadFailed = false;
  webkit_web_view_load_html(gHelper.view, html.c_str(), nullptr);
}

void OnScriptDone(GObject* object, GAsyncResult* result, gpointer startUpData) {
  if (startUpData != nullptr) DebugStep("start-up data run");
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    Debug("script failed: %s", error->message);
    g_error_free(error);
  }
}

void Dispatch(Frame& frame) {
  switch (frame.type) {
    case FrameType::kLoadHtml:
      LoadPage(frame.payload);
      break;
    case FrameType::kEvaluateScript:
      if (gHelper.startUpDataPending) DebugStep("start-up data received");
      webkit_web_view_evaluate_javascript(gHelper.view, frame.payload.data(), static_cast<gssize>(frame.payload.size()),
                                          nullptr, nullptr, nullptr, OnScriptDone,
                                          gHelper.startUpDataPending ? &gHelper : nullptr);
      gHelper.startUpDataPending = false;
      break;
    case FrameType::kResize: {
      int width = 0;
      int height = 0;
      if (tc::webview::DecodeSize(frame.payload, width, height)) ResizeTo(width, height);
      break;
    }
    case FrameType::kQuit:
      Quit();
      break;
    default:
      break;  // the reader lets no other type through
  }
}

gboolean OnSocketReadable(gint fd, GIOCondition condition, gpointer) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      gHelper.reader.Append(buffer, static_cast<std::size_t>(n));
      Frame frame;
      FrameReader::Result result;
      while ((result = gHelper.reader.Next(frame)) == FrameReader::Result::kFrame) {
        Dispatch(frame);
        if (gHelper.quitting) break;
      }
      if (result == FrameReader::Result::kBroken) {
        std::fprintf(stderr, "tc-webview-helper: closing the connection: %s\n", gHelper.reader.Error().c_str());
        break;
      }
      if (gHelper.quitting) return G_SOURCE_REMOVE;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && (condition & (G_IO_HUP | G_IO_ERR)) == 0) {
      return G_SOURCE_CONTINUE;
    }
    break;  // end of stream, an error, or a hang-up with nothing left to read
  }
  // The module is gone (or spoke garbage): there is no one left to show the page to.
  gHelper.socketWatch = 0;
  gHelper.socketClosed = true;
  gHelper.output.Clear();
  Quit();
  return G_SOURCE_REMOVE;
}

// ---------------------------------------------------------------------------------------------
// Keyboard
//
// A plain host window does not speak XEmbed, so no one hands the keyboard to the plug: the helper
// takes it (X focus on the plug) when the user clicks into the page, and gives it back as soon as
// the page reports that no text box is being edited (after a click on anything else, Enter, Escape,
// Tab to a control). X sends a key to the window under the pointer when that lies inside the focus
// window, whoever has the focus; so the plug selects key events only while a box is edited, and
// otherwise keys pass up through our windows to the host's, page or no page under the pointer.

Window PlugXid() {
  GdkWindow* window = gHelper.plug != nullptr ? gtk_widget_get_window(gHelper.plug) : nullptr;
  return window != nullptr ? gdk_x11_window_get_xid(window) : 0;
}

void SelectKeyEvents(bool select) {
  GdkWindow* window = gHelper.plug != nullptr ? gtk_widget_get_window(gHelper.plug) : nullptr;
  if (window == nullptr) return;
  constexpr int kKeyMasks = GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK;
  const int events = gdk_window_get_events(window);
  gdk_window_set_events(window, static_cast<GdkEventMask>(select ? events | kKeyMasks : events & ~kKeyMasks));
}

// The host's top-level window: the ancestor of the parent that is a child of the root.
Window HostTopLevel() {
  Window window = gHelper.parent;
  for (int depth = 0; depth < 64; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(gHelper.xdisplay, window, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == root) break;
    window = parent;
  }
  return window;
}

void TakeKeyboard(Time time) {
  const Window plug = PlugXid();
  if (plug == 0) return;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  Window focus = 0;
  int revertTo = 0;
  XGetInputFocus(gHelper.xdisplay, &focus, &revertTo);
  if (focus != plug) gHelper.focusBefore = focus;
  XSetInputFocus(gHelper.xdisplay, plug, RevertToParent, time);
  gdk_x11_display_error_trap_pop_ignored(display);
  gHelper.keyboardHeld = true;
  if (gHelper.editing) SelectKeyEvents(true);
}

// Gives the focus back to the window that had it before the click (the host's top-level window
// when that was none or is gone), unless someone else has taken it meanwhile.
void GiveKeyboardBack() {
  SelectKeyEvents(false);
  if (!gHelper.keyboardHeld) return;
  gHelper.keyboardHeld = false;
  const Window plug = PlugXid();
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  Window focus = 0;
  int revertTo = 0;
  XGetInputFocus(gHelper.xdisplay, &focus, &revertTo);
  if (plug != 0 && focus == plug) {
    Window target = gHelper.focusBefore;
    if (target != None) {
      gdk_x11_display_error_trap_push(display);
      XSetInputFocus(gHelper.xdisplay, target, RevertToParent, CurrentTime);
      if (gdk_x11_display_error_trap_pop(display) != 0) target = None;  // gone, or no longer viewable
    }
    if (target == None) XSetInputFocus(gHelper.xdisplay, HostTopLevel(), RevertToParent, CurrentTime);
  }
  XFlush(gHelper.xdisplay);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void OnKeyboardMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_boolean(value)) return;
  gHelper.editing = jsc_value_to_boolean(value);
  if (gHelper.editing && gHelper.keyboardHeld) {
    SelectKeyEvents(true);
  } else if (!gHelper.editing) {
    GiveKeyboardBack();
  }
}

void UpdateShown();

// Someone else took the focus (the host, the user in another window): keys are no longer ours,
// even with the pointer over the page and a box still focused in it. Other windows came to cover
// the whole plug, or uncovered it.
GdkFilterReturn OnPlugEvent(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == FocusOut && event->xfocus.mode == NotifyNormal && event->xfocus.detail != NotifyInferior &&
      event->xfocus.detail != NotifyPointer) {
    gHelper.keyboardHeld = false;
    SelectKeyEvents(false);
  } else if (event->type == VisibilityNotify && event->xvisibility.window == PlugXid()) {
    gHelper.obscured = event->xvisibility.state == VisibilityFullyObscured;
    UpdateShown();
  }
  return GDK_FILTER_CONTINUE;
}

// ---------------------------------------------------------------------------------------------
// Visibility
//
// A host that closes its plug-in window often only hides it (unmaps it, or a window above ours),
// leaving the view attached; a window manager minimises it (and may leave it mapped, marked
// _NET_WM_STATE_HIDDEN), and other windows may cover it whole. No one can see the page then: the
// view is hidden too (the web engine stops drawing and the page sees document.hidden, so its chart
// pauses; shown again, it draws at once), and the module is told, so that it stops sending what
// only the eye needs (the chart's curves) until the view is shown again.
//
// Covered whole is what the X server reports for the plug (VisibilityNotify). Under a compositing
// manager every top-level window is drawn off screen and counts as uncovered, so a page covered by
// another program's window stays "shown" there: never the other way round.

void WatchAncestors() {
  for (const Window window : gHelper.ancestors) {
    if (window != gHelper.parent) XSelectInput(gHelper.xdisplay, window, NoEventMask);
  }
  gHelper.ancestors.clear();
  Window window = gHelper.parent;
  for (int depth = 0; depth < 64 && window != 0; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(gHelper.xdisplay, window, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    gHelper.ancestors.push_back(window);
    // The parent's events are selected through its GDK window (OnParentEvent).
    if (window != gHelper.parent) XSelectInput(gHelper.xdisplay, window, StructureNotifyMask | PropertyChangeMask);
    if (parent == root) break;
    window = parent;
  }
}

// Whether a window manager marks `window` minimised (EWMH: _NET_WM_STATE holds
// _NET_WM_STATE_HIDDEN; only the host's top-level window carries the property).
bool MarkedMinimised(Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool minimised = false;
  if (XGetWindowProperty(gHelper.xdisplay, window, gHelper.wmState, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
      minimised = std::find(atoms, atoms + count, gHelper.wmStateHidden) != atoms + count;
    }
    XFree(data);
  }
  return minimised;
}

void UpdateShown() {
  XWindowAttributes attributes;
  const bool viewable =
      XGetWindowAttributes(gHelper.xdisplay, gHelper.parent, &attributes) != 0 && attributes.map_state == IsViewable;
  // The server reports the plug's coverage afresh once it is viewable again.
  if (!viewable) gHelper.obscured = false;
  const bool shown = viewable && !gHelper.obscured &&
                     std::none_of(gHelper.ancestors.begin(), gHelper.ancestors.end(), MarkedMinimised);
  if (shown == gHelper.shown || gHelper.view == nullptr) return;
  gHelper.shown = shown;
  if (shown) {
    gtk_widget_show(GTK_WIDGET(gHelper.view));
  } else {
    gtk_widget_hide(GTK_WIDGET(gHelper.view));
  }
  Debug("view %s", shown ? "shown" : "hidden");
  Send(shown ? FrameType::kViewShown : FrameType::kViewHidden);
}

// Events of any window (GDK's own pass too): the ancestors being mapped, unmapped, moved or
// marked minimised.
GdkFilterReturn OnAnyEvent(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(xevent);
  const bool stateChanged = event->type == PropertyNotify && event->xproperty.atom == gHelper.wmState;
  if (event->type != MapNotify && event->type != UnmapNotify && event->type != ReparentNotify && !stateChanged) {
    return GDK_FILTER_CONTINUE;
  }
  const Window window = event->type == MapNotify     ? event->xmap.window
                        : event->type == UnmapNotify ? event->xunmap.window
                        : stateChanged               ? event->xproperty.window
                                                     : event->xreparent.window;
  if (std::find(gHelper.ancestors.begin(), gHelper.ancestors.end(), window) == gHelper.ancestors.end()) {
    return GDK_FILTER_CONTINUE;
  }
  if (event->type == ReparentNotify) WatchAncestors();  // a window manager framed the host's window
  UpdateShown();
  return GDK_FILTER_CONTINUE;
}

// ---------------------------------------------------------------------------------------------
// Web view

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A page given with no base address shows as about:blank; it is the only document allowed.
    if (gHelper.expectingOwnNavigation && uri != nullptr && std::strcmp(uri, "about:blank") == 0) {
      gHelper.expectingOwnNavigation = false;
      webkit_policy_decision_use(decision);
    } else {
      Debug("refused navigation to %s", uri != nullptr ? uri : "(none)");
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // responses to the navigation allowed above
}

// The page's own account of its loading (debug log only).
constexpr const char* kPageTimingScript =
    "(function (t) { return 'page: parsed ' + (t.domInteractive - t.fetchStart) + ' ms, its scripts run ' + "
    "(t.domContentLoadedEventEnd - t.fetchStart) + ' ms, loaded ' + (t.loadEventEnd - t.fetchStart) + "
    "' ms after its fetch began'; })(performance.timing)";

void OnPageTiming(GObject* object, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
  if (value == nullptr) return;
  char* text = jsc_value_to_string(value);
  Debug("%s", text);
  g_free(text);
  g_object_unref(value);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) {
    DebugStep("load started");
    gHelper.loadFailed = false;
  }
  if (event == WEBKIT_LOAD_COMMITTED) DebugStep("load committed");
  if (event == WEBKIT_LOAD_FINISHED && !gHelper.loadFailed) {
    DebugStep("load finished");
    gHelper.startUpDataPending = true;
    Send(FrameType::kPageLoaded);
    if (gHelper.debug) {
      webkit_web_view_evaluate_javascript(view, kPageTimingScript, -1, nullptr, nullptr, nullptr, OnPageTiming,
                                          nullptr);
    }
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  gHelper.loadFailed = true;
  Debug("load failed: %s", error != nullptr ? error->message : uri);
  return FALSE;
}

// The page's message goes on as text and nothing else: the bridge sends JSON text; anything else
// posted to the handler directly is written out as JSON, and what has no JSON form (undefined, a
// function) is dropped. The module parses and checks it.
void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  if (text == nullptr) return;
  Send(FrameType::kPageMessage, text);
  g_free(text);
}

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* text = "crashed";
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) text = "exceeded its memory limit";
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) text = "was terminated";
  Send(FrameType::kWebProcessEnded, text);
}

gboolean RefuseEvent() { return TRUE; }

gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// "rrggbb" (six hexadecimal digits) as an opaque colour.
bool ParseColour(const char* text, GdkRGBA& colour) {
  if (text == nullptr || std::strlen(text) != 6 || std::strspn(text, "0123456789abcdefABCDEF") != 6) return false;
  const unsigned long rgb = std::strtoul(text, nullptr, 16);
  colour = GdkRGBA{static_cast<double>((rgb >> 16) & 0xFF) / 255.0, static_cast<double>((rgb >> 8) & 0xFF) / 255.0,
                   static_cast<double>(rgb & 0xFF) / 255.0, 1.0};
  return true;
}

// The plug and the web view show `colour` until the page has painted.
void PaintBackground(const GdkRGBA& colour) {
  webkit_web_view_set_background_color(gHelper.view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  gchar* rule =
      g_strdup_printf("window { background-color: rgb(%d, %d, %d); }", static_cast<int>(colour.red * 255.0 + 0.5),
                      static_cast<int>(colour.green * 255.0 + 0.5), static_cast<int>(colour.blue * 255.0 + 0.5));
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  g_free(rule);
  gtk_style_context_add_provider(gtk_widget_get_style_context(gHelper.plug), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

WebKitWebView* MakeWebView() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // One web process, no caches kept for other pages: the editor shows one page and nothing else.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::tcEditor", G_CALLBACK(OnScriptMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandlerName);
  WebKitUserScript* bridge = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(content, "script-message-received::tcKeyboard", G_CALLBACK(OnKeyboardMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, kKeyboardHandlerName);
  WebKitUserScript* keyboard = webkit_user_script_new(kKeyboardScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, keyboard);
  webkit_user_script_unref(keyboard);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, gHelper.debug);
  // The page is flat: controls and one chart canvas redrawn at most ten times a second. Painted on
  // the processor, only the parts that changed are painted again; composited through OpenGL, every
  // redraw also composites the whole view, which costs most of a core where the OpenGL is software
  // (no GPU, virtual machines, remote desktops). Measured with audio playing, the chart redrawing
  // ten times a second, at 1080 x 720 under Xvfb with Mesa's software OpenGL (helper plus web
  // process): 65 to 90% of a core composited, 50 to 70% painted on the processor.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(RefuseEvent), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(RefuseEvent), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), nullptr);
  return view;
}

// ---------------------------------------------------------------------------------------------
// X11 embedding

// The host may destroy its window, and with it ours, at any moment; requests in flight for those
// windows then fail. GDK ends the program on an X error that no trap covers, so one trap stays
// pushed for the helper's whole life: such errors are ignored. The end of the windows is noticed
// by their destroy notifications (the parent's, and our plug's), and, in case both slip by, by a
// check every second.
constexpr guint kParentCheckSeconds = 1;

gboolean CheckParentAlive(gpointer) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes;
  const Status ok = XGetWindowAttributes(gHelper.xdisplay, gHelper.parent, &attributes);
  const gint error = gdk_x11_display_error_trap_pop(display);
  if (ok == 0 || error != 0) {
    Quit();
    return G_SOURCE_REMOVE;
  }
  UpdateShown();  // in case a change slipped by, as in a reparenting between two looks
  return G_SOURCE_CONTINUE;
}

// Events on the parent window: the host resizing it, or destroying it.
GdkFilterReturn OnParentEvent(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == ConfigureNotify && event->xconfigure.window == gHelper.parent) {
    ResizeTo(event->xconfigure.width, event->xconfigure.height);
  } else if (event->type == DestroyNotify && event->xdestroywindow.window == gHelper.parent) {
    Quit();
  }
  return GDK_FILTER_CONTINUE;
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer) {
  TakeKeyboard(event->time);
  return FALSE;
}

void OnPlugDestroyed(GtkWidget*, gpointer) {
  gHelper.plug = nullptr;
  Quit();
}

bool ParseWindow(const char* text, Window& window) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 0xFFFFFFFFull) return false;
  window = static_cast<Window>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  gHelper.debug = g_getenv("TC_WEBVIEW_DEBUG") != nullptr;
  DebugStep("started");
  // The view paints on the processor (MakeWebView), so the engine's DMA-BUF renderer, which shares
  // buffers of accelerated drawing, is never used; disabled, the engine does not set up OpenGL (EGL)
  // in this process at start-up, which is most of the web context's making where the OpenGL is
  // software: about 180 of 250 ms under Xvfb with Mesa's llvmpipe.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);

  // Our end of the socket must not leak into the web engine's processes: they would keep it open
  // after we end, and the module would never see the connection close.
  if (fcntl(kSocketFd, F_SETFD, FD_CLOEXEC) != 0) {
    std::fprintf(stderr, "tc-webview-helper: descriptor %d is not open; this program is started by the plug-in\n",
                 kSocketFd);
    return kExitFailure;
  }

  Window parent = 0;
  int width = 0;
  int height = 0;
  GdkRGBA background{1.0, 1.0, 1.0, 1.0};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--parent") {
      if (!ParseWindow(argv[i + 1], parent)) Fail(std::string("bad parent window: ") + argv[i + 1]);
    } else if (option == "--width") {
      width = std::atoi(argv[i + 1]);
    } else if (option == "--height") {
      height = std::atoi(argv[i + 1]);
    } else if (option == "--background") {
      if (!ParseColour(argv[i + 1], background)) Fail(std::string("bad background colour: ") + argv[i + 1]);
    }
  }
  if (parent == 0) Fail("no parent window given (--parent <X11 window id>)");
  gHelper.parent = parent;

  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    Fail(std::string("cannot open the X display ") + (display != nullptr ? display : "(DISPLAY is not set)"));
  }
  GdkDisplay* display = gdk_display_get_default();
  gHelper.xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gHelper.wmState = XInternAtom(gHelper.xdisplay, "_NET_WM_STATE", False);
  gHelper.wmStateHidden = XInternAtom(gHelper.xdisplay, "_NET_WM_STATE_HIDDEN", False);
  DebugStep("GTK started");

  // The parent must exist now; later it may go at any moment.
  XWindowAttributes parentAttributes;
  gdk_x11_display_error_trap_push(display);
  const Status parentOk = XGetWindowAttributes(gHelper.xdisplay, parent, &parentAttributes);
  if (gdk_x11_display_error_trap_pop(display) != 0 || parentOk == 0) {
    Fail("the host's window " + std::to_string(parent) + " does not exist");
  }
  // The view fills the host's window. The size the module gives is for a window that has not
  // been sized yet.
  if (parentAttributes.width > 1 || parentAttributes.height > 1 || width < 1 || height < 1) {
    width = parentAttributes.width;
    height = parentAttributes.height;
  }
  gdk_x11_display_error_trap_push(display);  // never popped: see CheckParentAlive
  g_timeout_add_seconds(kParentCheckSeconds, CheckParentAlive, nullptr);

  const int flags = fcntl(kSocketFd, F_GETFL);
  fcntl(kSocketFd, F_SETFL, flags | O_NONBLOCK);

  gHelper.view = MakeWebView();
  DebugStep("web view made");
  gHelper.plug = gtk_plug_new(parent);
  PaintBackground(background);
  gtk_window_set_default_size(GTK_WINDOW(gHelper.plug), width, height);
  gtk_container_add(GTK_CONTAINER(gHelper.plug), GTK_WIDGET(gHelper.view));
  g_signal_connect(gHelper.view, "button-press-event", G_CALLBACK(OnButtonPress), nullptr);
  g_signal_connect(gHelper.plug, "destroy", G_CALLBACK(OnPlugDestroyed), nullptr);
  gtk_widget_show_all(gHelper.plug);
  gtk_widget_grab_focus(GTK_WIDGET(gHelper.view));

  GdkWindow* plugWindow = gtk_widget_get_window(gHelper.plug);
  if (plugWindow == nullptr) Fail("could not create the editor's window");
  SelectKeyEvents(false);  // until a box is edited
  gdk_window_set_events(plugWindow,
                        static_cast<GdkEventMask>(gdk_window_get_events(plugWindow) | GDK_VISIBILITY_NOTIFY_MASK));
  gdk_window_add_filter(plugWindow, OnPlugEvent, nullptr);
  const Window plugXid = gdk_x11_window_get_xid(plugWindow);
  // An XEmbed embedder would map and size the plug; the host's plain window does neither.
  gdk_x11_display_error_trap_push(display);
  XMoveResizeWindow(gHelper.xdisplay, plugXid, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XMapWindow(gHelper.xdisplay, plugXid);
  gdk_x11_display_error_trap_pop_ignored(display);

  // Follow the parent: its size, and its end.
  gHelper.parentGdk = gdk_x11_window_foreign_new_for_display(display, parent);
  if (gHelper.parentGdk == nullptr) Fail("the host's window " + std::to_string(parent) + " does not exist");
  gdk_window_set_events(gHelper.parentGdk, static_cast<GdkEventMask>(gdk_window_get_events(gHelper.parentGdk) |
                                                                     GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(gHelper.parentGdk, OnParentEvent, nullptr);
  gdk_window_add_filter(nullptr, OnAnyEvent, nullptr);
  WatchAncestors();
  UpdateShown();
  XFlush(gHelper.xdisplay);

  gHelper.socketWatch =
      g_unix_fd_add(kSocketFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnSocketReadable, nullptr);
  gHelper.output.Push(tc::webview::EncodeWindowIdFrame(plugXid));
  FlushOutput();
  DebugStep("window shown");

  if (!gHelper.quitting) gtk_main();

  // Leave no window behind in the host's, say what is left to say, and go. The web engine's
  // processes end by themselves once our connection to them closes; tearing the view down first
  // would only keep the host waiting.
  if (gHelper.parentGdk != nullptr) gdk_window_remove_filter(gHelper.parentGdk, OnParentEvent, nullptr);
  gdk_window_remove_filter(nullptr, OnAnyEvent, nullptr);
  if (gHelper.plug != nullptr && gtk_widget_get_window(gHelper.plug) != nullptr) {
    gdk_x11_display_error_trap_push(display);
    XDestroyWindow(gHelper.xdisplay, gdk_x11_window_get_xid(gtk_widget_get_window(gHelper.plug)));
    XSync(gHelper.xdisplay, False);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  if (!gHelper.socketClosed) gHelper.output.WriteSome(kSocketFd);
  std::fflush(nullptr);
  _exit(0);
}
