#pragma once
// TavrikCorvel: the plug-in class. Four crossover filters isolate four bands for detection, four
// compressors compute each band's gain, and four dynamic shelves apply those gains, in series, to
// the full-band signal; around that sit input and output level, master bypass, solo and
// oversampling. The class also owns the state document, the factory presets, the user preset
// folder with "preferences.json", and the bridge to the editor page.
//
// Source files:
//   tavrik_corvel.cpp      configuration, parameter table, factory presets, construction
//   processing.cpp         OnProcessingReset, ProcessBlock, ProcessOversampledBlock
//   parameter_changes.cpp  OnParameterChange, OnParameterChangeForEditor
//   state.cpp              WriteStateChunk, ReadStateChunk (the state document)
//   user_folder.cpp        the user preset folder, ReadPreferences, WritePreferences, ScanUserPresets
//   editor_bridge.cpp      OnEditorOpen, OnEditorClose, OnPeriodicTick, OnEditorShown, OnEditorMessage,
//                          LoadEditorPage
//   user_presets.cpp       user preset files: load, save, the list sent to the page
//
// Threads. The audio thread runs ProcessBlock (and the reset it triggers) and, for host
// automation, OnParameterChange; the main thread runs everything else. The processing objects
// (bands, compressors, oversampler, band buffers and the processing fields) belong to the audio
// thread: only it writes them (while no audio runs, the host's set-up call on the main thread
// does). A parameter change on any thread stores its value in the framework's parameter store
// (one atomic per parameter) and marks the parameter in pendingChanges; the audio thread takes
// the marks at the start of its next block and applies those parameters' values itself. So the
// audio thread never waits for another thread, and no value larger than one word is written by
// two threads. The 60 ms tick draws its curves on designs of its own, from the parameter values
// and what the audio thread publishes (the shelves' applied gains, the processing rate, the
// detector peaks), each one relaxed atomic with the audio thread as its one writer.
// Notifications raised on the audio thread (host edits, page updates, latency restarts) go
// through the framework's queue to the main thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/comp_band.h"
#include "dsp/eq_band.h"
#include "platform/framework/config.h"
#include "platform/framework/oversampler/oversampler.h"
#include "platform/framework/plugin_base.h"
#include "plugin/editor_bridge.h"
#include "plugin/plugin_types.h"

// eqBand has a non-virtual destructor by design (it has no base and is deleted as what it is);
// this deleter is the one place that deletes it.
struct EqBandDeleter {
  void operator()(eqBand* band) const noexcept;
};
using EqBandPtr = std::unique_ptr<eqBand, EqBandDeleter>;

class TavrikCorvel : public tc::fw::PluginBase {
 public:
  explicit TavrikCorvel(const tc::fw::InstanceInfo& info);
  ~TavrikCorvel() override;

  // Framework overrides, in slot order.
  void OnEditorOpen() override;   // [main-thread]
  void OnEditorClose() override;  // [main-thread]
  // The couplings between parameters (Link I/O, the exclusive Solo) and the oversampling request
  // act at once, on the calling thread; the processing takes the new value at the start of its
  // next block. [any-thread]
  void OnParameterChange(int paramIdx, int source, int sampleOffset) override;
  void OnParameterChangeForEditor(int paramIdx, int source) override;                      // [main-thread]
  bool OnEditorMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;  // [main-thread]
  bool WriteStateChunk(tc::fw::ByteChunk& chunk) override;                                 // [main-thread]
  int ReadStateChunk(const tc::fw::ByteChunk& chunk, int startPos) override;               // [main-thread]
  // Sends the response curves when the page is shown and they changed (SendCurves). [main-thread]
  void OnPeriodicTick() override;
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override;  // [audio-thread]
  // [audio-thread], or the host's set-up call while nothing processes.
  void OnProcessingReset() override;
#if TC_AAX_BUILD
  // The host's window holding the editor has a new size (AAX build only).
  void OnHostWindowResize(int width, int height) override;
#endif
  // The page is shown again: it gets the curves of this moment at once. [main-thread]
  void OnEditorShown() override;

  // The per-slice work at the processing rate: isolate and compress each band, apply the four
  // shelves to the full-band signal, then solo. `in` and `out` hold cachedChannels pointers to
  // n frames each (the same buffers without oversampling). [audio-thread]
  void ProcessOversampledBlock(double** in, double** out, int n);

  // The user preset folder ("" when no home folder can be found); no trailing separator.
  std::string UserPresetFolder() const;
  // The UIMode stored in "preferences.json", 0 when there is none. Creates the folder if missing.
  int ReadPreferences();
  // Writes {"dark":mode} to "preferences.json" under pluginMutex; nothing when the folder is gone.
  void WritePreferences(int mode);
  // Refills userPresetNames with the ".fxp" names in the folder (creating the folder if missing).
  void ScanUserPresets();

  // The editor's page loader, installed as the framework's editor initialisation function.
  void LoadEditorPage();

 private:
  friend struct TavrikCorvelProbe;  // white-box access for the unit tests

