#pragma once
// eqBand: one filter band. A bank of filter designs, one main and one solo design per filter type
// and channel slot, of which the current type's designs filter the signal: stereo, or its mid or
// side component. Settings (frequency, order, Q, gain) are pushed into the current type's
// designs; a design without a setting ignores it. Optional dynamic mode (settings offset by the
// channel's level and a fixed random amount) and saturation stage.
//
// Type table (main design / solo design):
//    0 kButterworthLowPass     Butterworth low-pass    / Butterworth high-pass
//    1 kButterworthHighPass    Butterworth high-pass   / Butterworth low-pass
//    2 kRbjBandShelf           RBJ band-shelf          / RBJ band-pass 2
//    3 kButterworthBandShelf   Butterworth band-shelf  / Butterworth band-pass
//    4 kRbjLowShelf            RBJ low-shelf           / RBJ low-pass
//    5 kButterworthLowShelf    Butterworth low-shelf   / Butterworth low-pass
//    6 kRbjHighShelf           RBJ high-shelf          / RBJ high-pass
//    7 kButterworthHighShelf   Butterworth high-shelf  / Butterworth high-pass
//    8 kRbjBandPass            RBJ band-pass 2         / RBJ band-stop
//    9 kButterworthBandPass    Butterworth band-pass   / Butterworth band-pass
//   10 kRbjBandStop            RBJ band-stop           / RBJ band-pass 2
//   11 kRbjAllPass             RBJ all-pass            / RBJ all-pass
//
// Storage and threads: the designs live inside the band for its whole life (fixed storage for
// order 8); mainFilters and soloFilters point at them and never change, and a rebuild
// (setSampleRate) re-initialises them in place. The band belongs to one thread: the audio thread,
// which processes it and applies its settings (host automation, and the changes other threads
// leave for it in the plug-in's parameter store, taken up at the start of a block); while no
// audio runs, the thread that sets processing up. No other thread writes the band or reads its
// designs: a display computes its curves with magnitudesOf from the settings it shows. So no
// operation takes a lock or waits. The settings and flags are relaxed atomics (RelaxedValue) so
// that another thread may still read one whole (getFrequency, getGain, ...) for a look from
// outside, such as a test; their one writer is the owning thread.
//
// Channel slots: every setting, rebuild and order reaches both slots, whatever the channel count
// (which only says how many slots process), so a second channel always has the first one's
// settings when it joins.

#include <atomic>
#include <random>
#include <span>

#include "dsp/band_types.h"
#include "platform/filterkit/dsp_filters.h"

// A value that crosses threads whole, without ordering (a relaxed atomic that reads and writes
// like a plain field).
template <typename T>
class RelaxedValue {
 public:
  RelaxedValue(T initial = T{}) noexcept : value(initial) {}
  RelaxedValue(const RelaxedValue&) = delete;
  RelaxedValue& operator=(const RelaxedValue&) = delete;
  operator T() const noexcept { return value.load(std::memory_order_relaxed); }
  RelaxedValue& operator=(T v) noexcept {
    value.store(v, std::memory_order_relaxed);
    return *this;
  }

 private:
  std::atomic<T> value;
};

// Level detector of dynamic mode, one per channel slot.
struct BandDetector {
  double envelope = 0.0;                   // audio thread only
  RelaxedValue<int> rate{0};               // the band's sample rate, copied by setSampleRate
  RelaxedValue<double> attackCoeff{0.0};   // while the input exceeds the envelope
  RelaxedValue<double> releaseCoeff{0.0};  // otherwise (always equal to attackCoeff)
};

class eqBand {
 public:
  static constexpr int kChannelSlots = 2;
  // The rate a band is built for until its first setSampleRate.
  static constexpr int kInitialSampleRate = 44100;

  // What the magnitude response of a band's main design depends on (dynamic mode off).
  struct Shape {
    int type = kRbjBandShelf;
    int sampleRate = kInitialSampleRate;
    int order = 4;
    int frequency = 1000;
    double q = 0.707;
    double gainDb = 0.0;
  };

  eqBand();
  // Not virtual: the band has no base class and is deleted as what it is.
  ~eqBand();
  eqBand(const eqBand&) = delete;
  eqBand& operator=(const eqBand&) = delete;

  // Virtual slots, in this order; every call, also from inside the class, goes through them.
  virtual void setType(int type);
  virtual void applyFrequency();
  virtual void applyQ();
  virtual void applyGain();

  int getType() const { return type; }
  // Stores the rate and rebuilds every design of both channel slots, re-applies the settings,
  // and starts each design on them at once (no glide from the kit's defaults).
  void setSampleRate(int hz);
  void setOrder(int order);
  void setFrequency(int hz);
  int getFrequency() const { return frequency; }
  void setQ(double q);
  double getQ() const;  // -999 when the current main design has no Q-derived parameter
  void setGain(double dB);
  double getGain() const;  // -999 when the current main design has no gain
  void setEnabled(bool on) { enabled = on; }
  bool isEnabled() const { return enabled; }
  void setBypass(bool on) { bypassed = on; }
  bool isBypassed() const { return bypassed; }
  void setSolo(bool on) { solo = on; }
  bool isSolo() const { return solo; }
  void setSource(int mode) { source = mode; }
  int getSource() const { return source; }
  void setDynamic(bool on);
  bool isDynamic() const { return dynamic; }
  void setSaturation(bool on) { saturation = on; }
  bool hasSaturation() const { return saturation; }
  void setDrive(double value) { drive = value; }
  void resetFilters();
  void buildFilters();
  void releaseFilters();

