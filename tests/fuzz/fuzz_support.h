#pragma once
// Shared by the libFuzzer targets: a scratch user folder (the plug-in reads and writes
// "preferences.json" and presets there, never in the user's own folder), and the checks that turn
// a wrong result into a crash that libFuzzer reports with its input.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/framework/plugin_base.h"

namespace tc::fuzz {

// Points XDG_DATA_HOME at a new temporary folder; returns the plug-in's user folder inside it.
inline std::string UseScratchUserFolder() {
  static const std::string folder = [] {
    char scratch[] = "/tmp/tc_fuzz_XXXXXX";
    if (::mkdtemp(scratch) == nullptr) std::abort();
    ::setenv("XDG_DATA_HOME", scratch, 1);
    return std::string(scratch) + "/TavrikCorvel";
  }();
  return folder;
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

// Every parameter's plain value within its range (so not NaN), its normalised value within 0..1.
inline void CheckParameters(const fw::PluginBase& plugin) {
  for (int i = 0; i < plugin.NParams(); ++i) {
    const fw::Param& param = *plugin.GetParam(i);
    const double value = param.Value();
    const double normalized = param.GetNormalized();
    if (!(value >= param.GetMin() && value <= param.GetMax()) || !(normalized >= 0.0 && normalized <= 1.0)) {
      Fail("parameter " + param.GetName() + " holds " + std::to_string(value));
    }
  }
}

}  // namespace tc::fuzz
