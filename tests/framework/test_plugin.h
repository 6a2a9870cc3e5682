/*
 * Defines a plug-in with seven parameters on PluginBase and two recording fakes, one for the host
 * callbacks and one for the web view, so tests can assert on what the framework calls. Parameter
 * callbacks go into a fixed array through an atomic counter, so recording never allocates. Editor
 * messages, MIDI, editor events, ticks, resets and blocks go into plain vectors and counters. With
 * Link on, a Level change drives Out, which mimics a coupled pair. EditorFixture wires the host,
 * attaches the view and loads the page, then clears what that set-up produced, so each test starts
 * with empty scripts and records.
 */
#pragma once
// A small plug-in for the framework tests: one parameter of each kind plus a linked pair that
// couples the way the real plug-in's Link I/O does, a JSON state like the real one, and recording
// fakes for the host and the web view.

#include <array>
#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/framework/plugin_base.h"

namespace tc::fw::testing {

// kTestParamCount is the last enumerator, so it equals the number of parameters (7) and is passed
// as nParams; every enumerator is therefore a valid parameter index.
enum TestParam { kSwitch, kMode, kLevel, kTime, kFreq, kLink, kOut, kTestParamCount };
inline constexpr int kTestPresetCount = 4;

inline Config MakeTestConfig() {
  return Config{.nParams = kTestParamCount,
                .nPresets = kTestPresetCount,
                .channelIOStr = "1-1 2-2",
                .pluginName = "TestPlug",
                .productName = "TestPlug",
                .mfrName = "Tavrik",
                .vendorVersion = 0x00010004,
                .uniqueID = FourCC("kP3x"),
                .mfrID = FourCC("Tvrk"),
                .latency = 0,
                .plugDoesChunks = true,
                .plugHasUI = true,
                .plugWidth = 1080,
                .plugHeight = 720,
                .plugMinWidth = 360,
                .plugMaxWidth = 3240,
                .plugMinHeight = 240,
                .plugMaxHeight = 2160,
                .plugHostResize = false,
                .bundleID = "",
                .appGroupID = ""};
}

// One call of OnParameterChange or OnParameterChangeForEditor.
struct ChangeRecord {
  bool forEditor = false;
  int paramIdx = 0;
  int source = 0;
  int sampleOffset = 0;
  bool operator==(const ChangeRecord&) const = default;
};

class TestPlugin : public PluginBase {
 public:
  // Each of the seven indices below kTestParamCount is initialised exactly once, with a different
  // kind per parameter; Level carries kFlagMeta, and Out has the same range without it.
  TestPlugin() : PluginBase(InstanceInfo{}, MakeTestConfig()) {
    GetParam(kSwitch)->InitBool("Switch", false);
    GetParam(kMode)->InitEnum("Mode", 0, {"Stereo", "Mid", "Side"});
    GetParam(kLevel)->InitDouble("Level", 0.0, -18.0, 18.0, 0.1, "dB", Param::kFlagMeta);
    GetParam(kTime)->InitMilliseconds("Time", 10.0, 1.0, 1000.0);
    GetParam(kFreq)->InitFrequency("Freq", 100.0, 40.0, 500.0, 1.0);
    GetParam(kLink)->InitBool("Link", true);
    GetParam(kOut)->InitDouble("Out", 0.0, -18.0, 18.0, 0.1, "dB");
  }

  // Records without allocating, so that it may run on an audio thread under test.
  void OnParameterChange(int paramIdx, int source, int sampleOffset) override {
    Record({false, paramIdx, source, sampleOffset});
    // Out is set to one minus Level's normalized value, so a Level at normalized 0.75 puts Out at
    // 0.25; with Link off, Level changes leave Out alone.
    if (paramIdx == kLevel && GetParam(kLink)->Bool()) {
      SetParameterValue(kOut, 1.0 - GetParam(kLevel)->GetNormalized());
    }
  }
  void OnParameterChangeForEditor(int paramIdx, int source) override {
    Record({true, paramIdx, source, -1});
    // Any parameter reaching the editor while Link is on resends Out's current value to the page,
    // not only a change of Level.
    if (GetParam(kLink)->Bool()) SendParameterValueFromDelegate(kOut, GetParam(kOut)->Value(), false);
  }

