#include "platform/framework/bypass_fade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tc::fw {

int BypassFade::FramesAt(double sampleRate) {
  const double frames = std::round(sampleRate * kFadeSeconds);
  // A rate that is not a number included: the shortest fade.
  if (!(frames >= 1.0)) return 1;
  return frames >= kMaxFadeFrames ? kMaxFadeFrames : static_cast<int>(frames);
}

void BypassFade::Restart(double sampleRate) {
  mFadeFrames = FramesAt(sampleRate);
  mPosition = 0;
  mFresh = true;
}

BypassFade::Block BypassFade::Begin(bool bypassed, int nFrames) {
  if (mFresh) {
    mPosition = bypassed ? mFadeFrames : 0;
    mFresh = false;
  }
  Block block;
  block.startFrames = mPosition;
  block.towardBypass = bypassed;
  // The frame at which the fade reaches an end is that end's own: the frames mixed are those
  // strictly between.
  if (bypassed) {
    block.mixedFrames = std::clamp(mFadeFrames - 1 - mPosition, 0, nFrames);
    mPosition += std::min(nFrames, mFadeFrames - mPosition);
  } else {
    block.mixedFrames = std::clamp(mPosition - 1, 0, nFrames);
    mPosition -= std::min(nFrames, mPosition);
  }
  return block;
}

double BypassFade::BypassedWeight(const Block& block, int i) const {
  const int position = block.startFrames + (block.towardBypass ? i + 1 : -(i + 1));
  return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(position) / static_cast<double>(mFadeFrames));
}

}  // namespace tc::fw
