// tc-offline-host: runs a VST3 effect over a sound file, offline, through the VST3 interfaces
// alone. See README.md beside this file for the usage.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/byte_chunk.h"
#include "platform/framework/program_file.h"
#include "tools/offline_host/audio_file.h"
#include "tools/offline_host/host_error.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/output_file.h"
#include "tools/offline_host/plugin_instance.h"
#include "tools/offline_host/render.h"
#include "tools/offline_host/test_signal.h"

namespace {

using namespace tc::vst3;
using namespace tc::vst3::host;
using namespace tc::offline;

// Printed unchanged by --help; UsageError messages point to it rather than repeating it.
constexpr const char* kUsage = R"(usage:
  tc-offline-host [options] BUNDLE INPUT OUTPUT   process INPUT (mono or stereo) into OUTPUT
  tc-offline-host --info BUNDLE                   describe the module's factory and classes
  tc-offline-host --list-params [--state FILE] [--preset NAME|FILE] [--param "NAME=VALUE"] BUNDLE
                                                  list the parameters: ranges, units, texts, and
                                                  the values the options set
  tc-offline-host --list-presets BUNDLE           list the plug-in's factory presets
  tc-offline-host --generate OUTPUT [--seconds S] [--sample-rate HZ] [--channels 1|2]
                                                  write a test signal (pink noise and drums)

BUNDLE is a .vst3 bundle folder or the module's binary. OUTPUT's extension picks the file:
.wav (32-bit float), .flac (24-bit), .aiff (32-bit float) or .ogg (Vorbis). OUTPUT is written
under a temporary name and takes its place only when complete; an existing file is replaced.

processing options, applied in this order: --state, --preset, then each --param left to right
  --state FILE          restore a saved component state
  --preset NAME|FILE    recall a factory preset by name (any case; see --list-presets), or
                        load a program file (a name ending in .fxp, or a path)
  --param "NAME=VALUE"  set a parameter: NAME is its title (see --list-params), its id, or
                        "host bypass"; VALUE is a number in the parameter's own unit, or one of
                        its texts in any case; switches also take on/off, true/false, yes/no,
                        1/0. A list whose texts begin with digits (Oversampling: 2X, 4X) takes
                        its texts only. Repeatable. A plug-in may move other parameters with
                        one: with TavrikCorvel's "Link I/O" on (its default), "Output level"
                        follows "Input level" (so put "Link I/O=off" first to set them apart)
  --automate "NAME=VALUE@FRAME"
                        host automation: a point at input frame FRAME (at its offset within
                        the block that holds it). Repeatable
  --edit "NAME=VALUE@FRAME"
                        an edit on the host's main thread (the controller alone), made between
                        blocks just before the block that holds input frame FRAME. Repeatable
  --keep-latency        write the output as the plug-in gives it, late by the latency it
                        reports; by default the output lines up with the input (the latency's
                        first frames dropped, as many flushed after the input's end)
  --save-state FILE     save the component state after processing
  --block N             frames per process call (default 512)
  --sample-size 32|64   sample precision of the process calls (default 32)

examples:
  tc-offline-host --preset "Drum Bus" BUNDLE in.wav out.wav
  tc-offline-host --param "Link I/O=off" --param "Output level=-3" BUNDLE in.wav out.flac
  tc-offline-host --param "Oversampling=2x" --param "Bypass 2=on" BUNDLE in.wav out.wav
  tc-offline-host --list-params --preset "Drum Bus" BUNDLE
)";

// Kept apart from HostError so that main exits with 2 and points to --help only for command-line
// mistakes.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Each mode flag overwrites the mode, so the last one given wins; with none the tool processes.
enum class Mode { kProcess, kInfo, kListParams, kListPresets, kGenerate };

// Both halves are raw command-line text; findSetting and normalizedSetting resolve them only once
// a plug-in is loaded.
struct ParamSetting {
  std::string name;
  std::string value;
};

// A setting of --automate or --edit: NAME=VALUE at an input frame.
struct ScheduledSetting {
  ParamSetting setting;
  // An input frame, from 0 to INT32_MAX as parseScheduledSetting allows.
  int64 frame = 0;
};

// Filled by parseOptions in one pass over the arguments; each run mode reads only the fields it
// needs.
struct Options {
  Mode mode = Mode::kProcess;
  // Three paths (bundle, input, output) when processing, one otherwise; parseOptions enforces the
  // count.
  std::vector<std::string> positional;
  std::vector<ParamSetting> params;
  std::vector<ScheduledSetting> automation;
  std::vector<ScheduledSetting> edits;
  std::optional<std::string> preset;
  std::optional<std::filesystem::path> stateIn;
  std::optional<std::filesystem::path> stateOut;
  // Limited to 1 to 1048576 frames by parseOptions.
  int32 blockSize = 512;
  int32 sampleSize = kSample32;
  LatencyHandling latency = LatencyHandling::kCompensate;
  TestSignalSettings signal;
};

// The whole text must be one number: "1e3" gives 1000, while " 3", "3dB" and "+3" fail because
// from_chars takes no spaces, no plus sign and no trailing text; "inf" and "nan" parse but are
// refused by the finiteness check.
std::optional<double> parseNumber(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Trailing text, a value too large for int (from_chars reports an error then) or one outside
// low..high all throw a UsageError naming the option and its range.
int parseWholeNumber(std::string_view option, std::string_view text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high) {
    throw UsageError(std::string(option) + " wants a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

// NAME=VALUE, as --param takes it.
ParamSetting parseSetting(std::string_view option, std::string_view setting) {
  // The last '=' splits, so "A=B=3" gives name "A=B" and value "3"; an empty name is refused, an
  // empty value is not.
  const auto equals = setting.rfind('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw UsageError(std::string(option) + " wants NAME=VALUE, not \"" + std::string(setting) + "\"");
  }
  return {std::string(setting.substr(0, equals)), std::string(setting.substr(equals + 1))};
}

// NAME=VALUE@FRAME, for --automate and --edit.
ScheduledSetting parseScheduledSetting(std::string_view option, std::string_view text) {
  // The last '@' splits: "Gain=-3@48000" gives the setting "Gain=-3" at frame 48000.
  const auto at = text.rfind('@');
  if (at == std::string_view::npos) {
    throw UsageError(std::string(option) + " wants NAME=VALUE@FRAME, not \"" + std::string(text) + "\"");
  }
  return {parseSetting(option, text.substr(0, at)), parseWholeNumber(option, text.substr(at + 1), 0, INT32_MAX)};
}

// Options and positional arguments may come in any order; --help prints the usage and exits with 0
// at once, before later arguments are checked.
Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as this option's value and moves i past it, so that argument is not
    // also read as a positional one.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) {
        throw UsageError(std::string(arg) + " needs a value");
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--info") {
      options.mode = Mode::kInfo;
    } else if (arg == "--list-params") {
      options.mode = Mode::kListParams;
    } else if (arg == "--list-presets") {
      options.mode = Mode::kListPresets;
    } else if (arg == "--preset") {
      options.preset = std::string(value());
    } else if (arg == "--generate") {
      options.mode = Mode::kGenerate;
    } else if (arg == "--param") {
      options.params.push_back(parseSetting(arg, value()));
    } else if (arg == "--automate") {
      options.automation.push_back(parseScheduledSetting(arg, value()));
    } else if (arg == "--edit") {
      options.edits.push_back(parseScheduledSetting(arg, value()));
    } else if (arg == "--state") {
      options.stateIn = std::filesystem::path(value());
    } else if (arg == "--keep-latency") {
      options.latency = LatencyHandling::kKeep;
    } else if (arg == "--save-state") {
      options.stateOut = std::filesystem::path(value());
    } else if (arg == "--block") {
      options.blockSize = parseWholeNumber(arg, value(), 1, 1 << 20);
    } else if (arg == "--sample-size") {
      // The range admits 32 to 64 first; the test below then keeps only the two exact sizes.
      const int bits = parseWholeNumber(arg, value(), 32, 64);
      if (bits != 32 && bits != 64) {
        throw UsageError("--sample-size is 32 or 64, not " + std::to_string(bits));
      }
      options.sampleSize = bits == 64 ? kSample64 : kSample32;
    } else if (arg == "--seconds") {
      const auto seconds = parseNumber(value());
      if (!seconds || *seconds <= 0.0 || *seconds > 3600.0) {
        throw UsageError("--seconds wants a length from above 0 to 3600");
      }
      options.signal.seconds = *seconds;
    } else if (arg == "--sample-rate") {
      options.signal.sampleRate = parseWholeNumber(arg, value(), 8000, 768000);
    } else if (arg == "--channels") {
      options.signal.channels = parseWholeNumber(arg, value(), 1, 2);
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + std::string(arg));
    } else {
      options.positional.emplace_back(arg);
    }
  }
  // Checked only after all arguments are read, so mode flags may follow the paths.
  const std::size_t wanted = options.mode == Mode::kProcess ? 3 : 1;
  if (options.positional.size() != wanted) {
    throw UsageError(options.positional.empty() ? "nothing to do" : "wrong number of arguments");
  }
  return options;
}

