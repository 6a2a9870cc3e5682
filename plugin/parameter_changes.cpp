// Parameter changes: from each parameter's value to the processing settings, and the two
// couplings between parameters (Link I/O and the exclusive band Solo).
//
// These run on the main thread for page edits, presets and state, and on the audio thread for
// host automation. The framework queues whatever such a call raises off the main thread (host
// notifications of the couplings' parameter sets, page updates) for the main thread.
#include <cmath>

#include "dsp/decibels.h"
#include "plugin/tavrik_corvel.h"

namespace {

// Knee's normalised 0..1 spans a knee 0..12 dB wide.
constexpr double kKneeRangeDb = 12.0;

double DbToGain(double dB) { return std::exp(dB * kLevelNepersPerDecibel); }

}  // namespace

void TavrikCorvel::RecentreBand(int band, double lo, double hi) {
  // The arithmetic centre between the two crossovers, and the width over the centre as Q; the
  // band designs take their width as frequency x Q in hertz.
  const double width = hi - lo;
  const double centre = lo + width * 0.5;
  const double q = width / centre;
  crossoverFilters[band]->setFrequency(static_cast<int>(centre));
  crossoverFilters[band]->setQ(q);
  dynamicShelves[band]->setFrequency(static_cast<int>(centre));
  dynamicShelves[band]->setQ(q);
}

void TavrikCorvel::ApplyLinkIO() {
  inputGain = DbToGain(GetParam(kInputLevel)->Value());
  if (GetParam(kLinkIO)->Bool()) {
    // Both levels share the linear range -18..18 dB: the mirrored normalised value is the
    // negated level.
    SetParameterValue(kOutputLevel, 1.0 - GetParam(kInputLevel)->GetNormalized());
  }
}

void TavrikCorvel::OnParameterChange(int paramIdx, int /*source*/, int /*sampleOffset*/) {
  const tc::fw::Param* param = GetParam(paramIdx);
  if (param == nullptr) return;
  const double value = param->Value();
  const bool on = value >= 0.5;

  if (paramIdx < kBandCount * kBandParamCount) {
    const int band = paramIdx / kBandParamCount;
    switch (paramIdx % kBandParamCount) {
      case kBandSource:
        dynamicShelves[band]->setSource(static_cast<int>(value));
        break;
      case kBandBypass:
        bandBypass[band] = on;
        dynamicShelves[band]->setBypass(on);
        break;
      case kBandSolo:
        if (on) {
          for (int other = 0; other < kBandCount; ++other) {
            if (other == band) continue;
            const int soloIdx = BandParam(other, kBandSolo);
            SetParameterValue(soloIdx, 0.0);
            SendParameterValueFromDelegate(soloIdx, 0.0, true);
          }
        }
        bandSolo[band] = on;
        dynamicShelves[band]->setSolo(on);
        break;
      case kBandAttack:
        compressors[band]->setAttack(value);
        break;
      case kBandRelease:
        compressors[band]->setRelease(value);
        break;
      case kBandThreshold:
        compressors[band]->setThreshold(value);
        break;
      case kBandRatio:
        compressors[band]->setRatio(value);
        break;
      case kBandKnee:
        compressors[band]->setKnee(param->GetNormalized() * kKneeRangeDb);
        break;
      case kBandExpand:
        bandExpand[band] = on;
        break;
      case kBandGain:
        bandGainDb[band] = value;
        break;
      default:
        break;
    }
    return;
  }

  const double low = GetParam(kLowCrossFreq)->Value();
  const double mid = GetParam(kMidCrossFreq)->Value();
  const double high = GetParam(kHighCrossFreq)->Value();
  switch (paramIdx) {
    case kInputLevel:
    case kLinkIO:
      ApplyLinkIO();
      break;
    case kOutputLevel:
      outputGain = DbToGain(value);
      break;
    case kLowCrossFreq:
      crossoverFilters[0]->setFrequency(static_cast<int>(low));
      dynamicShelves[0]->setFrequency(static_cast<int>(low));
      RecentreBand(1, low, mid);
      break;
    case kMidCrossFreq:
      RecentreBand(1, low, mid);
      RecentreBand(2, mid, high);
      break;
    case kHighCrossFreq:
      RecentreBand(2, mid, high);
      crossoverFilters[3]->setFrequency(static_cast<int>(high));
      dynamicShelves[3]->setFrequency(static_cast<int>(high));
      break;
    case kAutoAttackRelease:
      for (auto& compressor : compressors) compressor->setAutoAttack(on);
      for (auto& compressor : compressors) compressor->setAutoRelease(on);
      break;
    case kAutoRatio:
      for (auto& compressor : compressors) compressor->setAutoRatio(on);
      break;
    case kAutoThreshold:
      for (auto& compressor : compressors) compressor->setAutoThreshold(on);
      break;
    case kOversampling:
      // Chosen at the start of the next host block.
      resetPending.store(true, std::memory_order_relaxed);
      // A change made on the main thread (the host's own controls, the page, a preset) tells the
      // host the new latency now: without an editor open, a host may make no other main-thread
      // call for a long time. The reset reports the same value again, which changes nothing.
      if (IsMainThread()) AnnounceOversamplingLatency();
      break;
    default:  // kBypass: ProcessBlock reads the parameter itself
      break;
  }
}

void TavrikCorvel::OnParameterChangeForEditor(int /*paramIdx*/, int /*source*/) {
  // With Link I/O on, the page's Output level box follows every change.
  if (GetParam(kLinkIO)->Bool()) {
    SendParameterValueFromDelegate(kOutputLevel, GetParam(kOutputLevel)->Value(), false);
  }
}
