// Block processing: bypass, slices per block, the shelf gain rule, solo, mono, long blocks,
// zero-width bands and changing block lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/filterkit/dsp_filters.h"
#include "platform/framework/oversampler/oversampler.h"
#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

struct Stereo {
  std::vector<double> left, right;
  explicit Stereo(std::size_t frames, unsigned seed = 7, double amplitude = 0.5)
      : left(Noise(frames, seed, amplitude)), right(Noise(frames, seed + 100, amplitude)) {}
};

// Runs `input` through in blocks of the given lengths (cycled), in place; returns the output.
Stereo ProcessInBlocks(PluginFixture& f, Stereo signal, const std::vector<int>& blockLengths) {
  std::size_t offset = 0;
  for (std::size_t k = 0; offset < signal.left.size(); ++k) {
    const int n = std::min<int>(blockLengths[k % blockLengths.size()], static_cast<int>(signal.left.size() - offset));
    double* channels[2] = {signal.left.data() + offset, signal.right.data() + offset};
    f.plugin->HostProcessBlock(channels, channels, n);
    offset += static_cast<std::size_t>(n);
  }
  return signal;
}

TEST(BlockProcessingTest, EmptyBlockLeavesEverythingAlone) {
  PluginFixture f;
  Stereo in(16);
  Stereo out(16, 99);
  const Stereo outBefore = out;
  double* inputs[2] = {in.left.data(), in.right.data()};
  double* outputs[2] = {out.left.data(), out.right.data()};
  f.plugin->ProcessBlock(inputs, outputs, 0);
  f.plugin->ProcessBlock(inputs, outputs, -5);
  EXPECT_EQ(out.left, outBefore.left);
  EXPECT_EQ(out.right, outBefore.right);
  f.plugin->HostSetChannelsConnected(0, 0);
  f.plugin->ProcessBlock(inputs, outputs, 16);
  EXPECT_EQ(out.left, outBefore.left);
}

// The plug-in's "Bypass": the inputs come out unchanged, without levels, delayed by the latency
// the plug-in reports (the host compensates it): bit for bit at None, 5 samples late at 2X and
// 4X, continuing from the blocks before.
TEST(BlockProcessingTest, BypassCopiesInputsDelayedByTheReportedLatency) {
  for (auto [choice, latency] :
       {std::pair{kOversamplingNone, 0}, std::pair{kOversampling2X, 5}, std::pair{kOversampling4X, 5}}) {
    SCOPED_TRACE(choice);
    PluginFixture f;
    f.set(kOversampling, choice);
    f.set(kInputLevel, 6.0);
    f.set(BandParam(0, kBandThreshold), -40.0);
    f.set(BandParam(0, kBandRatio), 20.0);
    f.set(kBypass, 1.0);
    const Stereo in(3 * 512, 4);
    Stereo out(3 * 512, 55);
    for (int block = 0; block < 3; ++block) {
      Stereo buffer = in;
      const std::size_t at = static_cast<std::size_t>(block) * 512;
      double* inputs[2] = {buffer.left.data() + at, buffer.right.data() + at};
      double* outputs[2] = {out.left.data() + at, out.right.data() + at};
      f.plugin->HostProcessBlock(inputs, outputs, 512);
    }
    ASSERT_EQ(f.plugin->GetLatency(), latency);
    for (std::size_t i = 0; i < in.left.size(); ++i) {
      const double left = i >= static_cast<std::size_t>(latency) ? in.left[i - static_cast<std::size_t>(latency)] : 0.0;
      const double right =
          i >= static_cast<std::size_t>(latency) ? in.right[i - static_cast<std::size_t>(latency)] : 0.0;
      ASSERT_EQ(out.left[i], left) << i;
      ASSERT_EQ(out.right[i], right) << i;
    }
  }
}

