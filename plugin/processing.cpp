// Processing reset and block processing.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "dsp/decibels.h"
#include "plugin/tavrik_corvel.h"

namespace {

// +2.3 dB: the output factor with oversampling on.
constexpr double kOversampledPostGain = 1.3031667784522925;
// The lowest gain a dynamic shelf is given, in dB.
constexpr double kShelfFloorDb = -10.0;
// The tail reported to Logic: "unlimited".
constexpr int kLogicTailSamples = 0xFFFFFF;
// +60 dBFS: the largest input sample the processing takes (after "Input level"); a larger one is
// held at this value.
constexpr double kMaxInputLevel = 1000.0;
// Auto keeps the processing rate at or below this.
constexpr double kAutoRateLimit = 192000.0;

void CopyChannels(double* const* from, double* const* to, int channels, int frames) {
  for (int c = 0; c < channels; ++c) {
    if (to[c] != from[c]) std::memmove(to[c], from[c], sizeof(double) * static_cast<std::size_t>(frames));
  }
}

}  // namespace

void TavrikCorvel::AnnounceOversamplingLatency() {
  const auto factor = static_cast<tc::fw::OversamplingFactor>(ChosenOversamplingFactor(GetSampleRate()));
  const int latency = tc::fw::Oversampler::latencyFramesFor(factor);
  if (latency != GetLatency()) SetLatency(latency);
}

void TavrikCorvel::OnProcessingReset() {
  // A new stream: "Bypass" takes effect at once at its first block, without a fade.
  bypassFade.Restart(GetSampleRate());
  if (ProcessingMatchesSettings() && GetBlockSize() == cachedBlockSize) return;
  ResetProcessing();
}

int TavrikCorvel::ChosenOversamplingFactor(double sampleRate) const {
  switch (GetParam(kOversampling)->Int()) {
    case kOversampling2X:
      return 2;
    case kOversampling4X:
      return 4;
    case kOversamplingAuto: {
      // Up to 48 kHz: 4; up to 96 kHz: 2; above: none.
      const double ratio = std::floor(kAutoRateLimit / sampleRate);
      return ratio >= 4.0 ? 4 : ratio >= 2.0 ? 2 : 1;
    }
    default:
      return 1;
  }
}

bool TavrikCorvel::ProcessingMatchesSettings() const {
  const double sampleRate = GetSampleRate();
  return static_cast<double>(cachedSampleRate) == sampleRate &&
         ChosenOversamplingFactor(sampleRate) == oversamplingRate;
}

void TavrikCorvel::ResetProcessing() {
  // The rebuild below re-applies the bands' settings: they take every change made so far.
  ApplyPendingChanges();
  const double sampleRate = GetSampleRate();
  // The framework keeps the rate finite and above 0; a rate beyond int is held at the int range.
  cachedSampleRate = sampleRate >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(sampleRate);
#if TC_AAX_BUILD
  // The AAX build keeps the block length that ProcessBlock last saw; the compressors' work
  // buffers follow ProcessBlock's block-length check. They are sized once, on the first reset,
  // since that check only fires on a change from cachedBlockSize.
  const bool sizeCompressors = resetCount == 0;
#else
  cachedBlockSize = GetBlockSize();
  constexpr bool sizeCompressors = true;
#endif

  const int factor = ChosenOversamplingFactor(sampleRate);

  const auto oversamplingFactor = static_cast<tc::fw::OversamplingFactor>(factor);
  if (oversamplingFactor != oversampler.factor()) oversampler.setFactor(oversamplingFactor);
  oversamplingRate = factor;
  postGain = factor == 1 ? 1.0 : kOversampledPostGain;
  oversampler.reset(cachedBlockSize);
  SetLatency(oversampler.latencyFrames());

  // The part of the band buffers that blocks of this length use is brought into memory here (set
  // up on the main thread), not by page faults on the first block.
  const std::size_t touched =
      static_cast<std::size_t>(std::clamp(static_cast<int>(cachedBlockSize), 1, kBandBufferFrames));
  for (auto& band : bandChannels) {
    for (double* channel : band) std::fill_n(channel, touched, 0.0);
  }

  const int rate =
      static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(factor) * cachedSampleRate, INT_MAX));
  for (int i = 0; i < kBandCount; ++i) {
    crossoverFilters[i]->setSampleRate(rate);
    dynamicShelves[i]->setSampleRate(rate);
    compressors[i]->setSampleRate(static_cast<double>(rate));
    if (sizeCompressors) compressors[i]->setBlockSize(cachedBlockSize);
  }
  processingRate = rate;

  if (GetHost() == tc::fw::kHostLogic) SetTailSize(kLogicTailSamples);
  resetCount = resetCount + 1;
}

