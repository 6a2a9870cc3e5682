#include "dsp/eq_band.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace {

// Transition of every parameter glide: 0.03 s.
constexpr double kTransitionSeconds = 0.03;
// The saturation stage scales by about -18 dB into tanh and by +18 dB out of it.
constexpr double kSaturationIn = 0.125893;
constexpr double kSaturationOut = 7.94325339772664;
// log2(x) = ln(x) * 1 / ln(2)
constexpr double kInvLn2 = 1.4426950408889634;
// What getQ and getGain answer for a design without that setting.
constexpr double kNoSetting = -999.0;

}  // namespace

eqBand::SettingIndices eqBand::lookUpSettings(const Dsp::Filter& design) {
  SettingIndices at;
  at.frequency = design.findParamId(Dsp::idFrequency);
  at.q = design.findParamId(Dsp::idQ);
  at.bandwidth = design.findParamId(Dsp::idBandwidth);
  at.bandwidthHz = design.findParamId(Dsp::idBandwidthHz);
  at.slope = design.findParamId(Dsp::idSlope);
  at.gain = design.findParamId(Dsp::idGain);
  at.order = design.findParamId(Dsp::idOrder);
  at.bandPass = design.getKind() == Dsp::kindBandPass;
  return at;
}

// Visits the same design of every given channel slot together, for each design of the table.
template <class F, class... Slots>
void eqBand::forEachDesign(F&& visit, Slots&... slot) {
  visit(slot.t0.main...), visit(slot.t0.solo...), visit(slot.t1.main...), visit(slot.t1.solo...);
  visit(slot.t2.main...), visit(slot.t2.solo...), visit(slot.t3.main...), visit(slot.t3.solo...);
  visit(slot.t4.main...), visit(slot.t4.solo...), visit(slot.t5.main...), visit(slot.t5.solo...);
  visit(slot.t6.main...), visit(slot.t6.solo...), visit(slot.t7.main...), visit(slot.t7.solo...);
  visit(slot.t8.main...), visit(slot.t8.solo...), visit(slot.t9.main...), visit(slot.t9.solo...);
  visit(slot.t10.main...), visit(slot.t10.solo...), visit(slot.t11.main...), visit(slot.t11.solo...);
}

eqBand::eqBand() {
  // Each band its own sequence.
  static std::atomic<unsigned> bandsMade{0};
  jitterSource.seed(1u + bandsMade.fetch_add(1, std::memory_order_relaxed));
  for (int c = 0; c < 2; ++c) {
    ChannelDesigns& d = designs[c];
    Dsp::Filter* mains[kFilterTypeCount] = {&d.t0.main, &d.t1.main, &d.t2.main, &d.t3.main, &d.t4.main,  &d.t5.main,
                                            &d.t6.main, &d.t7.main, &d.t8.main, &d.t9.main, &d.t10.main, &d.t11.main};
    Dsp::Filter* solos[kFilterTypeCount] = {&d.t0.solo, &d.t1.solo, &d.t2.solo, &d.t3.solo, &d.t4.solo,  &d.t5.solo,
                                            &d.t6.solo, &d.t7.solo, &d.t8.solo, &d.t9.solo, &d.t10.solo, &d.t11.solo};
    for (int t = 0; t < kFilterTypeCount; ++t) {
      mainFilters[t][c] = mains[t];
      soloFilters[t][c] = solos[t];
    }
  }
  for (int t = 0; t < kFilterTypeCount; ++t) {
    mainSettings[t] = lookUpSettings(*mainFilters[t][0]);
    soloSettings[t] = lookUpSettings(*soloFilters[t][0]);
  }
  buildFilters();
}

eqBand::~eqBand() { releaseFilters(); }

int eqBand::transitionSamples() const { return static_cast<int>(kTransitionSeconds * static_cast<double>(sampleRate)); }

