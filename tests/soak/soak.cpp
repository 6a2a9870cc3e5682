// tc-soak: a long random run of a built VST3 module through its own entry points (the hosting
// library of tools/offline_host), for the sanitizer builds. From one seed it draws, over and over:
// a processing setup (rate 8 kHz to 384 kHz, maximum block 1 to 4096 frames, mono or stereo,
// 32 or 64 bits), blocks of random length with automation of random parameters at random offsets
// (the oversampling choice included), inputs mixing noise, silence, DC, full-scale squares,
// denormal-range values, NaN, infinities and 1e30, and between blocks state saves and restores,
// good and corrupt.
//
// It fails (exit 1, with the seed and the step) when an output sample is not finite or passes
// its bound, when a parameter leaves 0..1 or is NaN, or when memory in use after the first part of
// the run grows; a sanitizer report ends it on its own.
//
//   tc-soak BUNDLE [SECONDS] [SEED]     (or TC_SOAK_SECONDS, TC_SOAK_SEED; defaults 60, random)
//   TC_SOAK_TRACE=1 prints every step (setups, automation, inputs, state operations).
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/framework/bypass_fade.h"
#include "tests/support/temp_data_home.h"
#include "tools/offline_host/host_error.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TC_SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TC_SOAK_ASAN 1
#endif
#if TC_SOAK_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

using namespace tc::vst3;
using namespace tc::vst3::host;

// Output bounds. Inputs are held at +60 dBFS by the plug-in; after the gains (+18 dB input and
// output, +2.3 dB with oversampling, +9 dB band gains, the filters' overshoot) a real signal stays
// far below kBound. With Expand on, a band's reduction turns into an equal boost without limit by
// design, so there only the 32-bit range is the bound. The boost outlasts the switch: the shelves
// glide to a new gain over 30 ms and their filters hold what passed for a while after; Expand
// counts as on for kExpandAftermathSeconds of audio after it was last on.
constexpr double kBound = 1e7;
constexpr double kBoundWithExpand = 1e30;
constexpr double kExpandAftermathSeconds = 0.25;
// Growth allowed after the first part of the run: resident memory, and memory allocated and not
// freed.
constexpr double kMaxResidentGrowthMb = 16.0;
constexpr double kMaxHeapGrowthMb = 4.0;

const double kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

// Resident memory of the process, without what the sanitizer keeps for itself: its caches of freed
// memory are given back first, and its shadow (one byte for every eight of the address space it
// has seen, which grows with every new address the allocator hands out and never shrinks) is not
// counted. Without the sanitizer, the whole resident set.
double ResidentMb() {
#if TC_SOAK_ASAN
  __sanitizer_purge_allocator();
  // x86_64 Linux: the shadow and the gap between its halves lie in [0x7fff8000, 0x10007fff8000).
  constexpr unsigned long long kShadowBegin = 0x7fff8000ULL, kShadowEnd = 0x10007fff8000ULL;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inShadow = false;
  unsigned long long kilobytes = 0;
  while (std::getline(smaps, line)) {
    unsigned long long begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2) {
      inShadow = begin >= kShadowBegin && end <= kShadowEnd;
    } else if (!inShadow && line.rfind("Rss:", 0) == 0) {
      kilobytes += std::strtoull(line.c_str() + 4, nullptr, 10);
    }
  }
  return static_cast<double>(kilobytes) / 1024.0;
#else
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#endif
}

