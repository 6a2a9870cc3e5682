#pragma once
// The frames that the module and the web-view helper exchange over their socket.
//
// A frame is an 8-byte header, the payload's type and its length as two little-endian 32-bit
// words, followed by the payload. Each side accepts only the types the other side sends and only
// payloads of the size their type allows; anything else breaks the stream, and the reader then
// refuses every later byte, so that a garbage or oversized frame ends the connection instead of
// being guessed at.
//
// Module to helper: the page to show, a script text to run in it, the view's size, quit.
// Helper to module: the helper's X11 window, page loaded, a message the page posted (JSON text),
// the web process ended, a failure the helper reports before it exits, and the view hidden or
// shown again.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tc::webview {

enum class FrameType : std::uint32_t {
  // To the helper.
  kLoadHtml = 1,        // payload: the page as UTF-8 text, shown with no base address
  kEvaluateScript = 2,  // payload: script text run in the page's global scope
  kResize = 3,          // payload: width, height (two little-endian int32)
  kQuit = 4,            // no payload
  // From the helper.
  kWindowId = 101,         // payload: the helper's X11 window embedded in the parent (little-endian uint64)
  kPageLoaded = 102,       // no payload
  kPageMessage = 103,      // payload: JSON text of an object the page posted with IPlugSendMsg
  kWebProcessEnded = 104,  // payload: why, as text ("crashed", "exceeded memory limit", ...)
  kHelperFailure = 105,    // payload: what went wrong, as text; the helper exits after it
  kViewHidden = 106,       // no payload: no one can see the page now (the host's window is not on screen)
  kViewShown = 107,        // no payload: the page can be seen again
};

// Which end a reader sits on: it accepts only the frames the other end sends.
enum class FrameDirection { kToHelper, kFromHelper };

inline constexpr std::size_t kFrameHeaderBytes = 8;
// Largest payload either end sends or accepts: room for a page of several megabytes, a batch of
// script calls or a page message. A longer frame is a broken stream.
inline constexpr std::uint32_t kMaxFramePayloadBytes = 16u * 1024u * 1024u;

struct Frame {
  FrameType type = FrameType::kQuit;
  std::string payload;
};

// The header and payload of one frame. The payload must not exceed kMaxFramePayloadBytes.
std::string EncodeFrame(FrameType type, std::string_view payload = {});
std::string EncodeSizeFrame(int width, int height);
std::string EncodeWindowIdFrame(std::uint64_t window);

// Payload readers for the fixed-size frames; false when the payload has the wrong size.
bool DecodeSize(std::string_view payload, int& width, int& height);
bool DecodeWindowId(std::string_view payload, std::uint64_t& window);

// Splits a byte stream into frames, checking each header as it arrives.
class FrameReader {
 public:
  enum class Result { kFrame, kNeedMore, kBroken };

  explicit FrameReader(FrameDirection direction) : mDirection(direction) {}

  void Append(const char* bytes, std::size_t count);
  // The next complete frame, if any. Once kBroken, always kBroken.
  Result Next(Frame& frame);
  // Why the stream broke ("" while it is whole).
  const std::string& Error() const { return mError; }
  std::size_t BufferedBytes() const { return mBuffer.size() - mReadPos; }

 private:
  bool Accepts(std::uint32_t type, std::uint32_t length);

  FrameDirection mDirection;
  std::string mBuffer;
  std::size_t mReadPos = 0;
  std::string mError;
};

// Frames waiting to be written to a non-blocking socket, in order.
class FrameWriteQueue {
 public:
  void Push(std::string frameBytes);
  // Writes as much as the socket takes now. False when the socket failed (the peer is gone);
  // a full socket is not a failure.
  bool WriteSome(int fd);
  bool Empty() const { return mFrames.empty(); }
  std::size_t PendingBytes() const { return mPendingBytes; }
  void Clear();

 private:
  std::deque<std::string> mFrames;
  std::size_t mFrontOffset = 0;  // bytes of the front frame already written
  std::size_t mPendingBytes = 0;
};

}  // namespace tc::webview
