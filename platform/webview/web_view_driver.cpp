/*
 * Runs the Linux editor's web view by driving a separate helper process over a socket. Open starts
 * the helper with window, size and colour arguments, then registers the socket and a tick timer
 * with the host's run loop. Outgoing frames pass through a write queue that a retry timer drains
 * while the socket is full. Incoming bytes are cut into frames and dispatched to the client.
 * Script texts collect in a batch that is flushed on each tick and after each read. EndHelper is
 * the shared teardown: it unregisters and closes the socket, clears per-helper state, reaps the
 * process and, when given a reason, reports it.
 */
#include "platform/webview/web_view_driver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace tc::webview {
namespace {

// Writes the window id in hex, e.g. 4194311 becomes "0x400007"; 32 bytes fit "0x", 16 hex digits
// and the terminator.
std::string WindowArgument(std::uint64_t window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(window));
  return text;
}

}  // namespace

WebViewDriver::WebViewDriver(RunLoop& runLoop, WebViewClient& client, WebViewDriverOptions options)
    : mRunLoop(runLoop), mClient(client), mOptions(std::move(options)) {
  if (mOptions.helperPath.empty()) mOptions.helperPath = HelperPathBesideModule();
}

WebViewDriver::~WebViewDriver() { Close(); }

bool WebViewDriver::Open(std::uint64_t parentWindow, int width, int height, std::uint32_t backgroundRgb) {
  // Closing first means a second Open tears down the previous helper and its timers before
  // registering new ones.
  Close();
  mLastError.clear();
  if (parentWindow == 0) {
    mLastError = "the host gave the editor no window";
    return false;
  }
  std::vector<std::string> arguments = {"--parent", WindowArgument(parentWindow)};
  if (width > 0 && height > 0) {
    arguments.insert(arguments.end(), {"--width", std::to_string(width), "--height", std::to_string(height)});
  }
  char colour[8];
  // Only the low 24 bits are kept, so 0x1FF8000 becomes "ff8000"; six digits plus the terminator
  // fill the 8-byte buffer.
  std::snprintf(colour, sizeof colour, "%06x", static_cast<unsigned>(backgroundRgb & 0xFFFFFF));
  arguments.insert(arguments.end(), {"--background", colour});
  if (!StartHelper(mOptions.helperPath, arguments, mHelper, mLastError)) {
    std::fprintf(stderr, "TavrikCorvel editor: %s\n", mLastError.c_str());
    return false;
  }
  // Resets per-helper state so half-read bytes or queued frames from an earlier helper never reach
  // the new one.
  mReader = FrameReader(FrameDirection::kFromHelper);
  mOutput.Clear();
  mBatch.Clear();
  mHelperWindow = 0;
  mPageRequested = false;
  mHelperFailure.clear();
  if (!mRunLoop.WatchFd(mHelper.socket, [this] { OnReadable(); })) {
    mLastError = "the host's run loop refused the editor's socket";
    // The empty reason means the client is not told; Open reports this failure through its false
    // return and LastError.
    EndHelper({}, 0);
    return false;
  }
  // The tick is registered only after the socket watch succeeds, so a failed Open leaves nothing
  // on the run loop.
  mTickTimer = mRunLoop.AddTimer(mOptions.tickPeriodMs, [this] { OnTickTimer(); });
  mOpen = true;
  return true;
}

void WebViewDriver::Close() {
  // The tick timer is removed here and not in EndHelper, because ticks continue from Open to Close
  // even after the helper has died.
  if (mTickTimer != 0) mRunLoop.RemoveTimer(mTickTimer);
  mTickTimer = 0;
  mOpen = false;
  if (!HelperRunning()) return;
  // Whatever was queued is for a page that is going away: only the quit frame matters, and the
  // end of the stream says the same to a helper that is in the middle of a frame.
  if (mOutput.Empty()) {
    mOutput.Push(EncodeFrame(FrameType::kQuit));
    mOutput.WriteSome(mHelper.socket);
  }
  // Closing the write side lets the helper see the end of the stream even if a frame was left half
  // written.
  shutdown(mHelper.socket, SHUT_WR);
  EndHelper({}, mOptions.quitGraceMs);
}

void WebViewDriver::EndHelper(const std::string& reason, int graceMs) {
  if (mRetryTimer != 0) mRunLoop.RemoveTimer(mRetryTimer);
  mRetryTimer = 0;
  if (mHelper.socket >= 0) {
    mRunLoop.UnwatchFd(mHelper.socket);
    close(mHelper.socket);
  }
  const pid_t pid = mHelper.pid;
  mHelper = HelperProcess{};
  mOutput.Clear();
  mBatch.Clear();
  mHelperWindow = 0;
  // The ending text is kept for HelperEnding and added to the report, e.g. "the editor's helper
  // ended: <failure> (the helper exited with status 1)".
  mHelperEnding = ReapHelper(pid, graceMs);
  if (!reason.empty()) {
    std::string text = reason;
    if (!mHelperFailure.empty()) text += ": " + mHelperFailure;
    text += " (the helper " + mHelperEnding + ")";
    Report(text);
  }
}

