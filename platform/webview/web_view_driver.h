#pragma once
// WebViewDriver: the module's side of the system web view on Linux. It implements the framework's
// IWebView by driving the helper program (tc-webview-helper), which shows the page inside the
// host's X11 window, over a socket (frames of frame_protocol.h). No GTK or web engine is loaded
// into the host's process.
//
// Use, all on the host's main thread:
//   WebViewDriver driver(runLoop, client);
//   driver.Open(parentWindow, width, height);   // starts the helper; returns at once
//   plugin.EditorAttach(&driver);               // LoadHTML reaches the driver
//   ... client.OnPageLoaded() -> plugin.EditorPageLoaded(), client.OnPageMessage(json) ->
//       plugin.EditorMessageFromPage(json), client.OnVisibilityChanged(shown) ->
//       plugin.EditorVisibilityChanged(shown), client.OnTick() -> plugin.TimerTick() ...
//   plugin.EditorDetach();
//   driver.Close();                             // quits and reaps the helper
// PluginEditor (plugin_editor.h) does exactly that wiring.
//
// Script texts are batched: those evaluated within one tick, or while the driver is handling the
// helper's frames, go to the page as one script text (call texts joined by ";\n"), so that the
// values and curves of one tick cost one evaluation in the page. A long text goes alone.
//
// Writes never block the host: frames wait in a queue while the socket is full and are retried
// on a short timer (a host's run loop reports readable descriptors only).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/framework/web_view.h"
#include "platform/webview/frame_protocol.h"
#include "platform/webview/helper_process.h"
#include "platform/webview/run_loop.h"
#include "platform/webview/script_batch.h"

namespace tc::webview {

// What the driver reports, on the main thread. A callback may call the driver's operations,
// Close() included, but must not destroy the driver.
class WebViewClient {
 public:
  virtual ~WebViewClient() = default;
  // The page given by the last LoadHTML has finished loading.
  virtual void OnPageLoaded() = 0;
  // The page posted an object with IPlugSendMsg; `json` is its JSON text, otherwise unchecked.
  virtual void OnPageMessage(std::string_view json) = 0;
  // Every tick period from Open to Close, whether or not the helper still runs.
  virtual void OnTick() {}
  // The helper's view was hidden (`shown` false: the host's window is not on screen) or shown
  // again. A helper reports each change once, and a view that starts hidden at once.
  virtual void OnVisibilityChanged(bool /*shown*/) {}
  // The page is gone until the editor is opened again: the helper could not start or ended, the
  // connection broke, or the web engine's process ended. `reason` is a sentence for a person.
  virtual void OnWebViewFailed(std::string_view /*reason*/) {}
};

struct WebViewDriverOptions {
  // The helper program; empty: tc-webview-helper beside the module (HelperPathBesideModule).
  std::string helperPath;
  int tickPeriodMs = 60;
  // How often a full socket is retried.
  int writeRetryMs = 5;
  // How long Close waits for the helper to end by itself before killing it.
  int quitGraceMs = 3000;
};

class WebViewDriver final : public fw::IWebView {
 public:
  // Script texts up to this size are batched (script_batch.h); longer ones go as their own frame.
  static constexpr std::size_t kBatchableScriptBytes = ScriptBatch::kBatchableScriptBytes;
  // A helper that leaves this much unread has stopped: it is ended rather than let the host's
  // memory grow with every tick.
  static constexpr std::size_t kMaxUnreadBytes = 64 * 1024 * 1024;

  WebViewDriver(RunLoop& runLoop, WebViewClient& client, WebViewDriverOptions options = {});
  ~WebViewDriver() override;
  WebViewDriver(const WebViewDriver&) = delete;
  WebViewDriver& operator=(const WebViewDriver&) = delete;

  // Starts the helper embedded in the X11 window `parentWindow` at width x height, its view in
  // `backgroundRgb` (0xRRGGBB) until the page paints, registers the socket and the tick with the
  // run loop and returns at once. False, with LastError() set and nothing registered, when the
  // helper cannot be started (missing program, no socket); failures found later arrive through
  // OnWebViewFailed. Opening an open driver closes it first.
  bool Open(std::uint64_t parentWindow, int width, int height, std::uint32_t backgroundRgb = 0xFFFFFF);
  // Asks the helper to quit, unregisters from the run loop and reaps the helper (waiting up to
  // quitGraceMs for it, then killing it). Safe to call at any time.
  void Close();

  bool IsOpen() const { return mOpen; }
  bool HelperRunning() const { return mHelper.pid > 0; }
  pid_t HelperPid() const { return mHelper.pid; }
  // The helper's window inside the parent; 0 until the helper has reported it.
  std::uint64_t HelperWindow() const { return mHelperWindow; }
  // The last failure, as reported to OnWebViewFailed or by Open.
  const std::string& LastError() const { return mLastError; }
  // How the last helper ended ("exited with status 0", "was killed by signal 9"); "" before.
  const std::string& HelperEnding() const { return mHelperEnding; }
  const std::string& HelperPath() const { return mOptions.helperPath; }

  // Sends the batched script texts now.
  void Flush();

  // IWebView. Calls made while no helper runs are dropped.
  void EvaluateJavaScript(std::string_view script) override;
  void LoadHTML(std::string_view html) override;
  void Resize(int width, int height) override;

 private:
  void OnReadable();
  void OnTickTimer();
  void Dispatch(Frame& frame);
  void Send(std::string frameBytes);
  // One evaluation frame (a text over the frame limit is dropped).
  void SendScript(const std::string& script);
  void WriteQueued();
  // The helper is gone or must go: unregister the socket, reap, report `reason` (empty: none).
  void EndHelper(const std::string& reason, int graceMs);
  void Report(const std::string& reason);

  RunLoop& mRunLoop;
  WebViewClient& mClient;
  WebViewDriverOptions mOptions;

  bool mOpen = false;
  HelperProcess mHelper;
  FrameReader mReader{FrameDirection::kFromHelper};
  FrameWriteQueue mOutput;
  ScriptBatch mBatch;
  int mTickTimer = 0;
  int mRetryTimer = 0;
  std::uint64_t mHelperWindow = 0;
  bool mPageRequested = false;
  std::string mHelperFailure;  // what the helper said before it ended
  std::string mHelperEnding;
  std::string mLastError;
};

}  // namespace tc::webview
