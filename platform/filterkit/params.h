#pragma once
// Parameter model shared by every design of the kit: identifiers, kinds and the fixed-size
// parameter set. A design exposes its parameters both by index (its own layout) and by
// identifier (the same identifier means the same quantity in every design).

namespace Dsp {

// What a design does, as reported by Filter::getKind().
enum Kind {
  kindLowPass = 0,
  kindHighPass = 1,
  kindBandPass = 2,
  kindBandStop = 3,
  kindLowShelf = 4,
  kindHighShelf = 5,
  kindBandShelf = 6,
  kindOther = 7
};

// Identifiers of the quantities a design can have. Frequencies are in Hz, the gain in dB.
enum ParamID {
  idSampleRate = 0,
  idFrequency = 1,    // "Cutoff Frequency" or "Center Frequency"
  idQ = 2,            // "Resonance"
  idBandwidth = 3,    // "Bandwidth (Octaves)"
  idBandwidthHz = 4,  // "Bandwidth (Hz)"
  idGain = 5,         // "Gain", dB
  idSlope = 6,        // shelf "Slope" of the RBJ shelves
  idOrder = 7         // Butterworth "Order"
};

constexpr int maxParameters = 8;

// One design's parameter values by index; indices beyond the design's own count are unused.
struct Params {
  double value[maxParameters] = {};

  double& operator[](int index) { return value[index]; }
  double operator[](int index) const { return value[index]; }
};

// Whether two parameter sets agree on their first `count` values (a design's own parameters).
inline bool sameParams(const Params& a, const Params& b, int count) {
  for (int i = 0; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

struct ParamInfo {
  ParamID id;
  const char* name;   // e.g. "Cutoff Frequency"
  const char* label;  // short label, e.g. "Q"
  double defaultValue;
};

}  // namespace Dsp
