// Byte chunks and the raw parameter list: little-endian layout and bounds on every read.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/framework/byte_chunk.h"
#include "tests/framework/test_plugin.h"

namespace tc::fw {
namespace {

using testing::TestPlugin;

// Copying the bytes into a vector lets EXPECT_EQ compare them and print any mismatch.
std::vector<std::uint8_t> BytesOf(const ByteChunk& chunk) { return {chunk.Bytes().begin(), chunk.Bytes().end()}; }

TEST(ByteChunkTest, WritesLittleEndianIntegersDoublesAndCountedText) {
  ByteChunk chunk;
  chunk.PutInt32(1722);
  chunk.PutInt32(-2);
  chunk.PutDouble(1.0);
  chunk.PutStr("ab");
  // 1722 is 0x06BA, so its low byte comes first. -2 is two's complement. 1.0 is the IEEE double
  // 0x3FF0000000000000 with its bytes reversed.
  const std::vector<std::uint8_t> expected = {0xBA, 0x06, 0x00, 0x00,                          // 1722
                                              0xFE, 0xFF, 0xFF, 0xFF,                          // -2
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 1.0
                                              0x02, 0x00, 0x00, 0x00, 'a',  'b'};  // count, bytes, no terminator
  EXPECT_EQ(BytesOf(chunk), expected);

  std::int32_t a = 0, b = 0;
  double d = 0;
  std::string s;
  // Each Get returns the position just past what it read, so the positions go 0, 4, 8, 16, 22, and
  // 22 equals Size().
  int pos = chunk.GetInt32(a, 0);
  pos = chunk.GetInt32(b, pos);
  pos = chunk.GetDouble(d, pos);
  pos = chunk.GetStr(s, pos);
  EXPECT_EQ(a, 1722);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(pos, chunk.Size());
}

TEST(ByteChunkTest, ReadsOutsideTheChunkFailAndLeaveTheOutputAlone) {
  ByteChunk chunk;
  chunk.PutInt32(7);
  // With 8 bytes, an int32 can only start at 0 to 4 and a double only at 0.
  chunk.PutInt32(9);  // 8 bytes
  struct Case {
    std::int64_t pos;
    const char* why;
  } cases[] = {
      {-1, "negative"},
      {5, "only 3 bytes left"},
      {8, "at the end"},
      {std::numeric_limits<std::int32_t>::max(), "int32 max"},
      {std::numeric_limits<std::int64_t>::max(), "int64 max: no wrap-around"},
      {std::numeric_limits<std::int64_t>::min(), "int64 min"},
  };
  for (const auto& c : cases) {
    // Known starting values show that a failed read writes nothing to its output.
    std::int32_t value = 42;
    double d = 42.0;
    std::string s = "kept";
    // Every failing read returns -1 instead of a position. The positions are 64-bit so that an
    // offset near the maximum, plus the read length, cannot wrap to a small valid offset.
    EXPECT_EQ(chunk.GetInt32(value, c.pos), -1) << c.why;
    EXPECT_EQ(chunk.GetDouble(d, c.pos), -1) << c.why;
    EXPECT_EQ(chunk.GetStr(s, c.pos), -1) << c.why;
    EXPECT_EQ(value, 42);
    EXPECT_EQ(d, 42.0);
    EXPECT_EQ(s, "kept");
  }
  std::uint8_t byte = 0;
  // Even a zero-length read fails at a negative position.
  EXPECT_EQ(chunk.GetBytes(&byte, -1, 0), -1);
  EXPECT_EQ(chunk.GetBytes(&byte, std::numeric_limits<std::int64_t>::max(), 1), -1);
}

TEST(ByteChunkTest, TextCountsThatDoNotFitAreRefused) {
  // Each count either is negative or exceeds the two bytes that follow, for example 3 against 2.
  for (const std::int32_t count :
       {-1, 3, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
    ByteChunk chunk;
    chunk.PutInt32(count);
    chunk.PutBytes("xy", 2);
    std::string s = "kept";
    EXPECT_EQ(chunk.GetStr(s, 0), -1) << count;
    EXPECT_EQ(s, "kept");
  }
}

TEST(ByteChunkTest, CopiesOfItselfAndTheSizeLimit) {
  ByteChunk chunk;
  chunk.PutStr("abc");
  // Appending a chunk to itself uses the 7 bytes present before the call (a 4-byte count plus
  // "abc"), which gives 14.
  chunk.PutChunk(chunk);
  EXPECT_EQ(chunk.Size(), 14);
  // A negative length, or one that would pass kMaxSize, returns -1 and leaves the size at 14.
  EXPECT_EQ(chunk.PutBytes("x", -1), -1);
  EXPECT_EQ(chunk.PutBytes("x", ByteChunk::kMaxSize), -1);
  EXPECT_EQ(chunk.Size(), 14);
}

// The raw reader: one little-endian double per parameter, ending in the all-parameter pass.

ByteChunk RawList(const std::vector<double>& values) {
  ByteChunk chunk;
  // Each value takes 8 little-endian bytes in parameter order, which is the layout the raw reader
  // expects.
  for (const double v : values) chunk.PutDouble(v);
  return chunk;
}

TEST(RawParameterListTest, RoundTripsAndEndsInOneRecallPass) {
  TestPlugin source;
  source.GetParam(testing::kLink)->Set(0);  // no coupling: the pass then only replays
  source.GetParam(testing::kMode)->Set(2);
  source.GetParam(testing::kLevel)->Set(-9.9);
  source.GetParam(testing::kFreq)->Set(250);
  ByteChunk chunk;
  ASSERT_TRUE(source.SerializeParams(chunk));
  // The raw list is exactly 8 bytes per parameter, with no header.
  EXPECT_EQ(chunk.Size(), 8 * testing::kTestParamCount);

  TestPlugin target;
  // On success the return is the position after the last value read, here the end of the chunk.
  EXPECT_EQ(target.UnserializeParams(chunk, 0), chunk.Size());
  EXPECT_EQ(target.Values(), source.Values());
  const auto records = target.Records();
  // Each parameter, in index order, gives two records: the first flagged false, the second true,
  // both tagged kPresetRecall with -1.
  ASSERT_EQ(records.size(), 2u * testing::kTestParamCount);
  for (int i = 0; i < testing::kTestParamCount; ++i) {
    EXPECT_EQ(records[2 * i], (testing::ChangeRecord{false, i, kPresetRecall, -1}));
    EXPECT_EQ(records[2 * i + 1], (testing::ChangeRecord{true, i, kPresetRecall, -1}));
  }
}

TEST(RawParameterListTest, ValuesAreSteppedAndClampedAndNaNNeverStored) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  TestPlugin plugin;
  plugin.GetParam(testing::kTime)->Set(77);
  const ByteChunk chunk = RawList({0.5, 7.0, -inf, nan, inf, -0.5, 99.0});
  plugin.UnserializeParams(chunk, 0);
  // Each value is constrained to its parameter: -inf becomes -18 and inf becomes 500. The NaN in
  // fourth place leaves that parameter at the 77 set beforehand.
  EXPECT_EQ(plugin.Values(), (std::vector<double>{1.0, 2.0, -18.0, 77.0, 500.0, 0.0, 18.0}));
}

TEST(RawParameterListTest, ShortDataSetsZeroForTheFirstMissingValueAndStops) {
  struct Case {
    int valuesPresent;
    int extraBytes;
    std::int64_t startPos;
  } cases[] = {
      {0, 0, 0},   // empty chunk
      {0, 3, 0},   // fewer than 8 bytes
      {3, 5, 0},   // cut inside the fourth value
      {7, 0, -1},  // negative position
      {7, 0, 56},  // at the end
      {7, 0, std::numeric_limits<int>::max()},
  };
  for (const auto& c : cases) {
    TestPlugin plugin;
    plugin.GetParam(testing::kLink)->Set(0);
    plugin.GetParam(testing::kSwitch)->Set(1);
    plugin.GetParam(testing::kMode)->Set(1);
    plugin.GetParam(testing::kLevel)->Set(5);
    plugin.GetParam(testing::kTime)->Set(500);
    plugin.GetParam(testing::kFreq)->Set(300);
    std::vector<double> before = plugin.Values();
    ByteChunk chunk = RawList({1.0, 2.0, 3.0, 4.0, 50.0, 0.0, 6.0});
    // The chunk is cut to whole values, and stray bytes are then appended to make a partial value.
    chunk = ByteChunk(chunk.Bytes().first(static_cast<std::size_t>(8 * c.valuesPresent)));
    for (int i = 0; i < c.extraBytes; ++i) chunk.PutBytes("\x01", 1);

    // Any short or misplaced read makes the whole call return -1.
    EXPECT_EQ(plugin.UnserializeParams(chunk, static_cast<int>(c.startPos)), -1);
    // A bad start position reads nothing, so parameter 0 is the first missing one. From position
    // 0, the values present are applied first.
    const int firstMissing = c.startPos == 0 ? c.valuesPresent : 0;
    std::vector<double> expected = before;
    const std::vector<double> stored = {1.0, 2.0, 3.0, 4.0, 50.0, 0.0, 6.0};
    for (int i = 0; i < firstMissing; ++i) expected[i] = stored[i];
    // For example, {3, 5, 0} applies 1, 2 and 3. Parameter 3 then gets Constrain(0.0), and
    // parameters 4 to 6 keep their earlier values.
    expected[firstMissing] = plugin.GetParam(firstMissing)->Constrain(0.0);
    EXPECT_EQ(plugin.Values(), expected) << "values " << c.valuesPresent << " start " << c.startPos;
    EXPECT_EQ(plugin.Records().size(), 2u * testing::kTestParamCount);  // the pass still runs
  }
}

}  // namespace
}  // namespace tc::fw