double HeapInUseMb() {
#if TC_SOAK_ASAN
  return static_cast<double>(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
  return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
#endif
}

// One of the bands' "Expand" switches.
bool IsExpand(const ParameterDescription& parameter) { return parameter.title.rfind("Expand ", 0) == 0; }

[[noreturn]] void Fail(unsigned seed, long long step, const std::string& what) {
  std::printf("FAILED at step %lld: %s\nreproduce with TC_SOAK_SEED=%u\n", step, what.c_str(), seed);
  std::fflush(stdout);
  std::exit(1);
}

class Soak {
 public:
  Soak(std::shared_ptr<Module> module, unsigned seed)
      : mModule(std::move(module)), mSeed(seed), mRandom(seed), mTrace(std::getenv("TC_SOAK_TRACE") != nullptr) {
    makeInstance();
  }

  // One setup of processing with its blocks; state operations between blocks.
  void segment() {
    ProcessSettings settings;
    settings.sampleRate = kRates[pick(std::size(kRates))];
    const int maxBlocks[] = {1, 7, 64, 256, 512, 1024, 4096};
    settings.maxBlockSize = chance(0.3) ? uniformInt(1, 4096) : maxBlocks[pick(std::size(maxBlocks))];
    settings.channels = chance(0.5) ? 2 : 1;
    settings.sampleSize = chance(0.5) ? kSample32 : kSample64;
    settings.processMode = chance(0.5) ? kRealtime : kOffline;
    mInstance->startProcessing(settings);
    mFadeFramesLeft = 0;  // a new stream starts bypassed or not, without a fade
    ++mSegments;
    if (mTrace) {
      std::printf("setup: %.0f Hz, block %d, %d channels, %d-bit, %s\n", settings.sampleRate, settings.maxBlockSize,
                  settings.channels, settings.sampleSize == kSample32 ? 32 : 64,
                  settings.processMode == kRealtime ? "realtime" : "offline");
    }

    // About a second of audio or 300 blocks per setup, whichever comes first.
    const long long framesWanted = static_cast<long long>(settings.sampleRate);
    long long frames = 0;
    for (int block = 0; block < 300 && frames < framesWanted; ++block) {
      int32 length = chance(0.5) ? settings.maxBlockSize : uniformInt(1, settings.maxBlockSize);
      if (chance(0.01)) length = 0;  // hosts send empty blocks to deliver parameter changes
      queueAutomation(length);
      processBlock(settings, length);
      frames += length;
      if (chance(0.02)) stateOperation();
    }
    mInstance->stopProcessing();
    // Now and then a new instance, as a host that reloads a plug-in.
    if (chance(0.05)) makeInstance();
  }

  void report(double seconds) const {
    std::printf(
        "%.0f s: %lld segments, %lld blocks (%lld bypassed), %.1f s of audio; states: %lld saved, %lld good restores, "
        "%lld corrupt restores (%lld refused); largest output %.3g (no Expand) and %.3g (Expand on); "
        "resident %.1f MB, heap in use %.2f MB\n",
        seconds, mSegments, mBlocks, mBypassedBlocks, mAudioSeconds, mSaves, mGoodRestores, mCorruptRestores, mRefused,
        mLargest, mLargestWithExpand, ResidentMb(), HeapInUseMb());
    std::fflush(stdout);
  }

  long long step() const { return mBlocks; }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(mRandom) < p; }
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(mRandom); }
  int32 uniformInt(int32 lo, int32 hi) { return std::uniform_int_distribution<int32>(lo, hi)(mRandom); }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(mRandom); }

  void makeInstance() {
    mInstance.reset();
    mInstance = std::make_unique<PluginInstance>(mModule, mModule->firstAudioEffectClass().cid);
    mExpandAftermath = 0.0;
    mParameters = mInstance->parameters();
    mExpandIds.clear();
    mBypassIds.clear();
    for (const auto& p : mParameters) {
      if (IsExpand(p)) mExpandIds.push_back(p.id);
      if (p.title == "Bypass") mBypassIds.push_back(p.id);  // the plug-in's own, and the host's
    }
  }

  // Points for random parameters at random offsets, each parameter's in offset order; values
  // often at the ends of the range.
  void queueAutomation(int32 length) {
    mExpandQueued = false;
    if (!chance(0.4)) return;
    const int count = uniformInt(1, 12);
    std::vector<std::pair<int32, std::size_t>> points;
    // One draw per statement: the order of a call's arguments differs between compilers, and a seed
    // must give the same run in every build.
    for (int k = 0; k < count; ++k) {
      const int32 offset = length > 0 ? uniformInt(0, length - 1) : 0;
      const std::size_t index = pick(mParameters.size());
      points.emplace_back(offset, index);
    }
    std::sort(points.begin(), points.end());
    for (const auto& [offset, index] : points) {
      const double roll = uniform(0.0, 1.0);
      double value = roll < 0.15 ? 0.0 : roll < 0.3 ? 1.0 : uniform(0.0, 1.0);
      // A bypass stays until the next point: mostly off, or most blocks would pass untouched.
      if (mParameters[index].title == "Bypass") value = roll < 0.1 ? 1.0 : 0.0;
      mInstance->queueAutomation(mParameters[index].id, offset, value);
      if (value >= 0.5 && IsExpand(mParameters[index])) mExpandQueued = true;
      if (mTrace) std::printf("  automation: %s = %g at %d\n", mParameters[index].title.c_str(), value, offset);
    }
  }

  // One block's input sample of the chosen kind.
  double sample(int kind, int32 i, double level, int32 period) {
    switch (kind) {
      case 0:
        return uniform(-1.0, 1.0);  // noise
      case 1:
        return 0.0;  // silence
      case 2:
        return level;  // DC
      case 3:
        return (i / period) % 2 == 0 ? 1.0 : -1.0;  // full-scale square
      case 4:
        return (i % 2 == 0 ? 1.0 : -1.0) * 1e-310;  // denormal range
      case 5:
        return 1e-40 * uniform(-1.0, 1.0);  // denormal for floats
      default: {                            // noise with specials
        const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   1e30,
                                   -1e30,
                                   1e-310};
        return chance(0.02) ? specials[pick(std::size(specials))] : uniform(-1.0, 1.0);
      }
    }
  }

  template <typename Sample>
  void run(const ProcessSettings& settings, int32 length) {
    const auto channels = static_cast<std::size_t>(settings.channels);
    std::vector<std::vector<Sample>> in(channels, std::vector<Sample>(static_cast<std::size_t>(length) + 1));
    std::vector<std::vector<Sample>> out(channels, std::vector<Sample>(static_cast<std::size_t>(length) + 1));
    const int kind = static_cast<int>(pick(7));
    const double level = uniform(-1.0, 1.0);
    const int32 period = uniformInt(1, 200);
    if (mTrace)
      std::printf("block %lld: %d frames, input kind %d (level %g, period %d)\n", mBlocks, length, kind, level, period);
    for (std::size_t c = 0; c < channels; ++c) {
      for (int32 i = 0; i < length; ++i)
        in[c][static_cast<std::size_t>(i)] = static_cast<Sample>(sample(kind, i, level, period));
    }
    std::vector<Sample*> inPointers, outPointers;
    for (std::size_t c = 0; c < channels; ++c) {
      inPointers.push_back(in[c].data());
      outPointers.push_back(out[c].data());
    }
    // In place half the time, as many hosts do.
    const bool inPlace = chance(0.5);
    mInstance->process(inPointers.data(), inPlace ? inPointers.data() : outPointers.data(), length);
    const auto& result = inPlace ? in : out;

    // Bypassed, the plug-in is a wire: the input comes out as it went in (delayed by the latency),
    // NaN and all. Automation takes effect for a whole block, so the block is bypassed or not
    // (the 5 ms fade after a switch: see mFadeFramesLeft).
    const auto anyOn = [this](const std::vector<ParamID>& ids) {
      for (const ParamID id : ids) {
        if (mInstance->controller().getParamNormalized(id) >= 0.5) return true;
      }
      return false;
    };
    // Expand: on at the end of the block, switched on for a part of it, or switched off not long
    // ago. A bypassed block holds its aftermath (on the safe side: the processing runs on under
    // a bypass).
    const bool expandSwitchedOn = anyOn(mExpandIds) || mExpandQueued;
    if (anyOn(mBypassIds)) {
      if (expandSwitchedOn) mExpandAftermath = kExpandAftermathSeconds;
      mFadeFramesLeft = static_cast<int32>(std::ceil(settings.sampleRate * tc::fw::BypassFade::kFadeSeconds));
      ++mBypassedBlocks;
      return;
    }
    const int32 fading = std::min(length, mFadeFramesLeft);
    mFadeFramesLeft -= fading;
    const bool expandOn = expandSwitchedOn || mExpandAftermath > 0.0;
    mExpandAftermath = expandSwitchedOn ? kExpandAftermathSeconds : mExpandAftermath - length / settings.sampleRate;
    const double bound = expandOn ? kBoundWithExpand : kBound;
    double& largest = expandOn ? mLargestWithExpand : mLargest;
    for (std::size_t c = 0; c < channels; ++c) {
      for (int32 i = 0; i < length; ++i) {
        const double y = static_cast<double>(result[c][static_cast<std::size_t>(i)]);
        if (!std::isfinite(y) || (i >= fading && std::fabs(y) > bound)) {
          char text[200];
          std::snprintf(text, sizeof text,
                        "output %g at frame %d of channel %zu (rate %.0f, %d-bit, block %d of at most %d)", y, i, c,
                        settings.sampleRate, settings.sampleSize == kSample32 ? 32 : 64, length, settings.maxBlockSize);
          Fail(mSeed, mBlocks, text);
        }
        if (i >= fading) largest = std::max(largest, std::fabs(y));
      }
    }
  }

  void processBlock(const ProcessSettings& settings, int32 length) {
    if (settings.sampleSize == kSample32) {
      run<float>(settings, length);
    } else {
      run<double>(settings, length);
    }
    ++mBlocks;
    mAudioSeconds += length / settings.sampleRate;
  }

  void checkParameters() {
    for (const auto& p : mParameters) {
      const double v = mInstance->controller().getParamNormalized(p.id);
      if (!(v >= 0.0 && v <= 1.0)) Fail(mSeed, mBlocks, "parameter " + p.title + " at " + std::to_string(v));
    }
  }

  // A save, or a restore of a saved state or of a corrupt one.
  void stateOperation() {
    if (mSaved.empty() || chance(0.3)) {
      mSaved = mInstance->saveState();
      ++mSaves;
      if (mTrace) std::printf("  save (%zu bytes)\n", mSaved.size());
      return;
    }
    std::vector<uint8> state = mSaved;
    const int damage = static_cast<int>(pick(6));
    switch (damage) {
      case 0:
        break;  // the good state
      case 1:   // bytes flipped
        for (int k = uniformInt(1, 8); k > 0 && !state.empty(); --k) {
          const std::size_t at = pick(state.size());
          state[at] ^= static_cast<uint8>(uniformInt(1, 255));
        }
        break;
      case 2:
        state.resize(pick(state.size() + 1));
        break;  // cut short
      case 3:   // junk
        state.assign(static_cast<std::size_t>(uniformInt(0, 2000)), 0);
        for (auto& byte : state) byte = static_cast<uint8>(uniformInt(0, 255));
        break;
      case 4: {  // a value in the text replaced by an extreme number
        const std::string text(state.begin(), state.end());
        const std::size_t at = text.find("\"value\":", pick(text.size() + 1));
        if (at != std::string::npos) {
          const char* extremes[] = {"1e308", "-1e308", "1e30", "-0.0", "123456789012345678901234567890"};
          const std::size_t end = text.find_first_of(",}", at + 8);
          std::string changed = text.substr(0, at + 8) + extremes[pick(std::size(extremes))] + text.substr(end);
          state.assign(changed.begin(), changed.end());
        }
        break;
      }
      default:
        state.clear();
        break;  // empty
    }
    if (mTrace) std::printf("  restore (damage %d, %zu bytes)\n", damage, state.size());
    if (damage == 0) {
      ++mGoodRestores;
    } else {
      ++mCorruptRestores;
    }
    try {
      mInstance->restoreState(state);
    } catch (const HostError&) {
      if (damage == 0) Fail(mSeed, mBlocks, "a good state was refused");
      ++mRefused;
    }
    checkParameters();
  }

  std::shared_ptr<Module> mModule;
  unsigned mSeed;
  std::mt19937 mRandom;
  bool mTrace;
  std::unique_ptr<PluginInstance> mInstance;
  std::vector<ParameterDescription> mParameters;
  std::vector<ParamID> mExpandIds;
  bool mExpandQueued = false;     // a point of this block switches an Expand on
  double mExpandAftermath = 0.0;  // seconds of audio for which Expand still counts as on
  std::vector<ParamID> mBypassIds;
  // Frames after a bypass went off that still mix in the bypassed signal, the input itself (any
  // finite value: only finiteness is checked there).
  int32 mFadeFramesLeft = 0;
  std::vector<uint8> mSaved;
  long long mSegments = 0, mBlocks = 0, mBypassedBlocks = 0, mSaves = 0, mGoodRestores = 0, mCorruptRestores = 0,
            mRefused = 0;
  double mAudioSeconds = 0.0;
  double mLargest = 0.0, mLargestWithExpand = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: tc-soak BUNDLE [SECONDS] [SEED]\n");
    return 2;
  }
  const char* secondsText = argc > 2 ? argv[2] : std::getenv("TC_SOAK_SECONDS");
  const char* seedText = argc > 3 ? argv[3] : std::getenv("TC_SOAK_SEED");
  const double seconds = secondsText != nullptr ? std::atof(secondsText) : 60.0;
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                            : static_cast<unsigned>(std::random_device{}());
  std::printf("tc-soak: %.0f s, seed %u (TC_SOAK_SEED=%u repeats this run)\n", seconds, seed, seed);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  // The first part of the run, after which memory must stay level.
  const double settled = std::min(20.0, seconds / 6.0);
  std::optional<double> residentAfterFirstPart, heapAfterFirstPart;
  double nextReport = 0.0;
  int status = 0;
  try {
    // The plug-in's user folder goes to a scratch folder, never the user's own.
    const tc::testsupport::TempDataHome dataHome("tc_soak_");
    Soak soak(Module::load(argv[1]), seed);
    while (elapsed() < seconds) {
      soak.segment();
      if (!residentAfterFirstPart && elapsed() >= settled) {
        residentAfterFirstPart = ResidentMb();
        heapAfterFirstPart = HeapInUseMb();
      }
      if (elapsed() >= nextReport) {
        soak.report(elapsed());
        nextReport += std::max(10.0, seconds / 10.0);
      }
    }
    if (nextReport - elapsed() < std::max(10.0, seconds / 10.0) - 1.0) soak.report(elapsed());
    const double residentGrowth = ResidentMb() - residentAfterFirstPart.value_or(ResidentMb());
    const double heapGrowth = HeapInUseMb() - heapAfterFirstPart.value_or(HeapInUseMb());
    std::printf("after the first %.0f s: resident %+.1f MB, heap in use %+.2f MB\n", settled, residentGrowth,
                heapGrowth);
    if (residentGrowth > kMaxResidentGrowthMb || heapGrowth > kMaxHeapGrowthMb) {
      Fail(seed, soak.step(), "memory grew after the first part of the run");
    }
  } catch (const std::exception& error) {
    std::printf("FAILED: %s\nreproduce with TC_SOAK_SEED=%u\n", error.what(), seed);
    status = 1;
  }
  if (status == 0) std::printf("passed\n");
  return status;
}
