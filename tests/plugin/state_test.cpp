// The state document: writing, reading by name, the fall-back to the raw parameter list, and
// chunks that are cut or corrupt.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <limits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

// Counts the calls of the recall change pass (the couplings' nested calls come with kUI).
class CountingPlugin : public TavrikCorvel {
 public:
  CountingPlugin() : TavrikCorvel(fw::InstanceInfo{}) {}
  void OnParameterChange(int paramIdx, int source, int sampleOffset) override {
    if (source == fw::kPresetRecall) ++changes;
    TavrikCorvel::OnParameterChange(paramIdx, source, sampleOffset);
  }
  int changes = 0;
};

fw::ByteChunk ChunkOf(std::string_view text) {
  fw::ByteChunk chunk;
  chunk.PutStr(text);
  return chunk;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string TextOf(const fw::ByteChunk& chunk, int startPos = 0) {
  std::string text;
  chunk.GetStr(text, startPos);
  return text;
}

void ExpectAllInRange(const TavrikCorvel& plugin) {
  for (int i = 0; i < plugin.NParams(); ++i) {
    const fw::Param& p = *plugin.GetParam(i);
    EXPECT_TRUE(std::isfinite(p.Value())) << p.GetName();
    EXPECT_GE(p.Value(), p.GetMin()) << p.GetName();
    EXPECT_LE(p.Value(), p.GetMax()) << p.GetName();
  }
}

class StateTest : public ::testing::Test {
 protected:
  TempDataHome home;
  CountingPlugin plugin;
};

// The reference is written by tests/plugin/fixtures/make_fixtures.py with Python's json module.
TEST_F(StateTest, DefaultDocumentMatchesTheIndependentFixture) {
  fw::ByteChunk chunk;
  EXPECT_TRUE(plugin.WriteStateChunk(chunk));
  const std::vector<std::uint8_t> expected = ReadFile(FixturePath("default_state.bin"));
  ASSERT_EQ(expected.size(), 1726u);
  const std::vector<std::uint8_t> bytes(chunk.Bytes().begin(), chunk.Bytes().end());
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<std::uint8_t>{0xBA, 0x06, 0x00, 0x00}));
  const std::string text = TextOf(chunk);
  EXPECT_EQ(text.size(), 1722u);
  EXPECT_EQ(text.rfind("{\"params\":[{\"name\":\"Source 1\",\"value\":0.0},{\"name\":\"Bypass 1\",\"value\":0.0},", 0),
            0u);

  // Slot 0, "Empty", holds the same document.
  ASSERT_EQ(plugin.GetPresetName(0), "Empty");
  EXPECT_EQ(*plugin.GetPresetChunk(0), chunk);

  plugin.changes = 0;
  EXPECT_EQ(plugin.ReadStateChunk(chunk, 0), 1726);
  EXPECT_EQ(plugin.changes, 51);
  for (int i = 0; i < 51; ++i) EXPECT_EQ(plugin.GetParam(i)->Value(), plugin.GetParam(i)->GetDefault());
}

TEST_F(StateTest, AppendsBehindExistingBytesAndReadsFromThere) {
  fw::ByteChunk chunk;
  chunk.PutInt32(0x11111111);
  chunk.PutInt32(0x22222222);
  ASSERT_TRUE(plugin.WriteStateChunk(chunk));
  std::int32_t length = 0;
  ASSERT_EQ(chunk.GetInt32(length, 8), 12);
  EXPECT_EQ(length, 1722);
  EXPECT_EQ(chunk.Size(), 12 + 1722);
  EXPECT_EQ(plugin.ReadStateChunk(chunk, 8), 8 + 4 + 1722);
}