// toDbfs gives minus infinity for silence, printed as "-inf"; other values get two decimals.
std::string dbText(double db) {
  if (std::isinf(db)) {
    return "-inf";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", db);
  return text;
}

// ---- modes

int runGenerate(const Options& options) {
  // Measured from the same samples that were written.
  AudioFile file = makeTestSignal(options.signal);
  writeAudioFile(options.positional[0], file);
  const Levels levels = measureLevels(file.channels);
  std::printf("wrote %s: %zu frames, %d channels, %.0f Hz; peak %s dBFS, rms %s dBFS\n", options.positional[0].c_str(),
              file.frames(), options.signal.channels, file.sampleRate, dbText(levels.peakDbfs).c_str(),
              dbText(levels.rmsDbfs).c_str());
  return 0;
}

int runInfo(const Options& options) {
  // Prints the factory's details, then each class; the extra class fields appear only where the
  // module supplies them (hasInfo2).
  const auto module = Module::load(options.positional[0]);
  const FactoryInfo factory = module->factoryInfo();
  std::printf("module          %s\n", module->path().string().c_str());
  std::printf("vendor          %s\n", factory.vendor.c_str());
  std::printf("url             %s\n", factory.url.c_str());
  std::printf("email           %s\n", factory.email.c_str());
  std::printf("factory flags   %d\n", factory.flags);
  const auto classes = module->classes();
  std::printf("classes         %zu\n", classes.size());
  for (std::size_t index = 0; index < classes.size(); ++index) {
    const ClassInfo& info = classes[index];
    std::printf("\nclass %zu\n", index);
    std::printf("  name            %s\n", info.name.c_str());
    std::printf("  category        %s\n", info.category.c_str());
    std::printf("  class id        %s\n", tuidHex(info.cid.data()).c_str());
    std::printf("  cardinality     %d\n", info.cardinality);
    if (info.hasInfo2) {
      std::printf("  sub-categories  %s\n", info.subCategories.c_str());
      std::printf("  vendor          %s\n", info.vendor.c_str());
      std::printf("  version         %s\n", info.version.c_str());
      std::printf("  sdk version     %s\n", info.sdkVersion.c_str());
      std::printf("  class flags     %u\n", info.classFlags);
    }
  }
  return 0;
}

// ---- parameters by name and value

// Largest step count whose every value is listed as a text (switches and choices).
constexpr int32 kMaxListedSteps = 64;

// Each byte goes through unsigned char because tolower with a negative char value is undefined.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// One step means two values, off and on.
bool isSwitch(const ParameterDescription& parameter) { return parameter.stepCount == 1; }

bool isHostBypass(const ParameterDescription& parameter) { return (parameter.flags & ParameterInfo::kIsBypass) != 0; }

// Each value of a stepped parameter with its text, in value order; empty for a continuous one.
std::vector<std::pair<std::string, ParamValue>> valueTexts(const PluginInstance& instance,
                                                           const ParameterDescription& parameter) {
  std::vector<std::pair<std::string, ParamValue>> texts;
  // Continuous parameters (0 steps) and lists longer than kMaxListedSteps get no texts, so they
  // take numbers or whatever the controller's text reader accepts.
  if (parameter.stepCount < 1 || parameter.stepCount > kMaxListedSteps) {
    return texts;
  }
  for (int32 step = 0; step <= parameter.stepCount; ++step) {
    // Steps are spread evenly over 0 to 1: a stepCount of 2 gives 0, 0.5 and 1, each with the
    // controller's text for it.
    const ParamValue normalized = static_cast<double>(step) / parameter.stepCount;
    texts.emplace_back(instance.valueText(parameter.id, normalized), normalized);
  }
  return texts;
}

std::string joined(const std::vector<std::pair<std::string, ParamValue>>& texts) {
  std::string list;
  for (const auto& [text, normalized] : texts) {
    list += (list.empty() ? "" : ", ") + text;
  }
  return list;
}

// Ordered with min and max because normalized 0 may map to the larger plain value; %g prints
// 1000000 as "1e+06".
std::string rangeText(const PluginInstance& instance, const ParameterDescription& parameter) {
  const double low = instance.normalizedToPlain(parameter.id, 0.0);
  const double high = instance.normalizedToPlain(parameter.id, 1.0);
  char range[96];
  std::snprintf(range, sizeof range, "%g to %g", std::min(low, high), std::max(low, high));
  return range;
}

// NAME of --param: a title (or short title; see PluginInstance::findParameter), else a
// parameter id, else "host bypass" (any case) for the parameter the host uses as bypass.
ParameterDescription findSetting(const PluginInstance& instance, const std::string& name) {
  // The title lookup comes first, and only when it throws is NAME read as an id, then as "host
  // bypass"; a title lookup that succeeds wins over an id.
  try {
    return instance.findParameter(name);
  } catch (const HostError& error) {
    const auto list = instance.parameters();
    const auto id = parseNumber(name);
    // An id matches by numeric equality, so "12.0" also finds id 12; the first matching parameter
    // in list order wins.
    for (const auto& parameter : list) {
      if ((id && *id == static_cast<double>(parameter.id)) ||
          (lowerCase(name) == "host bypass" && isHostBypass(parameter))) {
        return parameter;
      }
    }
    std::string message = error.what();
    // The hint is added only when the lookup's message contains " names ", and mentions "host
    // bypass" only when some parameter carries the bypass flag.
    if (message.find(" names ") != std::string::npos) {
      message += "\nname one by its id (--param \"ID=VALUE\")";
      if (std::any_of(list.begin(), list.end(), isHostBypass)) {
        message += ", or the host's bypass as \"host bypass\"";
      }
    }
    throw HostError(message);
  }
}

// True for a list (more than two values, each with a text) whose texts begin with digits, such
// as TavrikCorvel's "Oversampling" (None, 2X, 4X, Auto): a bare number there could mean a text
// ("2" for "2X") as well as a position in the list (its plain value), so it takes texts only.
bool takesTextsOnly(const ParameterDescription& parameter,
                    const std::vector<std::pair<std::string, ParamValue>>& texts) {
  // stepCount above 1 means three or more values; one text starting with a digit is enough, as
  // with None, 2X, 4X, Auto.
  return parameter.stepCount > 1 && std::any_of(texts.begin(), texts.end(), [](const auto& entry) {
           return !entry.first.empty() && std::isdigit(static_cast<unsigned char>(entry.first[0]));
         });
}

// The normalised value for "NAME=VALUE": a number is a plain value, checked against the
// parameter's plain range; a text is one of the parameter's value texts in any case (switches
// also take on/off, true/false, yes/no), else whatever the controller's text reader accepts. A
// list whose texts begin with digits takes its texts only.
ParamValue normalizedSetting(const PluginInstance& instance, const ParameterDescription& parameter,
                             const std::string& text) {
  const auto texts = valueTexts(instance, parameter);
  const auto plain = parseNumber(text);
  // A bare number is accepted here only when it equals one of the texts, ignoring case; "2" is
  // refused when the texts read "2X".
  if (plain && takesTextsOnly(parameter, texts)) {
    for (const auto& [valueText, normalized] : texts) {
      if (lowerCase(valueText) == lowerCase(text)) return normalized;
    }
    throw HostError("the bare number " + text + " is refused for \"" + parameter.title +
                    "\": its texts begin with digits, so a number could mean a text or a position in the list; "
                    "write one of its texts: " +
                    joined(texts));
  }
  // Text path: an exact text match first, then the switch words, then the controller's own text
  // reader.
  if (!plain) {
    const std::string wanted = lowerCase(text);
    for (const auto& [valueText, normalized] : texts) {
      if (lowerCase(valueText) == wanted) {
        return normalized;
      }
    }
    if (isSwitch(parameter)) {
      for (const char* on : {"on", "true", "yes"}) {
        if (wanted == on) return 1.0;
      }
      for (const char* off : {"off", "false", "no"}) {
        if (wanted == off) return 0.0;
      }
    }
    // The controller's failure is replaced by a message listing what this parameter accepts.
    try {
      return instance.valueFromText(parameter.id, text);
    } catch (const HostError&) {
      std::string accepted = texts.empty()
                                 ? "give a number from " + rangeText(instance, parameter) +
                                       (parameter.units.empty() ? "" : " " + parameter.units)
                                 : "it takes " + joined(texts) + ", or a number from " + rangeText(instance, parameter);
      if (isSwitch(parameter)) {
        accepted += "; on/off, true/false, yes/no also work";
      }
      throw HostError("\"" + text + "\" is no value of the parameter \"" + parameter.title + "\" (" + accepted + ")");
    }
  }
  // Number path: the plain value must lie between the plain values of normalized 0 and 1, in
  // either order.
  const double low = instance.normalizedToPlain(parameter.id, 0.0);
  const double high = instance.normalizedToPlain(parameter.id, 1.0);
  // A margin scaled to the range absorbs rounding: for -24 to 24 it is 4.8e-8, so 24.00000001
  // passes and the clamp below keeps its normalized value at 1.
  const double tolerance = 1e-9 * std::max(1.0, std::abs(high - low));
  if (*plain < std::min(low, high) - tolerance || *plain > std::max(low, high) + tolerance) {
    throw HostError("the value " + text + " is outside the range of \"" + parameter.title + "\" (" +
                    rangeText(instance, parameter) + (parameter.units.empty() ? "" : " ") + parameter.units + ")");
  }
  return std::clamp(instance.plainToNormalized(parameter.id, *plain), 0.0, 1.0);
}

// The controller's text for the value, followed by the unit when the parameter has one.
std::string shownValue(const PluginInstance& instance, const ParameterDescription& parameter, ParamValue normalized) {
  std::string shown = instance.valueText(parameter.id, normalized);
  if (!parameter.units.empty()) {
    shown += " " + parameter.units;
  }
  return shown;
}

// ---- modes

int runListPresets(const Options& options) {
  // Uses the module's first audio-effect class and lists its factory presets with their indices.
  const auto module = Module::load(options.positional[0]);
  PluginInstance instance(module, module->firstAudioEffectClass().cid);
  if (!instance.offersPresets()) {
    throw HostError("the module offers no presets (it answers no IPresetAccess)");
  }
  const auto names = instance.factoryPresetNames();
  for (std::size_t index = 0; index < names.size(); ++index) {
    std::printf("%3zu  %s\n", index, names[index].c_str());
  }
  return 0;
}

// Why a plug-in of this project refuses a program file, read from the file itself (the plug-in
// only says that it did). Its class ID ends in the plug-in's four-character code, which program
// files carry at offset 16.
std::string programFileProblem(const std::filesystem::path& path, const TuidBytes& classId) {
  // Runs its checks in order and returns the first that fails: unreadable or too large, no program
  // header, another plug-in's code, an unknown kind, a body that does not parse. A file that
  // passes them all is reported as holding damaged state.
  std::vector<std::uint8_t> bytes;
  if (!tc::fw::ReadProgramFileBytes(path.string(), bytes)) {
    return "it cannot be read, or is larger than " + std::to_string(tc::fw::kMaxStateBytes >> 20) + " MiB";
  }
  // Reads four bytes at the given offset as a big-endian number; used only after the header-size
  // check.
  const auto bigEndian = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
  };
  // Shows a four-byte code as characters, with '?' for any byte outside printable ASCII.
  const auto codeText = [](std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
      const char c = static_cast<char>((code >> shift) & 0xFF);
      text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return "'" + text + "'";
  };
  // The size is checked before any offset is read.
  if (bytes.size() < static_cast<std::size_t>(tc::fw::kFxpHeaderSize) || bigEndian(0) != tc::fw::kFxpMagic) {
    return "it is not a program file (no \"CcnK\" header)";
  }
  const std::uint32_t code = bigEndian(16);
  std::uint32_t ownCode = 0;
  // The last four class-ID bytes are folded big-endian, byte 12 highest, to compare with the code
  // in the file.
  for (int i = 12; i < 16; ++i)
    ownCode = (ownCode << 8) | static_cast<std::uint8_t>(classId[static_cast<std::size_t>(i)]);
  if (code != ownCode) {
    return "it holds a program of another plug-in (code " + codeText(code) + "; this one's is " + codeText(ownCode) +
           ")";
  }
  const std::uint32_t kind = bigEndian(8);
  if (kind != tc::fw::kFxpOpaqueChunk && kind != tc::fw::kFxpParamList) {
    return "its program is of an unknown kind (" + codeText(kind) + ")";
  }
  if (!tc::fw::ParseProgramFile(bytes, code, static_cast<int>(bigEndian(24)))) {
    return "it is cut short or its lengths do not match (" + std::to_string(bytes.size()) + " bytes)";
  }
  return "its state is damaged: the plug-in could not read the document inside, and loaded nothing";
}

