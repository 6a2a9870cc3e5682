#pragma once
// TestEffect: a small plug-in on tc::fw::PluginBase for testing the VST3 adapter, shaped like the
// real one where the adapter cares: "1-1 2-2", one parameter of each kind, a coupling made from
// OnParameterChange (Link: "Output" follows the negative of "Input"), a latency that follows a
// parameter and is reported from the first block after it changes (as an oversampling change
// is), and a state chunk of an int32 length and JSON text with the raw-value fallback.
//
// Its processing keeps state across blocks (a one-pole low-pass and a delay line as long as the
// latency), so a lost, repeated or misplaced sample shows in the output.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/framework/plugin_base.h"

namespace tc::vst3::testing {

enum TestParam {
  kGainParam,
  kInvertParam,
  kModeParam,
  kFreqParam,
  kInputParam,
  kOutputParam,
  kLinkParam,
  kLatencyParam,
  kTestParamCount
};

inline constexpr int kMaxTestLatency = 8;

inline fw::Config MakeTestEffectConfig() {
  return fw::Config{.nParams = kTestParamCount,
                    .nPresets = 1,
                    .channelIOStr = "1-1 2-2",
                    .pluginName = "TcTestEffect",
                    .productName = "TcTestEffect",
                    .mfrName = "Tavrik",
                    .vendorVersion = 0x00010004,
                    .uniqueID = fw::FourCC("tEff"),
                    .mfrID = fw::FourCC("Tvrk"),
                    .plugDoesChunks = true,
                    .bundleID = "",
                    .appGroupID = ""};
}

// One call of OnParameterChange.
struct ChangeRecord {
  int paramIdx = 0;
  int source = 0;
  int sampleOffset = 0;
  bool operator==(const ChangeRecord&) const = default;
};

class TestEffect : public fw::PluginBase {
 public:
  TestEffect() : fw::PluginBase(fw::InstanceInfo{}, MakeTestEffectConfig()) {
    GetParam(kGainParam)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
    GetParam(kInvertParam)->InitBool("Invert", false);
    GetParam(kModeParam)->InitEnum("Mode", 0, {"Stereo", "Mid", "Side"});
    GetParam(kFreqParam)->InitFrequency("Freq", 2000.0, 20.0, 20000.0, 1.0);
    GetParam(kInputParam)->InitDouble("Input", 0.0, -18.0, 18.0, 0.1, "dB", fw::Param::kFlagMeta);
    GetParam(kOutputParam)->InitDouble("Output", 0.0, -18.0, 18.0, 0.1, "dB", fw::Param::kFlagMeta);
    GetParam(kLinkParam)->InitBool("Link", true);
    GetParam(kLatencyParam)->InitInt("Latency", 0, 0, kMaxTestLatency, "smp");
    MakeDefaultPreset();
  }

  // Allocates nothing: it may run on an audio thread under test.
  void OnParameterChange(int paramIdx, int source, int sampleOffset) override {
    const int slot = recordCount.fetch_add(1, std::memory_order_relaxed);
    if (slot < static_cast<int>(records.size())) {
      records[static_cast<std::size_t>(slot)] = {paramIdx, source, sampleOffset};
    }
    if (paramIdx == kInputParam && GetParam(kLinkParam)->Bool()) {
      SetParameterValue(kOutputParam, 1.0 - GetParam(kInputParam)->GetNormalized());
    }
    if (paramIdx == kLatencyParam) {
      resetPending.store(true, std::memory_order_relaxed);
    }
  }

  void OnPeriodicTick() override { ++ticks; }

