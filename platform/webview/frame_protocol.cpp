/*
 * Turns frames into bytes and back for the socket between the module and the web-view helper. The
 * encoders write the type and the payload length as little-endian 32-bit words ahead of the
 * payload, and the decoders for fixed-size frames insist on exact sizes. FrameReader gathers
 * incoming bytes in one buffer with a read position and judges each header against the types its
 * direction accepts before it waits for the payload; once it records an error it reports broken
 * for good. FrameWriteQueue keeps encoded frames in order and sends them with scatter writes,
 * holding an offset into the front frame so that a partial write resumes where it stopped.
 */
#include "platform/webview/frame_protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <string>

namespace tc::webview {
namespace {

// Lowest byte first: 0x01020304 appends the bytes 04 03 02 01.
void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Starts from the last, most significant byte, so 04 03 02 01 gives back 0x01020304; the caller
// must supply four readable bytes.
std::uint32_t GetU32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// The payload size a type allows: exactly `fixed` bytes, or anything up to the maximum when
// `fixed` is kAnySize.
constexpr std::uint32_t kAnySize = 0xFFFFFFFFu;

// Sets `fixed` and tells whether a reader on this side accepts the type; a number outside the enum
// matches no case and is refused.
bool AllowedPayload(FrameDirection direction, std::uint32_t type, std::uint32_t& fixed) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::kLoadHtml:
    case FrameType::kEvaluateScript:
      fixed = kAnySize;
      return direction == FrameDirection::kToHelper;
    case FrameType::kResize:
      fixed = 8;
      return direction == FrameDirection::kToHelper;
    case FrameType::kQuit:
      fixed = 0;
      return direction == FrameDirection::kToHelper;
    case FrameType::kWindowId:
      fixed = 8;
      return direction == FrameDirection::kFromHelper;
    case FrameType::kPageLoaded:
    case FrameType::kViewHidden:
    case FrameType::kViewShown:
      fixed = 0;
      return direction == FrameDirection::kFromHelper;
    case FrameType::kPageMessage:
    case FrameType::kWebProcessEnded:
    case FrameType::kHelperFailure:
      fixed = kAnySize;
      return direction == FrameDirection::kFromHelper;
  }
  return false;
}

}  // namespace