// --preset: a program file when the text names one (ends in .fxp, or holds a folder), else a
// factory preset by its name in any case.
void applyPreset(PluginInstance& instance, const std::string& preset) {
  const std::filesystem::path path(preset);
  // Either separator marks a path on every platform, and the extension is compared in lower case:
  // "Drum Bus" is a factory preset name, while "a/b" and "X.FXP" are files.
  const bool isFile = lowerCase(path.extension().string()) == ".fxp" || preset.find('/') != std::string::npos ||
                      preset.find('\\') != std::string::npos;
  if (isFile) {
    if (!instance.offersPresets()) {
      throw HostError("the module offers no presets (it answers no IPresetAccess)");
    }
    std::error_code error;
    // A missing or irregular path gets a plain message here instead of the plug-in's refusal; the
    // error_code overload keeps the check from throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
      throw HostError("cannot read the program file " + preset + ": no such file");
    }
    try {
      instance.loadProgramFile(path);
    } catch (const HostError&) {
      // The plug-in's own error says only that it refused, so the reason is worked out from the
      // file.
      throw HostError("the plug-in refused the program file " + preset + ": " +
                      programFileProblem(path, instance.classId()));
    }
    std::printf("preset  program file %s\n", preset.c_str());
    return;
  }
  const auto names = instance.factoryPresetNames();
  if (!instance.offersPresets()) {
    throw HostError("the module offers no presets (it answers no IPresetAccess)");
  }
  // The first name that matches in any case is recalled, by its index in the factory list.
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (lowerCase(names[index]) == lowerCase(preset)) {
      instance.recallFactoryPreset(static_cast<int32>(index));
      std::printf("preset  %s (factory preset %zu)\n", names[index].c_str(), index);
      return;
    }
  }
  // Lists every factory preset name, one per line.
  std::string message = "no factory preset is named \"" + preset + "\"; the factory presets are:";
  for (const auto& name : names) {
    message += "\n  " + name;
  }
  throw HostError(message + "\n(a program file's name ends in .fxp)");
}