// Bypass on and off keep a click where the host's latency compensation expects it: the lag at
// which the output best matches the input is the same either way (a smooth click, whose energy
// lies where the oversampler's delay is the reported 5 samples), and switching the bypass in
// the middle of a stream continues the delayed signal without a gap or a repeat: from the end of
// the switch's fade (its last frame is the delayed input itself), bit for bit.
TEST(BlockProcessingTest, BypassOnAndOffAlignAClickAlike) {
  constexpr int kFrames = 2048;
  constexpr int kClickAt = 1000;
  std::vector<double> click(kFrames, 0.0);
  for (int i = -24; i <= 24; ++i)
    click[static_cast<std::size_t>(kClickAt + i)] = 0.5 * (1.0 + std::cos(M_PI * i / 24.0)) * 0.5;
  auto bestLag = [&](const std::vector<double>& out) {
    int best = -1;
    double bestScore = -1.0;
    for (int lag = 0; lag <= 20; ++lag) {
      double score = 0.0;
      for (int i = lag; i < kFrames; ++i)
        score += out[static_cast<std::size_t>(i)] * click[static_cast<std::size_t>(i - lag)];
      if (score > bestScore) bestScore = score, best = lag;
    }
    return best;
  };
  for (auto [choice, latency] :
       {std::pair{kOversamplingNone, 0}, std::pair{kOversampling2X, 5}, std::pair{kOversampling4X, 5}}) {
    SCOPED_TRACE(choice);
    int lags[2] = {};
    for (bool bypass : {false, true}) {
      PluginFixture f;
      f.set(kOversampling, choice);
      f.set(kBypass, bypass ? 1.0 : 0.0);
      Stereo signal(0);
      signal.left = click;
      signal.right = click;
      const Stereo out = ProcessInBlocks(f, signal, {256});
      lags[bypass] = bestLag(out.left);
    }
    EXPECT_EQ(lags[0], latency);
    EXPECT_EQ(lags[1], latency);
  }
  // Switched on after processed blocks: the delayed copy carries on from the samples before.
  const std::size_t fadeEnd = 512 + static_cast<std::size_t>(fw::BypassFade::FramesAt(48000.0)) - 1;
  PluginFixture f;
  f.set(kOversampling, kOversampling2X);
  const Stereo in(1024, 3);
  Stereo signal = in;
  double* first[2] = {signal.left.data(), signal.right.data()};
  f.plugin->HostProcessBlock(first, first, 512);
  f.set(kBypass, 1.0);
  double* second[2] = {signal.left.data() + 512, signal.right.data() + 512};
  f.plugin->HostProcessBlock(second, second, 512);
  for (std::size_t i = fadeEnd; i < 1024; ++i) ASSERT_EQ(signal.left[i], in.left[i - 5]) << i;
}

// The host's bypass keeps the plug-in's latency: the input comes out as many samples late as the
// plug-in reports (5 with oversampling, none without), continuing from the processed blocks, bit
// for bit from the end of the switch's fade.
TEST(BlockProcessingTest, HostBypassKeepsTheReportedLatency) {
  const int fadeEnd = 512 + fw::BypassFade::FramesAt(48000.0) - 1;
  for (auto [choice, latency] :
       {std::pair{kOversamplingNone, 0}, std::pair{kOversampling2X, 5}, std::pair{kOversampling4X, 5}}) {
    SCOPED_TRACE(choice);
    PluginFixture f;
    f.set(kOversampling, choice);
    const Stereo in(1024, 3);
    Stereo signal = in;
    double* first[2] = {signal.left.data(), signal.right.data()};
    f.plugin->HostProcessBlock(first, first, 512);
    ASSERT_EQ(f.plugin->GetLatency(), latency);
    f.plugin->HostSetBypass(true);
    double* second[2] = {signal.left.data() + 512, signal.right.data() + 512};
    f.plugin->HostProcessBlock(second, second, 512);
    for (int i = fadeEnd; i < 1024; ++i) {
      ASSERT_EQ(signal.left[static_cast<std::size_t>(i)], in.left[static_cast<std::size_t>(i - latency)]) << i;
      ASSERT_EQ(signal.right[static_cast<std::size_t>(i)], in.right[static_cast<std::size_t>(i - latency)]) << i;
    }
  }
}

// Both bypasses, switched the way a user or a host switches them.
struct BypassSwitch {
  const char* name;
  void (*set)(PluginFixture& f, bool on);
};
const BypassSwitch kBypassSwitches[] = {
    {"Bypass", [](PluginFixture& f, bool on) { f.set(kBypass, on ? 1.0 : 0.0); }},
    {"host bypass", [](PluginFixture& f, bool on) { f.plugin->HostSetBypass(on); }},
};

