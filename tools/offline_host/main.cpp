// tc-offline-host: runs a VST3 effect over a sound file, offline, through the VST3 interfaces
// alone. See README.md beside this file for the usage.

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/offline_host/audio_file.h"
#include "tools/offline_host/host_error.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"
#include "tools/offline_host/render.h"
#include "tools/offline_host/test_signal.h"

namespace {

using namespace tc::vst3;
using namespace tc::vst3::host;
using namespace tc::offline;

constexpr const char* kUsage = R"(usage:
  tc-offline-host [options] BUNDLE INPUT OUTPUT   process INPUT (mono or stereo) into OUTPUT
  tc-offline-host --info BUNDLE                   describe the module's factory and classes
  tc-offline-host --list-params BUNDLE            list the effect's parameters
  tc-offline-host --generate OUTPUT [--seconds S] [--sample-rate HZ] [--channels 1|2]
                                                  write a test signal (pink noise and drums)

BUNDLE is a .vst3 bundle folder or the module's .so file. OUTPUT is written as 32-bit float.

processing options:
  --param "NAME=VALUE"  set a parameter by its title to a plain value (in its own unit; a text
                        the effect can read, such as "On", also works); repeatable
  --state FILE          restore a saved component state before processing
  --save-state FILE     save the component state after processing
  --block N             frames per process call (default 512)
  --sample-size 32|64   sample precision of the process calls (default 32)
)";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Mode { kProcess, kInfo, kListParams, kGenerate };

struct ParamSetting {
    std::string name;
    std::string value;
};

struct Options {
    Mode mode = Mode::kProcess;
    std::vector<std::string> positional;
    std::vector<ParamSetting> params;
    std::optional<std::filesystem::path> stateIn;
    std::optional<std::filesystem::path> stateOut;
    int32 blockSize = 512;
    int32 sampleSize = kSample32;
    TestSignalSettings signal;
};

std::optional<double> parseNumber(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

int parseWholeNumber(std::string_view option, std::string_view text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < low || value > high) {
        throw UsageError(std::string(option) + " wants a whole number from " +
                         std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                         std::string(text) + "\"");
    }
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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
        } else if (arg == "--generate") {
            options.mode = Mode::kGenerate;
        } else if (arg == "--param") {
            const std::string_view setting = value();
            const auto equals = setting.rfind('=');
            if (equals == std::string_view::npos || equals == 0) {
                throw UsageError("--param wants NAME=VALUE, not \"" + std::string(setting) + "\"");
            }
            options.params.push_back(
                {std::string(setting.substr(0, equals)), std::string(setting.substr(equals + 1))});
        } else if (arg == "--state") {
            options.stateIn = std::filesystem::path(value());
        } else if (arg == "--save-state") {
            options.stateOut = std::filesystem::path(value());
        } else if (arg == "--block") {
            options.blockSize = parseWholeNumber(arg, value(), 1, 1 << 20);
        } else if (arg == "--sample-size") {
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
    const std::size_t wanted = options.mode == Mode::kProcess ? 3 : 1;
    if (options.positional.size() != wanted) {
        throw UsageError(options.positional.empty() ? "nothing to do"
                                                    : "wrong number of arguments");
    }
    return options;
}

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
    AudioFile file = makeTestSignal(options.signal);
    writeAudioFile(options.positional[0], file);
    const Levels levels = measureLevels(file.channels);
    std::printf("wrote %s: %zu frames, %d channels, %.0f Hz; peak %s dBFS, rms %s dBFS\n",
                options.positional[0].c_str(), file.frames(), options.signal.channels,
                file.sampleRate, dbText(levels.peakDbfs).c_str(), dbText(levels.rmsDbfs).c_str());
    return 0;
}

