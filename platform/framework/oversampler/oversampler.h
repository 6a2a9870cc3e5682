#pragma once

// Oversampler: runs a per-slice function at 1, 2 or 4 times the host rate.
//
// Up-sampling and down-sampling use polyphase IIR half-band filters built from allpass
// sections (halfband.h); 4X is two 2X stages in cascade. With the coefficients of
// halfband_coefficients.h the round trip (up, then down) has
//   - unity passband gain, flat within 2e-9 dB up to 0.42 of the host rate,
//   - at least 94.8 dB rejection of images and aliases from 0.58 of the host rate up,
//   - a low-frequency delay of 5.16 (2X) and 4.98 (4X) host samples, which a short pure delay
//     at the oversampled rate (kAlignmentPad2x, kAlignmentPad4x) brings near the reported
//     latency of kLatencyFrames = 5.
//
// Threads: one. The oversampler belongs to the thread that processes (the audio thread; while
// nothing processes, the host's set-up call), which alone calls every operation.
//
// Real-time use: run() neither allocates nor locks. reset() allocates only when it is asked for
// more frames than any earlier reset (buffers grow, never shrink); setFactor() never allocates
// beyond that, because the buffers are always sized for 4X.
//
// Block length: run() cuts a block longer than the last reset's frames (at most
// kMaxSliceFrames) into segments of at most that many frames, so a slice is never longer than
// maxSliceFrames(). The segments follow one another in the filters' state, so the output is the
// same as with one long reset. Nothing grows inside run().

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

#include "platform/framework/oversampler/halfband.h"
#include "platform/framework/oversampler/halfband_coefficients.h"

namespace tc::fw {

enum class OversamplingFactor : int { kNone = 1, k2x = 2, k4x = 4 };

class Oversampler {
 public:
  static constexpr int kMaxChannels = 2;
  static constexpr int kMaxFactor = 4;
  // Frames that a change of factor resets for, until the next reset() says otherwise.
  static constexpr int kFactorChangeFrames = 512;
  // The longest slice, whatever reset() is asked for; longer blocks are processed in segments.
  // It bounds the buffers (about 5 MB per channel at most), and a per-slice function with work
  // buffers of 65,536 frames never receives more than fits in them.
  static constexpr int kMaxSliceFrames = 65536;
  // Host samples of delay that 2X and 4X add (the latency to report); none adds none.
  static constexpr int kLatencyFrames = 5;

  // Starts without oversampling, reset for kFactorChangeFrames.
  Oversampler();

  // When the factor differs from the current one: stores it and resets for kFactorChangeFrames.
  // The same factor again changes nothing and keeps the filter state.
  void setFactor(OversamplingFactor factor);
  OversamplingFactor factor() const { return mFactor; }
  int rate() const { return static_cast<int>(mFactor); }
  // Host samples of delay the current factor adds; latencyFramesFor: those a factor would add.
  int latencyFrames() const { return latencyFramesFor(mFactor); }
  static constexpr int latencyFramesFor(OversamplingFactor factor) {
    return factor == OversamplingFactor::kNone ? 0 : kLatencyFrames;
  }

  // Prepares for host blocks of `frames` (clamped to 1..kMaxSliceFrames) and clears every
  // filter state and buffer: the output after a reset depends only on the input after it.
  void reset(int frames);
  // Channel `to` carries on from channel `from`'s filter memory, as if it had processed what
  // `from` processed: for a second channel that starts to be served beside the first, so that
  // equal inputs give equal outputs at once. Allocates nothing.
  void continueChannelFrom(int to, int from);
  // The longest slice run() hands to the per-slice function: the last reset's frames.
  int maxSliceFrames() const { return mSliceLimit; }