// What TavrikCorvel does when one parameter moves another, for the warning that names it: the
// setting's title and the moved one's begin with these.
struct KnownCoupling {
  // Matched with starts_with, so each field is a title prefix.
  const char* cause;
  const char* moved;
  const char* explanation;
};
// Searched in order, and the first entry whose two prefixes both match supplies the explanation;
// the trailing space in "Solo " means only titles beginning "Solo " match.
constexpr KnownCoupling kKnownCouplings[] = {
    {"Input level", "Output level", "\"Link I/O\" is on: put --param \"Link I/O=off\" first to set them apart"},
    {"Link I/O", "Output level", "\"Link I/O\" on makes \"Output level\" mirror \"Input level\""},
    {"Solo ", "Solo ", "Solo is exclusive: soloing one band switches the other bands' Solo off"},
};

std::string couplingExplanation(const std::string& cause, const std::string& moved) {
  for (const KnownCoupling& coupling : kKnownCouplings) {
    if (cause.starts_with(coupling.cause) && moved.starts_with(coupling.moved)) {
      return std::string(" (") + coupling.explanation + ")";
    }
  }
  return "";
}

// Applies the --param settings left to right. A setting that makes the plug-in move another
// parameter (a coupling such as TavrikCorvel's Link I/O) is reported unless a later setting sets
// that parameter itself.
void applySettings(PluginInstance& instance, const std::vector<ParamSetting>& settings) {
  const auto list = instance.parameters();
  // Reads every parameter's normalized value in list order, so two snapshots compare index by
  // index.
  auto values = [&] {
    std::vector<ParamValue> now;
    for (const auto& parameter : list) {
      now.push_back(instance.normalizedValue(parameter.id));
    }
    return now;
  };
  struct Move {
    std::string cause;  // the setting that moved it
    ParamValue normalized;
  };
  // One slot per parameter: the setting that last moved it as a side effect, and the value it was
  // moved to.
  std::vector<std::optional<Move>> moved(list.size());
  for (const auto& setting : settings) {
    const ParameterDescription parameter = findSetting(instance, setting.name);
    const ParamValue normalized = normalizedSetting(instance, parameter, setting.value);
    // Values compare exactly, so any change, however small, counts as a move.
    const auto before = values();
    instance.setParameter(parameter.id, normalized);
    const auto after = values();
    std::printf("param   %s = %s (normalised %.6f)\n", parameter.title.c_str(),
                shownValue(instance, parameter, normalized).c_str(), normalized);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].id == parameter.id) {
        // Setting a parameter directly forgets an earlier side-effect move: after "Input level=-6"
        // then "Output level=-3", Output level gets no warning.
        moved[i].reset();
      } else if (after[i] != before[i]) {
        // A later side effect replaces an earlier one, so the warning names the last setting that
        // moved it and the value it left then.
        moved[i] = Move{parameter.title, after[i]};
      }
    }
  }
  // Warnings come only after every setting, since a later one may cancel them.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!moved[i]) {
      continue;
    }
    std::fprintf(stderr, "tc-offline-host: warning: setting \"%s\" made the plug-in move \"%s\" to %s%s\n",
                 moved[i]->cause.c_str(), list[i].title.c_str(),
                 shownValue(instance, list[i], moved[i]->normalized).c_str(),
                 couplingExplanation(moved[i]->cause, list[i].title).c_str());
  }
}