void eqBand::buildFilters() {
  const int transition = transitionSamples();
  // Fresh designs with the transition of this sample rate, in place.
  for (ChannelDesigns& slot : designs) forEachDesign([&](auto& design) { design.reinit(transition); }, slot);
  // The first parameter set of each design (taking effect at once): its defaults with the sample
  // rate and 8 at index 1, the "Order" of the Butterworth designs (so they start at order 8) and
  // the frequency of the RBJ designs (8 Hz).
  for (int t = 0; t < kFilterTypeCount; ++t) {
    for (int c = 0; c < kChannelSlots; ++c) {
      for (Dsp::Filter* design : {mainFilters[t][c], soloFilters[t][c]}) {
        Dsp::Params p = design->getDefaultParams();
        p[0] = static_cast<double>(sampleRate);
        p[1] = 8.0;
        design->setParams(p);
      }
    }
  }
  // Uniform in [0, 5].
  constexpr double kJitterScale = 5.0 / static_cast<double>(std::minstd_rand::max() - std::minstd_rand::min());
  for (auto& j : jitter) j = static_cast<double>(jitterSource() - std::minstd_rand::min()) * kJitterScale;
}

void eqBand::releaseFilters() {
  // The designs live in the band's own storage for its whole life: nothing is freed here.
  // buildFilters re-initialises them in place.
}

void eqBand::setSampleRate(int hz) {
  sampleRate = hz;
  releaseFilters();
  buildFilters();
  setType(type);
  applyOrderToMainDesigns();
  applyFrequency();
  applyQ();
  applyGain();
  applyQ();
  applyFrequency();
  applyGain();
  for (int c = 0; c < kChannelSlots; ++c) {
    detectors[c].rate = hz;
    peak[c] = 0.0;
  }
  // The new designs start on the settings just applied, as a first parameter set does: no glide
  // from the kit's defaults (-6 dB, 2000 Hz, order 8) after a rebuild. Later changes glide.
  for (ChannelDesigns& slot : designs) forEachDesign([](auto& design) { design.startAtTarget(); }, slot);
}

void eqBand::setType(int newType) {
  if (newType < 0 || newType >= kFilterTypeCount) return;  // not a FilterType: ignored
  type = newType;
  applyFrequency();
  applyQ();
  applyGain();
}

void eqBand::applyOrderToMainDesigns() {
  // The solo designs never receive the order: they keep the 8 of the build.
  const double value = order;
  for (int t = 0; t < kFilterTypeCount; ++t) {
    const int at = mainSettings[t].order;
    if (at < 0) continue;
    for (int c = 0; c < kChannelSlots; ++c) mainFilters[t][c]->setParam(at, value);
  }
}

void eqBand::setOrder(int newOrder) {
  order = newOrder;
  applyOrderToMainDesigns();
  applyFrequency();
  applyQ();
  applyGain();
}

void eqBand::setFrequency(int hz) {
  frequency = hz;
  applyFrequency();
}

void eqBand::setQ(double value) {
  q = value;
  applyQ();
}

double eqBand::getQ() const {
  const SettingIndices& at = mainSettings[type];
  if (at.q >= 0 || at.bandwidth >= 0 || at.bandwidthHz >= 0 || at.slope >= 0) return q;
  return kNoSetting;
}

void eqBand::setGain(double dB) {
  gainDb = dB;
  applyGain();
}

double eqBand::getGain() const { return mainSettings[type].gain >= 0 ? static_cast<double>(gainDb) : kNoSetting; }

void eqBand::setDynamic(bool on) {
  dynamic = on;
  applyFrequency();
  applyGain();
  applyQ();
}

void eqBand::resetFilters() {
  const int t = type;
  for (int c = 0; c < kChannelSlots; ++c) mainFilters[t][c]->reset();
}

// Dynamic mode: v * (1 + 0.03 * peak + 0.01 * jitter), written as v + (...) * v.
double eqBand::withDynamicOffset(double value, int channel) const {
  if (!dynamic) return value;
  return value + (peak[channel] * 0.03 + jitter[channel] * 0.01) * value;
}

void eqBand::applyFrequency() {
  const int t = type;
  {
    const int hz = frequency;
    for (int c = 0; c < kChannelSlots; ++c) {
      // One-pole envelope coefficient exp(-frequency / (rate / 1000)). Before a sample rate is
      // known (rate 0) it is 0, the envelope then follows the input at once.
      double coeff = std::exp(-hz / (detectors[c].rate * 0.001));
      if (!std::isfinite(coeff)) coeff = 0.0;
      detectors[c].attackCoeff = coeff;
      detectors[c].releaseCoeff = coeff;
    }
    for (int c = 0; c < kChannelSlots; ++c) {
      const double f = withDynamicOffset(static_cast<double>(hz), c);
      mainFilters[t][c]->setParam(mainSettings[t].frequency, f);
      soloFilters[t][c]->setParam(soloSettings[t].frequency, f);
    }
  }
  // The Butterworth band-shelf's "Bandwidth (Hz)" is derived from the frequency.
  if (t == kButterworthBandShelf) applyQ();
}

