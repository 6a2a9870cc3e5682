// The frames between the module and the web-view helper: splitting a stream into frames however
// it arrives, refusing what the other end never sends, and a write queue that keeps order when
// the socket is full.

#include "platform/webview/frame_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tc::webview {
namespace {

std::string Header(std::uint32_t type, std::uint32_t length) {
  std::string bytes;
  for (const std::uint32_t word : {type, length}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((word >> shift) & 0xFF));
  }
  return bytes;
}

TEST(FrameReader, SplitsAStreamIntoFramesWhateverTheChunkSize) {
  const std::string stream = EncodeWindowIdFrame(0x1c00007) + EncodeFrame(FrameType::kPageLoaded) +
                             EncodeFrame(FrameType::kPageMessage, R"({"msg":"SPVFUI","paramIdx":3,"value":0.5})") +
                             EncodeFrame(FrameType::kPageMessage, "") +
                             EncodeFrame(FrameType::kWebProcessEnded, "crashed") + EncodeFrame(FrameType::kViewHidden) +
                             EncodeFrame(FrameType::kViewShown);
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}, stream.size()}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    FrameReader reader(FrameDirection::kFromHelper);
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      reader.Append(stream.data() + at, std::min(chunk, stream.size() - at));
      Frame frame;
      while (reader.Next(frame) == FrameReader::Result::kFrame) frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 7u);
    std::uint64_t window = 0;
    EXPECT_EQ(frames[0].type, FrameType::kWindowId);
    EXPECT_TRUE(DecodeWindowId(frames[0].payload, window));
    EXPECT_EQ(window, 0x1c00007u);
    EXPECT_EQ(frames[1].type, FrameType::kPageLoaded);
    EXPECT_EQ(frames[2].payload, R"({"msg":"SPVFUI","paramIdx":3,"value":0.5})");
    EXPECT_EQ(frames[3].payload, "");
    EXPECT_EQ(frames[4].payload, "crashed");
    EXPECT_EQ(frames[5].type, FrameType::kViewHidden);
    EXPECT_EQ(frames[6].type, FrameType::kViewShown);
    EXPECT_EQ(reader.BufferedBytes(), 0u);
  }
}

TEST(FrameReader, SizeFrameCarriesSignedWords) {
  FrameReader reader(FrameDirection::kToHelper);
  const std::string bytes = EncodeSizeFrame(1080, 720) + EncodeSizeFrame(-1, 32768);
  reader.Append(bytes.data(), bytes.size());
  Frame frame;
  int width = 0;
  int height = 0;
  ASSERT_EQ(reader.Next(frame), FrameReader::Result::kFrame);
  ASSERT_TRUE(DecodeSize(frame.payload, width, height));
  EXPECT_EQ(width, 1080);
  EXPECT_EQ(height, 720);
  ASSERT_EQ(reader.Next(frame), FrameReader::Result::kFrame);
  ASSERT_TRUE(DecodeSize(frame.payload, width, height));
  EXPECT_EQ(width, -1);  // passed on as sent; the helper ignores sizes below 1
  EXPECT_EQ(height, 32768);
}

// Each row: bytes that must break the stream for a reader on that side, at the header already.
struct BrokenCase {
  const char* what;
  FrameDirection side;
  std::string bytes;
};