// A/B with either bypass: a loud passage that the compressors hold down, Bypass on, Bypass off
// 0.3 s later (when a twin that never bypassed, given the same input and parameter changes, has
// let go of the passage, its release at 50 ms). Where the input drops to 0.01 as Bypass goes on, the first
// 10 ms after Bypass off peak within 6 dB of the twin: the processing resumes on the present
// signal, not on filters, detectors and an oversampler frozen at the loud passage. Whether the
// input drops or goes on, the output is the twin's bit for bit from the end of the fade (the
// processing ran on under the bypass), and neither switch makes a step larger than three times the
// largest step of the signal itself (a sine, around the switch), so neither clicks. The sine's
// period is one block, so the input drops at a zero crossing without a step of its own.
TEST(BlockProcessingTest, BypassSwitchesResumeOnThePresentSignalWithoutAStep) {
  constexpr int kBlock = 512;
  constexpr int kOnBlock = 24;                 // after 0.25 s of the loud passage
  constexpr int kOffBlock = kOnBlock + 28;     // 0.3 s bypassed
  constexpr int kChangeBlock = kOnBlock + 14;  // where a row changes "Oversampling", bypassed
  constexpr int kBlocks = kOffBlock + 6;
  constexpr std::size_t kTenMs = 480;  // at 48 kHz
  constexpr std::size_t kOn = static_cast<std::size_t>(kOnBlock) * kBlock;
  constexpr std::size_t kOff = static_cast<std::size_t>(kOffBlock) * kBlock;
  const std::size_t fadeEnd = kOff + static_cast<std::size_t>(fw::BypassFade::FramesAt(48000.0)) - 1;

  struct Case {
    double levelFromBypassOn;  // the input's, from Bypass on (0.9 before)
    int choice;
    int choiceWhileBypassed;  // -1: unchanged
  } cases[] = {
      {0.01, kOversamplingNone, -1},
      {0.01, kOversampling2X, -1},
      {0.01, kOversampling4X, -1},
      {0.01, kOversamplingNone, kOversampling4X},
      {0.01, kOversampling4X, kOversamplingNone},
      {0.01, kOversampling2X, kOversampling4X},
      {0.9, kOversamplingNone, -1},
      {0.9, kOversampling2X, -1},
      {0.9, kOversampling4X, -1},
  };

  // Runs the timeline; `bypass` null: the twin.
  auto run = [&](const std::vector<double>& input, const Case& c, const BypassSwitch* bypass) {
    PluginFixture f;
    for (int b = 0; b < kBandCount; ++b) {
      f.set(BandParam(b, kBandThreshold), -30.0);
      f.set(BandParam(b, kBandRatio), 20.0);
      f.set(BandParam(b, kBandRelease), 50.0);
    }
    f.set(kOversampling, c.choice);
    Stereo out(0);
    out.left = input;
    out.right = input;
    for (int block = 0; block < kBlocks; ++block) {
      if (bypass != nullptr && block == kOnBlock) bypass->set(f, true);
      if (bypass != nullptr && block == kOffBlock) bypass->set(f, false);
      if (block == kChangeBlock && c.choiceWhileBypassed >= 0) f.set(kOversampling, c.choiceWhileBypassed);
      const std::size_t at = static_cast<std::size_t>(block) * kBlock;
      double* channels[2] = {out.left.data() + at, out.right.data() + at};
      f.plugin->HostProcessBlock(channels, channels, kBlock);
    }
    return out;
  };
  auto peak = [](const std::vector<double>& x, std::size_t from, std::size_t to) {
    double largest = 0.0;
    for (std::size_t i = from; i < to; ++i) largest = std::max(largest, std::fabs(x[i]));
    return largest;
  };
  auto largestStep = [](const std::vector<double>& x, std::size_t from, std::size_t to) {
    double largest = 0.0;
    for (std::size_t i = from; i < to; ++i) largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
    return largest;
  };

  for (const Case& c : cases) {
    std::vector<double> input(static_cast<std::size_t>(kBlocks) * kBlock);
    for (std::size_t i = 0; i < input.size(); ++i)
      input[i] =
          (i < kOn ? 0.9 : c.levelFromBypassOn) * std::sin(2.0 * M_PI * static_cast<double>(i % kBlock) / kBlock);
    const Stereo twin = run(input, c, nullptr);
    for (const BypassSwitch& bypass : kBypassSwitches) {
      const std::string name = std::string(bypass.name) + ", input " + std::to_string(c.levelFromBypassOn) +
                               " from Bypass on, choice " + std::to_string(c.choice) + ", while bypassed " +
                               std::to_string(c.choiceWhileBypassed);
      SCOPED_TRACE(name);
      const Stereo out = run(input, c, &bypass);
      const double resumedPeak = peak(out.left, kOff, kOff + kTenMs);
      const double twinPeak = peak(twin.left, kOff, kOff + kTenMs);
      const double resumedDb = 20.0 * std::log10(resumedPeak / twinPeak);
      // Where the input goes on, the fade's first frames are mostly the bypassed signal, which is
      // louder than the compressed one by design.
      if (c.levelFromBypassOn < 0.5) {
        EXPECT_LT(std::fabs(resumedDb), 6.0);
      }
      double steps[2] = {};  // the largest step at each switch, in the sine's own largest steps
      for (const std::size_t at : {kOn, kOff}) {
        const double own = largestStep(input, at - 2 * kTenMs, at + kTenMs);
        for (const std::vector<double>* channel : {&out.left, &out.right}) {
          const double step = largestStep(*channel, at, at + kTenMs);
          EXPECT_LE(step, 3.0 * own) << (at == kOn ? "Bypass on" : "Bypass off");
          steps[at == kOn ? 0 : 1] = std::max(steps[at == kOn ? 0 : 1], step / own);
        }
      }
      for (std::size_t i = fadeEnd; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], twin.left[i]) << i;
        ASSERT_EQ(out.right[i], twin.right[i]) << i;
      }
      std::printf(
          "%s: first 10 ms after off peak %.4f, the twin's %.4f (%+.1f dB); largest step %.2f (on), %.2f (off) "
          "times the sine's\n",
          name.c_str(), resumedPeak, twinPeak, resumedDb, steps[0], steps[1]);
    }
  }
}

