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
    m_from = m_to = p;
    m_position = m_length = 0;
  }

  // From `from` to `to` over `length` samples (length > 0), starting at the first sample.
  void start(const Params& from, const Params& to, int length) {
    m_from = from;
    m_to = to;
    m_position = 0;
    m_length = length;
  }

  void advance(int samples) { m_position += samples; }

  bool isGliding() const { return m_position < m_length; }
  int position() const { return m_position; }
  int remaining() const { return m_length - m_position; }
  const Params& target() const { return m_to; }

  // Parameters after n samples of the glide: from + (to - from) * n / length.
  Params at(int n) const {
    if (n >= m_length) return m_to;
    const double t = static_cast<double>(n) / m_length;
    Params p = m_to;
    for (int i = 0; i < NumParams; ++i) p[i] = m_from[i] + (m_to[i] - m_from[i]) * t;
    return p;
  }

  // Where the parameters are now.
  Params current() const { return at(m_position); }

  // The same line at the same point (the values compared bit for bit): both glides give the
  // same parameters at every later sample.
  bool sameAs(const ParameterGlide& other) const {
    return m_position == other.m_position && m_length == other.m_length &&
           std::memcmp(m_from.value, other.m_from.value, sizeof m_from.value) == 0 &&
           std::memcmp(m_to.value, other.m_to.value, sizeof m_to.value) == 0;
  }

 private:
  Params m_from, m_to;
  int m_position = 0, m_length = 0;
};

}  // namespace Dsp