// The moves of --automate or --edit, in frame order (settings of one frame in the order given),
// with the text each is shown by. A move at or past the frames the input declares is refused.
struct Schedule {
  std::vector<ScheduledMove> moves;
  std::vector<std::string> shown;  // per move: "automate Output gain = -20.00 dB at frame 1000"
};

Schedule scheduledMoves(const PluginInstance& instance, const std::vector<ScheduledSetting>& settings, const char* what,
                        std::optional<std::uint64_t> inputFrames) {
  // Each move is resolved and printed in the order given; then stable_sort orders by frame while
  // ties keep that order, so frames 500, 100, 500 become 100 followed by the two 500s as given.
  std::vector<std::pair<ScheduledMove, std::string>> entries;
  for (const auto& scheduled : settings) {
    const ParameterDescription parameter = findSetting(instance, scheduled.setting.name);
    const ParamValue normalized = normalizedSetting(instance, parameter, scheduled.setting.value);
    // Frames count from 0, so a move at the declared frame count is already past the end. With no
    // declared count nothing is refused here, and runProcess warns about moves the render never
    // reached.
    if (inputFrames && static_cast<std::uint64_t>(scheduled.frame) >= *inputFrames) {
      throw HostError(std::string(what) + " of \"" + parameter.title + "\" at frame " +
                      std::to_string(scheduled.frame) + " is past the input's end (" + std::to_string(*inputFrames) +
                      " frames)");
    }
    // snprintf cuts the line at 511 characters if a title or value text is very long.
    char line[512];
    std::snprintf(line, sizeof line, "%-7s %s = %s at frame %lld", what, parameter.title.c_str(),
                  shownValue(instance, parameter, normalized).c_str(), static_cast<long long>(scheduled.frame));
    std::printf("%s\n", line);
    entries.push_back({{scheduled.frame, parameter.id, normalized}, line});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first.frame < b.first.frame; });
  Schedule schedule;
  for (auto& [move, shown] : entries) {
    schedule.moves.push_back(move);
    schedule.shown.push_back(std::move(shown));
  }
  return schedule;
}

// --state, --preset and the --param settings, in that order. `state` holds the --state file's bytes.
void applyOptions(PluginInstance& instance, const Options& options, const std::vector<uint8>& state) {
  // State first and the --param settings last, so each later step overrides what an earlier one
  // set.
  if (options.stateIn) {
    try {
      instance.restoreState(state);
    } catch (const HostError& error) {
      // The plug-in's error text is kept, prefixed with the state file's name.
      throw HostError("the plug-in refused the state in " + options.stateIn->string() + ": " + error.what());
    }
  }
  if (options.preset) {
    applyPreset(instance, *options.preset);
  }
  applySettings(instance, options.params);
}

std::vector<uint8> stateBytes(const Options& options) {
  // Empty when no --state was given; applyOptions then does not use it.
  return options.stateIn ? readFileBytes(*options.stateIn) : std::vector<uint8>{};
}

