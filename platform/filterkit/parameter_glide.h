#pragma once
// A linear glide of a design's parameters: every parameter (the "Order" included) moves in a
// straight line from where it was to the target, one step per processed sample, and reaches the
// target after the glide's length in samples. The glide advances only when told that samples
// were processed. Plain values, one thread (the processing thread).

#include <cstring>

#include "platform/filterkit/params.h"

namespace Dsp {

// One per design class (not per parameter count): a design's glide is then code of its own,
// which the compiler inlines into the design's processing as it would a member of it.
template <class DesignClass>
class ParameterGlide {
 public:
  static constexpr int NumParams = DesignClass::NumParams;

  // Steady at p: no glide.
  void settleAt(const Params& p) {
    mFrom = mTo = p;
    mPosition = mLength = 0;
  }

  // From `from` to `to` over `length` samples (length > 0), starting at the first sample.
  void start(const Params& from, const Params& to, int length) {
    mFrom = from;
    mTo = to;
    mPosition = 0;
    mLength = length;
  }

  void advance(int samples) { mPosition += samples; }

  bool isGliding() const { return mPosition < mLength; }
  int position() const { return mPosition; }
  int remaining() const { return mLength - mPosition; }
  const Params& target() const { return mTo; }

  // Parameters after n samples of the glide: from + (to - from) * n / length.
  Params at(int n) const {
    if (n >= mLength) return mTo;
    const double t = static_cast<double>(n) / mLength;
    Params p = mTo;
    for (int i = 0; i < NumParams; ++i) p[i] = mFrom[i] + (mTo[i] - mFrom[i]) * t;
    return p;
  }

  // Where the parameters are now.
  Params current() const { return at(mPosition); }

  // The same line at the same point (the values compared bit for bit): both glides give the
  // same parameters at every later sample.
  bool sameAs(const ParameterGlide& other) const {
    return mPosition == other.mPosition && mLength == other.mLength &&
           std::memcmp(mFrom.value, other.mFrom.value, sizeof mFrom.value) == 0 &&
           std::memcmp(mTo.value, other.mTo.value, sizeof mTo.value) == 0;
  }

 private:
  Params mFrom, mTo;
  int mPosition = 0, mLength = 0;
};

}  // namespace Dsp
