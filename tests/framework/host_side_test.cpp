// The host side: configuration, processing set-up, block processing with automation, bypass,
// state, host edits and conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/framework/config.h"
#include "tests/framework/test_plugin.h"

namespace tc::fw {
namespace {

using testing::ChangeRecord;
using testing::EditorFixture;
using testing::TestPlugin;

TEST(ConfigTest, CodesVersionsAndChannelStrings) {
  EXPECT_EQ(FourCC("Tvrk"), 0x5476726Bu);
  EXPECT_EQ(FourCC("kP3x"), 0x6B503378u);
  EXPECT_EQ(VersionDecimal(0x00010004), 10004);
  EXPECT_EQ(VersionDecimal(0x00010003), 10003);
  EXPECT_EQ(VersionText(0x00010004), "1.0.4");

  const auto io = ParseChannelIO("1-1 2-2");
  ASSERT_EQ(io.size(), 2u);
  EXPECT_EQ(io[0].inputBuses, std::vector<int>{1});
  EXPECT_EQ(io[1].outputBuses, std::vector<int>{2});
  EXPECT_EQ(MaxInputChannels(io), 2);
  const auto buses = ParseChannelIO("2.2-2 0-2");
  ASSERT_EQ(buses.size(), 2u);
  EXPECT_EQ(buses[0].NInputChannels(), 4);
  EXPECT_EQ(buses[1].NInputChannels(), 0);
  const struct {
    const char* text;
    std::size_t configs;
  } malformed[] = {{"", 0},          {"1-", 0},   {"-1", 0},     {"a-b", 0},
                   {"1-1 x 2-2", 1}, {"65-1", 0}, {"1..1-1", 0}, {"1-1.", 0}};
  for (const auto& c : malformed) EXPECT_EQ(ParseChannelIO(c.text).size(), c.configs) << c.text;
}

TEST(HostSideTest, StartsWithTheConfigurationAndDefaults) {
  TestPlugin plugin;
  EXPECT_EQ(plugin.NParams(), testing::kTestParamCount);
  EXPECT_EQ(plugin.GetParam(-1), nullptr);
  EXPECT_EQ(plugin.GetParam(testing::kTestParamCount), nullptr);
  EXPECT_EQ(plugin.MaxNInputChannels(), 2);
  EXPECT_EQ(plugin.NInChansConnected(), 2);
  EXPECT_EQ(plugin.GetBlockSize(), 512);
  EXPECT_EQ(plugin.GetSampleRate(), 44100.0);
  EXPECT_EQ(plugin.GetLatency(), 0);
  EXPECT_EQ(plugin.GetTailSize(), 0);
  EXPECT_EQ(plugin.GetHost(), kHostUninit);
  EXPECT_EQ(plugin.GetTrackName(), "");
  EXPECT_EQ(plugin.resets, 0);
}

TEST(HostSideTest, InitialisingRunsTheAllParameterPass) {
  TestPlugin plugin;
  plugin.GetParam(testing::kLink)->Set(0);
  plugin.HostInitialise();
  const auto records = plugin.Records();
  ASSERT_EQ(records.size(), 2u * testing::kTestParamCount);
  EXPECT_EQ(records.front(), (ChangeRecord{false, 0, kReset, -1}));
  EXPECT_EQ(records.back(), (ChangeRecord{true, testing::kTestParamCount - 1, kReset, -1}));
}

TEST(HostSideTest, ProcessingSetUpStoresThenResets) {
  TestPlugin plugin;
  plugin.HostSetupProcessing(48000.0, 256);
  EXPECT_EQ(plugin.GetSampleRate(), 48000.0);
  EXPECT_EQ(plugin.GetBlockSize(), 256);
  EXPECT_EQ(plugin.resets, 1);
  plugin.HostSetupProcessing(std::nan(""), -4);
  plugin.HostSetupProcessing(0.0, 0);
  plugin.HostSetupProcessing(-44100.0, 0);
  EXPECT_EQ(plugin.GetSampleRate(), 48000.0);
  EXPECT_EQ(plugin.GetBlockSize(), 256);
  plugin.HostSetProcessing(true);
  EXPECT_EQ(plugin.resets, 4);
  plugin.HostSetProcessing(false);
  EXPECT_EQ(plugin.resets, 5);

  plugin.HostSetChannelsConnected(1, 1);
  EXPECT_EQ(plugin.NInChansConnected(), 1);
  plugin.HostSetChannelsConnected(9, -1);
  EXPECT_EQ(plugin.NInChansConnected(), 2);
  EXPECT_EQ(plugin.NOutChansConnected(), 0);
}

TEST(HostSideTest, EachAutomatedParameterTakesItsLastPointOnce) {
  EditorFixture f;
  f.plugin.GetParam(testing::kLink)->Set(0);
  double in[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  double out[2][4] = {};
  double* inputs[2] = {in[0], in[1]};
  double* outputs[2] = {out[0], out[1]};
  const ParamChangePoint changes[] = {{testing::kLevel, 0.1, 0},
                                      {testing::kTime, 0.5, 3},
                                      {testing::kLevel, 0.6, 7},
                                      {testing::kSwitch, std::nan(""), 1},
                                      {99, 0.5, 2},
                                      {-1, 0.5, 2}};
  f.plugin.HostProcessBlock(inputs, outputs, 4, changes);
  EXPECT_NEAR(f.plugin.GetParam(testing::kLevel)->Value(), 3.6, 1e-12);
  EXPECT_EQ(f.plugin.GetParam(testing::kTime)->Value(), 500.5);
  EXPECT_EQ(f.plugin.GetParam(testing::kSwitch)->Value(), 0.0);
  EXPECT_EQ(f.plugin.Records(), (std::vector<ChangeRecord>{{false, testing::kLevel, kHost, 7},
                                                           {true, testing::kLevel, kHost, -1},
                                                           {false, testing::kTime, kHost, 3},
                                                           {true, testing::kTime, kHost, -1}}));
  // Processing on the main thread (an offline host): the page hears at once.
  EXPECT_EQ(f.view.scripts, (std::vector<std::string>{"SPVFD(2, 0.600000)", "SPVFD(3, 0.500000)"}));
  EXPECT_EQ(f.plugin.blocks, 1);
  EXPECT_EQ(out[1][3], 16.0);
  // The host already knows what it automated.
  EXPECT_TRUE(f.host.events.empty());

  // A second block with the same points applies them again.
  f.plugin.ClearRecords();
  f.plugin.HostProcessBlock(inputs, outputs, 4, changes);
  EXPECT_EQ(f.plugin.Records().size(), 4u);
}

// A stream that starts under the host bypass is bypassed from its first frame (no fade): the
// inputs come out as they went in, an output without an input is silent, automation still applies,
// and the processing runs all the same, unheard.
TEST(HostSideTest, HostBypassCopiesInputsWhileProcessingGoesOn) {
  TestPlugin plugin;
  plugin.HostSetChannelsConnected(1, 2);
  plugin.HostSetBypass(true);
  double in[2][3] = {{1, 2, 3}, {9, 9, 9}};
  double out[2][3] = {{7, 7, 7}, {7, 7, 7}};
  double* inputs[2] = {in[0], in[1]};
  double* outputs[2] = {out[0], out[1]};
  const ParamChangePoint changes[] = {{testing::kTime, 1.0, 0}};
  plugin.HostProcessBlock(inputs, outputs, 3, changes);
  EXPECT_EQ(plugin.blocks, 1);
  EXPECT_EQ(std::vector<double>(out[0], out[0] + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<double>(out[1], out[1] + 3), (std::vector<double>{0, 0, 0}));  // no input 2
  EXPECT_EQ(plugin.GetParam(testing::kTime)->Value(), 1000.0);                         // automation still applies

  plugin.HostSetBypass(false);
  plugin.HostProcessBlock(inputs, outputs, 0);
  plugin.HostProcessBlock(nullptr, outputs, 3);
  EXPECT_EQ(plugin.blocks, 1);
  plugin.HostProcessBlock(inputs, outputs, 3);
  EXPECT_EQ(plugin.blocks, 2);
}

// At a host rate of 100 Hz a fade lasts one frame, whose signal is already the other side's: the
// switches below are immediate, and these tests look at the delay line alone.
constexpr double kImmediateSwitchRate = 100.0;

// With a latency, the host bypass delays the inputs by it: the bypassed signal stays where the
// host's latency compensation expects the processed one. It continues from the blocks processed
// before (their inputs, not their outputs), works in place, and starts from silence again once
// processing has stopped.
TEST(HostSideTest, HostBypassDelaysByTheLatencyAcrossBlocks) {
  TestPlugin plugin;
  plugin.HostSetupProcessing(kImmediateSwitchRate, 512);
  plugin.HostSetChannelsConnected(2, 2);
  plugin.SetLatency(3);
  std::vector<double> a(4), b(4), outA(4), outB(4);
  const auto run = [&](double first) {
    for (int i = 0; i < 4; ++i) {
      a[static_cast<std::size_t>(i)] = first + i;
      b[static_cast<std::size_t>(i)] = -(first + i);
    }
    double* inputs[2] = {a.data(), b.data()};
    double* outputs[2] = {outA.data(), outB.data()};
    plugin.HostProcessBlock(inputs, outputs, 4);
  };
  run(1);  // processed: 1 2 3 4
  EXPECT_EQ(outA, (std::vector<double>{2, 4, 6, 8}));
  plugin.HostSetBypass(true);
  run(5);  // 5 6 7 8, three samples late
  EXPECT_EQ(outA, (std::vector<double>{2, 3, 4, 5}));
  EXPECT_EQ(outB, (std::vector<double>{-2, -3, -4, -5}));
  // In place, as a host may hand the same buffers.
  std::vector<double> inPlace = {9, 10, 11, 12};
  double* both[2] = {inPlace.data(), b.data()};
  plugin.HostProcessBlock(both, both, 4);
  EXPECT_EQ(inPlace, (std::vector<double>{6, 7, 8, 9}));

  plugin.HostSetProcessing(false);
  run(20);
  EXPECT_EQ(outA, (std::vector<double>{0, 0, 0, 20}));
  EXPECT_EQ(plugin.blocks, 4);  // every block processed, bypassed or not
}

// The delay line holds for blocks of any length, in place, and for the longest delay: blocks
// longer than the set-up announced (which go through in pieces), single samples and everything
// between, processed or bypassed in turn, give the stream delayed by the latency.
TEST(HostSideTest, HostBypassDelayHoldsForBlocksOfAnyLength) {
  for (auto [maxBlock, latency] : {std::pair{512, 0}, std::pair{512, 5}, std::pair{512, PluginBase::kMaxBypassDelay},
                                   std::pair{10000, PluginBase::kMaxBypassDelay}}) {
    SCOPED_TRACE(::testing::Message() << "maximum block " << maxBlock << ", latency " << latency);
    TestPlugin plugin;
    plugin.HostSetupProcessing(kImmediateSwitchRate, maxBlock);
    plugin.HostSetChannelsConnected(2, 2);
    plugin.SetLatency(latency);
    std::vector<double> stream(40000);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = 1.0 + static_cast<double>(i);
    const int lengths[] = {7, 5000, 1, 4096, 9000, 3, 4097, 2, 8191};
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
      const int n = std::min<int>(lengths[k % std::size(lengths)], static_cast<int>(stream.size() - at));
      plugin.HostSetBypass(k % 2 == 1);
      std::vector<double> left(stream.begin() + static_cast<std::ptrdiff_t>(at),
                               stream.begin() + static_cast<std::ptrdiff_t>(at) + n);
      std::vector<double> right = left;
      double* channels[2] = {left.data(), right.data()};
      plugin.HostProcessBlock(channels, channels, n);
      for (int i = 0; i < n; ++i) {
        const std::size_t source = at + static_cast<std::size_t>(i);
        const double delayed =
            source >= static_cast<std::size_t>(latency) ? stream[source - static_cast<std::size_t>(latency)] : 0.0;
        const double expected = k % 2 == 1 ? delayed : 2.0 * stream[source];
        ASSERT_EQ(left[static_cast<std::size_t>(i)], expected) << "block " << k << " sample " << i;
      }
      at += static_cast<std::size_t>(n);
    }
  }
}

// Each switch of the host bypass is a crossfade of 5 ms (240 frames at 48 kHz) between the
// processed output (here twice the input) and the bypassed signal (the input 3 frames late), with
// the bypassed signal's raised-cosine weight d = (1 - cos(pi p / 240)) / 2 at p frames toward the
// bypass; the frame where p reaches an end is that end's own signal, bit for bit. A switch back
// during a fade turns it round where it stands. ProcessBlock runs in every block.
TEST(HostSideTest, HostBypassSwitchesFadeOverFiveMilliseconds) {
  constexpr int kFade = 240;
  constexpr int kLatency = 3;
  constexpr int kBlock = 100;
  ASSERT_EQ(BypassFade::FramesAt(48000.0), kFade);
  struct Switch {
    int frame;
    bool on;
  } switches[] = {{200, true}, {700, false}, {1000, true}, {1100, false}, {1500, true}};
  TestPlugin plugin;
  plugin.HostSetupProcessing(48000.0, kBlock);
  plugin.HostSetChannelsConnected(2, 2);
  plugin.SetLatency(kLatency);
  std::vector<double> stream(2000);
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = std::sin(0.01 * static_cast<double>(i)) + 1.5;
  int position = 0;  // frames toward the bypass
  bool on = false;
  for (int at = 0; at < static_cast<int>(stream.size()); at += kBlock) {
    for (const Switch& s : switches) {
      if (s.frame == at) on = s.on;
      if (s.frame == at) plugin.HostSetBypass(s.on);
    }
    std::vector<double> left(stream.begin() + at, stream.begin() + at + kBlock), right = left;
    double* channels[2] = {left.data(), right.data()};
    plugin.HostProcessBlock(channels, channels, kBlock);
    for (int i = 0; i < kBlock; ++i) {
      const int frame = at + i;
      position = std::clamp(position + (on ? 1 : -1), 0, kFade);
      const double processed = 2.0 * stream[static_cast<std::size_t>(frame)];
      const double bypassed = frame >= kLatency ? stream[static_cast<std::size_t>(frame - kLatency)] : 0.0;
      SCOPED_TRACE(frame);
      if (position == 0) {
        ASSERT_EQ(left[static_cast<std::size_t>(i)], processed);
      } else if (position == kFade) {
        ASSERT_EQ(left[static_cast<std::size_t>(i)], bypassed);
      } else {
        const double d = 0.5 * (1.0 - std::cos(M_PI * position / kFade));
        ASSERT_NEAR(left[static_cast<std::size_t>(i)], (1.0 - d) * processed + d * bypassed, 1e-12);
      }
      ASSERT_EQ(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
    }
  }
  EXPECT_EQ(plugin.blocks, 20);
}

TEST(HostSideTest, StateRoundTripsThroughTheHost) {
  TestPlugin source;
  source.GetParam(testing::kMode)->Set(2);
  source.GetParam(testing::kTime)->Set(123);
  ByteChunk state;
  state.PutInt32(77);  // the host's chunk is emptied first
  ASSERT_TRUE(source.HostGetState(state));
  TestPlugin target;
  EXPECT_EQ(target.HostSetState(state), state.Size());
  EXPECT_EQ(target.GetParam(testing::kMode)->Value(), 2.0);
  EXPECT_EQ(target.GetParam(testing::kTime)->Value(), 123.0);
}

// Host state, preset recall and program files all apply a chunk through ApplyStateChunk: a state
// the caller's check refuses, or whose reader throws, leaves every value as it was and runs no
// change pass; a state taken runs exactly one pass.
TEST(HostSideTest, ApplyingAStateChunkIsAllOrNothing) {
  TestPlugin source;
  source.GetParam(testing::kMode)->Set(2);
  source.GetParam(testing::kTime)->Set(123);
  ByteChunk state;
  ASSERT_TRUE(source.HostGetState(state));

  struct Case {
    const char* what;
    PluginBase::StateCheck check;
    bool taken;
  } cases[] = {
      {"no check", {}, true},
      {"the check takes it", [](int end) { return end > 0; }, true},
      {"the check refuses it", [](int) { return false; }, false},
  };
  for (const Case& c : cases) {
    TestPlugin target;
    target.GetParam(testing::kLevel)->Set(-6.0);
    const std::vector<double> before = target.Values();
    const PluginBase::StateApplied applied = target.ApplyStateChunk(state, 0, c.check);
    EXPECT_EQ(applied.end, state.Size()) << c.what;
    EXPECT_EQ(applied.taken, c.taken) << c.what;
    EXPECT_EQ(target.Values(), c.taken ? source.Values() : before) << c.what;
    const auto records = target.Records();
    const auto passes =
        std::count(records.begin(), records.end(), ChangeRecord{false, testing::kSwitch, kPresetRecall, -1});
    EXPECT_EQ(passes, c.taken ? 1 : 0) << c.what;
  }

  // A reader that throws half-way (once): nothing it read is stored, and no pass runs.
  struct ThrowingReader : TestPlugin {
    int ReadStateChunk(const ByteChunk& chunk, int startPos) override {
      if (thrown) return TestPlugin::ReadStateChunk(chunk, startPos);
      thrown = true;
      SetParameterFromState(testing::kMode, 1);
      RunParameterChangePass(kPresetRecall);
      throw std::runtime_error("reader failed");
    }
    bool thrown = false;
  } throwing;
  const std::vector<double> before = throwing.Values();
  EXPECT_THROW(throwing.ApplyStateChunk(state, 0), std::runtime_error);
  EXPECT_EQ(throwing.Values(), before);
  EXPECT_TRUE(throwing.Records().empty());
  // The next state is applied as usual.
  EXPECT_EQ(throwing.HostSetState(state), state.Size());
  EXPECT_EQ(throwing.Values(), source.Values());
}

TEST(HostSideTest, HostEditsAndConversions) {
  EditorFixture f;
  f.plugin.GetParam(testing::kLink)->Set(0);
  f.plugin.HostSetParameter(testing::kFreq, 0.5);
  EXPECT_NEAR(f.plugin.GetParam(testing::kFreq)->Value(), 141.4213562373095, 1e-9);
  EXPECT_EQ(f.plugin.Records(),
            (std::vector<ChangeRecord>{{false, testing::kFreq, kHost, -1}, {true, testing::kFreq, kHost, -1}}));
  EXPECT_EQ(f.view.scripts, (std::vector<std::string>{"SPVFD(4, 0.500000)"}));
  EXPECT_TRUE(f.host.events.empty());
  f.plugin.HostSetParameter(testing::kFreq, std::nan(""));
  f.plugin.HostSetParameter(42, 0.5);
  EXPECT_EQ(f.plugin.Records().size(), 2u);

  EXPECT_NEAR(f.plugin.HostGetParameterNormalized(testing::kFreq), 0.5, 1e-12);
  EXPECT_EQ(f.plugin.HostGetParameterDisplay(testing::kFreq, 0.5), "141");
  EXPECT_EQ(f.plugin.HostGetParameterDisplay(testing::kMode, 1.0), "Side");
  EXPECT_EQ(f.plugin.HostParameterStringToNormalized(testing::kMode, "Mid"), 0.5);
  EXPECT_EQ(f.plugin.HostParameterStringToNormalized(testing::kLevel, "-9 dB"), 0.25);
  EXPECT_FALSE(f.plugin.HostParameterStringToNormalized(testing::kLevel, "loud").has_value());
  EXPECT_FALSE(f.plugin.HostParameterStringToNormalized(99, "1").has_value());
}

TEST(HostSideTest, HostNamesAndTrackNames) {
  const struct {
    const char* name;
    int id;
  } hosts[] = {{"Logic Pro X", kHostLogic}, {"LOGIC", kHostLogic}, {"Ardour", kHostUnknown}, {"", kHostUnknown}};
  for (const auto& h : hosts) EXPECT_EQ(IdentifyHost(h.name), h.id) << h.name;
  TestPlugin plugin;
  plugin.HostSetName("Logic Pro");
  EXPECT_EQ(plugin.GetHost(), kHostLogic);
  plugin.HostSetTrackName("Bass \xC0\xAF DI");  // an overlong "/" is not UTF-8
  EXPECT_EQ(plugin.GetTrackName(), "Bass \xEF\xBF\xBD\xEF\xBF\xBD DI");
  plugin.SetTailSize(0xFFFFFF);
  EXPECT_EQ(plugin.GetTailSize(), 16777215);
}

}  // namespace
}  // namespace tc::fw
