// Block processing: bypass, slices per block, the shelf gain rule, solo, mono, long blocks,
// zero-width bands and changing block lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

// Master bypass: outputs equal inputs bit for bit, without levels and without the 5-sample delay.
TEST(BlockProcessingTest, BypassCopiesInputsBitExact) {
  for (int choice : {kOversamplingNone, kOversampling2X, kOversampling4X}) {
    SCOPED_TRACE(choice);
    PluginFixture f;
    f.set(kOversampling, choice);
    f.set(kInputLevel, 6.0);
    f.set(BandParam(0, kBandThreshold), -40.0);
    f.set(BandParam(0, kBandRatio), 20.0);
    f.set(kBypass, 1.0);
    for (int block = 0; block < 3; ++block) {
      const Stereo in(512, block);
      Stereo buffer = in;
      Stereo out(512, 55);
      double* inputs[2] = {buffer.left.data(), buffer.right.data()};
      double* outputs[2] = {out.left.data(), out.right.data()};
      f.plugin->HostProcessBlock(inputs, outputs, 512);
      EXPECT_EQ(out.left, in.left);
      EXPECT_EQ(out.right, in.right);
    }
  }
}

// The host's bypass keeps the plug-in's latency: the input comes out as many samples late as the
// plug-in reports (5 with oversampling, none without), continuing from the processed blocks.
TEST(BlockProcessingTest, HostBypassKeepsTheReportedLatency) {
  for (auto [choice, latency] : {std::pair{kOversamplingNone, 0}, std::pair{kOversampling2X, 5}, std::pair{kOversampling4X, 5}}) {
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
    for (int i = 512; i < 1024; ++i) {
      ASSERT_EQ(signal.left[static_cast<std::size_t>(i)], in.left[static_cast<std::size_t>(i - latency)]) << i;
      ASSERT_EQ(signal.right[static_cast<std::size_t>(i)], in.right[static_cast<std::size_t>(i - latency)]) << i;
    }
  }
}

TEST(BlockProcessingTest, SlicesPerBlockFollowTheFactor) {
  for (auto [choice, slices] : {std::pair{kOversamplingNone, 1}, std::pair{kOversampling2X, 2}, std::pair{kOversampling4X, 4}}) {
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
      {0.0, false, 0.0, 0.0},    {-6.0, true, 3.0, 9.0},     {-6.0, false, 3.0, -3.0},
      {-12.0, false, 0.0, -10.0}, {-25.0, false, 9.0, -10.0}, {-6.0, true, -9.0, -3.0},
      {-30.0, true, 0.0, 30.0},  {-30.0, true, 9.0, 39.0},   {-INFINITY, false, 9.0, -10.0},
      {NAN, false, 0.0, -10.0},  {NAN, true, 9.0, -10.0},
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
  Stereo s(512, 3, 0.9);
  f.process(s.left, s.right);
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
  for (double bad : {static_cast<double>(NAN), static_cast<double>(INFINITY), -static_cast<double>(INFINITY), 1.7e308}) {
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

}  // namespace
}  // namespace tc::plugintest