  void OnProcessingReset() override {
    ++resets;
    latency = GetParam(kLatencyParam)->Int();
    SetLatency(latency);
    for (auto& channel : delay) channel.fill(0.0);
    lowpass = {};
    writePos = 0;
  }

  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    if (resetPending.exchange(false, std::memory_order_relaxed)) OnProcessingReset();
    ++blocks;
    framesProcessed += nFrames;
    const double db = GetParam(kGainParam)->Value() + GetParam(kInputParam)->Value() + GetParam(kOutputParam)->Value();
    const double gain = std::exp(db * 0.1151292546497) * (GetParam(kInvertParam)->Bool() ? -1.0 : 1.0);
    const double coefficient =
        1.0 - std::exp(-2.0 * 3.141592653589793 * GetParam(kFreqParam)->Value() / GetSampleRate());
    const int mode = GetParam(kModeParam)->Int();
    const int nIn = NInChansConnected();
    const int nOut = NOutChansConnected();
    for (int i = 0; i < nFrames; ++i) {
      double x[2] = {nIn > 0 ? inputs[0][i] : 0.0, nIn > 1 ? inputs[1][i] : 0.0};
      if (nIn == 2 && mode != 0) {
        const double mid = 0.5 * (x[0] + x[1]);
        const double side = 0.5 * (x[0] - x[1]);
        x[0] = x[1] = mode == 1 ? mid : side;
      }
      for (int ch = 0; ch < nOut && ch < 2; ++ch) {
        lowpass[static_cast<std::size_t>(ch)] += coefficient * (x[ch] - lowpass[static_cast<std::size_t>(ch)]);
        auto& line = delay[static_cast<std::size_t>(ch)];
        line[static_cast<std::size_t>(writePos)] = lowpass[static_cast<std::size_t>(ch)];
        const int readPos = (writePos - latency + kDelaySize) % kDelaySize;
        outputs[ch][i] = gain * line[static_cast<std::size_t>(readPos)];
      }
      writePos = (writePos + 1) % kDelaySize;
    }
  }

  // int32 length, then {"params":[{"name","value"}...],"version":"1.0.4"}; a text that does not
  // read falls back to the raw parameter list from the same position.
  bool WriteStateChunk(fw::ByteChunk& chunk) override {
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < NParams(); ++i) {
      params.push_back({{"name", GetParam(i)->GetName()}, {"value", GetParam(i)->Value()}});
    }
    chunk.PutStr(nlohmann::json{{"params", params}, {"version", "1.0.4"}}.dump());
    return true;
  }
  int ReadStateChunk(const fw::ByteChunk& chunk, int startPos) override {
    std::int32_t length = 0;
    if (chunk.GetInt32(length, startPos) < 0) {
      UnserializeParams(chunk, startPos);
      return -1;
    }
    const std::int64_t end = std::int64_t{startPos} + 4 + length;
    std::string text;
    if (length > 0 && chunk.Holds(startPos + 4, length)) {
      text.assign(reinterpret_cast<const char*>(chunk.GetData()) + startPos + 4, static_cast<std::size_t>(length));
    }
    try {
      const auto document = nlohmann::json::parse(text);
      for (const auto& element : document.at("params")) {
        for (int i = 0; i < NParams(); ++i) {
          if (element.at("name").get<std::string>() == GetParam(i)->GetName()) {
            SetParameterFromState(i, element.at("value").get<double>());
          }
        }
      }
      RunParameterChangePass(fw::kPresetRecall);
    } catch (const nlohmann::json::exception&) {
      UnserializeParams(chunk, startPos);
    }
    return static_cast<int>(std::clamp<std::int64_t>(end, -1, 0x7FFFFFFF));
  }

  std::vector<ChangeRecord> Records() const {
    const int n = std::min<int>(recordCount.load(), static_cast<int>(records.size()));
    return {records.begin(), records.begin() + n};
  }
  void ClearRecords() { recordCount.store(0); }

  std::array<ChangeRecord, 4096> records{};
  std::atomic<int> recordCount{0};
  std::atomic<bool> resetPending{true};
  int resets = 0;
  int blocks = 0;
  int ticks = 0;
  long long framesProcessed = 0;

 private:
  static constexpr int kDelaySize = kMaxTestLatency + 1;
  int latency = 0;
  std::array<std::array<double, kDelaySize>, 2> delay{};
  std::array<double, 2> lowpass{};
  int writePos = 0;
};

}  // namespace tc::vst3::testing