double eqBand::applyQTo(Dsp::Filter& design, const SettingIndices& at, double v, int hz) {
  if (at.q >= 0) {
    design.setParam(at.q, v);
  } else if (at.bandwidth >= 0) {
    if (at.bandPass) v = 3.0 * v;
    // Octave bandwidth of a band of quality factor Q: log2(1 + y + sqrt(y)), y = 1 / (2 Q^2).
    const double y = 0.5 / (v * v);
    design.setParam(at.bandwidth, std::log((y + 1.0) + std::sqrt(y)) * kInvLn2);
  } else if (at.bandwidthHz >= 0) {
    design.setParam(at.bandwidthHz, hz * v);
  } else if (at.slope >= 0) {
    design.setParam(at.slope, v);
  }
  return v;
}

void eqBand::applyQ() {
  const int t = type;
  const int hz = frequency;
  for (int c = 0; c < kChannelSlots; ++c) {
    const double v = applyQTo(*mainFilters[t][c], mainSettings[t], withDynamicOffset(q, c), hz);
    applyQTo(*soloFilters[t][c], soloSettings[t], v, hz);
  }
}

void eqBand::applyGain() {
  const int t = type;
  for (int c = 0; c < kChannelSlots; ++c) {
    const double v = withDynamicOffset(gainDb, c);
    if (mainSettings[t].gain >= 0) mainFilters[t][c]->setParam(mainSettings[t].gain, v);
    if (soloSettings[t].gain >= 0) soloFilters[t][c]->setParam(soloSettings[t].gain, v);
  }
}

void eqBand::setChannels(int count) {
  // The bank has two channel slots: more channels are served as two, fewer than one ignored.
  if (count < 1) return;
  const int served = std::min(count, kChannelSlots);
  // Slot 1 was not processed while one channel was served: it carries on from slot 0's glides
  // and filter memory (its settings are already those of slot 0), so that the second channel
  // joins in step with the first (equal inputs give equal outputs) rather than from stale state.
  if (served == 2 && channels == 1) {
    forEachDesign([](auto& second, auto& first) { second.continueFrom(first); }, designs[1], designs[0]);
  }
  channels = served;
}

void eqBand::filterChannel(double** block, int channel, int frames, bool soloed, int t) {
  Dsp::Filter* design = soloed ? soloFilters[t][channel] : mainFilters[t][channel];
  design->process(frames, &block[channel]);  // reads block[channel] only
}

void eqBand::process(double** ch, int frames) {
  if (bypassed) return;
  const int count = channels;
  const bool soloed = solo;

  if (dynamic) {
    double peaks[2] = {peak[0], peak[1]};
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < count; ++c) {
        BandDetector& d = detectors[c];
        const double x = std::fabs(ch[c][i]);
        const double k = x > d.envelope ? d.attackCoeff : d.releaseCoeff;
        d.envelope = (d.envelope - x) * k + x;
        peaks[c] = std::max(d.envelope, peaks[c]);
      }
    }
    for (int c = 0; c < count; ++c) peak[c] = peaks[c];
    if (mainSettings[type].gain >= 0) applyGain();
    if (getQ() > kNoSetting) applyQ();
    applyFrequency();
    for (int c = 0; c < count; ++c) peak[c] = 0.0;
  }

  const int t = type;
  if (count == 2) {
    const int mode = source;
    const bool midSide = mode == kSourceMid || mode == kSourceSide;
    double* left = ch[0];
    double* right = ch[1];
    if (frames > 0 && midSide) {
      for (int i = 0; i < frames; ++i) {
        const double l = left[i], r = right[i];
        left[i] = (l + r) * 0.5;
        right[i] = (l - r) * 0.5;
      }
    }
    if (mode == kSourceMid) {
      filterChannel(ch, 0, frames, soloed, t);
    } else if (mode == kSourceSide) {
      filterChannel(ch, 1, frames, soloed, t);
    } else {
      // Both channel slots, side by side where their designs allow it (the same result as one
      // after the other).
      Dsp::Filter* const* designsOfType = soloed ? soloFilters[t] : mainFilters[t];
      designsOfType[0]->processWith(*designsOfType[1], frames, left, right);
    }
    if (midSide) {
      if (soloed) {
        // Both outputs carry the filtered component alone.
        if (mode == kSourceMid)
          std::copy(left, left + std::max(frames, 0), right);
        else
          std::copy(right, right + std::max(frames, 0), left);
      } else if (frames > 0) {
        for (int i = 0; i < frames; ++i) {
          const double m = left[i], s = right[i];
          left[i] = m + s;
          right[i] = m - s;
        }
      }
    }
  } else {
    for (int c = 0; c < count; ++c) filterChannel(ch, c, frames, soloed, t);
  }

  if (saturation) {
    const double d = drive;
    for (int c = 0; c < count; ++c) {
      double* x = ch[c];
      for (int i = 0; i < frames; ++i) {
        // At drive 0 the stage is its limit x * in * out (tanh(x a d) / d -> a x), not 0/0.
        x[i] =
            d != 0.0 ? std::tanh(x[i] * kSaturationIn * d) * kSaturationOut / d : x[i] * kSaturationIn * kSaturationOut;
      }
    }
  }
}

