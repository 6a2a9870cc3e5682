// The processing reset: the oversampling choice (Auto by host rate), latency, postGain, the rate
// every band object works at, the early return, and when ProcessBlock runs the reset.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

// 1.3031667784522925, +2.3 dB (exp(2.3 x 0.1151292546497)), as IEEE-754 bits.
constexpr std::uint64_t kOversampledPostGainBits = 0x3FF4D9C5686AFAFAull;

void ExpectProcessingRate(TavrikCorvel& p, int rate, int blockSize) {
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE("band " + std::to_string(b));
    EXPECT_EQ(eqBandProbe::sampleRate(Probe::crossover(p, b)), rate);
    EXPECT_EQ(eqBandProbe::sampleRate(Probe::shelf(p, b)), rate);
    EXPECT_EQ(compBandTestAccess::sampleRate(Probe::compressor(p, b)), rate);
    EXPECT_EQ(compBandTestAccess::blockSize(Probe::compressor(p, b)), static_cast<std::size_t>(blockSize));
  }
}

void ProcessOneBlock(PluginFixture& f, int frames = 512) {
  std::vector<double> left = Noise(static_cast<std::size_t>(frames), 1),
                      right = Noise(static_cast<std::size_t>(frames), 2);
  f.process(left, right);
}

TEST(ProcessingResetTest, AutoChoosesTheFactorFromTheHostRate) {
  struct Case {
    double hostRate;
    int factor;
    int processingRate;
  } cases[] = {
      {22050, 4, 88200}, {32000, 4, 128000},  {44100, 4, 176400},  {48000, 4, 192000},
      {48001, 2, 96002}, {64000, 2, 128000},  {88200, 2, 176400},  {96000, 2, 192000},
      {96001, 1, 96001}, {176400, 1, 176400}, {192000, 1, 192000}, {384000, 1, 384000},
  };
  PluginFixture f;
  f.set(kOversampling, kOversamplingAuto);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostRate);
    f.plugin->HostSetupProcessing(c.hostRate, 512);
    TavrikCorvel& p = *f.plugin;
    EXPECT_EQ(Probe::oversamplingRate(p), c.factor);
    EXPECT_EQ(Probe::oversampler(p).rate(), c.factor);
    EXPECT_EQ(p.GetLatency(), c.factor == 1 ? 0 : 5);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Probe::postGain(p)),
              c.factor == 1 ? std::bit_cast<std::uint64_t>(1.0) : kOversampledPostGainBits);
    EXPECT_EQ(Probe::cachedSampleRate(p), static_cast<int>(c.hostRate));
    ExpectProcessingRate(p, c.processingRate, 512);
  }
}

TEST(ProcessingResetTest, FixedChoicesAndBackToNone) {
  PluginFixture f(44100.0, 256);
  TavrikCorvel& p = *f.plugin;
  struct Step {
    int choice;
    int factor;
  } steps[] = {
      {kOversampling2X, 2}, {kOversampling4X, 4}, {kOversamplingNone, 1}, {kOversampling2X, 2}, {kOversamplingNone, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.choice);
    f.set(kOversampling, s.choice);
    EXPECT_TRUE(Probe::resetPending(p));
    ProcessOneBlock(f, 256);  // the choice takes effect at the start of the next block
    EXPECT_FALSE(Probe::resetPending(p));
    EXPECT_EQ(Probe::oversamplingRate(p), s.factor);
    EXPECT_EQ(Probe::oversampler(p).rate(), s.factor);
    EXPECT_EQ(p.GetLatency(), s.factor == 1 ? 0 : 5);
    EXPECT_EQ(Probe::postGain(p), s.factor == 1 ? 1.0 : 1.3031667784522925);
    ExpectProcessingRate(p, 44100 * s.factor, 256);
  }
}

// The processing takes the choice at the next block; the host hears of the latency it brings at
// once when the choice is made on the main thread (a host may make no other call for a long time).
TEST(ProcessingResetTest, ChoiceWaitsForTheNextBlockItsLatencyDoesNot) {
  PluginFixture f;
  ProcessOneBlock(f);
  f.set(kOversampling, kOversampling4X);
  EXPECT_EQ(Probe::oversamplingRate(*f.plugin), 1);
  EXPECT_EQ(f.plugin->GetLatency(), 5);
  EXPECT_EQ(f.host.latencies.back(), 5);
  ProcessOneBlock(f);
  EXPECT_EQ(Probe::oversamplingRate(*f.plugin), 4);
  EXPECT_EQ(f.plugin->GetLatency(), 5);
}