void WebViewDriver::Report(const std::string& reason) {
  mLastError = reason;
  std::fprintf(stderr, "TavrikCorvel editor: %s\n", reason.c_str());
  mClient.OnWebViewFailed(reason);
}

// ---------------------------------------------------------------------------------------------
// To the helper

void WebViewDriver::Send(std::string frameBytes) {
  if (!HelperRunning()) return;
  mOutput.Push(std::move(frameBytes));
  WriteQueued();
  // Checked after the write attempt, so only bytes the socket would not take count toward the
  // limit.
  if (mOutput.PendingBytes() > kMaxUnreadBytes) EndHelper("the editor's helper stopped reading", 0);
}

void WebViewDriver::WriteQueued() {
  if (!HelperRunning()) return;
  if (!mOutput.WriteSome(mHelper.socket)) {
    // The helper's end is closed; the socket handler will see the end of the stream and report.
    mOutput.Clear();
  }
  if (mOutput.Empty()) {
    if (mRetryTimer != 0) mRunLoop.RemoveTimer(mRetryTimer);
    mRetryTimer = 0;
  } else if (mRetryTimer == 0) {
    // A retry timer exists only while the queue holds bytes; the retry that empties the queue
    // removes the timer.
    mRetryTimer = mRunLoop.AddTimer(mOptions.writeRetryMs, [this] { WriteQueued(); });
  }
}

void WebViewDriver::Flush() {
  mBatch.Flush([this](const std::string& text) { SendScript(text); });
}

void WebViewDriver::SendScript(const std::string& script) {
  if (script.size() <= kMaxFramePayloadBytes) Send(EncodeFrame(FrameType::kEvaluateScript, script));
}

void WebViewDriver::EvaluateJavaScript(std::string_view script) {
  if (!HelperRunning()) return;
  mBatch.Add(script, [this](const std::string& text) { SendScript(text); });
}

void WebViewDriver::LoadHTML(std::string_view html) {
  if (!HelperRunning()) return;
  if (html.size() > kMaxFramePayloadBytes) {
    Report("the editor page is too large to show (" + std::to_string(html.size()) + " bytes)");
    return;
  }
  // Calls batched for the previous page would run in the new one.
  mBatch.Clear();
  // Only after this flag is set does a load event reach OnPageLoaded.
  mPageRequested = true;
  Send(EncodeFrame(FrameType::kLoadHtml, html));
}

void WebViewDriver::Resize(int width, int height) {
  if (width < 1 || height < 1) return;
  Send(EncodeSizeFrame(width, height));
}

// ---------------------------------------------------------------------------------------------
// From the helper

void WebViewDriver::OnTickTimer() {
  mClient.OnTick();
  Flush();
}

void WebViewDriver::OnReadable() {
  if (!HelperRunning()) return;
  // A dispatched callback may Close the driver or end the helper, which resets mHelper; a changed
  // pid tells the loop to stop using the socket and reader.
  const pid_t helper = mHelper.pid;
  char buffer[65536];
  for (;;) {
    // The loop reads until EAGAIN, so that a single readiness report drains everything the helper
    // has written.
    const ssize_t n = read(mHelper.socket, buffer, sizeof buffer);
    if (n > 0) {
      mReader.Append(buffer, static_cast<std::size_t>(n));
      Frame frame;
      FrameReader::Result result;
      while ((result = mReader.Next(frame)) == FrameReader::Result::kFrame) {
        Dispatch(frame);
        // A callback may have closed the driver, or a failure ended this helper.
        if (mHelper.pid != helper) return;
      }
      if (result == FrameReader::Result::kBroken) {
        EndHelper("the editor's helper sent a malformed frame (" + mReader.Error() + ")", 0);
        return;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of stream (or a reset): the helper has gone.
    EndHelper("the editor's helper ended", mOptions.quitGraceMs);
    return;
  }
  // Flushing here sends any scripts that callbacks evaluated during this read as one frame.
  Flush();
}

void WebViewDriver::Dispatch(Frame& frame) {
  switch (frame.type) {
    case FrameType::kWindowId:
      DecodeWindowId(frame.payload, mHelperWindow);
      break;
    case FrameType::kPageLoaded:
      if (mPageRequested) mClient.OnPageLoaded();
      break;
    case FrameType::kPageMessage:
      mClient.OnPageMessage(frame.payload);
      break;
    case FrameType::kWebProcessEnded:
      Report("the editor's web process " + frame.payload + "; close and reopen the editor");
      break;
    case FrameType::kViewHidden:
    case FrameType::kViewShown:
      mClient.OnVisibilityChanged(frame.type == FrameType::kViewShown);
      break;
    case FrameType::kHelperFailure:
      // The helper ends right after this; the end of the stream reports it with this text.
      mHelperFailure = frame.payload;
      break;
    default:
      break;  // the reader lets no other type through
  }
}

}  // namespace tc::webview
