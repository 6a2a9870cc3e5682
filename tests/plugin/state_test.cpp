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

#include "platform/framework/program_file.h"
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

// Every parameter's plain value.
std::vector<double> ValuesOf(const TavrikCorvel& plugin) {
  std::vector<double> values;
  for (int i = 0; i < plugin.NParams(); ++i) values.push_back(plugin.GetParam(i)->Value());
  return values;
}

// Documents applied as every caller applies a state (ApplyStateChunk), into a plug-in whose
// "Source 1" is "Mid" and "Gain 4" -3 dB. A document that can be read is taken with one change
// pass; anything damaged is refused whole: no value moves and no pass runs. Unknown members and
// names, parameters left out and values out of range load as before.
TEST_F(StateTest, ReadCases) {
  struct Case {
    const char* text;
    bool taken;
    int index;  // a parameter to check after a taken read (-1: none)
    double value;
  } cases[] = {
      {"{}", true, -1, 0},
      {"null", true, -1, 0},
      {"{\"params\":[]}", true, -1, 0},
      {"{\"version\":\"1.0.4\"}", true, -1, 0},
      {"{\"params\":null}", true, -1, 0},
      {"{\"params\":{}}", true, -1, 0},
      {"{\"params\":[{\"name\":\"Ratio 1\",\"value\":25}]}", true, BandParam(0, kBandRatio), 20.0},
      {"{\"params\":[{\"name\":\"Ratio 1\",\"value\":-3}]}", true, BandParam(0, kBandRatio), 1.0},
      {"{\"params\":[{\"name\":\"Bypass 1\",\"value\":0.5}]}", true, BandParam(0, kBandBypass), 1.0},
      {"{\"params\":[{\"name\":\"Bypass 1\",\"value\":0.49}]}", true, BandParam(0, kBandBypass), 0.0},
      {"{\"params\":[{\"name\":\"Bypass 1\",\"value\":-0.5}]}", true, BandParam(0, kBandBypass), 0.0},
      {"{\"params\":[{\"name\":\"Oversampling\",\"value\":7}]}", true, kOversampling, 3.0},
      {"{\"params\":[{\"name\":\"Low cross freq.\",\"value\":250}]}", true, kLowCrossFreq, 250.0},
      {"{\"params\":[{\"name\":\"No such\",\"value\":true},{\"name\":\"Gain 2\",\"value\":4}]}", true,
       BandParam(1, kBandGain), 4.0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":3},{\"name\":\"Gain 1\",\"value\":-2}]}", true,
       BandParam(0, kBandGain), -2.0},
      {"{\"params\":[{\"name\":\"gain 1\",\"value\":3}]}", true, BandParam(0, kBandGain), 0.0},
      {"{\"params\":[{\"name\":\"Gain 1 \",\"value\":3}]}", true, BandParam(0, kBandGain), 0.0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":3,\"extra\":[1]}],\"other\":1}", true, BandParam(0, kBandGain),
       3.0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":1.7e308}]}", true, BandParam(0, kBandGain), 9.0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":2}]}  \n", true, BandParam(0, kBandGain), 2.0},
      // Damaged: refused whole.
      {"{\"params\":{\"a\":1}}", false, -1, 0},
      {"{\"params\":5}", false, -1, 0},
      {"{\"params\":\"x\"}", false, -1, 0},
      {"[{\"name\":\"Ratio 1\",\"value\":5}]", false, -1, 0},
      {"\"text\"", false, -1, 0},
      {"{\"params\":[{\"name\":\"Attack 1\",\"value\":true}]}", false, -1, 0},
      {"{\"params\":[{\"name\":\"Attack 1\"}]}", false, -1, 0},
      {"{\"params\":[{\"name\":\"Attack 1\",\"value\":null}]}", false, -1, 0},
      {"{\"params\":[{\"name\":\"Attack 1\",\"value\":\"12\"}]}", false, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 2\",\"value\":4},{\"name\":\"Attack 1\",\"value\":\"12\"}]}", false, -1, 0},
      {"{\"params\":[{\"value\":3}]}", false, -1, 0},
      {"{\"params\":[{\"name\":7,\"value\":3}]}", false, -1, 0},
      {"{\"params\":[5]}", false, -1, 0},
      {"{\"params\":[null]}", false, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":1e400}]}", false, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":-1e400}]}", false, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":NaN}]}", false, -1, 0},
      {"{\"params\":[", false, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":2}]", false, -1, 0},
      {"{} x", false, -1, 0},
      {"x{}", false, -1, 0},
      {"{}/* comment */", false, -1, 0},
      {"not json at all", false, -1, 0},
      {"{\"params\":[{\"name\":\"Gain 1\",\"value\":2}]}\x01", false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    plugin.DefaultParamValues();
    plugin.GetParam(BandParam(0, kBandSource))->Set(1.0);
    plugin.GetParam(BandParam(3, kBandGain))->Set(-3.0);
    const std::vector<double> before = ValuesOf(plugin);
    const fw::ByteChunk chunk = ChunkOf(c.text);
    plugin.changes = 0;
    const fw::PluginBase::StateApplied applied = plugin.ApplyStateChunk(chunk, 0);
    EXPECT_EQ(applied.taken, c.taken);
    if (!c.taken) {
      EXPECT_EQ(applied.end, -1);
      EXPECT_EQ(ValuesOf(plugin), before);
      EXPECT_EQ(plugin.changes, 0);
      continue;
    }
    EXPECT_EQ(applied.end, chunk.Size());
    EXPECT_EQ(plugin.changes, 51);  // one change pass
    EXPECT_EQ(plugin.GetParam(BandParam(0, kBandSource))->Value(), 1.0);  // not named: kept
    if (c.index >= 0) {
      EXPECT_EQ(plugin.GetParam(c.index)->Value(), c.value);
    }
    ExpectAllInRange(plugin);
  }
}

// Nesting: the plug-in's documents nest three deep; 32 levels still read, 33 are refused.
TEST_F(StateTest, DeeplyNestedDocumentsAreRefused) {
  const std::string deep = "{\"params\":[{\"name\":\"Gain 1\",\"value\":2,\"x\":" + std::string(29, '[') +
                           std::string(29, ']') + "}]}";
  const std::string tooDeep = "{\"params\":[{\"name\":\"Gain 1\",\"value\":2,\"x\":" + std::string(30, '[') +
                              std::string(30, ']') + "}]}";
  EXPECT_TRUE(plugin.ApplyStateChunk(ChunkOf(deep), 0).taken);
  EXPECT_EQ(plugin.GetParam(BandParam(0, kBandGain))->Value(), 2.0);
  plugin.DefaultParamValues();
  EXPECT_FALSE(plugin.ApplyStateChunk(ChunkOf(tooDeep), 0).taken);
  EXPECT_EQ(plugin.GetParam(BandParam(0, kBandGain))->Value(), 0.0);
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
    int result;  // -1: refused
  } cases[] = {
      {"exact", withLength(size, text), 0, 4 + size},
      {"longer than the bytes", withLength(size + 1, text), 0, -1},
      {"shorter than the text", withLength(size - 1, text), 0, -1},
      {"zero: a raw list, here too short", withLength(0, text), 0, -1},
      {"negative", withLength(-3, text), 0, -1},
      {"near the int32 limit", withLength(INT32_MAX - 2, text), 0, -1},
      {"largest negative", withLength(INT32_MIN, text), 0, -1},
      {"NUL inside", withLength(size + 5, text + std::string("\0junk", 5)), 0, -1},
      {"start behind other bytes",
       [&] {
         fw::ByteChunk c;
         c.PutInt32(7);
         c.PutChunk(withLength(size, text));
         return c;
       }(),
       4, 8 + size},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    plugin.DefaultParamValues();
    const fw::PluginBase::StateApplied applied = plugin.ApplyStateChunk(c.chunk, c.startPos);
    EXPECT_EQ(applied.end, c.result);
    EXPECT_EQ(applied.taken, c.result >= 1);
    EXPECT_EQ(plugin.GetParam(BandParam(2, kBandGain))->Value(), c.result >= 1 ? 2.5 : 0.0);
    ExpectAllInRange(plugin);
  }
}

