// Parameter changes: from each parameter's value to the processing settings, and the two
// couplings between parameters (Link I/O and the exclusive band Solo).
//
// OnParameterChange runs on the main thread for page edits, presets and state, and on the audio
// thread for host automation. The couplings act on the parameter store at once, on the calling
// thread (the framework queues whatever they raise off the main thread: host notifications, page
// updates). The processing objects belong to the audio thread: a change only marks its parameter
// in pendingChanges, and the audio thread applies the marked parameters' values at the start of
// its next block (ApplyPendingChanges), before anything of that block is processed.
#include <bit>
#include <cmath>

#include "dsp/decibels.h"
#include "plugin/tavrik_corvel.h"

namespace {

// Knee's normalised 0..1 spans a knee 0..12 dB wide.
constexpr double kKneeRangeDb = 12.0;

double DbToGain(double dB) { return std::exp(dB * kLevelNepersPerDecibel); }

static_assert(kParamCount <= 64, "pendingChanges holds one bit per parameter");

}  // namespace

void TavrikCorvel::ApplyLinkIO() {
  if (GetParam(kLinkIO)->Bool()) {
    // Both levels share the linear range -18..18 dB: the mirrored normalised value is the
    // negated level.
    SetParameterValue(kOutputLevel, 1.0 - GetParam(kInputLevel)->GetNormalized());
  }
}

void TavrikCorvel::MakeSoloExclusive(int band) {
  for (int other = 0; other < kBandCount; ++other) {
    if (other == band) continue;
    const int soloIdx = BandParam(other, kBandSolo);
    SetParameterValue(soloIdx, 0.0);
    SendParameterValueFromDelegate(soloIdx, 0.0, true);
  }
}

void TavrikCorvel::OnParameterChange(int paramIdx, int /*source*/, int /*sampleOffset*/) {
  const tc::fw::Param* param = GetParam(paramIdx);
  if (param == nullptr) return;

  if (paramIdx < kBandCount * kBandParamCount) {
    if (paramIdx % kBandParamCount == kBandSolo && param->Value() >= 0.5) MakeSoloExclusive(paramIdx / kBandParamCount);
  } else if (paramIdx == kInputLevel || paramIdx == kLinkIO) {
    ApplyLinkIO();
  } else if (paramIdx == kOversampling) {
    // Chosen at the start of the next host block.
    resetPending.store(true, std::memory_order_relaxed);
    // A change made on the main thread (the host's own controls, the page, a preset) tells the
    // host the new latency now: without an editor open, a host may make no other main-thread
    // call for a long time. The reset reports the same value again, which changes nothing.
    if (IsMainThread()) AnnounceOversamplingLatency();
  }

  // The value is in the store already; the audio thread takes it up at its next block.
  pendingChanges.fetch_or(std::uint64_t{1} << paramIdx, std::memory_order_release);
}

void TavrikCorvel::ApplyPendingChanges() {
  std::uint64_t changed = pendingChanges.exchange(0, std::memory_order_acquire);
  while (changed != 0) {
    ApplyParameter(std::countr_zero(changed));
    changed &= changed - 1;
  }
}

void TavrikCorvel::PlaceBand(int band) {
  const BandPlace place = PlaceOfBand(band, GetParam(kLowCrossFreq)->Value(), GetParam(kMidCrossFreq)->Value(),
                                      GetParam(kHighCrossFreq)->Value());
  for (eqBand* filter : {crossoverFilters[band].get(), dynamicShelves[band].get()}) {
    filter->setFrequency(place.frequency);
    if (place.hasQ) filter->setQ(place.q);
  }
}

void TavrikCorvel::ApplyParameter(int paramIdx) {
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

  switch (paramIdx) {
    case kInputLevel:
    case kLinkIO:
      inputGain = DbToGain(GetParam(kInputLevel)->Value());
      break;
    case kOutputLevel:
      outputGain = DbToGain(value);
      break;
    // A crossover frequency moves the bands on either side of it.
    case kLowCrossFreq:
      PlaceBand(0);
      PlaceBand(1);
      break;
    case kMidCrossFreq:
      PlaceBand(1);
      PlaceBand(2);
      break;
    case kHighCrossFreq:
      PlaceBand(2);
      PlaceBand(3);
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
    default:  // kBypass: ProcessBlock reads the parameter itself; kOversampling: resetPending
      break;
  }
}

void TavrikCorvel::OnParameterChangeForEditor(int /*paramIdx*/, int /*source*/) {
  // With Link I/O on, the page's Output level box follows every change.
  if (GetParam(kLinkIO)->Bool()) {
    SendParameterValueFromDelegate(kOutputLevel, GetParam(kOutputLevel)->Value(), false);
  }
}