TEST(BlockProcessingTest, SlicesPerBlockFollowTheFactor) {
  for (auto [choice, slices] :
       {std::pair{kOversamplingNone, 1}, std::pair{kOversampling2X, 2}, std::pair{kOversampling4X, 4}}) {
    SCOPED_TRACE(choice);
    PluginFixture f(48000.0, 256);
    f.set(kOversampling, choice);
    Stereo s(256);
    f.process(s.left, s.right);
    for (int block = 0; block < 3; ++block) {
      const std::uint64_t before = Probe::sliceCount(*f.plugin);
      Stereo t(256, block);
      f.process(t.left, t.right);
      EXPECT_EQ(Probe::sliceCount(*f.plugin) - before, static_cast<std::uint64_t>(slices));
      EXPECT_EQ(Probe::lastSliceFrames(*f.plugin), 256);
    }
  }
}

// The shelf of band b gets max(20 log10 |block gain| (negated for Expand) + Gain, -10) dB. The
// band's Bypass skips its compressor, so a seeded block gain stays in force for the slice.
TEST(BlockProcessingTest, ShelfGainRule) {
  struct Case {
    double blockGainDb;  // NAN: a block gain that is not a number; -INFINITY: gain 0
    bool expand;
    double gainDb;
    double shelfDb;
  } cases[] = {
      {0.0, false, 0.0, 0.0},         {-6.0, true, 3.0, 9.0},   {-6.0, false, 3.0, -3.0}, {-12.0, false, 0.0, -10.0},
      {-25.0, false, 9.0, -10.0},     {-6.0, true, -9.0, -3.0}, {-30.0, true, 0.0, 30.0}, {-30.0, true, 9.0, 39.0},
      {-INFINITY, false, 9.0, -10.0}, {NAN, false, 0.0, -10.0}, {NAN, true, 9.0, -10.0},
  };
  PluginFixture f;
  for (int band = 0; band < 4; ++band) {
    for (const Case& c : cases) {
      SCOPED_TRACE("band " + std::to_string(band) + ", block gain " + std::to_string(c.blockGainDb) + " dB, expand " +
                   std::to_string(c.expand) + ", gain " + std::to_string(c.gainDb));
      f.set(BandParam(band, kBandBypass), 1.0);
      f.set(BandParam(band, kBandExpand), c.expand ? 1.0 : 0.0);
      f.set(BandParam(band, kBandGain), c.gainDb);
      const double linear = std::isnan(c.blockGainDb) ? NAN : std::pow(10.0, c.blockGainDb / 20.0);
      compBandTestAccess::setBlockGain(Probe::compressor(*f.plugin, band), linear);
      Stereo s(64);
      f.process(s.left, s.right);
      EXPECT_NEAR(eqBandProbe::gainDb(Probe::shelf(*f.plugin, band)), c.shelfDb, 1e-9);
      EXPECT_TRUE(AllFinite(s.left) && AllFinite(s.right));
    }
    f.set(BandParam(band, kBandBypass), 0.0);
    f.set(BandParam(band, kBandGain), 0.0);
    f.set(BandParam(band, kBandExpand), 0.0);
  }
}

// With real compression: the shelf follows the compressor's lowest gain of the slice.
TEST(BlockProcessingTest, ShelvesFollowTheCompressors) {
  PluginFixture f;
  for (int b = 0; b < 4; ++b) {
    f.set(BandParam(b, kBandThreshold), -30.0);
    f.set(BandParam(b, kBandRatio), 4.0);
  }
  // A few blocks: the lowest band (below 100 Hz) holds little of white noise's energy and needs
  // its attack time to reach the threshold.
  for (unsigned block = 0; block < 8; ++block) {
    Stereo s(512, 3 + block, 0.9);
    f.process(s.left, s.right);
  }
  for (int b = 0; b < 4; ++b) {
    const double blockGain = Probe::compressor(*f.plugin, b).getBlockGain();
    EXPECT_LT(blockGain, 1.0);
    const double expected = std::max(20.0 * std::log10(blockGain), -10.0);
    EXPECT_NEAR(eqBandProbe::gainDb(Probe::shelf(*f.plugin, b)), expected, 1e-9);
  }
  // Idle compressors, Expand off, Gains 0: every shelf at 0 dB.
  PluginFixture idle;
  Stereo t(512);
  idle.process(t.left, t.right);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(eqBandProbe::gainDb(Probe::shelf(*idle.plugin, b)), 0.0);
}