// Fewer than four bytes hold no state; nor does a negative start.
TEST_F(StateTest, TooShortChunkIsRefused) {
  for (int bytes = 0; bytes < 4; ++bytes) {
    SCOPED_TRACE(bytes);
    plugin.DefaultParamValues();
    plugin.GetParam(BandParam(0, kBandSource))->Set(2.0);
    const std::vector<double> before = ValuesOf(plugin);
    fw::ByteChunk chunk;
    const std::uint8_t zeros[3] = {};
    chunk.PutBytes(zeros, bytes);
    plugin.changes = 0;
    EXPECT_FALSE(plugin.ApplyStateChunk(chunk, 0).taken);
    EXPECT_EQ(plugin.changes, 0);
    EXPECT_EQ(ValuesOf(plugin), before);
  }
  EXPECT_FALSE(plugin.ApplyStateChunk(*plugin.GetPresetChunk(0), -1).taken);
}

// Every cut of a document is refused with nothing changed; bytes overwritten give either a
// document that still reads (taken, every value in range) or a refusal with nothing changed.
// Nothing is read past the chunk (checked under AddressSanitizer).
TEST_F(StateTest, CutAndCorruptChunksAreTakenWholeOrRefused) {
  plugin.GetParam(BandParam(1, kBandThreshold))->Set(-20.0);
  fw::ByteChunk full;
  plugin.WriteStateChunk(full);
  plugin.DefaultParamValues();
  plugin.GetParam(BandParam(2, kBandRatio))->Set(7.0);
  const std::vector<double> before = ValuesOf(plugin);
  for (int size = 0; size < full.Size(); ++size) {
    const fw::ByteChunk cut(full.Bytes().first(static_cast<std::size_t>(size)));
    EXPECT_FALSE(plugin.ApplyStateChunk(cut, 0).taken) << size;
    ASSERT_EQ(ValuesOf(plugin), before) << size;
  }
  std::mt19937 generator(99);
  std::uniform_int_distribution<int> position(0, full.Size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  int taken = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes(full.Bytes().begin(), full.Bytes().end());
    for (int k = 0; k < 1 + round % 8; ++k)
      bytes[static_cast<std::size_t>(position(generator))] = static_cast<std::uint8_t>(byte(generator));
    plugin.DefaultParamValues();
    plugin.GetParam(BandParam(2, kBandRatio))->Set(7.0);
    const fw::ByteChunk corrupt(bytes);
    if (plugin.ApplyStateChunk(corrupt, 0).taken) {
      ++taken;
      ExpectAllInRange(plugin);
    } else {
      ++refused;
      ASSERT_EQ(ValuesOf(plugin), before) << round;
    }
  }
  EXPECT_GT(refused, 200);  // most damage leaves no readable document
}