// ---- modes

int runListParams(const Options& options) {
  // Read before the module loads, so an unreadable state file fails before anything is loaded.
  const std::vector<uint8> state = stateBytes(options);
  const auto module = Module::load(options.positional[0]);
  PluginInstance instance(module, module->firstAudioEffectClass().cid);
  // Whether any option changed the parameters; this decides the blank line and the closing section
  // of differences.
  const bool set = options.stateIn || options.preset || !options.params.empty();
  applyOptions(instance, options, state);
  if (set) std::printf("\n");
  const auto list = instance.parameters();
  std::printf("%10s  %-28s %-8s %5s  %-9s %-14s %-18s %s\n", "id", "title", "units", "steps", "default", "default text",
              "plain range", "texts");
  for (const auto& parameter : list) {
    std::string texts = joined(valueTexts(instance, parameter));
    if (isHostBypass(parameter)) {
      texts += " (the host's bypass: --param \"host bypass=on\")";
    }
    char line[1024];
    std::snprintf(line, sizeof line, "%10u  %-28s %-8s %5d  %-9.6f %-14s %-18s %s", parameter.id,
                  parameter.title.c_str(), parameter.units.c_str(), parameter.stepCount, parameter.defaultNormalized,
                  instance.valueText(parameter.id, parameter.defaultNormalized).c_str(),
                  rangeText(instance, parameter).c_str(), texts.c_str());
    std::string shown = line;
    // Drops the padding that empty trailing columns leave.
    shown.erase(shown.find_last_not_of(' ') + 1);
    std::printf("%s\n", shown.c_str());
  }
  if (set) {
    std::vector<std::string> given;
    if (options.stateIn) given.push_back("--state");
    if (options.preset) given.push_back("--preset");
    if (!options.params.empty()) given.push_back("--param");
    std::string givenText;
    for (std::size_t i = 0; i < given.size(); ++i) {
      // Joins the option names as a list: two give "--preset and --param", three give "--state,
      // --preset and --param".
      givenText += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + given[i];
    }
    std::printf("\nthe parameters away from their defaults after %s:\n", givenText.c_str());
    int differing = 0;
    for (const auto& parameter : list) {
      const ParamValue now = instance.normalizedValue(parameter.id);
      // Compared by display text, so a value that differs from the default only below the text's
      // precision counts as the default.
      if (instance.valueText(parameter.id, now) == instance.valueText(parameter.id, parameter.defaultNormalized)) {
        continue;
      }
      std::printf("%10u  %-28s %s\n", parameter.id, parameter.title.c_str(),
                  shownValue(instance, parameter, now).c_str());
      ++differing;
    }
    if (differing == 0) std::printf("  none: every parameter is at its default\n");
  }
  std::printf(
      "\n--param takes a number in the plain range and unit, or one of the texts in any case;\n"
      "switches (one step) also take on/off, true/false, yes/no, 1/0; a list whose texts begin with\n"
      "digits (2X, 4X) takes its texts only.\n");
  return 0;
}

// "4:05.250" for a number of seconds.
std::string clockText(double seconds) {
  // Whole minutes, then seconds padded to six characters with three decimals: 61.5 gives
  // "1:01.500".
  char text[32];
  const auto minutes = static_cast<long long>(seconds / 60.0);
  std::snprintf(text, sizeof text, "%lld:%06.3f", minutes, seconds - 60.0 * static_cast<double>(minutes));
  return text;
}

// When the program started, for the progress line.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

// A line on standard error that tells how far a render has come, redrawn in place, when standard
// error is a terminal (as sox does) and the program has run for a second: short renders show
// none. Cleared at the end, so that the summary stands alone.
class Progress {
 public:
  // Drawing is on only when standard error is a terminal, so logs and pipes get no carriage
  // returns.
  Progress(std::optional<std::uint64_t> declaredFrames, double sampleRate)
      : mDeclared(declaredFrames), mSampleRate(sampleRate), mEnabled(isatty(fileno(stderr)) != 0) {}
  // Also clears when leaving through an exception, so no half-drawn line precedes the error
  // message.
  ~Progress() { clear(); }

  void update(std::uint64_t frames) {
    if (!mEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    // The first-draw delay counts from program start, not from the render, and redraws come at
    // most every 250 ms.
    if (now - kProgramStart < kFirstDraw || now - mLastDraw < kRedraw) return;
    mLastDraw = now;
    std::string text = "rendering " + clockText(static_cast<double>(frames) / mSampleRate);
    if (mDeclared && *mDeclared > 0) {
      // Capped at 0.99, so the line shows at most 99% while rendering, even when the file holds
      // more frames than its header declares.
      const double done = std::min(0.99, static_cast<double>(frames) / static_cast<double>(*mDeclared));
      char percent[64];
      std::snprintf(percent, sizeof percent, " of %s (%d%%)",
                    clockText(static_cast<double>(*mDeclared) / mSampleRate).c_str(), static_cast<int>(done * 100.0));
      text += percent;
    }
    // A carriage return without a newline goes back to the start of the line, so each draw
    // overwrites the last.
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    // Remembered so that clear() knows how many spaces blank the line.
    mShownWidth = text.size();
  }

  void clear() {
    if (mShownWidth == 0) return;
    // Overwrites the line with spaces and returns to its start; does nothing when no line was
    // drawn.
    std::fprintf(stderr, "\r%s\r", std::string(mShownWidth, ' ').c_str());
    std::fflush(stderr);
    mShownWidth = 0;
  }

 private:
  static constexpr std::chrono::milliseconds kFirstDraw{1000};
  static constexpr std::chrono::milliseconds kRedraw{250};
  std::optional<std::uint64_t> mDeclared;
  double mSampleRate;
  std::chrono::steady_clock::time_point mLastDraw{};
  bool mEnabled;
  std::size_t mShownWidth = 0;
};

// The render's input: the file, a block at a time, measured as it goes.
class FileSource final : public RenderSource {
 public:
  explicit FileSource(AudioReader& reader) : mReader(reader) {}
  int32 read(double* const* channels, int32 frames) override {
    // Fewer frames than asked mark the end of the input; only those frames are measured.
    const std::size_t got = mReader.read(channels, static_cast<std::size_t>(frames));
    mLevels.add(channels, static_cast<std::size_t>(mReader.channels()), got);
    return static_cast<int32>(got);
  }
  const LevelMeter& levels() const { return mLevels; }