// Solo plays the lowest soloed band's isolated, compressed signal.
TEST(BlockProcessingTest, SoloPlaysTheLowestSoloedBand) {
  PluginFixture f;
  f.set(BandParam(1, kBandThreshold), -50.0);
  f.set(BandParam(1, kBandRatio), 10.0);
  Probe::setBandSolo(*f.plugin, 1, true);
  Probe::setBandSolo(*f.plugin, 2, true);  // both at once: the exclusive switches normally prevent it
  Stereo s(512);
  f.process(s.left, s.right);
  EXPECT_EQ(s.left, std::vector<double>(Probe::bandBuffer(*f.plugin, 1, 0), Probe::bandBuffer(*f.plugin, 1, 0) + 512));
  EXPECT_EQ(s.right, std::vector<double>(Probe::bandBuffer(*f.plugin, 1, 1), Probe::bandBuffer(*f.plugin, 1, 1) + 512));
  EXPECT_LT(Probe::compressor(*f.plugin, 1).getBlockGain(), 1.0);
}

// A bypassed band's solo is the isolated band without compression.
TEST(BlockProcessingTest, SoloOfABypassedBandIsUncompressed) {
  auto run = [](bool bypass, double threshold, double ratio) {
    PluginFixture f;
    f.set(BandParam(0, kBandThreshold), threshold);
    f.set(BandParam(0, kBandRatio), ratio);
    f.set(BandParam(0, kBandBypass), bypass ? 1.0 : 0.0);
    f.set(BandParam(0, kBandSolo), 1.0);
    return ProcessInBlocks(f, Stereo(2048, 5, 0.9), {512});
  };
  const Stereo bypassedCompressing = run(true, -40.0, 20.0);
  const Stereo bypassedNeutral = run(true, 0.0, 1.0);
  const Stereo compressing = run(false, -40.0, 20.0);
  EXPECT_EQ(bypassedCompressing.left, bypassedNeutral.left);
  EXPECT_EQ(bypassedCompressing.right, bypassedNeutral.right);
  EXPECT_NE(compressing.left, bypassedNeutral.left);
}

// One connected channel: channel 0 is processed, channel 1 is never written.
TEST(BlockProcessingTest, MonoNeverWritesChannelOne) {
  for (int choice : {kOversamplingNone, kOversampling4X}) {
    SCOPED_TRACE(choice);
    PluginFixture f;
    f.plugin->HostSetChannelsConnected(1, 1);
    f.set(kOversampling, choice);
    f.set(BandParam(0, kBandThreshold), -30.0);
    f.set(BandParam(0, kBandRatio), 8.0);
    f.set(kInputLevel, 3.0);
    for (int block = 0; block < 4; ++block) {
      std::vector<double> in = Noise(512, block), out(512, 123.0), spareIn(512, 77.0), spareOut(512, 123.0);
      const std::vector<double> original = in;
      double* inputs[2] = {in.data(), spareIn.data()};
      double* outputs[2] = {out.data(), spareOut.data()};
      f.plugin->HostProcessBlock(inputs, outputs, 512);
      EXPECT_EQ(spareOut, std::vector<double>(512, 123.0));
      EXPECT_EQ(spareIn, std::vector<double>(512, 77.0));
      EXPECT_TRUE(AllFinite(out));
      EXPECT_NE(out, original);
    }
    EXPECT_EQ(Probe::cachedChannels(*f.plugin), 1);
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(eqBandProbe::channels(Probe::crossover(*f.plugin, b)), 1);
      EXPECT_EQ(eqBandProbe::channels(Probe::shelf(*f.plugin, b)), 1);
      EXPECT_EQ(compBandTestAccess::channels(Probe::compressor(*f.plugin, b)), 1);
    }
  }
}

// A block longer than the band buffers (65,536 frames) is processed whole, in slices that fit,
// with the same result as the same slices given as separate blocks.
TEST(BlockProcessingTest, BlockLongerThanTheBandBuffersIsProcessedWhole) {
  for (int choice : {kOversamplingNone, kOversampling4X}) {
    SCOPED_TRACE(choice);
    const Stereo signal(70000, 11);
    PluginFixture whole(48000.0, 70000);
    whole.set(kOversampling, choice);
    whole.set(BandParam(2, kBandThreshold), -20.0);
    whole.set(BandParam(2, kBandRatio), 6.0);
    const Stereo out = ProcessInBlocks(whole, signal, {70000});
    EXPECT_EQ(Probe::lastSliceFrames(*whole.plugin), 70000 - 65536);
    EXPECT_TRUE(AllFinite(out.left) && AllFinite(out.right));
    EXPECT_NE(out.left[69999], signal.left[69999]);

    PluginFixture split(48000.0, 70000);
    split.set(kOversampling, choice);
    split.set(BandParam(2, kBandThreshold), -20.0);
    split.set(BandParam(2, kBandRatio), 6.0);
    const Stereo reference = ProcessInBlocks(split, signal, {65536, 4464});
    EXPECT_EQ(out.left, reference.left);
    EXPECT_EQ(out.right, reference.right);
  }
}

