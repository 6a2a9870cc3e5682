// tc-offline-host run as a program: processing a file with parameters by name at both sample
// sizes, state saved by one run and restored by the next, the listings, the generated signal,
// and the errors a user can run into.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/test_files.h"
#include "tools/offline_host/audio_file.h"

namespace {

using tc::offline::AudioFile;
using tc::offline::readAudioFile;
using tc::offline::writeAudioFile;
using tc::test::TempDir;
using tc::test::testBundle;

struct RunResult {
    bool exited;  // false: killed by a signal (a crash)
    int exitCode;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& arg) {
    std::string text = "'";
    for (char c : arg) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

RunResult runHost(const TempDir& temp, const std::vector<std::string>& args) {
    std::string command = quoted(TC_OFFLINE_HOST);
    for (const auto& arg : args) {
        command += " " + quoted(arg);
    }
    command += " >" + quoted((temp / "stdout").string()) + " 2>" +
               quoted((temp / "stderr").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            fileText(temp / "stdout"), fileText(temp / "stderr")};
}

// A short signal with a known shape, stored as float so that the file holds it exactly.
AudioFile testSignal(int channels, std::size_t frames) {
    AudioFile file;
    file.sampleRate = 44100.0;
    file.channels.assign(static_cast<std::size_t>(channels), std::vector<double>(frames));
    for (std::size_t c = 0; c < file.channels.size(); ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            file.channels[c][i] = static_cast<float>(
                0.5 * std::sin(0.02 * static_cast<double>(i) * static_cast<double>(c + 1)));
        }
    }
    return file;
}

double printedLevel(const std::string& out, const std::string& line, const std::string& figure) {
    std::smatch match;
    const std::regex pattern(line + " +.*" + figure + " (-?[0-9.]+) dBFS");
    if (!std::regex_search(out, match, pattern)) {
        ADD_FAILURE() << "no " << line << " " << figure << " in:\n" << out;
        return NAN;
    }
    return std::stod(match[1]);
}

const std::string kGain = testBundle("TcTestGain").string();

TEST(OfflineHostProgram, ProcessesAFileWithParametersSetByName) {
    struct Case {
        std::string sampleSize;
        int channels;
        std::string gainDb;
        double factor;  // 10^(gain / 20), negated when the polarity is inverted
        bool invert;
    };
    const Case cases[] = {
        {"32", 2, "-6", std::pow(10.0, -6.0 / 20.0), false},
        {"64", 1, "4.5", std::pow(10.0, 4.5 / 20.0), false},
        {"64", 2, "-20", -0.1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampleSize + "-bit, " + std::to_string(c.channels) + " channels, " +
                     c.gainDb + " dB");
        TempDir temp;
        const AudioFile input = testSignal(c.channels, 3000);
        writeAudioFile(temp / "in.wav", input);
        std::vector<std::string> args = {"--sample-size", c.sampleSize, "--block", "256",
                                         "--param", "Output gain=" + c.gainDb};
        if (c.invert) {
            args.insert(args.end(), {"--param", "Invert polarity=1"});
        }
        args.insert(args.end(), {kGain, (temp / "in.wav").string(), (temp / "out.wav").string()});
        const RunResult result = runHost(temp, args);
        ASSERT_TRUE(result.exited);
        ASSERT_EQ(result.exitCode, 0) << result.err;

        const AudioFile output = readAudioFile(temp / "out.wav");
        EXPECT_EQ(output.sampleRate, input.sampleRate);
        ASSERT_EQ(output.channels.size(), input.channels.size());
        for (std::size_t ch = 0; ch < input.channels.size(); ++ch) {
            ASSERT_EQ(output.channels[ch].size(), input.frames());
            for (std::size_t i = 0; i < input.frames(); ++i) {
                // The output file is float: one rounding of 2^-24 relative, two at 32-bit.
                const double expected = input.channels[ch][i] * c.factor;
                ASSERT_NEAR(output.channels[ch][i], expected, 2.5e-7 * std::abs(expected))
                    << "channel " << ch << " frame " << i;
            }
        }

        const double gain = 20.0 * std::log10(std::abs(c.factor));
        EXPECT_NEAR(printedLevel(result.out, "output", "peak") -
                        printedLevel(result.out, "input", "peak"), gain, 0.011);
        EXPECT_NEAR(printedLevel(result.out, "output", "rms") -
                        printedLevel(result.out, "input", "rms"), gain, 0.011);
        EXPECT_TRUE(std::regex_search(result.out, std::regex("cpu +[0-9.]+ ns/frame")))
            << result.out;
    }
}

TEST(OfflineHostProgram, SavedStateRestoresTheSameOutput) {
    TempDir temp;
    writeAudioFile(temp / "in.wav", testSignal(2, 2000));
    const std::string in = (temp / "in.wav").string();

    RunResult first = runHost(temp, {"--param", "Output gain=-9.5", "--param",
                                     "Invert polarity=On", "--save-state",
                                     (temp / "state.bin").string(), kGain, in,
                                     (temp / "first.wav").string()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    RunResult second = runHost(temp, {"--state", (temp / "state.bin").string(), kGain, in,
                                      (temp / "second.wav").string()});
    ASSERT_EQ(second.exitCode, 0) << second.err;

    EXPECT_EQ(readAudioFile(temp / "second.wav").channels,
              readAudioFile(temp / "first.wav").channels);
    EXPECT_NE(readAudioFile(temp / "first.wav").channels, readAudioFile(temp / "in.wav").channels);
}

TEST(OfflineHostProgram, DescribesTheModule) {
    TempDir temp;
    const RunResult result = runHost(temp, {"--info", kGain});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* line : {"vendor          Tavrik Test", "name            TcTestGain",
                             "category        Audio Module Class", "sub-categories  Fx",
                             "version         0.1.2", "sdk version     VST 3.7.7",
                             "class id        5443A1B27E3F4C119A0B6C2D47616E31"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << " in:\n" << result.out;
    }
}

TEST(OfflineHostProgram, ListsParameters) {
    TempDir temp;
    const RunResult result = runHost(temp, {"--list-params", kGain});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // id, title, units, steps, default normalised, default text, plain range
    EXPECT_TRUE(std::regex_search(
        result.out, std::regex("100 +Output gain +dB +0 +0\\.833333 +0\\.00 +-60 to 12")))
        << result.out;
    EXPECT_TRUE(std::regex_search(
        result.out, std::regex("101 +Invert polarity +1 +0\\.000000 +Off +0 to 1")))
        << result.out;
}

TEST(OfflineHostProgram, GeneratesADrumAndNoiseSignal) {
    TempDir temp;
    const RunResult result =
        runHost(temp, {"--generate", (temp / "gen.wav").string(), "--seconds", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const AudioFile file = readAudioFile(temp / "gen.wav");
    EXPECT_EQ(file.sampleRate, 48000.0);
    ASSERT_EQ(file.channels.size(), 2u);
    ASSERT_EQ(file.frames(), 144000u);
    EXPECT_NE(file.channels[0], file.channels[1]);  // the noise differs between channels
    EXPECT_NEAR(tc::offline::measureLevels(file.channels).peakDbfs, -1.0, 0.01);

    // Bursts: loud 10 ms windows stand well above the quiet ones between hits.
    std::vector<double> windowRms;
    for (std::size_t start = 0; start + 480 <= file.frames(); start += 480) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + 480; ++i) {
            sum += file.channels[0][i] * file.channels[0][i];
        }
        windowRms.push_back(std::sqrt(sum / 480.0));
    }
    std::sort(windowRms.begin(), windowRms.end());
    const double quiet = windowRms[windowRms.size() / 10];
    const double loud = windowRms[windowRms.size() * 98 / 100];
    EXPECT_GT(20.0 * std::log10(loud / quiet), 15.0);
    EXPECT_GT(quiet, 0.0);  // the noise bed never stops
}

TEST(OfflineHostProgram, BadInputGivesAMessageAndAnExitCode) {
    TempDir temp;
    writeAudioFile(temp / "in.wav", testSignal(2, 500));
    writeAudioFile(temp / "three.wav", testSignal(3, 500));
    std::ofstream(temp / "text.wav") << "RIFF? no, just text\n";
    std::ofstream(temp / "corrupt.state") << "TCGN but not much else";
    const std::string in = (temp / "in.wav").string();
    const std::string out = (temp / "out.wav").string();

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{(temp / "Missing.vst3").string(), in, out}, 1, "no VST3 bundle or module at"},
        {{testBundle("TcTestNoFactory").string(), in, out}, 1, "does not export GetPluginFactory"},
        {{"--param", "Volume=3", kGain, in, out}, 1, "no parameter is named \"Volume\""},
        {{"--param", "Output gain=20", kGain, in, out}, 1,
         "the value 20 is outside the range of \"Output gain\" (-60 to 12 dB)"},
        {{"--param", "Output gain=loud", kGain, in, out}, 1,
         "\"loud\" is no value of the parameter \"Output gain\""},
        {{kGain, (temp / "text.wav").string(), out}, 1, "cannot read the sound file"},
        {{kGain, (temp / "none.wav").string(), out}, 1, "cannot read the sound file"},
        {{kGain, (temp / "three.wav").string(), out}, 1, "only mono and stereo"},
        {{"--state", (temp / "corrupt.state").string(), kGain, in, out}, 1,
         "the plug-in refused the state in"},
        {{"--state", (temp / "none.state").string(), kGain, in, out}, 1, "cannot read"},
        {{kGain, in, (temp / "no-such-folder" / "out.wav").string()}, 1,
         "cannot write the sound file"},
        {{"--block", "0", kGain, in, out}, 2, "--block wants a whole number"},
        {{"--sample-size", "48", kGain, in, out}, 2, "--sample-size is 32 or 64"},
        {{"--param", "Output gain", kGain, in, out}, 2, "--param wants NAME=VALUE"},
        {{"--frobnicate", kGain, in, out}, 2, "unknown option --frobnicate"},
        {{kGain, in}, 2, "wrong number of arguments"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) {
            shown += " " + arg;
        }
        SCOPED_TRACE(shown);
        const RunResult result = runHost(temp, c.args);
        ASSERT_TRUE(result.exited) << "crashed:\n" << result.err;
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

}  // namespace