 private:
  AudioReader& mReader;
  LevelMeter mLevels;
};

// The render's output: into the file, measured, and compared sample by sample with the input it
// lines up with (read a second time, late by `delay` frames), when the input is a regular file
// that can be read twice.
class FileSink final : public RenderSink {
 public:
  // A second reader is opened only for a regular file, since a pipe or device cannot be read
  // twice; without it no difference is measured.
  FileSink(AudioWriter& writer, int channels, const std::filesystem::path& input, uint32 delay, Progress& progress)
      : mWriter(writer), mChannels(static_cast<std::size_t>(channels)), mDelay(delay), mProgress(progress) {
    std::error_code error;
    if (std::filesystem::is_regular_file(input, error)) {
      mInput = std::make_unique<AudioReader>(input);
    }
  }

  // Each block is written and measured first; the comparison runs only when a second reader
  // exists.
  void write(const double* const* channels, int32 frames) override {
    const auto count = static_cast<std::size_t>(frames);
    mWriter.write(channels, count);
    mOutputLevels.add(channels, mChannels, count);
    mFrames += count;
    mProgress.update(mFrames);
    if (!mInput) return;
    // The block starts zeroed, so output frames before the input's first frame are compared with
    // silence.
    mInputBlock.assign(mChannels, std::vector<double>(count, 0.0));
    std::vector<double*> pointers;
    for (auto& channel : mInputBlock) pointers.push_back(channel.data());
    // The input's first frame meets output frame `delay`.
    const auto silent = static_cast<std::size_t>(std::min<std::uint64_t>(mDelay, count));
    // With a delay of 600 and blocks of 512, the first block is all silent and leaves 88; the
    // second reads 424 input frames after 88 silent ones.
    mDelay -= static_cast<uint32>(silent);
    for (auto& pointer : pointers) pointer += silent;
    mInput->read(pointers.data(), count - silent);
    for (std::size_t c = 0; c < mChannels; ++c) {
      // The input block is overwritten with output minus input and then measured as a signal of
      // its own.
      for (std::size_t i = 0; i < count; ++i) mInputBlock[c][i] = channels[c][i] - mInputBlock[c][i];
      pointers[c] = mInputBlock[c].data();
    }
    mDifference.add(pointers.data(), mChannels, count);
  }

  const LevelMeter& levels() const { return mOutputLevels; }
  // The output less the input it lines up with; none when the input could not be read again.
  std::optional<Levels> difference() const {
    return mInput ? std::optional<Levels>(mDifference.levels()) : std::nullopt;
  }