// Crossovers that meet give a band of zero width; the output stays finite.
TEST(BlockProcessingTest, MeetingCrossoversGiveFiniteOutput) {
  struct Case {
    double low, mid, high;
  } cases[] = {{500, 500, 8000}, {100, 6000, 6000}, {500, 500, 6000}};
  for (const Case& c : cases) {
    for (int choice : {kOversamplingNone, kOversampling4X}) {
      SCOPED_TRACE(std::to_string(c.low) + "/" + std::to_string(c.mid) + "/" + std::to_string(c.high) + " choice " +
                   std::to_string(choice));
      PluginFixture f(44100.0, 512);
      f.set(kOversampling, choice);
      for (int b = 0; b < 4; ++b) {
        f.set(BandParam(b, kBandThreshold), -30.0);
        f.set(BandParam(b, kBandRatio), 4.0);
        f.set(BandParam(b, kBandGain), 6.0);
      }
      // Move there while processing (the designs glide), and stay.
      ProcessInBlocks(f, Stereo(2048), {512});
      f.set(kLowCrossFreq, c.low);
      f.set(kMidCrossFreq, c.mid);
      f.set(kHighCrossFreq, c.high);
      const Stereo out = ProcessInBlocks(f, Stereo(48000, 3, 0.9), {512});
      EXPECT_TRUE(AllFinite(out.left) && AllFinite(out.right));
      // Soloing the empty band is finite too.
      f.set(BandParam(c.low == c.mid ? 1 : 2, kBandSolo), 1.0);
      const Stereo solo = ProcessInBlocks(f, Stereo(4096, 4, 0.9), {512});
      EXPECT_TRUE(AllFinite(solo.left) && AllFinite(solo.right));
    }
  }
}

// The shelves glide toward each new gain over 30 ms, and every slice sets the gain again: run
// long enough for the glides from the designs' start-up values to settle.
void Settle(PluginFixture& f) {
  Stereo silence(0);
  silence.left.assign(48000, 0.0);
  silence.right.assign(48000, 0.0);
  ProcessInBlocks(f, silence, {512});
}