void TavrikCorvel::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  const int channels = std::min(NInChansConnected(), kMaxChannelCount);
  if (nFrames <= 0 || channels <= 0 || inputs == nullptr || outputs == nullptr) return;
  for (int c = 0; c < channels; ++c) {
    if (inputs[c] == nullptr || outputs[c] == nullptr) return;
  }

  // Every parameter change since the last block, from any thread, reaches the processing here.
  ApplyPendingChanges();

  if (channels != cachedChannels) {
    // A second channel joining the first carries on from the first's filter memory (the bands
    // do the same for their designs), so that equal inputs give equal outputs at once.
    if (channels == 2 && cachedChannels == 1) oversampler.continueChannelFrom(1, 0);
    cachedChannels = channels;
    for (int i = 0; i < kBandCount; ++i) {
      crossoverFilters[i]->setChannels(channels);
      dynamicShelves[i]->setChannels(channels);
      compressors[i]->setChannels(channels);
    }
  }

  // Taken and cleared in one step: an "Oversampling" change that arrives while the reset runs
  // sets the flag again and is served on the next block. The chain is rebuilt only when the
  // factor (or the rate) really differs from the one in force: a state restore or a preset that
  // keeps the factor leaves processing untouched.
  if (resetPending.exchange(false, std::memory_order_relaxed) && !ProcessingMatchesSettings()) ResetProcessing();

  if (nFrames != cachedBlockSize) {
    cachedBlockSize = nFrames;
    // The oversampler is not reset here: it takes a block of any length, in slices of at most the
    // length of its last reset, and carries its filter state across blocks. Clearing that state
    // at every change of block length would put a click into the output (at 2X and 4X) of every
    // host that varies its block sizes.
    for (auto& compressor : compressors) compressor->setBlockSize(nFrames);
  }

  // A sample that is not finite (from the host or an upstream plug-in) would stay in every
  // filter's and detector's state and silence the output for good: it enters as 0. A finite one
  // far beyond any real signal (1e30 from a broken upstream plug-in) would hold the detectors down
  // for minutes and, with Expand, boost the output past the float range: it enters held at
  // kMaxInputLevel, as loud as a real peak can be.
  const double inGain = inputGain;
  for (int c = 0; c < channels; ++c) {
    double* x = inputs[c];
    for (int i = 0; i < nFrames; ++i) {
      const double y = x[i] * inGain;
      x[i] = std::isfinite(y) ? std::clamp(y, -kMaxInputLevel, kMaxInputLevel) : 0.0;
    }
  }

  oversampler.run(inputs, inputs, nFrames, channels, channels,
                  [this](double** in, double** out, int n) { ProcessOversampledBlock(in, out, n); });

  const double outGain = outputGain;
  const double finalGain = postGain;
  for (int c = 0; c < channels; ++c) {
    double* x = inputs[c];
    for (int i = 0; i < nFrames; ++i) x[i] = x[i] * outGain * finalGain;
  }
  CopyChannels(inputs, outputs, channels, nFrames);

  // "Bypass": the dry signal, delayed by the latency the host compensates (bit-exact without
  // oversampling), faded in and out at each switch. The chain above runs whether or not it is
  // heard, so that when Bypass goes off it carries on from the present signal, not from what it
  // held when Bypass went on.
  ApplyBypass(bypassFade, GetParam(kBypass)->Bool(), outputs, channels, nFrames);
}

void TavrikCorvel::ProcessOversampledBlock(double** in, double** out, int n) {
  // The band buffers hold kBandBufferFrames frames: a longer slice is taken in segments.
  const int channels = std::clamp(static_cast<int>(cachedChannels), 1, kMaxChannelCount);
  for (int offset = 0; offset < n; offset += kBandBufferFrames) {
    const int frames = std::min(n - offset, kBandBufferFrames);
    double* inSegment[kMaxChannelCount] = {};
    double* outSegment[kMaxChannelCount] = {};
    for (int c = 0; c < channels; ++c) {
      inSegment[c] = in[c] + offset;
      outSegment[c] = out[c] + offset;
    }
    ProcessSlice(inSegment, outSegment, frames);
  }
}

void TavrikCorvel::ProcessSlice(double** in, double** out, int n) {
  const int channels = std::clamp(static_cast<int>(cachedChannels), 1, kMaxChannelCount);
  ++sliceCount;
  lastSliceFrames = n;

  // The band a solo plays (the first soloed one), or none.
  int soloed = -1;
  for (int k = 0; k < kBandCount && soloed < 0; ++k) {
    if (bandSolo[k]) soloed = k;
  }

  // Detector path: each band isolated by its crossover and compressed in its own buffer, the
  // bands' compressors side by side. Only the soloed band's buffer is heard: the others'
  // compressors measure their gain without applying it.
  compBand::Block compressed[kBandCount];
  std::size_t compressedCount = 0;
  for (int i = 0; i < kBandCount; ++i) {
    double** band = bandChannels[i];
    for (int c = 0; c < channels; ++c) std::memcpy(band[c], in[c], sizeof(double) * static_cast<std::size_t>(n));
    crossoverFilters[i]->process(band, n);
    if (!bandBypass[i]) compressed[compressedCount++] = {compressors[i].get(), band, i == soloed};
  }
  compBand::processTogether(std::span(compressed, compressedCount), n);

  // Audible path: the full-band signal through the four shelves in series, each at the gain its
  // compressor applied on this slice (its lowest), negated for Expand, plus the band's Gain.
  for (int i = 0; i < kBandCount; ++i) {
    double gainDb = std::log(std::fabs(compressors[i]->getBlockGain())) * kDecibelsPerNeper;
    if (bandExpand[i]) gainDb = -gainDb;
    gainDb += bandGainDb[i];
    if (!(gainDb >= kShelfFloorDb)) gainDb = kShelfFloorDb;  // NaN included
    dynamicShelves[i]->setGain(gainDb);
    shelfGainDb[i] = gainDb;
    dynamicShelves[i]->process(in, n);
  }

  CopyChannels(in, out, channels, n);
  if (soloed >= 0) CopyChannels(bandChannels[soloed], out, channels, n);
}