TEST(FrameReader, RefusesWhatTheOtherEndNeverSends) {
  const std::vector<BrokenCase> cases = {
      {"unknown type", FrameDirection::kFromHelper, Header(7, 0)},
      {"text that is no frame", FrameDirection::kFromHelper, "garbage, not a frame at all"},
      {"a module frame arriving at the module", FrameDirection::kFromHelper, EncodeFrame(FrameType::kLoadHtml, "<p>")},
      {"a helper frame arriving at the helper", FrameDirection::kToHelper, EncodeFrame(FrameType::kPageMessage, "{}")},
      {"length over the limit", FrameDirection::kFromHelper, Header(103, kMaxFramePayloadBytes + 1)},
      {"length 4 GiB - 1", FrameDirection::kToHelper, Header(1, 0xFFFFFFFFu)},
      {"window id of 4 bytes", FrameDirection::kFromHelper, Header(101, 4) + "abcd"},
      {"page loaded with a payload", FrameDirection::kFromHelper, Header(102, 1) + "x"},
      {"size of 9 bytes", FrameDirection::kToHelper, Header(3, 9) + "123456789"},
      {"quit with a payload", FrameDirection::kToHelper, Header(4, 2) + "no"},
      {"view shown with a payload", FrameDirection::kFromHelper, Header(107, 1) + "1"},
      {"view hidden arriving at the helper", FrameDirection::kToHelper, EncodeFrame(FrameType::kViewHidden)},
  };
  for (const BrokenCase& row : cases) {
    SCOPED_TRACE(row.what);
    FrameReader reader(row.side);
    // Only the header arrives: a bad header must not make the reader wait for its payload.
    reader.Append(row.bytes.data(), std::min<std::size_t>(row.bytes.size(), kFrameHeaderBytes));
    Frame frame;
    EXPECT_EQ(reader.Next(frame), FrameReader::Result::kBroken);
    EXPECT_FALSE(reader.Error().empty());
    // And it stays broken: a valid frame after garbage is not trusted.
    const std::string valid =
        row.side == FrameDirection::kToHelper ? EncodeFrame(FrameType::kQuit) : EncodeFrame(FrameType::kPageLoaded);
    reader.Append(valid.data(), valid.size());
    EXPECT_EQ(reader.Next(frame), FrameReader::Result::kBroken);
    EXPECT_EQ(reader.BufferedBytes(), 0u);
  }
}

TEST(FrameReader, AcceptsAPayloadAtTheLimit) {
  FrameReader reader(FrameDirection::kToHelper);
  const std::string page(kMaxFramePayloadBytes, 'a');
  const std::string bytes = EncodeFrame(FrameType::kLoadHtml, page);
  reader.Append(bytes.data(), bytes.size());
  Frame frame;
  ASSERT_EQ(reader.Next(frame), FrameReader::Result::kFrame);
  EXPECT_EQ(frame.payload.size(), kMaxFramePayloadBytes);
}

// The queue against a socket that fills up: every frame arrives once, whole and in order.
TEST(FrameWriteQueue, KeepsOrderAcrossAFullSocket) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const int small = 4096;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);

  FrameWriteQueue queue;
  const int kFrames = 1000;
  for (int i = 0; i < kFrames; ++i) {
    queue.Push(
        EncodeFrame(FrameType::kEvaluateScript, "got(" + std::to_string(i) + ", '" + std::string(700, 'x') + "')"));
  }
  FrameReader reader(FrameDirection::kToHelper);
  std::vector<int> received;
  bool sawFullSocket = false;
  char buffer[3000];
  for (int round = 0; round < 100000 && received.size() < static_cast<std::size_t>(kFrames); ++round) {
    ASSERT_TRUE(queue.WriteSome(fds[0]));
    if (!queue.Empty()) sawFullSocket = true;
    const ssize_t n = read(fds[1], buffer, sizeof buffer);  // a slow reader: a little at a time
    if (n > 0) reader.Append(buffer, static_cast<std::size_t>(n));
    Frame frame;
    while (reader.Next(frame) == FrameReader::Result::kFrame) {
      received.push_back(std::stoi(frame.payload.substr(4)));
    }
  }
  EXPECT_TRUE(sawFullSocket);
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.PendingBytes(), 0u);

  // A peer that has gone is a failure, not a full socket, and never raises SIGPIPE.
  close(fds[1]);
  queue.Push(EncodeFrame(FrameType::kQuit));
  EXPECT_FALSE(queue.WriteSome(fds[0]));
  close(fds[0]);
}

}  // namespace
}  // namespace tc::webview