double LargestDifference(const Stereo& a, const Stereo& b) {
  double largest = 0.0;
  for (std::size_t i = 0; i < a.left.size(); ++i) {
    largest = std::max({largest, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
  }
  return largest;
}

// Hosts may vary the block length from block to block. The oversampler's filter state carries
// across such changes, so the output is the same as with fixed blocks (no click at a change).
TEST(BlockProcessingTest, ChangingBlockLengthsDoNotDisturbTheSignal) {
  for (int choice : {kOversamplingNone, kOversampling2X, kOversampling4X}) {
    SCOPED_TRACE(choice);
    const Stereo signal(16384, 21, 0.4);
    PluginFixture fixed;
    fixed.set(kOversampling, choice);
    Settle(fixed);
    const Stereo reference = ProcessInBlocks(fixed, signal, {512});
    PluginFixture varying;
    varying.set(kOversampling, choice);
    Settle(varying);
    const Stereo out = ProcessInBlocks(varying, signal, {512, 256, 512, 100, 37, 512, 1024, 333});
    EXPECT_LT(LargestDifference(out, reference), 1e-12);
    // The compressors' work buffers follow the block length (the last block: 16384 mod 3286).
    EXPECT_EQ(compBandTestAccess::blockSize(Probe::compressor(*varying.plugin, 0)), 287u);
  }
}

// Unity levels, no compression, no oversampling, settled shelves at 0 dB: the signal passes.
TEST(BlockProcessingTest, NeutralSettingsPassTheSignal) {
  const Stereo signal(4096, 8, 0.3);
  PluginFixture f;
  Settle(f);
  EXPECT_LT(LargestDifference(ProcessInBlocks(f, signal, {512}), signal), 1e-9);

  // +6 dB in, Link I/O makes it -6 dB out: still the same signal.
  PluginFixture linked;
  linked.set(kInputLevel, 6.0);
  Settle(linked);
  EXPECT_LT(LargestDifference(ProcessInBlocks(linked, signal, {512}), signal), 1e-9);
}

// Whatever rate a host announces, the output stays finite.
TEST(BlockProcessingTest, UnusualHostRatesGiveFiniteOutput) {
  for (double rate : {1e-300, 0.5, 1.0, 1000.0, 8000.0, 11025.0, 1e6, 3e9}) {
    for (int choice : {kOversamplingNone, kOversampling4X, kOversamplingAuto}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, choice " + std::to_string(choice));
      PluginFixture f(rate, 512);
      f.set(kOversampling, choice);
      f.set(BandParam(1, kBandThreshold), -30.0);
      f.set(BandParam(1, kBandRatio), 4.0);
      const Stereo out = ProcessInBlocks(f, Stereo(8192, 1, 0.9), {512});
      EXPECT_TRUE(AllFinite(out.left) && AllFinite(out.right));
    }
  }
}

// Samples that are not finite enter as silence: they never poison the filters' and detectors'
// state, so the output is finite in that block and every later one.
TEST(BlockProcessingTest, NonFiniteInputSamplesDoNotPoisonTheState) {
  for (double bad :
       {static_cast<double>(NAN), static_cast<double>(INFINITY), -static_cast<double>(INFINITY), 1.7e308}) {
    for (int choice : {kOversamplingNone, kOversampling4X}) {
      SCOPED_TRACE(std::to_string(bad) + ", choice " + std::to_string(choice));
      PluginFixture f;
      f.set(kOversampling, choice);
      f.set(kInputLevel, 18.0);
      f.set(BandParam(0, kBandThreshold), -30.0);
      f.set(BandParam(0, kBandRatio), 4.0);
      Stereo signal(512 * 40, 9);
      signal.left[512 * 5 + 17] = bad;
      signal.right[512 * 5 + 300] = bad;
      const Stereo out = ProcessInBlocks(f, signal, {512});
      EXPECT_TRUE(AllFinite(out.left) && AllFinite(out.right));
      EXPECT_NE(out.left.back(), 0.0);
    }
  }
}

// Null channel pointers from a host are refused, not dereferenced.
TEST(BlockProcessingTest, NullChannelPointersAreRefused) {
  PluginFixture f;
  std::vector<double> left = Noise(64, 1), out(64, 5.0);
  double* inputs[2] = {left.data(), nullptr};
  double* outputs[2] = {out.data(), nullptr};
  f.plugin->HostProcessBlock(inputs, outputs, 64);
  EXPECT_EQ(out, std::vector<double>(64, 5.0));
}

// What the oversampler alone makes of a signal from a fresh start, in host blocks of `block`
// frames: up-sampled, `slice` at the processing rate, down-sampled, times the output factor of
// 2X and 4X. With a slice that copies, it is what neutral settings must give.
template <class Slice>
Stereo ThroughOversampler(const Stereo& in, int factor, int block, Slice&& slice) {
  fw::Oversampler oversampler;
  oversampler.setFactor(static_cast<fw::OversamplingFactor>(factor));
  oversampler.reset(block);
  Stereo out = in;
  for (std::size_t at = 0; at < out.left.size(); at += static_cast<std::size_t>(block)) {
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), out.left.size() - at));
    double* channels[2] = {out.left.data() + at, out.right.data() + at};
    oversampler.run(channels, channels, n, 2, 2, slice);
  }
  const double postGain = factor == 1 ? 1.0 : 1.3031667784522925;
  for (double& x : out.left) x *= postGain;
  for (double& x : out.right) x *= postGain;
  return out;
}

void CopySlice(double** in, double** out, int n) {
  for (int c = 0; c < 2; ++c) {
    if (in[c] != out[c]) std::copy(in[c], in[c] + n, out[c]);
  }
}

int FactorOf(int choice) { return choice == kOversampling2X ? 2 : choice == kOversampling4X ? 4 : 1; }

// Where the chain has just been built: a new instance, a new host rate, a new oversampling
// factor. `prepare` brings the fixture to the moment after which the fresh chain runs.
struct Rebuild {
  const char* name;
  void (*prepare)(PluginFixture& f, int choice);
};
const Rebuild kRebuilds[] = {
    {"first block after construction", [](PluginFixture& f, int choice) { f.set(kOversampling, choice); }},
    {"after a sample-rate change",
     [](PluginFixture& f, int choice) {
       f.set(kOversampling, choice);
       ProcessInBlocks(f, Stereo(2048, 90), {512});
       f.plugin->HostSetupProcessing(96000.0, 512);
     }},
    {"after an oversampling change",
     [](PluginFixture& f, int choice) {
       f.set(kOversampling, choice == kOversampling4X ? kOversamplingNone : kOversampling4X);
       ProcessInBlocks(f, Stereo(2048, 91), {512});
       f.set(kOversampling, choice);
     }},
};