template <class F>
void eqBand::withNewMainDesign(int type, F&& visit) {
  // The main design of each type, as the type table (ChannelDesigns) declares it.
  auto make = [&](auto typeDesigns) {
    decltype(decltype(typeDesigns)::type::main) design;
    visit(design);
  };
  // clang-format off
  switch (type) {
    case 0: return make(std::type_identity<decltype(ChannelDesigns::t0)>{});
    case 1: return make(std::type_identity<decltype(ChannelDesigns::t1)>{});
    case 2: return make(std::type_identity<decltype(ChannelDesigns::t2)>{});
    case 3: return make(std::type_identity<decltype(ChannelDesigns::t3)>{});
    case 4: return make(std::type_identity<decltype(ChannelDesigns::t4)>{});
    case 5: return make(std::type_identity<decltype(ChannelDesigns::t5)>{});
    case 6: return make(std::type_identity<decltype(ChannelDesigns::t6)>{});
    case 7: return make(std::type_identity<decltype(ChannelDesigns::t7)>{});
    case 8: return make(std::type_identity<decltype(ChannelDesigns::t8)>{});
    case 9: return make(std::type_identity<decltype(ChannelDesigns::t9)>{});
    case 10: return make(std::type_identity<decltype(ChannelDesigns::t10)>{});
    case 11: return make(std::type_identity<decltype(ChannelDesigns::t11)>{});
    default: return;
  }
  // clang-format on
}

void eqBand::magnitudesOf(const Shape& shape, std::span<const double> hz, std::span<double> magnitudes) {
  const std::size_t count = std::min(hz.size(), magnitudes.size());
  std::fill_n(magnitudes.begin(), count, 1.0);
  withNewMainDesign(shape.type, [&](Dsp::Filter& design) {
    // The design as a band of this shape holds it: built as buildFilters builds it, then given
    // the order, frequency, Q and gain as the apply operations give them.
    const SettingIndices at = lookUpSettings(design);
    Dsp::Params p = design.getDefaultParams();
    p[0] = static_cast<double>(shape.sampleRate);
    p[1] = 8.0;
    design.setParams(p);
    if (at.order >= 0) design.setParam(at.order, static_cast<double>(shape.order));
    design.setParam(at.frequency, static_cast<double>(shape.frequency));
    applyQTo(design, at, shape.q, shape.frequency);
    if (at.gain >= 0) design.setParam(at.gain, shape.gainDb);
    for (std::size_t i = 0; i < count; ++i) {
      const std::complex<double> h = design.response(hz[i] / static_cast<double>(shape.sampleRate));
      magnitudes[i] = std::hypot(h.real(), h.imag());
    }
  });
}

double eqBand::getMagnitude(double hz) const {
  if (!enabled) return 1.0;
  const std::complex<double> h = mainFilters[type][0]->response(hz / static_cast<double>(sampleRate));
  return std::hypot(h.real(), h.imag());
}

void eqBand::setGlideRedesignInterval(int samples) {
  for (ChannelDesigns& slot : designs) forEachDesign([&](auto& design) { design.setRedesignInterval(samples); }, slot);
}