// Plain values written in the JSON library's shortest round-trip form.
TEST_F(StateTest, ValuesAreWrittenAsShortestRoundTripDoubles) {
  struct Case {
    int index;
    double value;
    const char* text;
  } cases[] = {
      {BandParam(0, kBandKnee), 0.0001, "0.0001"},   {BandParam(0, kBandKnee), 1e-05, "1e-05"},
      {BandParam(0, kBandKnee), 2.5e-07, "2.5e-07"}, {BandParam(0, kBandKnee), 0.05, "0.05"},
      {BandParam(0, kBandThreshold), -0.0, "-0.0"},  {BandParam(0, kBandThreshold), -9.9, "-9.9"},
      {BandParam(0, kBandAttack), 12.5, "12.5"},     {BandParam(0, kBandRelease), 5000.0, "5000.0"},
      {kHighCrossFreq, 16000.0, "16000.0"},          {kLowCrossFreq, 141.42135623730945, "141.42135623730945"},
  };
  for (const Case& c : cases) {
    fw::Param& p = *plugin.GetParam(c.index);
    SCOPED_TRACE(p.GetName());
    p.Set(c.value);
    fw::ByteChunk chunk;
    plugin.WriteStateChunk(chunk);
    EXPECT_NE(TextOf(chunk).find("{\"name\":\"" + p.GetName() + "\",\"value\":" + c.text + "}"), std::string::npos);
    p.SetToDefault();
  }
}

TEST_F(StateTest, RandomInRangeValuesRoundTripBitExact) {
  std::mt19937 generator(1234);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int round = 0; round < 20; ++round) {
    std::vector<double> written;
    for (int i = 0; i < 51; ++i) plugin.GetParam(i)->SetNormalized(uniform(generator));
    // The change pass after the read would replace Output level by -Input level under Link I/O,
    // and leave one Solo on at most.
    plugin.GetParam(kLinkIO)->Set(0.0);
    for (int b = 0; b < 4; ++b) plugin.GetParam(BandParam(b, kBandSolo))->Set(b == round % 4 ? 1.0 : 0.0);
    for (int i = 0; i < 51; ++i) written.push_back(plugin.GetParam(i)->Value());
    fw::ByteChunk chunk;
    plugin.WriteStateChunk(chunk);
    plugin.DefaultParamValues();
    ASSERT_EQ(plugin.ReadStateChunk(chunk, 0), chunk.Size());
    for (int i = 0; i < 51; ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(plugin.GetParam(i)->Value()), std::bit_cast<std::uint64_t>(written[i]))
          << plugin.GetParam(i)->GetName();
    }
  }
}