  // Block processing and response.
  void setChannels(int count);
  void process(double** channels, int frames);
  double getMagnitude(double hz) const;

  // The magnitude at each of `hz` of the main design that an enabled band of this shape holds
  // (what its getMagnitude answers), computed on designs of the caller's own: any thread, without
  // a band. `magnitudes` has room for hz.size() values.
  static void magnitudesOf(const Shape& shape, std::span<const double> hz, std::span<double> magnitudes);

  // Longest interval, in samples, between exact redesigns while a design glides (1 = redesign at
  // every sample). For measurements; the default is the kit's.
  void setGlideRedesignInterval(int samples);

 private:
  friend struct eqBandProbe;  // white-box access for the unit tests

  template <class D>
  using Design = Dsp::SmoothedFilterDesign<D, 1, Dsp::DirectFormII>;
  template <class Main, class Solo>
  struct TypeDesigns {
    Design<Main> main;
    Design<Solo> solo;
  };
  // Every design of one channel slot, by type (the table above).
  struct ChannelDesigns {
    TypeDesigns<Dsp::Butterworth::Design::LowPass<8>, Dsp::Butterworth::Design::HighPass<8>> t0;
    TypeDesigns<Dsp::Butterworth::Design::HighPass<8>, Dsp::Butterworth::Design::LowPass<8>> t1;
    TypeDesigns<Dsp::RBJ::Design::BandShelf, Dsp::RBJ::Design::BandPass2> t2;
    TypeDesigns<Dsp::Butterworth::Design::BandShelf<8>, Dsp::Butterworth::Design::BandPass<8>> t3;
    TypeDesigns<Dsp::RBJ::Design::LowShelf, Dsp::RBJ::Design::LowPass> t4;
    TypeDesigns<Dsp::Butterworth::Design::LowShelf<8>, Dsp::Butterworth::Design::LowPass<8>> t5;
    TypeDesigns<Dsp::RBJ::Design::HighShelf, Dsp::RBJ::Design::HighPass> t6;
    TypeDesigns<Dsp::Butterworth::Design::HighShelf<8>, Dsp::Butterworth::Design::HighPass<8>> t7;
    TypeDesigns<Dsp::RBJ::Design::BandPass2, Dsp::RBJ::Design::BandStop> t8;
    TypeDesigns<Dsp::Butterworth::Design::BandPass<8>, Dsp::Butterworth::Design::BandPass<8>> t9;
    TypeDesigns<Dsp::RBJ::Design::BandStop, Dsp::RBJ::Design::BandPass2> t10;
    TypeDesigns<Dsp::RBJ::Design::AllPass, Dsp::RBJ::Design::AllPass> t11;
  };

  // Where a design keeps each setting the band applies: the parameter's index, -1 when the
  // design has none. A design's parameter layout never changes, and the designs of a type are
  // the same in both channel slots, so the constructor looks these up once per type.
  struct SettingIndices {
    int frequency = -1;
    int q = -1;            // "Resonance"
    int bandwidth = -1;    // "Bandwidth (Octaves)"
    int bandwidthHz = -1;  // "Bandwidth (Hz)"
    int slope = -1;
    int gain = -1;
    int order = -1;
    bool bandPass = false;  // of kind band-pass: Q gives it a three times narrower bandwidth
  };
  static SettingIndices lookUpSettings(const Dsp::Filter& design);
  // Gives `design` the quality factor v through the parameter it takes it by (at: its indices);
  // returns the factor in force for the channel's next design: a band-pass takes a three times
  // narrower bandwidth, and the tripled value stays in force for the solo design.
  static double applyQTo(Dsp::Filter& design, const SettingIndices& at, double v, int hz);
  // Calls visit(design) with a new main design of `type`, of the caller's own.
  template <class F>
  static void withNewMainDesign(int type, F&& visit);

  template <class F, class... Slots>
  static void forEachDesign(F&& visit, Slots&... slot);
  int transitionSamples() const;
  double withDynamicOffset(double value, int channel) const;
  void applyOrderToMainDesigns();
  void filterChannel(double** block, int channel, int frames, bool soloed, int t);

  RelaxedValue<int> sampleRate{kInitialSampleRate};
  RelaxedValue<int> channels{2};
  RelaxedValue<int> frequency{1000};
  RelaxedValue<int> order{4};
  RelaxedValue<double> gainDb{0.0};
  RelaxedValue<double> q{0.707};
  RelaxedValue<int> source{kSourceStereo};
  RelaxedValue<int> type{kRbjBandShelf};
  RelaxedValue<bool> enabled{false};
  RelaxedValue<bool> saturation{false};
  RelaxedValue<bool> dynamic{false};
  RelaxedValue<bool> bypassed{false};
  RelaxedValue<bool> solo{false};
  RelaxedValue<double> drive{1.0};
  RelaxedValue<double> jitter[2];
  // Draws the jitter: a generator of the band's own, since the C library's rand() takes a lock
  // (buildFilters runs on the audio thread during a reset) and shares its sequence with the host.
  std::minstd_rand jitterSource;
  RelaxedValue<double> peak[2];
  BandDetector detectors[2];
  // Point into `designs`; set once by the constructor.
  Dsp::Filter* mainFilters[kFilterTypeCount][2];
  Dsp::Filter* soloFilters[kFilterTypeCount][2];
  // The settings' places in each type's main and solo designs; set once by the constructor.
  SettingIndices mainSettings[kFilterTypeCount];
  SettingIndices soloSettings[kFilterTypeCount];
  ChannelDesigns designs[kChannelSlots];
};
