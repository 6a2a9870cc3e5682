#pragma once

#include <atomic>
#include <span>
#include <vector>

// compBand: the detector and gain computer of one band.
//
// `process` follows the level of the band's mono sum with an attack/release envelope, maps each
// sample's envelope through a static curve (threshold, slope, soft knee) to a gain, multiplies
// every channel by that gain in place, and records the smallest gain and the largest envelope of
// the block for the plug-in (`getBlockGain`) and the editor timer (`getBlockPeak`).
//
// Levels, thresholds, knee widths and gains are in nepers (Np): the natural logarithm of a linear
// amplitude ratio. 1 Np = 20 / ln 10 = 8.685889638 dB; a value in dB becomes dB * ln(10) / 20 Np.
//
// Four automatic modes derive a setting from the signal. Attack time, release time and threshold
// follow r = meanPower / peakPower, the ratio of two fast power followers (the inverse of the
// squared crest factor); the automatic ratio uses slope -1 and a knee that follows how far each
// sample's gain lies from a reference gain.
//
// Threads: the band belongs to its processing thread (the plug-in's audio thread), which calls
// `process`, `setChannels`, `setBlockSize`, `setSampleRate` and, in the plug-in, every setter. The
// block peak and gain may be read from any thread (the editor's curves); each is a single scalar
// published whole once per block (a relaxed atomic), with the processing thread as its one
// writer. The settings are relaxed atomics too, so a setter may also come from another thread
// without tearing a value: `process` reads them once, at the start of the block. No lock is
// taken and nothing waits.
class compBand {
 public:
  // The ranges of the automatic attack and release targets, in ms.
  compBand(double attackMinMs, double attackMaxMs, double releaseMinMs, double releaseMaxMs);

  compBand(const compBand&) = delete;
  compBand& operator=(const compBand&) = delete;

  void setAttack(double ms);
  void setRelease(double ms);
  void setThreshold(double dB);
  // Maps ratio 1..20 linearly onto slope 0..-1: slope = (ratio - 1) / -19. Above the knee the
  // effective compression ratio is 19 / (20 - ratio): 1.9:1 at 10, 19:1 at 19, limiting at 20.
  void setRatio(double ratio);
  void setKnee(double dB);
  void setMakeupGain(double dB);
  void setAutoMakeup(bool on);
  void setAutoAttack(bool on);
  void setAutoRelease(bool on);
  void setAutoRatio(bool on);
  void setAutoThreshold(bool on);
  void setChannels(int n);
  void setSampleRate(double hz);
  // Sizes the per-frame work buffer; call outside `process` whenever the block size changes.
  void setBlockSize(int n);

  // Processes one block in place: `channels` holds the channel count's arrays of at least
  // `frames` samples each. Allocates nothing and takes no lock. With `applyGains` false the block
  // is measured as ever (envelope, gains, block gain and peak) but its samples are left as they
  // are, for a signal nobody hears.
  void process(double* const* channels, int frames, bool applyGains = true);

  // One band's block for processTogether: its band, its channels, and whether its gains are
  // applied (as process takes them).
  struct Block {
    compBand* band;
    double* const* channels;
    bool applyGains;
  };
  // process() on each block's band, with the same results bit for bit, the bands side by side:
  // each band's envelope follows its signal one frame after the other, and several bands' steps
  // overlap where one band's would wait for the one before. Every block has `frames` frames;
  // bands of one channel count are taken together, up to four at once.
  static void processTogether(std::span<const Block> blocks, int frames);

  // Smallest linear gain applied to a frame during the last `process` call (1.0 before any).
  double getBlockGain() const { return blockGain.load(std::memory_order_relaxed); }
  // Largest envelope (linear amplitude of the mono detector signal) of the last `process` call.
  double getBlockPeak() const { return blockPeak.load(std::memory_order_relaxed); }

 private:
  friend struct compBandTestAccess;  // unit tests read and seed the signal state

  // The static curve and makeup of one block (comp_band.cpp).
  struct BlockCurve;
  // Up to four blocks of one channel count.
  static void processLanes(std::span<const Block> blocks, int frames);
  // The block's attack and release coefficients (from the block statistics), and its curve.
  void beginBlock(int frames, BlockCurve& curve);

  // Settings: written by the setters on any thread, read by `process`.
  std::atomic<double> attackMs{100.0};
  std::atomic<double> releaseMs{100.0};
  std::atomic<double> thresholdNp{0.0};
  std::atomic<double> slope{0.0};
  std::atomic<double> kneeNp{0.0};
  std::atomic<double> makeupNp{0.0};

  // Results of the last block, read from other threads.
  std::atomic<double> blockGain{1.0};
  std::atomic<double> blockPeak{0.0};

  std::vector<double> monoBuffer;

  std::atomic<bool> autoAttack{false};
  std::atomic<bool> autoRelease{false};
  std::atomic<bool> autoRatio{false};
  std::atomic<bool> autoThreshold{false};
  std::atomic<bool> autoMakeup{false};

  int channelCount = 0;

  // Block statistics: two one-pole followers of the squared samples, the second max-held so
  // that peakPower >= meanPower always holds.
  const double statsCoeff = 0.2;
  double meanPower = 0.0;
  double peakPower = 0.0;

  // Lowest automatic-threshold target seen (linear); it never rises. Its logarithm is kept
  // beside it so that the logarithm is taken only when the value falls.
  double autoThresholdLow = 1000.0;
  double autoThresholdLowNp;

  // Automatic attack and release: ranges, and the widest targets seen so far. Each running
  // pair starts empty (largest at the range's minimum, smallest at its maximum) so that the
  // first target replaces both.
  const double attackMax;
  const double attackMin;
  double attackTargetMax;
  double attackTargetMin;
  const double releaseMax;
  const double releaseMin;
  double releaseTargetMax;
  double releaseTargetMin;

  double envelope = 0.0;
  int sampleRateHz = 0;
  double attackCoeff = 0.0;
  double releaseCoeff = 0.0;
  // The envelope coefficient of a time constant at a rate, computed again only when either
  // changes (an exponential per block and band otherwise).
  struct CoefficientMemo {
    double timeMs = -1.0;
    int rateHz = -1;
    double value = 0.0;
    double coefficient(double ms, int hz);
  };
  CoefficientMemo attackMemo;
  CoefficientMemo releaseMemo;

  // Distance between each sample's gain and the reference gain, which sets the automatic knee.
  double deviation = 0.0;
  std::atomic<double> deviationRiseCoeff{0.0};
  std::atomic<double> deviationFallCoeff{0.0};

  // Keeps `process` on the baseline (SSE2) kernels even where AVX2 ones could run; the unit
  // tests set it to check that both give the same results.
  bool baselineKernelsOnly = false;

  static_assert(std::atomic<double>::is_always_lock_free);
  static_assert(std::atomic<bool>::is_always_lock_free);
};