  bool OnEditorMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copies the dataSize bytes, so tests can inspect the payload after the call; returning true
    // reports every tag as handled.
    editorMessages.push_back({msgTag, ctrlTag, std::vector<std::uint8_t>(bytes, bytes + dataSize)});
    return true;
  }
  void OnEditorOpen() override { ++editorOpened; }
  void OnEditorClose() override { ++editorClosed; }
  void OnEditorShown() override { ++editorShown; }
  void OnPeriodicTick() override { ++ticks; }
  void OnProcessingReset() override { ++resets; }
  void ProcessMidiMsg(const MidiMsg& msg) override { midi.push_back(msg); }
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    ++blocks;
    // Only the connected input channels are written, and outputs[ch] must exist for each of them;
    // in-place buffers work because each sample is read before it is written.
    for (int ch = 0; ch < NInChansConnected(); ++ch) {
      for (int i = 0; i < nFrames; ++i) outputs[ch][i] = 2.0 * inputs[ch][i];
    }
  }

  // The state: int32 length, then {"params":[{"name","value"}...],"version":"1.0.4"}; a text that
  // does not parse falls back to the raw parameter list.
  bool WriteStateChunk(ByteChunk& chunk) override {
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < NParams(); ++i)
      params.push_back({{"name", GetParam(i)->GetName()}, {"value", GetParam(i)->Value()}});
    // The version is fixed at "1.0.4"; PutStr writes the int32 length before the text, which gives
    // the layout described above.
    const std::string text = nlohmann::json{{"params", params}, {"version", "1.0.4"}}.dump();
    chunk.PutStr(text);
    return true;
  }
  int ReadStateChunk(const ByteChunk& chunk, int startPos) override {
    std::string text;
    // end is the read position after the string, or negative when the string cannot be read;
    // parsing with exceptions off turns bad text into a discarded value instead of throwing.
    const int end = chunk.GetStr(text, startPos);
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    // In the fallback, the same bytes from startPos are read as the raw parameter list, and end is
    // returned as is, even when it is negative.
    if (end < 0 || doc.is_discarded() || !doc.is_object() || !doc.contains("params")) {
      UnserializeParams(chunk, startPos);
      return end;
    }
    try {
      // Parameters are matched by name, so order and unknown names do not matter, a repeated name
      // applies its last value, and parameters that are absent keep their value.
      for (const auto& element : doc["params"]) {
        for (int i = 0; i < NParams(); ++i) {
          if (element.value("name", "") == GetParam(i)->GetName()) SetParameterFromState(i, element.value("value", 0.0));
        }
      }
    } catch (const nlohmann::json::exception&) {
      UnserializeParams(chunk, startPos);
      return end;
    }
    // A single change pass runs after every value is set, so OnParameterChange sees the loaded
    // state as a whole.
    RunParameterChangePass(kPresetRecall);
    return end;
  }

  void Record(const ChangeRecord& record) {
    // fetch_add hands each caller its own slot, even across threads; after 4096 records further
    // ones are dropped while the count keeps rising.
    const int slot = recordCount.fetch_add(1, std::memory_order_relaxed);
    if (slot < static_cast<int>(records.size())) records[static_cast<std::size_t>(slot)] = record;
  }
  std::vector<ChangeRecord> Records() const {
    // The count is clamped to the array size, so an overflowed run returns the first 4096 records.
    const int n = std::min<int>(recordCount.load(), static_cast<int>(records.size()));
    return {records.begin(), records.begin() + n};
  }
  // This only rewinds the counter; old entries stay until they are overwritten.
  void ClearRecords() { recordCount.store(0); }

  std::vector<double> Values() const {
    std::vector<double> values;
    for (int i = 0; i < NParams(); ++i) values.push_back(GetParam(i)->Value());
    return values;
  }

  struct EditorMessage {
    int msgTag;
    int ctrlTag;
    std::vector<std::uint8_t> data;
  };
  std::vector<EditorMessage> editorMessages;
  std::vector<MidiMsg> midi;
  // A fixed array instead of a vector, so that Record never allocates.
  std::array<ChangeRecord, 4096> records{};
  std::atomic<int> recordCount{0};
  int editorOpened = 0, editorClosed = 0, editorShown = 0, ticks = 0, resets = 0, blocks = 0;
};

class RecordingWebView : public IWebView {
 public:
  void EvaluateJavaScript(std::string_view script) override { scripts.emplace_back(script); }
  void LoadHTML(std::string_view html) override { pages.emplace_back(html); }
  void Resize(int width, int height) override { sizes.emplace_back(width, height); }
  std::vector<std::string> scripts;
  std::vector<std::string> pages;
  std::vector<std::pair<int, int>> sizes;
};

class RecordingHost : public IHostCallbacks {
 public:
  void BeginInformHostOfParamChange(int paramIdx) override { events.push_back("begin " + std::to_string(paramIdx)); }
  void EndInformHostOfParamChange(int paramIdx) override { events.push_back("end " + std::to_string(paramIdx)); }
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override {
    events.push_back("set " + std::to_string(paramIdx));
    informed.emplace_back(paramIdx, normalizedValue);
  }
  void InformHostOfLatencyChange(int latencySamples) override {
    events.push_back("latency " + std::to_string(latencySamples));
  }
  bool ResizeEditorView(int width, int height) override {
    events.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    // Tests set agreesToResize to false to make the host refuse a resize.
    return agreesToResize;
  }
  bool agreesToResize = true;
  std::vector<std::string> events;
  std::vector<std::pair<int, double>> informed;
};

// A test plug-in with the recording host attached and a page loaded in the recording web view.
struct EditorFixture {
  EditorFixture() {
    plugin.HostSetCallbacks(&host);
    plugin.EditorAttach(&view);
    plugin.EditorPageLoaded();
    // Cleared after the page has loaded, so assertions see only what the test itself triggers.
    view.scripts.clear();
    plugin.ClearRecords();
  }
  TestPlugin plugin;
  RecordingHost host;
  RecordingWebView view;
};

// The folder holding this test's committed fixtures.
inline std::string FixturePath(const std::string& name) {
  // If TC_SOURCE_DIR is unset, the path is relative to the current directory.
  const char* root = std::getenv("TC_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/tests/framework/fixtures/" + name;
}

}  // namespace tc::fw::testing