// Neutral settings pass the signal from the first sample after every rebuild of the chain: the
// output is what the oversampler alone makes of the input (at None the input itself), within
// -120 dB, block boundaries included: the band designs start on the band's settings at once, not
// gliding from the filter kit's defaults (-6 dB, 2000 Hz, order 8).
TEST(BlockProcessingTest, NeutralSettingsAreTransparentFromTheFirstSample) {
  Stereo sine(0);
  sine.left = Sine(4096, 997.0, 48000.0, 0.5);
  sine.right = Sine(4096, 61.0, 48000.0, 0.5);
  for (const Rebuild& rebuild : kRebuilds) {
    for (int choice : {kOversamplingNone, kOversampling2X, kOversampling4X}) {
      for (const Stereo& signal : {Stereo(4096, 12, 0.5), sine}) {
        SCOPED_TRACE(std::string(rebuild.name) + ", choice " + std::to_string(choice));
        PluginFixture f;
        rebuild.prepare(f, choice);
        const Stereo out = ProcessInBlocks(f, signal, {512});
        const Stereo reference = ThroughOversampler(signal, FactorOf(choice), 512, CopySlice);
        EXPECT_LT(LargestDifference(out, reference), 0.5e-6);  // -120 dB below the peak
      }
    }
  }
}

// A soloed band plays what its crossover makes of the input, never more: after a rebuild the
// crossover designs do not glide from the kit's defaults (a burst to many times the input). The
// reference is the kit's own design of the band's crossover (a Butterworth low-pass of order 4
// at the low crossover, at the processing rate) run from rest inside the oversampler alone.
TEST(BlockProcessingTest, SoloedBandPassesNoMoreThanItsCrossoverAfterARebuild) {
  struct Input {
    const char* name;
    double hz;  // 0: DC
  } inputs[] = {{"DC", 0.0}, {"50 Hz", 50.0}, {"1 kHz, outside the band", 1000.0}};
  for (const Rebuild& rebuild : kRebuilds) {
    for (int choice : {kOversamplingNone, kOversampling4X}) {
      for (const Input& input : inputs) {
        SCOPED_TRACE(std::string(rebuild.name) + ", choice " + std::to_string(choice) + ", " + input.name);
        PluginFixture f;
        f.set(BandParam(0, kBandBypass), 1.0);  // the solo then plays the detector's input itself
        f.set(BandParam(0, kBandSolo), 1.0);
        rebuild.prepare(f, choice);
        const double hostRate = f.plugin->GetSampleRate();
        Stereo signal(0);
        signal.left = input.hz == 0.0 ? std::vector<double>(8192, 1.0) : Sine(8192, input.hz, hostRate, 1.0);
        signal.right = signal.left;
        const Stereo out = ProcessInBlocks(f, signal, {512});

        const int factor = FactorOf(choice);
        Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::LowPass<8>, 1, Dsp::DirectFormII> left, right;
        Dsp::Params p = left.getDefaultParams();
        p[0] = hostRate * factor;
        p[1] = 4.0;
        p[2] = 100.0;
        left.setParams(p);
        right.setParams(p);
        const Stereo reference = ThroughOversampler(signal, factor, 512, [&](double** in, double** o, int n) {
          CopySlice(in, o, n);
          left.process(n, &o[0]);
          right.process(n, &o[1]);
        });
        EXPECT_LT(LargestDifference(out, reference), 1e-9);
      }
    }
  }
}

// After mono use, identical left and right inputs give identical outputs again: a reset, a rate
// change or a crossover change made while one channel was served reaches the second channel's
// filters too, and the second channel joins in step with the first.
TEST(BlockProcessingTest, EqualChannelsStayEqualAfterMonoUse) {
  struct Change {
    const char* name;
    void (*apply)(PluginFixture& f);
  } changes[] = {
      {"oversampling change", [](PluginFixture& f) { f.set(kOversampling, kOversampling2X); }},
      {"sample-rate change", [](PluginFixture& f) { f.plugin->HostSetupProcessing(96000.0, 512); }},
      {"crossover change", [](PluginFixture& f) { f.set(kLowCrossFreq, 300.0), f.set(kMidCrossFreq, 2500.0); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    PluginFixture f;
    for (int b = 0; b < kBandCount; ++b) {
      f.set(BandParam(b, kBandThreshold), -30.0);
      f.set(BandParam(b, kBandRatio), 4.0);
    }
    ProcessInBlocks(f, Stereo(4096, 30), {512});
    f.plugin->HostSetChannelsConnected(1, 1);
    std::vector<double> mono = Noise(4096, 31);
    for (std::size_t at = 0; at < mono.size(); at += 512) {
      if (at == 2048) change.apply(f);
      double* channels[2] = {mono.data() + at, nullptr};
      f.plugin->HostProcessBlock(channels, channels, 512);
    }
    f.plugin->HostSetChannelsConnected(2, 2);
    Stereo same(8192, 32);
    same.right = same.left;
    const Stereo out = ProcessInBlocks(f, same, {512});
    EXPECT_EQ(out.left, out.right);
  }
}

}  // namespace
}  // namespace tc::plugintest