 private:
  AudioWriter& mWriter;
  std::size_t mChannels;
  uint32 mDelay;
  Progress& mProgress;
  std::unique_ptr<AudioReader> mInput;
  std::vector<std::vector<double>> mInputBlock;
  LevelMeter mOutputLevels;
  LevelMeter mDifference;
  std::uint64_t mFrames = 0;
};

// A frame count with its length in seconds, for the warnings.
std::string framesText(std::uint64_t frames, double sampleRate) {
  char text[96];
  std::snprintf(text, sizeof text, "%llu frames, %.2f s", static_cast<unsigned long long>(frames),
                static_cast<double>(frames) / sampleRate);
  return text;
}

int runProcess(const Options& options) {
  const std::filesystem::path inputPath = options.positional[1];
  const std::filesystem::path outputPath = options.positional[2];

  // Everything that can be checked before the module is loaded is checked first, the output
  // files included: a missing folder or a read-only file is found before the render, not after.
  const OutputFormat outputFormat = outputFormatFor(outputPath);
  // Opening the input reads its format, so channel count and declared length are checked before
  // anything heavier.
  AudioReader reader(inputPath);
  const auto channels = static_cast<int32>(reader.channels());
  if (channels != 1 && channels != 2) {
    throw HostError(inputPath.string() + " has " + std::to_string(channels) +
                    " channels; only mono and stereo files can be processed");
  }
  const std::optional<std::uint64_t> declared = reader.declaredFrames();
  // A declared length of zero is refused now; a file with no declared length is checked after the
  // render instead.
  if (declared && *declared == 0) {
    throw HostError(inputPath.string() + " holds no audio frames");
  }
  const std::vector<uint8> state = stateBytes(options);
  // The output and state files are opened before the plug-in loads; each replaces its target only
  // on commit().
  OutputFile output(outputPath, "sound file");
  std::optional<OutputFile> stateOutput;
  if (options.stateOut) {
    stateOutput.emplace(*options.stateOut, "state file");
  }

  const auto module = Module::load(options.positional[0]);
  PluginInstance instance(module, module->firstAudioEffectClass().cid);
  applyOptions(instance, options, state);
  // Scheduled moves are resolved after the options are applied, and refused here when they lie
  // past the declared end.
  const Schedule automation = scheduledMoves(instance, options.automation, "automate", declared);
  const Schedule edits = scheduledMoves(instance, options.edits, "edit", declared);
  RenderSchedule schedule{automation.moves, edits.moves};

  ProcessSettings settings;
  settings.sampleRate = reader.sampleRate();
  settings.maxBlockSize = options.blockSize;
  settings.sampleSize = options.sampleSize;
  settings.channels = channels;
  settings.processMode = kOffline;
  // The latency is read only after startProcessing, once the processing settings are in place.
  instance.startProcessing(settings);
  const uint32 latency = instance.latencySamples();
  const bool compensate = options.latency == LatencyHandling::kCompensate;

  AudioWriter writer(output, reader.sampleRate(), channels);
  Progress progress(declared, reader.sampleRate());
  FileSource source(reader);
  // When compensating, the render itself lines the output up, so the comparison uses no delay;
  // with --keep-latency the input is compared late by the latency reported at the start.
  FileSink sink(writer, channels, inputPath, compensate ? 0 : latency, progress);
  const RenderResult result = render(instance, source, sink, options.blockSize, schedule, options.latency);
  instance.stopProcessing();
  progress.clear();
  // Catches inputs that declare no length and turn out empty; the output is then never committed.
  if (result.inputFrames == 0) {
    throw HostError(inputPath.string() + " holds no audio frames");
  }
  // The writer finishes before commit so the file is complete when it takes the target's place;
  // the state is saved only after the sound file is committed.
  writer.finish();
  output.commit();
  if (stateOutput) {
    const auto bytes = instance.saveState();
    if (!stateOutput->write(bytes)) {
      throw HostError("cannot write the state file " + options.stateOut->string() + ": " + stateOutput->errorText());
    }
    stateOutput->commit();
  }

  const Levels in = source.levels().levels();
  const Levels out = sink.levels().levels();
  // Never zero here, because an empty render threw above, so the per-frame cpu figure below has a
  // nonzero divisor.
  const auto frames = static_cast<std::uint64_t>(result.inputFrames);
  std::printf("input   peak %s dBFS  rms %s dBFS\n", dbText(in.peakDbfs).c_str(), dbText(in.rmsDbfs).c_str());
  std::printf("output  peak %s dBFS  rms %s dBFS\n", dbText(out.peakDbfs).c_str(), dbText(out.rmsDbfs).c_str());
  // The "below" figure is the input's rms less the difference's: an input at -20 dBFS and a
  // difference at -50 dBFS give "30.00 dB below".
  if (const auto difference = sink.difference()) {
    // How far the change lies below the input: the smaller, the more the plug-in changed.
    const std::string below = std::isinf(difference->rmsDbfs)
                                  ? "none: the output is the input"
                                  : "its rms " + dbText(in.rmsDbfs - difference->rmsDbfs) + " dB below the input's";
    std::printf("diff    peak %s dBFS  rms %s dBFS (the output less the input%s, sample by sample; %s)\n",
                dbText(difference->peakDbfs).c_str(), dbText(difference->rmsDbfs).c_str(),
                compensate || latency == 0 ? "" : " delayed by the latency", below.c_str());
  }
  std::printf("cpu     %.1f ns/frame (%llu frames, %lld blocks of up to %d, %d-bit)\n",
              result.cpuNanoseconds / static_cast<double>(frames), static_cast<unsigned long long>(frames),
              static_cast<long long>(result.blocks), options.blockSize, options.sampleSize == kSample64 ? 64 : 32);
  if (latency == 0) {
    std::printf("latency 0 samples\n");
  } else if (compensate) {
    std::printf("latency %u samples, compensated: the output lines up with the input (--keep-latency: as given)\n",
                latency);
  } else {
    std::printf(
        "latency %u samples, kept (--keep-latency): the output is %u frames late and ends before the "
        "input's last %u frames come out\n",
        latency, latency, latency);
  }
  std::printf("wrote   %s (%s%s)\n", outputPath.string().c_str(), outputFormat.name.c_str(),
              output.replacesExisting() ? "; replaced the file that was there" : "");

  auto warn = [](const std::string& text) { std::fprintf(stderr, "tc-offline-host: warning: %s\n", text.c_str()); };
  // Only when the header declares a length and fewer frames were read.
  if (declared && frames < *declared) {
    warn("the input " + inputPath.string() + " ends early: its header declares " +
         framesText(*declared, reader.sampleRate()) + ", the file holds " + framesText(frames, reader.sampleRate()) +
         " (the file is damaged or cut short; what it holds was rendered)");
  }
  // Moves are applied in frame order, so those from the applied count on are exactly the ones the
  // render never reached.
  for (std::size_t i = result.automationApplied; i < automation.shown.size(); ++i) {
    warn("not applied, the input ends at frame " + std::to_string(frames) + ": " + automation.shown[i]);
  }
  for (std::size_t i = result.editsApplied; i < edits.shown.size(); ++i) {
    warn("not applied, the input ends at frame " + std::to_string(frames) + ": " + edits.shown[i]);
  }
  // Compared with the latency read before rendering, the only value compensation used.
  if (result.finalLatency != latency) {
    warn("the plug-in's latency changed during the render, from " + std::to_string(latency) + " to " +
         std::to_string(result.finalLatency) + " samples: " +
         (compensate ? "the output is lined up for the " + std::to_string(latency) + " it reported at the start"
                     : "the output's delay changes with it"));
  }
  if (out.overFullScale > 0) {
    const std::string over = std::to_string(out.overFullScale) + " samples of the output exceed 0 dBFS (peak +" +
                             dbText(out.peakDbfs) + " dBFS)";
    // Whether the format keeps values above full scale decides which warning is given.
    warn(outputFormat.holdsOverFullScale
             ? over + ": " + outputFormat.name + " keeps them, but a player or a fixed-point export clips them"
             : over + " and " + outputFormat.name + " holds nothing above 0 dBFS: they are clipped in " +
                   outputPath.string());
  }
  // Non-finite output makes the exit code 1, although the file has already been written and
  // committed.
  if (out.nonFinite > 0) {
    std::fprintf(stderr, "tc-offline-host: the output holds %zu samples that are NaN or infinite\n", out.nonFinite);
    return 1;
  }
  return 0;
}

}  // namespace

// Exit codes: 0 on success, 1 on any other error or on non-finite output, 2 on a usage error.
int main(int argc, char** argv) {
  try {
    const Options options = parseOptions(argc, argv);
    switch (options.mode) {
      case Mode::kGenerate:
        return runGenerate(options);
      case Mode::kInfo:
        return runInfo(options);
      case Mode::kListParams:
        return runListParams(options);
      case Mode::kListPresets:
        return runListPresets(options);
      case Mode::kProcess:
        return runProcess(options);
    }
  } catch (const UsageError& error) {
    std::fprintf(stderr, "tc-offline-host: %s\nsee tc-offline-host --help\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tc-offline-host: %s\n", error.what());
    return 1;
  }
  // Reached only if the mode holds a value outside the enum.
  return 1;
}
