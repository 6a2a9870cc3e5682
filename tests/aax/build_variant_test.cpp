// The AAX build of TavrikCorvel: version 1.0.3 and its build date, the narrower editor limits,
// the program-file header, states and presets exchanged with 1.0.4, and the processing reset that
// keeps the block length of the last block.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/plugin/editor_test_support.h"
#include "tests/plugin/plugin_test_support.h"

namespace {

using tc::editor_test::EditorFixture;
using tc::plugintest::Noise;
using tc::plugintest::PluginFixture;
using Probe = TavrikCorvelProbe;

TEST(AAXBuildTest, ConfigurationCarriesVersion103AndItsEditorLimits) {
  const tc::fw::Config config = MakeTavrikCorvelConfig();
  EXPECT_EQ(config.vendorVersion, 0x00010003);
  EXPECT_EQ(tc::fw::VersionText(config.vendorVersion), "1.0.3");
  struct Case {
    const char* name;
    int value, expected;
  } cases[] = {
      {"width", config.plugWidth, 1080},        {"height", config.plugHeight, 720},
      {"min width", config.plugMinWidth, 540},  {"min height", config.plugMinHeight, 360},
      {"max width", config.plugMaxWidth, 2160}, {"max height", config.plugMaxHeight, 1440},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(AAXBuildTest, InformationObjectShowsVersionAndBuildDate) {
  EditorFixture f;
  f.Open();
  const auto messages = tc::editor_test::ArbitraryMessages(f.view.scripts);
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages[0].tag, kMsgTagPlugInfo);
  const nlohmann::json info = nlohmann::json::parse(messages[0].text);
  EXPECT_EQ(info.at("version"), "1.0.3");
  EXPECT_EQ(info.at("buildDate"), "Feb  6 2024");  // two blanks before the day
}

// States and preset files carry their version; none is checked on reading, so either
// deliverable's documents load in the other.
TEST(AAXBuildTest, StateSaysVersion103AndA104StateRestoresUnchanged) {
  PluginFixture f;
  f.set(kInputLevel, -6.0);
  f.set(kBandThreshold + 10, -30.0);
  tc::fw::ByteChunk chunk;
  ASSERT_TRUE(f.plugin->HostGetState(chunk));
  std::string saved;
  ASSERT_GT(chunk.GetStr(saved, 0), 0);
  const nlohmann::json document = nlohmann::json::parse(saved);
  EXPECT_EQ(document.at("version"), "1.0.3");

  // The same document as a 1.0.4 deliverable writes it.
  std::string from104 = saved;
  from104.replace(from104.find("\"1.0.3\""), 7, "\"1.0.4\"");
  tc::fw::ByteChunk other;
  other.PutStr(from104);

  PluginFixture g;
  EXPECT_GT(g.plugin->HostSetState(other), 0);
  for (int i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(g.param(i).Value(), f.param(i).Value()) << i;
  }
}

TEST(AAXBuildTest, ProgramFileHeaderCarriesVersion10003) {
  PluginFixture f;
  const std::vector<std::uint8_t> file = f.plugin->MakeProgramFile();
  ASSERT_GE(file.size(), 24u);
  // Big-endian fxVersion at byte 20, after "CcnK", byte size, "FPCh", format version, fxID.
  const std::uint32_t version =
      (std::uint32_t{file[20]} << 24) | (std::uint32_t{file[21]} << 16) | (std::uint32_t{file[22]} << 8) | file[23];
  EXPECT_EQ(version, 10003u);
  EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 20), "kP3x");
}

// The reset keeps cachedBlockSize as ProcessBlock last set it and leaves the compressors' work
// buffers to ProcessBlock's block-length check.
TEST(AAXBuildTest, ResetKeepsTheBlockLengthOfTheLastBlock) {
  PluginFixture f(48000.0, 1024);
  TavrikCorvel& p = *f.plugin;
  auto compressorBlock = [&](int b) { return compBandTestAccess::blockSize(Probe::compressor(p, b)); };
  // Before any block: the initial 512, to which the first reset sized the compressors.
  EXPECT_EQ(Probe::cachedBlockSize(p), 512);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(compressorBlock(b), 512u);

  // A first block of 512 frames is processed with buffers of its length.
  std::vector<double> left = Noise(512, 1), right = Noise(512, 2);
  f.process(left, right);
  for (double x : left) ASSERT_TRUE(std::isfinite(x));

  std::vector<double> shortLeft = Noise(256, 3), shortRight = Noise(256, 4);
  f.process(shortLeft, shortRight);
  EXPECT_EQ(Probe::cachedBlockSize(p), 256);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(compressorBlock(b), 256u);

  // Same rate, same framework block size: the reset still runs in full, since the host's block
  // length differs from the framework's, and keeps 256.
  const int resetsBefore = Probe::resetCount(p);
  p.HostSetupProcessing(48000.0, 1024);
  EXPECT_EQ(Probe::resetCount(p), resetsBefore + 1);
  EXPECT_EQ(Probe::cachedBlockSize(p), 256);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(compressorBlock(b), 256u);
  EXPECT_EQ(eqBandProbe::sampleRate(Probe::crossover(p, 0)), 48000 * Probe::oversamplingRate(p));

  // Once the host's blocks match the framework's block size, a repeated set-up returns early.
  std::vector<double> fullLeft = Noise(1024, 5), fullRight = Noise(1024, 6);
  f.process(fullLeft, fullRight);
  const int resets = Probe::resetCount(p);
  p.HostSetupProcessing(48000.0, 1024);
  EXPECT_EQ(Probe::resetCount(p), resets);
}

}  // namespace