// A raw list behind a zero length (a factory preset's form): NaN leaves its parameter alone, an
// infinity is clamped, and the position returned is behind the list.
TEST_F(StateTest, RawListWithNonFiniteValuesStaysInRange) {
  fw::ByteChunk chunk;
  for (int i = 0; i < 51; ++i) {
    chunk.PutDouble(i == 0       ? 0.0
                    : i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN()
                    : i % 3 == 1 ? std::numeric_limits<double>::infinity()
                                 : -std::numeric_limits<double>::infinity());
  }
  const fw::PluginBase::StateApplied applied = plugin.ApplyStateChunk(chunk, 0);
  EXPECT_TRUE(applied.taken);
  EXPECT_EQ(applied.end, 51 * 8);
  ExpectAllInRange(plugin);
}

// One table through the program-file loader: damaged states
// are refused with nothing changed (the loader says false); a factory preset's raw list behind a
// zero length, a partial document and values out of range load as before.
TEST(StateCallersTest, ProgramFilesTakeAStateWholeOrNotAtAll) {
  PluginFixture f;
  const auto valid = [](std::string_view paramsText) {
    return std::string("{\"params\":[") + std::string(paramsText) + "],\"version\":\"1.0.4\"}";
  };
  const std::string good = valid("{\"name\":\"Gain 2\",\"value\":4.5}");
  struct Case {
    const char* what;
    fw::ByteChunk state;
    bool taken;
  };
  fw::ByteChunk rawList;  // the factory preset "Drum Bus", as its slot holds it
  rawList = *f.plugin->GetPresetChunk(3);
  const auto text = [](std::string_view t) { return ChunkOf(t); };
  std::vector<Case> cases = {
      {"partial document", text(good), true},
      {"value out of range", text(valid("{\"name\":\"Gain 2\",\"value\":40}")), true},
      {"unknown members", text("{\"params\":[{\"name\":\"Gain 2\",\"value\":1,\"x\":2}],\"y\":[]}"), true},
      {"raw list behind a zero length", rawList, true},
      {"a value that is a string", text(valid("{\"name\":\"Gain 2\",\"value\":\"4\"}")), false},
      {"a value that is null", text(valid("{\"name\":\"Gain 2\",\"value\":null}")), false},
      {"a value that is true", text(valid("{\"name\":\"Gain 2\",\"value\":true}")), false},
      {"an element without a value", text(valid("{\"name\":\"Gain 2\"}")), false},
      {"cut short", text(good.substr(0, good.size() - 3)), false},
      {"a stray byte", text(good.substr(0, 10) + "#" + good.substr(10)), false},
      {"a trailing byte", text(good + "x"), false},
      {"a comment", text(good + "//"), false},
      {"1e400", text(valid("{\"name\":\"Gain 2\",\"value\":1e400}")), false},
      {"nesting 33 deep", text(valid("{\"name\":\"Gain 2\",\"value\":1,\"x\":" + std::string(30, '[') +
                                     std::string(30, ']') + "}")),
       false},
      {"three bytes", [] {
         fw::ByteChunk c;
         c.PutBytes("\x10\0\0", 3);
         return c;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The program-file loader.
    f.plugin->RestorePreset(0);
    f.set(BandParam(0, kBandThreshold), -12.0);
    const std::vector<double> before = ValuesOf(*f.plugin);
    fw::ByteChunk chunk;
    chunk.PutInt32(fw::kChunkMagic);
    chunk.PutInt32(fw::kChunkVersion);
    chunk.PutChunk(c.state);
    fw::ProgramFileHeader header;
    header.uniqueID = f.plugin->GetConfig().uniqueID;
    header.nParams = kParamCount;
    header.programName = "Test";
    EXPECT_EQ(f.plugin->LoadProgramFromBytes(fw::BuildProgramFile(header, chunk)), c.taken);
    if (c.taken) {
      EXPECT_NE(ValuesOf(*f.plugin), before);
      ExpectAllInRange(*f.plugin);
    } else {
      EXPECT_EQ(ValuesOf(*f.plugin), before);
    }
  }
}

// While a state is read it is only staged: a processing block run inside the read (here from the
// caller's check, which then refuses the state) hears nothing of it, and once refused nothing of
// it is ever heard. The same block run after a taken state hears it.
TEST(StateStagingTest, ARefusedStateIsNeverHeard) {
  PluginFixture f(48000.0, 256);
  PluginFixture twin(48000.0, 256);
  for (PluginFixture* p : {&f, &twin}) p->set(BandParam(1, kBandThreshold), -30.0);
  // A state that bypasses the plug-in and turns its output down.
  PluginFixture source;
  source.set(kBypass, 1.0);
  source.set(kLinkIO, 0.0);
  source.set(kOutputLevel, -18.0);
  fw::ByteChunk state;
  ASSERT_TRUE(source.plugin->HostGetState(state));

  const std::vector<double> noise = Noise(256, 5);
  std::vector<double> left = noise, right = noise, twinLeft = noise, twinRight = noise;
  bool ranInside = false;
  const fw::PluginBase::StateApplied applied = f.plugin->ApplyStateChunk(state, 0, [&](int) {
    f.process(left, right);
    ranInside = true;
    return false;
  });
  ASSERT_TRUE(ranInside);
  EXPECT_FALSE(applied.taken);
  twin.process(twinLeft, twinRight);
  EXPECT_EQ(left, twinLeft);
  EXPECT_EQ(right, twinRight);
  // Later blocks hear nothing of it either.
  left = right = twinLeft = twinRight = Noise(256, 6);
  f.process(left, right);
  twin.process(twinLeft, twinRight);
  EXPECT_EQ(left, twinLeft);

  // Taken, the state is heard from the next block on: it switches Bypass on (a fade of 5 ms, within
  // that block), after which the output is the input.
  EXPECT_TRUE(f.plugin->ApplyStateChunk(state, 0).taken);
  left = right = Noise(256, 7);
  f.process(left, right);
  left = right = Noise(256, 8);
  const std::vector<double> input = left;
  f.process(left, right);
  EXPECT_EQ(left, input);
}

}  // namespace
}  // namespace tc::plugintest