// Each document is read into a plug-in whose "Source 1" is "Mid" (1). The fall-back reads the
// chunk's own bytes as raw doubles from its start: the length and the text's first four bytes
// make "Source 1" something other than 1 (0 or 2), so the value after the read shows the road.
TEST_F(StateTest, ReadCases) {
  struct Case {
    const char* text;
    bool fallback;
    int index;  // a parameter to check after the read (-1: none)
    double value;
  } cases[] = {
      {"{}", false, -1, 0},
      {"null", false, -1, 0},
      {"{\"params\":[]}", false, -1, 0},
      {"{\"version\":\"1.0.4\"}", false, -1, 0},
      {"{\"params\":null}", false, -1, 0},
      {"{\"params\":{}}", false, -1, 0},
      {"{\"params\":{\"a\":1}}", true, -1, 0},
      {"{\"params\":5}", true, -1, 0},
      {"{\"params\":\"x\"}", true, -1, 0},
      {"[{\"name\":\"Ratio 1\",\"value\":5}]", true, -1, 0},
      {"\"text\"", true, -1, 0},
      {"{\"params\":[{\"name\":\"Ratio 1\",\"value\":25}]}", false, BandParam(0, kBandRatio), 20.0},
      {"{\"params\":[{\"name\":\"Ratio 1\",\"value\":-3}]}", false, BandParam(0, kBandRatio), 1.0},
      {"{\"params\":[{\"name\":\"Bypass 1\",\"value\":0.5}]}", false, BandParam(0, kBandBypass), 1.0},
      {"{\"params\":[{\"name\":\"Bypass 1\",\"value\":0.49}]}", false, BandParam(0, kBandBypass), 0.0},
      {"{\"params\":[{\"name\":\"Bypass 1\",\"value\":-0.5}]}", false, BandParam(0, kBandBypass), 0.0},
      {"{\"params\":[{\"name\":\"Oversampling\",\"value\":7}]}", false, kOversampling, 3.0},
      {"{\"params\":[{\"name\":\"Low cross freq.\",\"value\":250}]}", false, kLowCrossFreq, 250.0},
      {"{\"params\":[{\"name\":\"Attack 1\",\"value\":true}]}", true, -1, 0},
      {"{\"params\":[{\"name\":\"Attack 1\"}]}", true, -1, 0},
      {"{\"params\":[{\"name\":\"Attack 1\",\"value\":null}]}", true, -1, 0},
      {"{\"params\":[{\"name\":\"Attack 1\",\"value\":\"12\"}]}", true, -1, 0},
      {"{\"params\":[{\"name\":\"No such\",\"value\":true},{\"name\":\"Gain 2\",\"value\":4}]}", false,
       BandParam(1, kBandGain), 4.0},
      {"{\"params\":[{\"value\":3}]}", true, -1, 0},
      {"{\"params\":[{\"name\":7,\"value\":3}]}", true, -1, 0},
      {"{\"params\":[5]}", true, -1, 0},
      {"{\"params\":[null]}", true, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":3},{\"name\":\"Gain 1\",\"value\":-2}]}", false,
       BandParam(0, kBandGain), -2.0},
      {"{\"params\":[{\"name\":\"gain 1\",\"value\":3}]}", false, BandParam(0, kBandGain), 0.0},
      {"{\"params\":[{\"name\":\"Gain 1 \",\"value\":3}]}", false, BandParam(0, kBandGain), 0.0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":3,\"extra\":[1]}],\"other\":1}", false, BandParam(0, kBandGain),
       3.0},
      // Numbers beyond a double are parse errors; the largest double is clamped.
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":1e400}]}", true, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":-1e400}]}", true, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":1.7e308}]}", false, BandParam(0, kBandGain), 9.0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":NaN}]}", true, -1, 0},
      {"{\"params\":[", true, -1, 0},
      {"{} x", true, -1, 0},
      {"{}/* comment */", true, -1, 0},
      {"not json at all", true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    plugin.DefaultParamValues();
    plugin.GetParam(BandParam(0, kBandSource))->Set(1.0);
    const fw::ByteChunk chunk = ChunkOf(c.text);
    plugin.changes = 0;
    EXPECT_EQ(plugin.ReadStateChunk(chunk, 0), chunk.Size());
    EXPECT_EQ(plugin.changes, 51);  // one change pass, on either road
    if (c.fallback) {
      EXPECT_NE(plugin.GetParam(BandParam(0, kBandSource))->Value(), 1.0);
    } else {
      EXPECT_EQ(plugin.GetParam(BandParam(0, kBandSource))->Value(), 1.0);
    }
    if (c.index >= 0) {
      EXPECT_EQ(plugin.GetParam(c.index)->Value(), c.value);
    }
    ExpectAllInRange(plugin);
  }
}

