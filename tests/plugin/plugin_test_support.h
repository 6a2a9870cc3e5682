#pragma once
// Shared by the plug-in tests: white-box access to TavrikCorvel and the band classes, a temporary
// user folder, recording fakes for the host and the web view, and a fixture that brings a
// plug-in up the way a host does.

#include <dirent.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"

#include "tests/plugin/probes.h"
#include "tests/support/temp_data_home.h"

#if defined(_WIN32)
// On Windows XDG_DATA_HOME means nothing: the plug-in's folder is in the user's local application
// data (tests/windows covers it); the scratch folder and variable are made all the same.
#include "tests/windows/posix_test_shim.h"
#endif

namespace tc::plugintest {

using Probe = TavrikCorvelProbe;

using testsupport::EnvGuard;
using testsupport::TempDataHome;

// Records without allocating for a long while, so that the tests counting the allocations of
// processing on the main thread (where the framework calls the host at once) count none of its own.
class RecordingHost : public fw::IHostCallbacks {
 public:
  RecordingHost() {
    informed.reserve(1 << 16);
    latencies.reserve(1 << 12);
    threads.reserve(1 << 16);
  }
  void BeginInformHostOfParamChange(int) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override {
    informed.emplace_back(paramIdx, normalizedValue);
    threads.push_back(std::this_thread::get_id());
  }
  void InformHostOfLatencyChange(int latencySamples) override {
    latencies.push_back(latencySamples);
    threads.push_back(std::this_thread::get_id());
  }
  bool ResizeEditorView(int, int) override { return true; }
  std::vector<std::pair<int, double>> informed;
  std::vector<int> latencies;
  std::vector<std::thread::id> threads;
};

class RecordingWebView : public fw::IWebView {
 public:
  void EvaluateJavaScript(std::string_view script) override {
    scripts.emplace_back(script);
    threads.push_back(std::this_thread::get_id());
  }
  void LoadHTML(std::string_view) override {}
  void Resize(int, int) override {}
  std::vector<std::string> scripts;
  std::vector<std::thread::id> threads;
};

// A plug-in brought up the way a host does it: created, told about the host, initialised (the
// all-parameter pass), set up for 48 kHz and 512-frame blocks, stereo.
struct PluginFixture {
  explicit PluginFixture(double sampleRate = 48000.0, int blockSize = 512) {
    plugin.reset(CreatePluginInstance(fw::InstanceInfo{}));
    plugin->HostSetCallbacks(&host);
    plugin->HostInitialise();
    plugin->HostSetChannelsConnected(2, 2);
    plugin->HostSetupProcessing(sampleRate, blockSize);
  }
  ~PluginFixture() { fw::DestroyPlugin(plugin.release()); }
  PluginFixture(const PluginFixture&) = delete;
  PluginFixture& operator=(const PluginFixture&) = delete;

  fw::Param& param(int idx) { return *plugin->GetParam(idx); }
  // Sets a plain value the way the page does (store, host told, OnParameterChange and
  // OnParameterChangeForEditor on the main thread).
  void set(int idx, double plainValue) {
    const double normalized = plugin->GetParam(idx)->ToNormalized(plainValue);
    plugin->SetParameterValue(idx, normalized);
    plugin->OnParameterChangeForEditor(idx, fw::kUI);
  }
  // Stores an exact plain value and applies it, as a state restore does.
  void setPlain(int idx, double plainValue) {
    plugin->GetParam(idx)->Set(plainValue);
    plugin->OnParameterChange(idx, fw::kPresetRecall, -1);
  }
  // What the audio thread does at the start of its next block: the processing takes up every
  // parameter change made since the last one.
  void startOfBlock() { TavrikCorvelProbe::applyPendingChanges(*plugin); }
  // Processes one stereo block in place (inputs are the outputs).
  void process(std::vector<double>& left, std::vector<double>& right) {
    double* channels[2] = {left.data(), right.data()};
    plugin->HostProcessBlock(channels, channels, static_cast<int>(left.size()));
  }

  TempDataHome home;
  RecordingHost host;
  std::unique_ptr<TavrikCorvel> plugin;
};

inline std::vector<double> Noise(std::size_t frames, unsigned seed, double amplitude = 0.5) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
  std::vector<double> v(frames);
  for (double& x : v) x = uniform(generator);
  return v;
}

inline std::vector<double> Sine(std::size_t frames, double hz, double sampleRate, double amplitude) {
  std::vector<double> v(frames);
  for (std::size_t i = 0; i < frames; ++i)
    v[i] = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / sampleRate);
  return v;
}

// Host automation for block `block` of a run, of every kind the processing reacts to, with
// values that change from block to block: the input level (Link I/O then sets the output level),
// an exclusive Solo, the three crossovers, a band gain, Expand, a band's Bypass, Source, the
// automatic attack and release and the plug-in's "Bypass" (on for two blocks in eight: a fade in,
// a bypassed block, a fade out); and "Oversampling" at the normalized value the caller gives for
// this block (a change resets the processing on the thread that processes). Every seventh block
// is shorter than the host's maximum of 512 frames.
struct AutomatedBlock {
  std::array<fw::ParamChangePoint, 12> changes;
  int frames;
};

inline AutomatedBlock AutomationForBlock(int block, double oversamplingNormalized) {
  const double x = (block % 10) / 10.0;
  return {{{
              {kInputLevel, x, 0},
              {BandParam(block % 4, kBandSolo), block % 3 == 0 ? 1.0 : 0.0, 5},
              {kLowCrossFreq, x, 9},
              {kMidCrossFreq, 1.0 - x, 9},
              {kHighCrossFreq, x, 9},
              {BandParam(1, kBandGain), x, 100},
              {BandParam(2, kBandExpand), block % 2 == 0 ? 1.0 : 0.0, 200},
              {BandParam(3, kBandBypass), block % 5 == 0 ? 1.0 : 0.0, 300},
              {BandParam(0, kBandSource), x, 0},
              {kAutoAttackRelease, x, 0},
              {kBypass, block % 8 == 4 || block % 8 == 5 ? 1.0 : 0.0, 0},
              {kOversampling, oversamplingNormalized, 0},
          }},
          block % 7 == 0 ? 256 : 512};
}

inline bool AllFinite(const std::vector<double>& v) {
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The folder holding this suite's committed fixtures.
inline std::string FixturePath(const std::string& name) {
  const char* root = std::getenv("TC_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/tests/plugin/fixtures/" + name;
}

}  // namespace tc::plugintest