int runInfo(const Options& options) {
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

int runListParams(const Options& options) {
    const auto module = Module::load(options.positional[0]);
    PluginInstance instance(module, module->firstAudioEffectClass().cid);
    std::printf("%10s  %-28s %-8s %5s  %-9s %-14s %s\n", "id", "title", "units", "steps",
                "default", "default text", "plain range");
    for (const auto& parameter : instance.parameters()) {
        const double low = instance.normalizedToPlain(parameter.id, 0.0);
        const double high = instance.normalizedToPlain(parameter.id, 1.0);
        std::printf("%10u  %-28s %-8s %5d  %-9.6f %-14s %g to %g\n", parameter.id,
                    parameter.title.c_str(), parameter.units.c_str(), parameter.stepCount,
                    parameter.defaultNormalized,
                    instance.valueText(parameter.id, parameter.defaultNormalized).c_str(), low,
                    high);
    }
    return 0;
}

// The normalised value for "NAME=VALUE": a number is a plain value, checked against the
// parameter's plain range; anything else is handed to the controller's text reader.
ParamValue normalizedSetting(const PluginInstance& instance, const ParameterDescription& parameter,
                             const std::string& text) {
    const auto plain = parseNumber(text);
    if (!plain) {
        try {
            return instance.valueFromText(parameter.id, text);
        } catch (const HostError&) {
            throw HostError("\"" + text + "\" is no value of the parameter \"" + parameter.title +
                            "\" (give a number in " +
                            (parameter.units.empty() ? "its plain unit" : parameter.units) + ")");
        }
    }
    const double low = instance.normalizedToPlain(parameter.id, 0.0);
    const double high = instance.normalizedToPlain(parameter.id, 1.0);
    const double tolerance = 1e-9 * std::max(1.0, std::abs(high - low));
    if (*plain < std::min(low, high) - tolerance || *plain > std::max(low, high) + tolerance) {
        char range[96];
        std::snprintf(range, sizeof range, "%g to %g", std::min(low, high), std::max(low, high));
        throw HostError("the value " + text + " is outside the range of \"" + parameter.title +
                        "\" (" + range + (parameter.units.empty() ? "" : " ") + parameter.units +
                        ")");
    }
    return std::clamp(instance.plainToNormalized(parameter.id, *plain), 0.0, 1.0);
}

int runProcess(const Options& options) {
    const std::filesystem::path inputPath = options.positional[1];
    const std::filesystem::path outputPath = options.positional[2];

    // Everything that can be checked before the module is loaded is checked first.
    AudioFile input = readAudioFile(inputPath);
    const auto channels = static_cast<int32>(input.channels.size());
    if (channels != 1 && channels != 2) {
        throw HostError(inputPath.string() + " has " + std::to_string(channels) +
                        " channels; only mono and stereo files can be processed");
    }
    if (input.frames() == 0) {
        throw HostError(inputPath.string() + " holds no audio frames");
    }
    std::vector<uint8> state;
    if (options.stateIn) {
        state = readFileBytes(*options.stateIn);
    }

    const auto module = Module::load(options.positional[0]);
    PluginInstance instance(module, module->firstAudioEffectClass().cid);
    if (options.stateIn) {
        try {
            instance.restoreState(state);
        } catch (const HostError& error) {
            throw HostError("the plug-in refused the state in " + options.stateIn->string() +
                            ": " + error.what());
        }
    }
    for (const auto& setting : options.params) {
        const ParameterDescription parameter = instance.findParameter(setting.name);
        const ParamValue normalized = normalizedSetting(instance, parameter, setting.value);
        instance.setParameter(parameter.id, normalized);
        std::string shown = instance.valueText(parameter.id, normalized);
        if (!parameter.units.empty()) {
            shown += " " + parameter.units;
        }
        std::printf("param   %s = %s (normalised %.6f)\n", parameter.title.c_str(),
                    shown.c_str(), normalized);
    }

    ProcessSettings settings;
    settings.sampleRate = input.sampleRate;
    settings.maxBlockSize = options.blockSize;
    settings.sampleSize = options.sampleSize;
    settings.channels = channels;
    settings.processMode = kOffline;
    instance.startProcessing(settings);
    RenderResult result = render(instance, input.channels, options.blockSize);
    const uint32 latency = instance.latencySamples();
    instance.stopProcessing();

    AudioFile output;
    output.sampleRate = input.sampleRate;
    output.majorFormat = input.majorFormat;
    output.channels = std::move(result.output);
    writeAudioFile(outputPath, output);

    if (options.stateOut) {
        writeFileBytes(*options.stateOut, instance.saveState());
    }

    const Levels in = measureLevels(input.channels);
    const Levels out = measureLevels(output.channels);
    std::printf("input   peak %s dBFS  rms %s dBFS\n", dbText(in.peakDbfs).c_str(),
                dbText(in.rmsDbfs).c_str());
    std::printf("output  peak %s dBFS  rms %s dBFS\n", dbText(out.peakDbfs).c_str(),
                dbText(out.rmsDbfs).c_str());
    std::printf("cpu     %.1f ns/frame (%zu frames, %lld blocks of up to %d, %d-bit)\n",
                result.cpuNanoseconds / static_cast<double>(input.frames()), input.frames(),
                static_cast<long long>(result.blocks), options.blockSize,
                options.sampleSize == kSample64 ? 64 : 32);
    std::printf("latency %u samples\n", latency);
    if (out.nonFinite > 0) {
        std::fprintf(stderr, "tc-offline-host: the output holds %zu samples that are NaN or "
                             "infinite\n", out.nonFinite);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parseOptions(argc, argv);
        switch (options.mode) {
            case Mode::kGenerate: return runGenerate(options);
            case Mode::kInfo: return runInfo(options);
            case Mode::kListParams: return runListParams(options);
            case Mode::kProcess: return runProcess(options);
        }
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tc-offline-host: %s\n\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tc-offline-host: %s\n", error.what());
        return 1;
    }
    return 1;
}