// The length field against the bytes that follow it.
TEST_F(StateTest, LengthFieldCases) {
  const std::string text = "{\"params\":[{\"name\":\"Gain 3\",\"value\":2.5}]}";
  auto withLength = [&](std::int32_t length, std::string_view body) {
    fw::ByteChunk chunk;
    chunk.PutInt32(length);
    chunk.PutBytes(body.data(), static_cast<std::int64_t>(body.size()));
    return chunk;
  };
  const int size = static_cast<int>(text.size());
  struct Case {
    const char* what;
    fw::ByteChunk chunk;
    int startPos;
    int result;
    bool read;  // "Gain 3" set from the document
  } cases[] = {
      {"exact", withLength(size, text), 0, 4 + size, true},
      {"longer than the bytes", withLength(size + 1, text), 0, 5 + size, false},
      {"zero", withLength(0, text), 0, 4, false},
      {"negative", withLength(-3, text), 0, 1, false},
      {"near the int32 limit", withLength(INT32_MAX - 2, text), 0, INT_MAX, false},
      {"largest negative", withLength(INT32_MIN, text), 0, INT32_MIN + 4, false},
      {"NUL inside ends the text", withLength(size + 5, text + std::string("\0junk", 5)), 0, 9 + size, true},
      {"start behind other bytes",
       [&] {
         fw::ByteChunk c;
         c.PutInt32(7);
         c.PutChunk(withLength(size, text));
         return c;
       }(),
       4, 8 + size, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    plugin.DefaultParamValues();
    EXPECT_EQ(plugin.ReadStateChunk(c.chunk, c.startPos), c.result);
    EXPECT_EQ(plugin.GetParam(BandParam(2, kBandGain))->Value(), c.read ? 2.5 : 0.0);
    ExpectAllInRange(plugin);
  }
}

TEST_F(StateTest, TooShortChunkAppliesZeroToTheFirstParameterAndFails) {
  for (int bytes = 0; bytes < 4; ++bytes) {
    SCOPED_TRACE(bytes);
    plugin.DefaultParamValues();
    plugin.GetParam(BandParam(0, kBandSource))->Set(2.0);
    plugin.GetParam(BandParam(0, kBandGain))->Set(4.0);
    fw::ByteChunk chunk;
    const std::uint8_t zeros[3] = {};
    chunk.PutBytes(zeros, bytes);
    plugin.changes = 0;
    EXPECT_EQ(plugin.ReadStateChunk(chunk, 0), -1);
    EXPECT_EQ(plugin.changes, 51);
    EXPECT_EQ(plugin.GetParam(BandParam(0, kBandSource))->Value(), 0.0);
    EXPECT_EQ(plugin.GetParam(BandParam(0, kBandGain))->Value(), 4.0);  // reading stopped
  }
  // A negative start reads nothing either.
  EXPECT_EQ(plugin.ReadStateChunk(*plugin.GetPresetChunk(0), -1), -1);
}

// Every cut of a document, and documents with bytes overwritten, end in a state that is valid:
// finite, within range; nothing is read past the chunk (checked under AddressSanitizer).
TEST_F(StateTest, CutAndCorruptChunksLeaveValidState) {
  fw::ByteChunk full;
  plugin.WriteStateChunk(full);
  for (int size = 0; size <= full.Size(); ++size) {
    const fw::ByteChunk cut(full.Bytes().first(static_cast<std::size_t>(size)));
    const int result = plugin.ReadStateChunk(cut, 0);
    EXPECT_EQ(result, size < 4 ? -1 : 1726);
    ExpectAllInRange(plugin);
  }
  std::mt19937 generator(99);
  std::uniform_int_distribution<int> position(0, full.Size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes(full.Bytes().begin(), full.Bytes().end());
    for (int k = 0; k < 1 + round % 8; ++k)
      bytes[static_cast<std::size_t>(position(generator))] = static_cast<std::uint8_t>(byte(generator));
    const fw::ByteChunk corrupt(bytes);
    plugin.ReadStateChunk(corrupt, 0);
    ExpectAllInRange(plugin);
  }
}

// Raw doubles that are not finite: a NaN leaves its parameter alone, an infinity is clamped.
TEST_F(StateTest, RawListWithNonFiniteValuesStaysInRange) {
  fw::ByteChunk chunk;
  for (int i = 0; i < 51; ++i) {
    chunk.PutDouble(i == 0       ? 0.0
                    : i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN()
                    : i % 3 == 1 ? std::numeric_limits<double>::infinity()
                                 : -std::numeric_limits<double>::infinity());
  }
  EXPECT_EQ(plugin.ReadStateChunk(chunk, 0), 4);
  ExpectAllInRange(plugin);
}

}  // namespace
}  // namespace tc::plugintest
