#pragma once
// The bundles the module tests load, each with what its factory must say, a parameter that changes
// the output level, a few edits for the state tests, and the same plug-in made directly (linked
// into the test) as the reference for processing.

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/plugin_base.h"
#include "platform/vst3/interfaces/base_types.h"
#include "platform/vst3/interfaces/parameter_changes.h"
#include "tests/vst3/test_effect.h"

#ifdef TC_TAVRIK_CORVEL_BUNDLE
#include "plugin/create_instance.h"
#include "plugin/plugin_types.h"
#include "plugin/tavrik_corvel.h"
#endif

namespace tc::vst3::testing {

using PluginPointer = std::unique_ptr<fw::PluginBase, void (*)(fw::PluginBase*)>;

struct ModuleSubject {
  std::string name;  // the class name, also the name of the test instantiation
  std::filesystem::path bundle;
  std::string vendor;
  std::string url;
  std::string email;
  std::string subCategories;
  std::vector<uint8> classIdBytes;
  int parameterCount = 0;  // the plug-in's own, without the host bypass
  ParamID levelParam = 0;
  double levelNormalized = 0.5;
  ParamID couplingParam = 0;  // changing it makes the plug-in change
  ParamID coupledParam = 0;   // this one (and tell the host)
  std::vector<std::pair<ParamID, double>> stateEdits;
  std::function<PluginPointer()> makeDirect;
};

// Test names show the bundle, not the bytes of the record.
inline void PrintTo(const ModuleSubject& subject, std::ostream* out) { *out << subject.name; }

inline std::vector<ModuleSubject> ModuleSubjects() {
  std::vector<ModuleSubject> subjects;
#ifdef TC_TAVRIK_CORVEL_BUNDLE
  subjects.push_back({
    .name = "TavrikCorvel", .bundle = TC_TAVRIK_CORVEL_BUNDLE, .vendor = "Tavrik", .url = "https://www.tavrik.audio",
    .email = "support@tavrik.audio", .subCategories = "Fx|Dynamics",
#if defined(_WIN32)
    // 0xF2AEE70D, 0x00DE4F4E, "Tvrk", "kP3x" as a COM GUID: word 1 least significant byte
    // first, the halves of word 2 each least significant byte first, the codes in order.
        .classIdBytes = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F, 'T', 'v', 'r', 'k', 'k', 'P', '3', 'x'},
#else
    // 0xF2AEE70D, 0x00DE4F4E, "Tvrk", "kP3x", each word most significant byte first.
        .classIdBytes = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 'v', 'r', 'k', 'k', 'P', '3', 'x'},
#endif
    .parameterCount = kParamCount,
    // Band 1's shelf gain: audible, and coupled to nothing (with "Link I/O" on, the state
    // restore sets "Output level" from "Input level").
        .levelParam = kBandGain,
    .levelNormalized = 0.25,           // -4.5 dB
        .couplingParam = kInputLevel,  // with "Link I/O" on
        .coupledParam = kOutputLevel,
    .stateEdits = {{kBandThreshold, 0.5},
                   {BandParam(1, kBandRatio), 0.3},
                   {BandParam(2, kBandSource), 0.5},
                   {kMidCrossFreq, 0.4},
                   {kOversampling, 1.0 / 3.0}},  // 2X: latency and the oversampled path
        .makeDirect = [] { return PluginPointer(CreatePluginInstance(fw::InstanceInfo{}), &fw::DestroyPlugin); },
  });
#endif
  subjects.push_back({
    .name = "TcTestEffect", .bundle = TC_TEST_EFFECT_BUNDLE, .vendor = "Tavrik", .url = "https://tavrik.example/test",
    .email = "test@tavrik.example", .subCategories = "Fx",
#if defined(_WIN32)
    .classIdBytes = {0x66, 0x45, 0x63, 0x54, 0x65, 0x66, 0x74, 0x63, 'T', 'v', 'r', 'k', 't', 'E', 'f', 'f'},
#else
    .classIdBytes = {0x54, 0x63, 0x45, 0x66, 0x66, 0x65, 0x63, 0x74, 'T', 'v', 'r', 'k', 't', 'E', 'f', 'f'},
#endif
    .parameterCount = kTestParamCount, .levelParam = kGainParam,
    .levelNormalized = 0.75,           // +12 dB
        .couplingParam = kInputParam,  // with "Link" on
        .coupledParam = kOutputParam,
    .stateEdits = {{kModeParam, 1.0}, {kFreqParam, 0.3}, {kLatencyParam, 0.25}, {kInvertParam, 1.0}},
    .makeDirect = [] { return PluginPointer(new TestEffect(), &fw::DestroyPlugin); },
  });
  return subjects;
}

}  // namespace tc::vst3::testing
