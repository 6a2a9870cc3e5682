#pragma once
// Pink noise from white, for the renderer's test signal and the benchmarks' input.

namespace tc::offline {

// Paul Kellet's refined pink-noise filter (musicdsp.org, "Filter to make pink noise from white"):
// seven first-order sections whose sum follows -3 dB/octave within ±0.05 dB above 9.2 Hz at
// 44.1 kHz. The coefficients are his; at 48 kHz the slope is the same to within a fraction of a dB.
class PinkFilter {
 public:
  double process(double white) {
    mB0 = 0.99886 * mB0 + white * 0.0555179;
    mB1 = 0.99332 * mB1 + white * 0.0750759;
    mB2 = 0.96900 * mB2 + white * 0.1538520;
    mB3 = 0.86650 * mB3 + white * 0.3104856;
    mB4 = 0.55000 * mB4 + white * 0.5329522;
    mB5 = -0.7616 * mB5 - white * 0.0168980;
    const double pink = mB0 + mB1 + mB2 + mB3 + mB4 + mB5 + mB6 + white * 0.5362;
    mB6 = white * 0.115926;
    return pink * 0.11;  // his scaling back to about unity gain
  }

 private:
  double mB0 = 0, mB1 = 0, mB2 = 0, mB3 = 0, mB4 = 0, mB5 = 0, mB6 = 0;
};

}  // namespace tc::offline