  void InitParameters();
  void MakeFactoryPresets();
  // [audio-thread] Applies the parameters marked in pendingChanges, in index order.
  void ApplyPendingChanges();
  // [audio-thread] Gives the processing objects the parameter's present value.
  void ApplyParameter(int paramIdx);
  // [audio-thread] Band b's crossover and shelf take the place the crossover frequencies give it.
  void PlaceBand(int band);
  // [audio-thread] The body of the processing reset, without the early return.
  void ResetProcessing();
  // Main thread: reports the latency the current "Oversampling" choice will have once the next
  // block resets the processing, when it differs from the one reported.
  void AnnounceOversamplingLatency();
  // The factor "Oversampling" chooses at this host rate: 1, 2 or 4.
  int ChosenOversamplingFactor(double sampleRate) const;
  // Whether the chain is built for the host rate and the factor "Oversampling" chooses now.
  bool ProcessingMatchesSettings() const;
  // ProcessOversampledBlock on at most kBandBufferFrames frames.
  void ProcessSlice(double** in, double** out, int n);
  // [any-thread] With Link I/O on, Output level takes the negative of Input level.
  void ApplyLinkIO();
  // [any-thread] A band's Solo switched on switches the other bands' Solo off.
  void MakeSoloExclusive(int band);
  // Ensures the user preset folder exists (only its last component is created).
  static void EnsureFolder(const std::string& folder);
  // Page messages about user presets (user_presets.cpp), and the preset list they send.
  void LoadUserPreset(std::string_view name);
  void SaveUserPreset(std::string_view name);
  void SendUserPresetList();
  // The five response curves (band curves 1 to 4, then the EQ curve) as they stand now.
  using ResponseCurves = std::array<std::array<double, tc::editor::kCurvePointCount>, kCurveCount>;
  void ComputeCurves(ResponseCurves& curves);
  // While the page is shown (IsEditorShown): computes the curves and sends all five, in tag
  // order, unless the page already has exactly these (`evenIfUnchanged` sends them anyway).
  // Nothing is computed while no one can see the page. [main-thread]
  void SendCurves(bool evenIfUnchanged);

  // Members, in declaration order.
  //
  // Written by the audio thread only (the set-up call while nothing processes); relaxed atomics
  // so that a look from another thread (the set-up's early return, a test) reads them whole.
  RelaxedValue<int> cachedChannels{-1};    // input channels seen by the last ProcessBlock
  RelaxedValue<int> cachedBlockSize{512};  // host block length last seen
  RelaxedValue<int> cachedSampleRate{0};   // host rate (truncated) of the last reset
  RelaxedValue<int> oversamplingRate{1};   // 1, 2 or 4
  RelaxedValue<double> postGain{1.0};      // final output factor chosen with the factor
  // Set by any thread ("Oversampling" changed), taken by the audio thread: reset at the next block.
  std::atomic<bool> resetPending{true};
  // Set by any thread (one bit per parameter index whose value changed), taken whole by the audio
  // thread at the start of a block.
  std::atomic<std::uint64_t> pendingChanges{0};
  // The processing fields: written by the audio thread only.
  RelaxedValue<bool> bandSolo[kBandCount];
  RelaxedValue<bool> bandBypass[kBandCount];
  RelaxedValue<bool> bandExpand[kBandCount];
  RelaxedValue<double> inputGain{1.0};   // linear
  RelaxedValue<double> outputGain{1.0};  // linear
  RelaxedValue<double> bandGainDb[kBandCount];
  // Published by the audio thread for the tick: the processing rate of the last reset, and the
  // gain each shelf was given on the last slice (dB).
  RelaxedValue<int> processingRate{eqBand::kInitialSampleRate};
  RelaxedValue<double> shelfGainDb[kBandCount];
  // Per band, kMaxChannelCount channel buffers of kBandBufferFrames doubles (the isolated,
  // compressed band).
  std::array<std::vector<std::unique_ptr<double[]>>, kBandCount> bandBuffers;
  std::vector<std::string> userPresetNames;  // main thread only
  std::mutex pluginMutex;                    // main thread: preset save, editor resize, preferences write
  tc::fw::Oversampler oversampler;           // audio thread only
  int uiMode = kUIModeAuto;                  // main thread only
  // Audio thread only; the compressors' block peaks are read by the tick.
  EqBandPtr crossoverFilters[kBandCount];
  EqBandPtr dynamicShelves[kBandCount];
  std::unique_ptr<compBand> compressors[kBandCount];
  // The switches of "Bypass": audio thread only (restarted with each new stream).
  tc::fw::BypassFade bypassFade{tc::fw::kDefaultSampleRate};
  // Main thread only: the curves the loaded page was sent last, and whether it has any.
  ResponseCurves sentCurves{};
  bool curvesSent = false;

  // Channel pointers into bandBuffers, for the band objects' double** interfaces.
  double* bandChannels[kBandCount][kMaxChannelCount] = {};
  // Diagnostics (audio thread): slices processed, and the length of the last one.
  std::uint64_t sliceCount = 0;
  int lastSliceFrames = 0;
  // Full processing resets performed.
  RelaxedValue<int> resetCount{0};
  // Diagnostics (main thread): sets of response curves computed.
  std::uint64_t curveSetsComputed = 0;
};

// The configuration record handed to the framework as the first act of construction.
tc::fw::Config MakeTavrikCorvelConfig();