TEST(ProcessingResetTest, ResetSequences) {
  PluginFixture f;
  TavrikCorvel& p = *f.plugin;

  // Construction leaves the reset pending; the host's set-up already built the chain for this
  // rate and factor, so the first block does not rebuild it again.
  EXPECT_TRUE(Probe::resetPending(p));
  const int afterSetup = Probe::resetCount(p);
  EXPECT_GE(afterSetup, 1);
  ProcessOneBlock(f);
  EXPECT_EQ(Probe::resetCount(p), afterSetup);
  EXPECT_FALSE(Probe::resetPending(p));

  // Same rate, same block size, same factor: nothing at all, not even a latency report.
  f.host.latencies.clear();
  f.plugin->OnProcessingReset();
  f.plugin->HostSetProcessing(false);
  EXPECT_EQ(Probe::resetCount(p), afterSetup);
  EXPECT_TRUE(f.host.latencies.empty());

  // A new block size, or a new rate, runs it whole, and reports the latency even unchanged.
  f.plugin->HostSetupProcessing(48000.0, 1024);
  EXPECT_EQ(Probe::resetCount(p), afterSetup + 1);
  EXPECT_EQ(f.host.latencies, std::vector<int>{0});
  EXPECT_EQ(Probe::oversampler(p).maxSliceFrames(), 1024);

  // Auto at 48 kHz is 4X; choosing 4X then keeps the factor: nothing is reset or rebuilt.
  f.set(kOversampling, kOversamplingAuto);
  ProcessOneBlock(f, 1024);
  EXPECT_EQ(Probe::oversampler(p).rate(), 4);
  f.set(kOversampling, kOversampling4X);
  const int before = Probe::resetCount(p);
  f.host.latencies.clear();
  ProcessOneBlock(f, 1024);
  EXPECT_EQ(Probe::resetCount(p), before);
  EXPECT_TRUE(f.host.latencies.empty());
  EXPECT_EQ(Probe::oversampler(p).rate(), 4);
  // 2X does change it.
  f.set(kOversampling, kOversampling2X);
  ProcessOneBlock(f, 1024);
  EXPECT_EQ(Probe::resetCount(p), before + 1);
  EXPECT_EQ(Probe::oversampler(p).rate(), 2);
}

// Restoring a state, or recalling a preset, that keeps the oversampling factor leaves
// processing untouched: no rebuild, and the output goes on exactly as in a twin instance that
// saw no restore (with a band soloed, where a rebuild used to burst). A state with another
// factor rebuilds at the next block.
TEST(ProcessingResetTest, RestoreKeepingTheFactorLeavesProcessingAlone) {
  auto configure = [](PluginFixture& f) {
    f.set(kOversampling, kOversampling2X);
    f.set(BandParam(0, kBandThreshold), -30.0);
    f.set(BandParam(0, kBandRatio), 4.0);
    f.set(BandParam(1, kBandSolo), 1.0);
  };
  PluginFixture restored, twin;
  configure(restored);
  configure(twin);
  for (PluginFixture* f : {&restored, &twin}) {
    for (int block = 0; block < 8; ++block) ProcessOneBlock(*f);
  }
  fw::ByteChunk same;
  restored.plugin->WriteStateChunk(same);
  const int resets = Probe::resetCount(*restored.plugin);
  for (int round = 0; round < 3; ++round) {
    EXPECT_GT(restored.plugin->ReadStateChunk(same, 0), 0);
    std::vector<double> a = Noise(512, 50 + round), b = Noise(512, 60 + round);
    std::vector<double> c = a, d = b;
    restored.process(a, b);
    twin.process(c, d);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
  }
  EXPECT_EQ(Probe::resetCount(*restored.plugin), resets);

  restored.setPlain(kOversampling, kOversampling4X);
  fw::ByteChunk other;
  restored.plugin->WriteStateChunk(other);
  restored.setPlain(kOversampling, kOversampling2X);
  restored.plugin->ReadStateChunk(other, 0);
  ProcessOneBlock(restored);
  EXPECT_EQ(Probe::resetCount(*restored.plugin), resets + 1);
  EXPECT_EQ(Probe::oversamplingRate(*restored.plugin), 4);
}

// A rate with a fractional part is stored truncated and never matches: every call resets.
TEST(ProcessingResetTest, FractionalRateNeverTakesTheEarlyReturn) {
  PluginFixture f(44100.5, 512);
  ProcessOneBlock(f);
  EXPECT_EQ(Probe::cachedSampleRate(*f.plugin), 44100);
  const int before = Probe::resetCount(*f.plugin);
  f.plugin->OnProcessingReset();
  f.plugin->OnProcessingReset();
  EXPECT_EQ(Probe::resetCount(*f.plugin), before + 2);
}

TEST(ProcessingResetTest, LogicGetsAnUnlimitedTail) {
  for (const char* host : {"Logic Pro X", "Reaper"}) {
    SCOPED_TRACE(host);
    PluginFixture f;
    f.plugin->HostSetName(host);
    f.plugin->HostSetupProcessing(96000.0, 512);
    EXPECT_EQ(f.plugin->GetTailSize(), std::string(host) == "Logic Pro X" ? 16777215 : 0);
  }
}

// An "Oversampling" change that lands while a reset runs (here from the host's latency callback,
// which the reset calls) is served on the next block, not lost.
TEST(ProcessingResetTest, ChangeDuringAResetIsNotLost) {
  struct ReenteringHost : RecordingHost {
    void InformHostOfLatencyChange(int latency) override {
      RecordingHost::InformHostOfLatencyChange(latency);
      if (plugin != nullptr && latency == 5) {
        TavrikCorvel* target = plugin;
        plugin = nullptr;
        target->SetParameterValue(kOversampling, target->GetParam(kOversampling)->ToNormalized(kOversamplingNone));
      }
    }
    TavrikCorvel* plugin = nullptr;
  };
  PluginFixture f;
  ReenteringHost host;
  f.plugin->HostSetCallbacks(&host);
  ProcessOneBlock(f);
  f.set(kOversampling, kOversampling2X);
  host.plugin = f.plugin.get();
  ProcessOneBlock(f);  // resets to 2X; during it the choice goes back to None
  EXPECT_EQ(Probe::oversamplingRate(*f.plugin), 2);
  EXPECT_TRUE(Probe::resetPending(*f.plugin));
  ProcessOneBlock(f);
  EXPECT_EQ(Probe::oversamplingRate(*f.plugin), 1);
  EXPECT_EQ(f.plugin->GetLatency(), 0);
  f.plugin->HostSetCallbacks(&f.host);
}

}  // namespace
}  // namespace tc::plugintest