std::string EncodeFrame(FrameType type, std::string_view payload) {
  std::string out;
  out.reserve(kFrameHeaderBytes + payload.size());
  PutU32(out, static_cast<std::uint32_t>(type));
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

// A negative size travels as its two's-complement bits, and DecodeSize's int32 cast turns it back
// into the same value.
std::string EncodeSizeFrame(int width, int height) {
  std::string payload;
  PutU32(payload, static_cast<std::uint32_t>(width));
  PutU32(payload, static_cast<std::uint32_t>(height));
  return EncodeFrame(FrameType::kResize, payload);
}

// The low word goes first and the high word second, the order in which DecodeWindowId joins them.
std::string EncodeWindowIdFrame(std::uint64_t window) {
  std::string payload;
  PutU32(payload, static_cast<std::uint32_t>(window & 0xFFFFFFFFu));
  PutU32(payload, static_cast<std::uint32_t>(window >> 32));
  return EncodeFrame(FrameType::kWindowId, payload);
}

bool DecodeSize(std::string_view payload, int& width, int& height) {
  if (payload.size() != 8) return false;
  width = static_cast<std::int32_t>(GetU32(payload.data()));
  height = static_cast<std::int32_t>(GetU32(payload.data() + 4));
  return true;
}

bool DecodeWindowId(std::string_view payload, std::uint64_t& window) {
  if (payload.size() != 8) return false;
  window = GetU32(payload.data()) | (static_cast<std::uint64_t>(GetU32(payload.data() + 4)) << 32);
  return true;
}

// ---------------------------------------------------------------------------------------------

void FrameReader::Append(const char* bytes, std::size_t count) {
  if (!mError.empty()) return;
  // Drop what has been consumed before growing, so the buffer holds at most one frame and a bit.
  if (mReadPos > 0 && mReadPos == mBuffer.size()) {
    mBuffer.clear();
    mReadPos = 0;
  } else if (mReadPos > 65536 && mReadPos * 2 > mBuffer.size()) {
    // Compacts only when more than 64 KiB and more than half of the buffer is consumed, so each
    // move copies less than it frees: with a read position of 70000 in a 100000-byte buffer, 30000
    // bytes move.
    mBuffer.erase(0, mReadPos);
    mReadPos = 0;
  }
  mBuffer.append(bytes, count);
}

bool FrameReader::Accepts(std::uint32_t type, std::uint32_t length) {
  std::uint32_t fixed = 0;
  if (!AllowedPayload(mDirection, type, fixed)) {
    mError = "unexpected frame type " + std::to_string(type);
    return false;
  }
  if (length > kMaxFramePayloadBytes) {
    mError = "frame of " + std::to_string(length) + " bytes is over the limit";
    return false;
  }
  // A kResize header announcing 7 bytes, for example, is refused here before any payload arrives.
  if (fixed != kAnySize && length != fixed) {
    mError = "frame type " + std::to_string(type) + " with " + std::to_string(length) + " bytes";
    return false;
  }
  return true;
}

FrameReader::Result FrameReader::Next(Frame& frame) {
  if (!mError.empty()) return Result::kBroken;
  const std::size_t available = mBuffer.size() - mReadPos;
  if (available < kFrameHeaderBytes) return Result::kNeedMore;
  const char* header = mBuffer.data() + mReadPos;
  const std::uint32_t type = GetU32(header);
  const std::uint32_t length = GetU32(header + 4);
  // The header is judged before its payload arrives: a bad one never makes the reader wait for,
  // or buffer, the bytes it announces.
  if (!Accepts(type, length)) {
    // mError is already set, so every later Next returns kBroken and every later Append is
    // dropped.
    mBuffer.clear();
    mReadPos = 0;
    return Result::kBroken;
  }
  // The read position stays put, so the next call reads the same header again once more bytes have
  // come.
  if (available - kFrameHeaderBytes < length) return Result::kNeedMore;
  frame.type = static_cast<FrameType>(type);
  frame.payload.assign(header + kFrameHeaderBytes, length);
  mReadPos += kFrameHeaderBytes + length;
  return Result::kFrame;
}

// ---------------------------------------------------------------------------------------------

void FrameWriteQueue::Push(std::string frameBytes) {
  // An empty frame has nothing to send and never enters the queue.
  if (frameBytes.empty()) return;
  mPendingBytes += frameBytes.size();
  mFrames.push_back(std::move(frameBytes));
}

bool FrameWriteQueue::WriteSome(int fd) {
  while (!mFrames.empty()) {
    // Up to a few frames per call, so that a burst of small frames costs few system calls.
    constexpr int kMaxVectors = 16;
    iovec vectors[kMaxVectors];
    int count = 0;
    for (auto it = mFrames.begin(); it != mFrames.end() && count < kMaxVectors; ++it, ++count) {
      // Only the front frame can be partly written.
      const std::size_t skip = count == 0 ? mFrontOffset : 0;
      vectors[count].iov_base = it->data() + skip;
      vectors[count].iov_len = it->size() - skip;
    }
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t written = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A full socket leaves the unsent frames queued and counts as success; any other error means
      // the peer is gone.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    auto remaining = static_cast<std::size_t>(written);
    mPendingBytes -= remaining;
    // With frames of 10 and 20 bytes, a front offset of 4 and 16 bytes written, the front's 6
    // remaining bytes pop it and the last 10 become the new front offset.
    while (remaining > 0) {
      const std::size_t frontLeft = mFrames.front().size() - mFrontOffset;
      if (remaining >= frontLeft) {
        remaining -= frontLeft;
        mFrames.pop_front();
        mFrontOffset = 0;
      } else {
        mFrontOffset += remaining;
        remaining = 0;
      }
    }
  }
  return true;
}

// Drops a partly written front frame too, so the peer would see a cut frame if writing continued.
void FrameWriteQueue::Clear() {
  mFrames.clear();
  mFrontOffset = 0;
  mPendingBytes = 0;
}

}  // namespace tc::webview