  // Processes one host block. perSlice is called as perSlice(double** in, double** out, int n):
  //   - none: once per segment, with in and out pointing at the callers' channels (in place when
  //     inputs and outputs are the same buffers);
  //   - 2X, 4X: the segment's nInputs channels are up-sampled to rate() * n samples, perSlice is
  //     called rate() times in a row, call k with in and out pointing at sample k * n of the
  //     up-sampled input and of the output to be down-sampled; perSlice must write all nOutputs
  //     channels of out; then the nOutputs channels are down-sampled into `outputs`.
  // A segment is the whole block when frames <= maxSliceFrames(). A segment's inputs are read
  // before its outputs are written, so the two may be the same buffers. Channel counts are
  // clamped to 0..kMaxChannels; entries of in and out above them are null, and those channels
  // are neither read nor written (their filters restart from silence when they come back).
  // frames <= 0 does nothing.
  template <typename PerSlice>
  void run(double** inputs, double** outputs, int frames, int nInputs, int nOutputs, PerSlice&& perSlice);

 private:
  using FirstInterpolator = halfband::Interpolator<halfband::kFirstStage.size()>;
  using SecondInterpolator = halfband::Interpolator<halfband::kSecondStage.size()>;
  using FirstDecimator = halfband::Decimator<halfband::kFirstStage.size()>;
  using SecondDecimator = halfband::Decimator<halfband::kSecondStage.size()>;

  static constexpr int kMaxPad = std::max(halfband::kAlignmentPad2x, halfband::kAlignmentPad4x);

  struct Channel {
    FirstInterpolator up1{halfband::kFirstStage};
    SecondInterpolator up2{halfband::kSecondStage};
    FirstDecimator down1{halfband::kFirstStage};
    SecondDecimator down2{halfband::kSecondStage};
    std::vector<double> upsampled;     // rate() * n samples of the current segment
    std::vector<double> toDownsample;  // pad() samples of the last segment's tail, then rate() * n
  };

  int pad() const;
  void clearUpsampling(Channel& channel);
  void clearDownsampling(Channel& channel);
  void upsample(double* const* inputs, int offset, int n, int channels);
  void downsample(double* const* outputs, int offset, int n, int channels);
  void finishRun(int inputChannels, int outputChannels);

  OversamplingFactor mFactor = OversamplingFactor::kNone;
  int mSliceLimit = 0;
  int mCapacityFrames = 0;
  std::array<Channel, kMaxChannels> mChannels;
  // Per channel, the 2X-rate signal between the two 4X stages.
  std::array<std::vector<double>, kMaxChannels> mScratch;
};

template <typename PerSlice>
void Oversampler::run(double** inputs, double** outputs, int frames, int nInputs, int nOutputs, PerSlice&& perSlice) {
  static_assert(std::is_invocable_v<PerSlice&, double**, double**, int>,
                "perSlice is called as perSlice(double** in, double** out, int n)");
  const int inputChannels = std::clamp(nInputs, 0, kMaxChannels);
  const int outputChannels = std::clamp(nOutputs, 0, kMaxChannels);
  const int factor = rate();
  const int padSamples = pad();

  for (int offset = 0; offset < frames;) {
    const int n = std::min(frames - offset, mSliceLimit);
    double* in[kMaxChannels] = {};
    double* out[kMaxChannels] = {};
    if (factor == 1) {
      for (int c = 0; c < inputChannels; ++c) in[c] = inputs[c] + offset;
      for (int c = 0; c < outputChannels; ++c) out[c] = outputs[c] + offset;
      perSlice(in, out, n);
    } else {
      upsample(inputs, offset, n, inputChannels);
      for (int k = 0; k < factor; ++k) {
        for (int c = 0; c < inputChannels; ++c) in[c] = mChannels[c].upsampled.data() + k * n;
        for (int c = 0; c < outputChannels; ++c) {
          out[c] = mChannels[c].toDownsample.data() + padSamples + k * n;
        }
        perSlice(in, out, n);
      }
      downsample(outputs, offset, n, outputChannels);
    }
    offset += n;
  }
  // Without oversampling the filters stand still (a change of factor resets them).
  if (frames > 0 && factor != 1) finishRun(inputChannels, outputChannels);
}

}  // namespace tc::fw
