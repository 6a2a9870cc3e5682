#include "platform/framework/oversampler/oversampler.h"

#include <algorithm>
#include <cstddef>

namespace tc::fw {

Oversampler::Oversampler() { reset(kFactorChangeFrames); }

void Oversampler::setFactor(OversamplingFactor factor) {
  if (factor == mFactor) return;
  mFactor = factor;
  reset(kFactorChangeFrames);
}

void Oversampler::continueChannelFrom(int to, int from) {
  if (to == from || to < 0 || from < 0 || to >= kMaxChannels || from >= kMaxChannels) return;
  Channel& channel = mChannels[static_cast<std::size_t>(to)];
  const Channel& source = mChannels[static_cast<std::size_t>(from)];
  channel.up1 = source.up1;
  channel.up2 = source.up2;
  channel.down1 = source.down1;
  channel.down2 = source.down2;
  // The previous segment's tail waiting to be down-sampled (both buffers have the same size).
  std::copy_n(source.toDownsample.begin(), std::min<std::size_t>(kMaxPad, source.toDownsample.size()),
              channel.toDownsample.begin());
}

int Oversampler::pad() const {
  switch (mFactor) {
    case OversamplingFactor::k2x:
      return halfband::kAlignmentPad2x;
    case OversamplingFactor::k4x:
      return halfband::kAlignmentPad4x;
    case OversamplingFactor::kNone:
      break;
  }
  return 0;
}

void Oversampler::reset(int frames) {
  mSliceLimit = std::clamp(frames, 1, kMaxSliceFrames);
  const std::size_t samples = static_cast<std::size_t>(kMaxFactor) * mSliceLimit;
  if (mSliceLimit > mCapacityFrames) {
    // Sized for 4X whatever the factor, so that a later change of factor never allocates.
    mCapacityFrames = mSliceLimit;
    for (auto& channel : mChannels) {
      channel.upsampled.assign(samples, 0.0);
      channel.toDownsample.assign(kMaxPad + samples, 0.0);
    }
    for (auto& scratch : mScratch) scratch.assign(2 * static_cast<std::size_t>(mSliceLimit), 0.0);
  } else {
    // The buffers are rewritten before they are read; clearing the region in use keeps the output
    // after a reset independent of what came before even for a slice that leaves `out` alone.
    for (auto& channel : mChannels) {
      std::fill_n(channel.upsampled.begin(), samples, 0.0);
      std::fill_n(channel.toDownsample.begin(), kMaxPad + samples, 0.0);
    }
    for (auto& scratch : mScratch) std::fill_n(scratch.begin(), 2 * mSliceLimit, 0.0);
  }
  for (auto& channel : mChannels) {
    clearUpsampling(channel);
    clearDownsampling(channel);
  }
}

void Oversampler::clearUpsampling(Channel& channel) {
  channel.up1.clear();
  channel.up2.clear();
}

void Oversampler::clearDownsampling(Channel& channel) {
  channel.down1.clear();
  channel.down2.clear();
  std::fill_n(channel.toDownsample.begin(), kMaxPad, 0.0);
}

void Oversampler::upsample(double* const* inputs, int offset, int n, int channels) {
  const bool fourTimes = mFactor == OversamplingFactor::k4x;
  if (channels == 2) {
    Channel& l = mChannels[0];
    Channel& r = mChannels[1];
    double* firstL = fourTimes ? mScratch[0].data() : l.upsampled.data();
    double* firstR = fourTimes ? mScratch[1].data() : r.upsampled.data();
    FirstInterpolator::process(l.up1, inputs[0] + offset, firstL, r.up1, inputs[1] + offset, firstR, n);
    if (fourTimes) {
      SecondInterpolator::process(l.up2, firstL, l.upsampled.data(), r.up2, firstR, r.upsampled.data(), 2 * n);
    }
  } else if (channels == 1) {
    Channel& channel = mChannels[0];
    double* first = fourTimes ? mScratch[0].data() : channel.upsampled.data();
    channel.up1.process(inputs[0] + offset, first, n);
    if (fourTimes) channel.up2.process(first, channel.upsampled.data(), 2 * n);
  }
}

void Oversampler::downsample(double* const* outputs, int offset, int n, int channels) {
  // The slices were written after pad() samples of the previous segment's tail: reading from the
  // start of the buffer delays the signal by pad() oversampled samples.
  const bool fourTimes = mFactor == OversamplingFactor::k4x;
  if (channels == 2) {
    Channel& l = mChannels[0];
    Channel& r = mChannels[1];
    const double* firstL = l.toDownsample.data();
    const double* firstR = r.toDownsample.data();
    if (fourTimes) {
      SecondDecimator::process(l.down2, l.toDownsample.data(), mScratch[0].data(), r.down2, r.toDownsample.data(),
                               mScratch[1].data(), 2 * n);
      firstL = mScratch[0].data();
      firstR = mScratch[1].data();
    }
    FirstDecimator::process(l.down1, firstL, outputs[0] + offset, r.down1, firstR, outputs[1] + offset, n);
  } else if (channels == 1) {
    Channel& channel = mChannels[0];
    const double* first = channel.toDownsample.data();
    if (fourTimes) {
      channel.down2.process(channel.toDownsample.data(), mScratch[0].data(), 2 * n);
      first = mScratch[0].data();
    }
    channel.down1.process(first, outputs[0] + offset, n);
  }
  const int samples = rate() * n;
  for (int c = 0; c < channels; ++c) {
    double* buffer = mChannels[c].toDownsample.data();
    std::copy_n(buffer + samples, pad(), buffer);
  }
}

void Oversampler::finishRun(int inputChannels, int outputChannels) {
  for (int c = 0; c < kMaxChannels; ++c) {
    Channel& channel = mChannels[c];
    // A channel left out of this run starts from silence when it comes back, not from an old tail.
    if (c < inputChannels) {
      channel.up1.flushTiny();
      channel.up2.flushTiny();
    } else {
      clearUpsampling(channel);
    }
    if (c < outputChannels) {
      channel.down1.flushTiny();
      channel.down2.flushTiny();
    } else {
      clearDownsampling(channel);
    }
  }
}

}  // namespace tc::fw
