// tc-offline-host run as a program: processing a file with parameters by name at both sample
// sizes, state saved by one run and restored by the next, the listings, the generated signal,
// and the errors a user can run into.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdint>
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

// Runs the program through the shell; `prefix` comes before it on the command line (a limit, a
// change of user).
RunResult runHost(const TempDir& temp, const std::vector<std::string>& args, const std::string& prefix = "") {
  std::string command = prefix + quoted(TC_OFFLINE_HOST);
  for (const auto& arg : args) {
    command += " " + quoted(arg);
  }
  command += " >" + quoted((temp / "stdout").string()) + " 2>" + quoted((temp / "stderr").string());
  const int status = std::system(command.c_str());
  return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(temp / "stdout"),
          fileText(temp / "stderr")};
}

// A short signal with a known shape, stored as float so that the file holds it exactly.
AudioFile testSignal(int channels, std::size_t frames) {
  AudioFile file;
  file.sampleRate = 44100.0;
  file.channels.assign(static_cast<std::size_t>(channels), std::vector<double>(frames));
  for (std::size_t c = 0; c < file.channels.size(); ++c) {
    for (std::size_t i = 0; i < frames; ++i) {
      file.channels[c][i] =
          static_cast<float>(0.5 * std::sin(0.02 * static_cast<double>(i) * static_cast<double>(c + 1)));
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

// The names in a folder, sorted: hidden temporary files included.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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
    SCOPED_TRACE(c.sampleSize + "-bit, " + std::to_string(c.channels) + " channels, " + c.gainDb + " dB");
    TempDir temp;
    const AudioFile input = testSignal(c.channels, 3000);
    writeAudioFile(temp / "in.wav", input);
    std::vector<std::string> args = {"--sample-size", c.sampleSize, "--block",
                                     "256",           "--param",    "Output gain=" + c.gainDb};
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
    EXPECT_NEAR(printedLevel(result.out, "output", "peak") - printedLevel(result.out, "input", "peak"), gain, 0.011);
    EXPECT_NEAR(printedLevel(result.out, "output", "rms") - printedLevel(result.out, "input", "rms"), gain, 0.011);
    // The output less the input: the input times (factor - 1).
    EXPECT_NEAR(printedLevel(result.out, "diff", "rms") - printedLevel(result.out, "input", "rms"),
                20.0 * std::log10(std::abs(c.factor - 1.0)), 0.011);
    EXPECT_TRUE(std::regex_search(result.out, std::regex("cpu +[0-9.]+ ns/frame"))) << result.out;
  }
}

// An automation point reaches the block that holds its frame, and that block applies it whole (the
// test module applies each block's last point to all of it).
TEST(OfflineHostProgram, AutomationReachesTheBlockThatHoldsItsFrame) {
  TempDir temp;
  const AudioFile input = testSignal(1, 3000);
  writeAudioFile(temp / "in.wav", input);
  const RunResult result =
      runHost(temp, {"--block", "256", "--automate", "Output gain=-20@1000", "--automate", "Output gain=0@2600", kGain,
                     (temp / "in.wav").string(), (temp / "out.wav").string()});
  ASSERT_TRUE(result.exited);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("automate Output gain = -20.00 dB at frame 1000"), std::string::npos) << result.out;
  const AudioFile output = readAudioFile(temp / "out.wav");
  for (std::size_t i = 0; i < input.frames(); ++i) {
    const bool quieter = i >= 768 && i < 2560;  // the blocks holding frames 1000 to 2599
    const double expected = input.channels[0][i] * (quieter ? 0.1 : 1.0);
    ASSERT_NEAR(output.channels[0][i], expected, 2.5e-7 * std::abs(expected)) << "frame " << i;
  }
}

TEST(OfflineHostProgram, SavedStateRestoresTheSameOutput) {
  TempDir temp;
  writeAudioFile(temp / "in.wav", testSignal(2, 2000));
  const std::string in = (temp / "in.wav").string();

  RunResult first = runHost(temp, {"--param", "Output gain=-9.5", "--param", "Invert polarity=On", "--save-state",
                                   (temp / "state.bin").string(), kGain, in, (temp / "first.wav").string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  RunResult second =
      runHost(temp, {"--state", (temp / "state.bin").string(), kGain, in, (temp / "second.wav").string()});
  ASSERT_EQ(second.exitCode, 0) << second.err;

  EXPECT_EQ(readAudioFile(temp / "second.wav").channels, readAudioFile(temp / "first.wav").channels);
  EXPECT_NE(readAudioFile(temp / "first.wav").channels, readAudioFile(temp / "in.wav").channels);
}

TEST(OfflineHostProgram, DescribesTheModule) {
  TempDir temp;
  const RunResult result = runHost(temp, {"--info", kGain});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* line : {"vendor          Tavrik Test", "name            TcTestGain",
                           "category        Audio Module Class", "sub-categories  Fx", "version         0.1.2",
                           "sdk version     VST 3.7.7", "class id        5443A1B27E3F4C119A0B6C2D47616E31"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << " in:\n" << result.out;
  }
}

TEST(OfflineHostProgram, ListsParameters) {
  TempDir temp;
  const RunResult result = runHost(temp, {"--list-params", kGain});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // id, title, units, steps, default normalised, default text, plain range
  EXPECT_TRUE(std::regex_search(result.out, std::regex("100 +Output gain +dB +0 +0\\.833333 +0\\.00 +-60 to 12")))
      << result.out;
  EXPECT_TRUE(std::regex_search(result.out, std::regex("101 +Invert polarity +1 +0\\.000000 +Off +0 to 1 +Off, On\n")))
      << result.out;
}

TEST(OfflineHostProgram, GeneratesADrumAndNoiseSignal) {
  TempDir temp;
  const RunResult result = runHost(temp, {"--generate", (temp / "gen.wav").string(), "--seconds", "3"});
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
  std::filesystem::create_directory(temp / "folder.wav");
  const std::string in = (temp / "in.wav").string();
  const std::string out = (temp / "out.wav").string();

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{(temp / "Missing.vst3").string(), in, out}, 1, "no VST3 bundle or module at"},
      {{"--preset", "Drum Bus", kGain, in, out}, 1, "the module offers no presets"},
      {{"--list-presets", kGain}, 1, "the module offers no presets"},
      {{"--param", "Invert polarity=maybe", kGain, in, out},
       1,
       "(it takes Off, On, or a number from 0 to 1; on/off, true/false, yes/no also work)"},
      {{kGain, in, (temp / "out.mp3").string()}, 1, "end it in .wav, .flac, .aiff or .ogg"},
      {{testBundle("TcTestNoFactory").string(), in, out}, 1, "does not export GetPluginFactory"},
      {{"--param", "Volume=3", kGain, in, out}, 1, "no parameter is named \"Volume\""},
      {{"--param", "Output gain=20", kGain, in, out},
       1,
       "the value 20 is outside the range of \"Output gain\" (-60 to 12 dB)"},
      {{"--param", "Output gain=loud", kGain, in, out},
       1,
       "\"loud\" is no value of the parameter \"Output gain\" (give a number from -60 to 12 dB)"},
      {{kGain, (temp / "text.wav").string(), out}, 1, "cannot read the sound file"},
      {{kGain, (temp / "none.wav").string(), out}, 1, "cannot read the sound file"},
      {{kGain, (temp / "three.wav").string(), out}, 1, "only mono and stereo"},
      {{"--state", (temp / "corrupt.state").string(), kGain, in, out}, 1, "the plug-in refused the state in"},
      {{"--state", (temp / "none.state").string(), kGain, in, out}, 1, "cannot read"},
      {{kGain, in, (temp / "no-such-folder" / "out.wav").string()},
       1,
       "cannot write the sound file " + (temp / "no-such-folder" / "out.wav").string() + ": the folder " +
           (temp / "no-such-folder").string() + " does not exist"},
      // The output is checked before the module is loaded: the folder is named, not the bundle.
      {{(temp / "Missing.vst3").string(), in, (temp / "no-such-folder" / "out.wav").string()},
       1,
       "no-such-folder does not exist"},
      {{kGain, in, (temp / "folder.wav").string()}, 1, "folder.wav: it is a folder"},
      {{"--block", "0", kGain, in, out}, 2, "--block wants a whole number"},
      {{"--sample-size", "48", kGain, in, out}, 2, "--sample-size is 32 or 64"},
      {{"--param", "Output gain", kGain, in, out}, 2, "--param wants NAME=VALUE"},
      {{"--automate", "Output gain=-6", kGain, in, out}, 2, "--automate wants NAME=VALUE@FRAME"},
      {{"--edit", "Output gain=-6@soon", kGain, in, out}, 2, "--edit wants a whole number"},
      {{"--automate", "Output gain=-6@500", kGain, in, out}, 1, "at frame 500 is past the input's end (500 frames)"},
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
    if (c.exitCode == 2) {  // the error and where to look, not the whole usage
      EXPECT_NE(result.err.find("\nsee tc-offline-host --help\n"), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("usage:"), std::string::npos) << result.err;
    }
    // A refused command leaves no output, not even a temporary one.
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"corrupt.state", "folder.wav", "in.wav", "stderr",
                                                              "stdout", "text.wav", "three.wav"}));
  }
}

// ---- output containers: the extension picks the file; WAV headers as readers expect them

std::uint32_t le32At(const std::string& bytes, std::size_t pos) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
  }
  return value;
}

TEST(OfflineHostProgram, OutputContainerFollowsTheExtension) {
  TempDir temp;
  const AudioFile input = testSignal(2, 4000);
  writeAudioFile(temp / "in.wav", input);
  struct Case {
    std::string name;
    std::string magic;       // the file's first bytes (and, for RIFF and FORM, its form type)
    std::size_t formOffset;  // where the form type stands; 0: none
    std::string form;
    std::string shown;  // the format the program reports
  };
  const Case cases[] = {
      {"out.wav", "RIFF", 8, "WAVE", "WAV, 32-bit float"},
      {"OUT.WAV", "RIFF", 8, "WAVE", "WAV, 32-bit float"},
      {"out.flac", "fLaC", 0, "", "FLAC, 24-bit"},
      {"out.aiff", "FORM", 8, "AIFC", "AIFF-C, 32-bit float"},
      {"out.aif", "FORM", 8, "AIFC", "AIFF-C, 32-bit float"},
      {"out.ogg", "OggS", 0, "", "Ogg Vorbis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result =
        runHost(temp, {"--param", "Output gain=-6", kGain, (temp / "in.wav").string(), (temp / c.name).string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("(" + c.shown + ")"), std::string::npos) << result.out;
    const std::string bytes = fileText(temp / c.name);
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), c.magic);
    if (c.formOffset != 0) {
      EXPECT_EQ(bytes.substr(c.formOffset, 4), c.form);
    }
    const AudioFile back = readAudioFile(temp / c.name);
    ASSERT_EQ(back.channels.size(), 2u);
    EXPECT_EQ(back.frames(), input.frames());
    EXPECT_EQ(back.sampleRate, input.sampleRate);
  }

  // The WAV file: "fmt " of 18 bytes (IEEE float, cbSize 0), then "fact" with the frame
  // count, then "data"; no chunk that readers do not know (such as "PEAK").
  const std::string wav = fileText(temp / "out.wav");
  EXPECT_EQ(wav.substr(12, 4), "fmt ");
  EXPECT_EQ(le32At(wav, 16), 18u);
  EXPECT_EQ(le32At(wav, 20) & 0xFFFF, 3u);  // WAVE_FORMAT_IEEE_FLOAT
  EXPECT_EQ(le32At(wav, 36) & 0xFFFF, 0u);  // cbSize
  EXPECT_EQ(wav.substr(38, 4), "fact");
  EXPECT_EQ(le32At(wav, 46), 4000u);
  EXPECT_EQ(wav.substr(50, 4), "data");
  EXPECT_EQ(le32At(wav, 54), 4000u * 2 * 4);
}

// ---- what the output and the input hide: samples over 0 dBFS, a file shorter than its header

TEST(OfflineHostProgram, SamplesOverFullScaleAreCountedInEveryFormat) {
  TempDir temp;
  const AudioFile input = testSignal(1, 3000);  // peak 0.5, -6 dBFS
  writeAudioFile(temp / "in.wav", input);
  // +12 dB takes the peak to about +6 dBFS: the samples whose magnitude 0.5 sin × 10^(12/20) passes 1.
  const double factor = std::pow(10.0, 12.0 / 20.0);
  std::size_t over = 0;
  double peak = 0.0;
  for (double x : input.channels[0]) {
    over += std::abs(x * factor) > 1.0;
    peak = std::max(peak, std::abs(x * factor));
  }
  char peakText[32];
  std::snprintf(peakText, sizeof peakText, "%.2f", 20.0 * std::log10(peak));
  const std::string count = std::to_string(over) + " samples of the output exceed 0 dBFS (peak +" + peakText + " dBFS)";
  struct Case {
    std::string name;
    std::string said;  // after the count
    bool clipped;
  };
  const Case cases[] = {
      {"out.wav", ": WAV, 32-bit float keeps them, but a player or a fixed-point export clips them", false},
      {"out.aiff", ": AIFF-C, 32-bit float keeps them", false},
      {"out.flac", " and FLAC, 24-bit holds nothing above 0 dBFS: they are clipped in ", true},
      {"out.ogg", ": Ogg Vorbis keeps them", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result =
        runHost(temp, {"--param", "Output gain=12", kGain, (temp / "in.wav").string(), (temp / c.name).string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(count + c.said), std::string::npos) << result.err;
    const AudioFile back = readAudioFile(temp / c.name);
    const auto [low, high] = std::minmax_element(back.channels[0].begin(), back.channels[0].end());
    if (c.clipped) {
      EXPECT_LE(*high, 1.0);  // held at full scale, not wrapped round to negative values
      EXPECT_GT(*high, 0.99);
      EXPECT_GE(*low, -1.0);
      EXPECT_LT(*low, -0.99);
    } else {
      EXPECT_GT(*high, 1.9);
    }
  }
  // Nothing is said of an output that stays within full scale.
  const RunResult quiet = runHost(temp, {kGain, (temp / "in.wav").string(), (temp / "quiet.flac").string()});
  EXPECT_EQ(quiet.err, "");
}

// Headers that claim more than the file holds: the render takes what is there, at no cost of
// memory for the claim, and says so.
TEST(OfflineHostProgram, InputShorterThanItsHeaderIsRenderedWithAWarning) {
  TempDir temp;
  AudioFile input = testSignal(2, 9120);  // 0.19 s at 48 kHz
  input.sampleRate = 48000.0;
  writeAudioFile(temp / "whole.wav", input);
  writeAudioFile(temp / "whole.flac", input);
  // A WAV file whose "data" chunk declares 8 s (its RIFF size agrees): a copy cut short.
  std::string wav = fileText(temp / "whole.wav");
  auto putLe32 = [](std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  putLe32(wav, 4, 50 + 384000 * 8);
  putLe32(wav, 54, 384000 * 8);
  std::ofstream(temp / "cut.wav", std::ios::binary) << wav;
  // A FLAC file whose STREAMINFO claims 2^36 - 1 frames (its largest count): its 36 bits end at
  // byte 26, below 4 bits of the sample size.
  std::string flac = fileText(temp / "whole.flac");
  ASSERT_EQ(flac.substr(0, 4), "fLaC");
  flac[21] = static_cast<char>(static_cast<unsigned char>(flac[21]) | 0x0F);
  for (std::size_t at = 22; at < 26; ++at) flac[at] = static_cast<char>(0xFF);
  std::ofstream(temp / "claims.flac", std::ios::binary) << flac;

  struct Case {
    std::string input;
    std::vector<std::string> options;
    std::string warning;
  };
  const Case cases[] = {
      {"cut.wav",
       {},
       "the input " + (temp / "cut.wav").string() +
           " ends early: its header declares 384000 frames, 8.00 s, the file holds 9120 frames, 0.19 s"},
      {"claims.flac", {}, "its header declares 68719476735 frames, 1431655.77 s, the file holds 9120 frames, 0.19 s"},
      // A move within what the header declares is accepted, and said not to have happened.
      {"cut.wav",
       {"--automate", "Output gain=-20@20000"},
       "not applied, the input ends at frame 9120: automate Output gain = -20.00 dB at frame 20000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {kGain, (temp / c.input).string(), (temp / "out.wav").string()});
    const RunResult result = runHost(temp, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
    // All that the file holds, as a whole file of its kind gives it.
    const std::string whole = "whole" + std::filesystem::path(c.input).extension().string();
    EXPECT_EQ(readAudioFile(temp / "out.wav").channels, readAudioFile(temp / whole).channels);
  }
  // The whole file: nothing to say.
  EXPECT_EQ(runHost(temp, {kGain, (temp / "whole.wav").string(), (temp / "out.wav").string()}).err, "");
}

// ---- the output file: replaced whole or not at all

struct stat statOf(const std::filesystem::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status;
}

TEST(OfflineHostProgram, OutputReplacesItsTargetWholeOrNotAtAll) {
  TempDir temp;
  writeAudioFile(temp / "in.wav", testSignal(2, 60000));  // 480 kB of output
  const std::string in = (temp / "in.wav").string();
  const std::filesystem::path target = temp / "target.wav";
  const std::string old = "the file that was there";

  // A new file; then the same name again, which the summary says it replaced.
  RunResult result = runHost(temp, {kGain, in, target.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find("replaced"), std::string::npos) << result.out;
  result = runHost(temp, {kGain, in, target.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("(WAV, 32-bit float; replaced the file that was there)"), std::string::npos) << result.out;

  // The permissions of the file replaced are kept; a symbolic link stays a link, and the file it
  // points to gets the output.
  std::ofstream(target) << old;
  ::chmod(target.c_str(), 0640);
  std::filesystem::create_symlink("target.wav", temp / "link.wav");
  result = runHost(temp, {kGain, in, (temp / "link.wav").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.wav"));
  EXPECT_EQ(readAudioFile(target).frames(), 60000u);
  EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
  // A link to nothing is refused: nothing is made where it points.
  std::filesystem::create_symlink("gone/x.wav", temp / "dangling.wav");
  result = runHost(temp, {kGain, in, (temp / "dangling.wav").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("dangling.wav: it is a symbolic link that leads nowhere"), std::string::npos) << result.err;

  // A render that fails part-way (here a file-size limit of 64 kB: "ulimit -f" counts 512-byte
  // blocks in sh) leaves the file that was there and no temporary file, and gives the system's
  // reason, in WAV and through libsndfile alike.
  for (const std::string name : {"limited.wav", "limited.flac"}) {
    SCOPED_TRACE(name);
    std::ofstream(temp / name) << old;
    result = runHost(temp, {kGain, in, (temp / name).string()}, "ulimit -f 128; ");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot write the sound file " + (temp / name).string() + ": File too large"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(fileText(temp / name), old);
  }

  // A file the user may not write is refused before anything is processed (as the user nobody:
  // root may write anything), and stays as it was.
  ::chmod(temp.path().c_str(), 0777);
  std::ofstream(temp / "read-only.wav") << old;
  ::chmod((temp / "read-only.wav").c_str(), 0444);
  result = runHost(temp, {kGain, in, (temp / "read-only.wav").string()},
                   "setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("read-only.wav: it is read-only"), std::string::npos) << result.err;
  EXPECT_EQ(fileText(temp / "read-only.wav"), old);

  EXPECT_EQ(namesIn(temp.path()),
            (std::vector<std::string>{"dangling.wav", "in.wav", "limited.flac", "limited.wav", "link.wav",
                                      "read-only.wav", "stderr", "stdout", "target.wav"}));
}

// Starts the program with its standard error on `errorFd` (its output goes nowhere).
pid_t startHost(const std::vector<std::string>& args, int errorFd) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(errorFd, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(TC_OFFLINE_HOST)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(TC_OFFLINE_HOST, argv.data());
    ::_exit(127);
  }
  return child;
}

// SIGINT and SIGTERM during a render: the temporary file goes, the file that was there stays.
TEST(OfflineHostProgram, StoppedRenderLeavesNoTemporaryFile) {
  TempDir temp;
  writeAudioFile(temp / "in.wav", testSignal(1, 1000000));  // about two seconds in one-frame blocks
  std::ofstream(temp / "out.wav") << "the file that was there";
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    const int nowhere = ::open("/dev/null", O_WRONLY);
    const pid_t child =
        startHost({"--block", "1", kGain, (temp / "in.wav").string(), (temp / "out.wav").string()}, nowhere);
    ::close(nowhere);
    // The temporary file is made before the module loads: wait for it, then stop the render.
    bool started = false;
    for (int poll = 0; poll < 10000 && !started; ++poll) {
      for (const auto& name : namesIn(temp.path())) started = started || name.starts_with(".save-");
      if (!started) ::usleep(1000);
    }
    EXPECT_TRUE(started);
    ::kill(child, signalNumber);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(fileText(temp / "out.wav"), "the file that was there");
  }
}

// Progress on standard error when it is a terminal, and then only once the program has run a
// second; cleared before the summary. The input comes through a pipe that holds the render up
// for longer than that.
TEST(OfflineHostProgram, ProgressOnlyOnATerminal) {
  TempDir temp;
  writeAudioFile(temp / "source.wav", testSignal(2, 20000));
  const std::string bytes = fileText(temp / "source.wav");
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    const std::filesystem::path fifo = temp / (terminal ? "terminal.wav" : "file.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int errorFd = -1;
    int master = -1;
    if (terminal) {
      master = ::posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(::grantpt(master), 0);
      ASSERT_EQ(::unlockpt(master), 0);
      errorFd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    } else {
      errorFd = ::open((temp / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    ASSERT_GE(errorFd, 0);
    const pid_t child = startHost({kGain, fifo.string(), (temp / "out.wav").string()}, errorFd);
    ::close(errorFd);
    {
      std::ofstream pipe(fifo, std::ios::binary);  // opens once the program reads
      pipe.write(bytes.data(), 60000).flush();
      ::usleep(1300000);
      pipe.write(bytes.data() + 60000, static_cast<std::streamsize>(bytes.size() - 60000));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string err;
    if (terminal) {
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::read(master, buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<std::size_t>(got));
      ::close(master);
      EXPECT_TRUE(
          std::regex_search(err, std::regex("^(\\rrendering 0:00\\.[0-9]{3} of 0:00\\.454 \\([0-9]+%\\))+\\r +\\r$")))
          << err;
    } else {
      err = fileText(temp / "stderr");
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(readAudioFile(temp / "out.wav").frames(), 20000u);
  }
}

#ifdef TC_TAVRIK_CORVEL_BUNDLE

// ---- TavrikCorvel's module: presets through the plug-in, texts, the two "Bypass", Link I/O

const std::string kTavrik = TC_TAVRIK_CORVEL_BUNDLE;

// A program file (".fxp", an opaque "FPCh" program) around the plug-in chunk of a saved
// component state (the state without its trailing 4-byte host bypass flag).
std::string programFile(const std::string& componentState, const std::string& name) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
  };
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  };
  const std::string chunk = le32(0x70666674) + le32(0x00010000) + componentState.substr(0, componentState.size() - 4);
  std::string nameField = name;
  nameField.resize(28, '\0');
  return "CcnK" + be32(static_cast<std::uint32_t>(chunk.size() + 60)) + "FPCh" + be32(1) + "kP3x" + be32(10004) +
         be32(51) + nameField + be32(static_cast<std::uint32_t>(chunk.size())) + chunk;
}

TEST(OfflineHostTavrikCorvel, ListsPresetsAndParameterTexts) {
  TempDir temp;
  const RunResult presets = runHost(temp, {"--list-presets", kTavrik});
  ASSERT_EQ(presets.exitCode, 0) << presets.err;
  EXPECT_EQ(presets.out,
            "  0  Empty\n  1  All Auto (Adjust Input)\n  2  Nice Master\n  3  Drum Bus\n"
            "  4  Bass Control\n  5  Vocals Sweetener\n  6  Guitar Bus\n  7  Keyboards Enhance\n");

  const RunResult params = runHost(temp, {"--list-params", kTavrik});
  ASSERT_EQ(params.exitCode, 0) << params.err;
  for (const char* line : {
           "\n +0  Source 1 +2 +0\\.000000 +Stereo +0 to 2 +Stereo, Mid, Side\n",
           "\n +5  Threshold 1 +dB +0 +1\\.000000 +0\\.0 +-60 to 0\n",
           "\n +42  Link I/O +1 +1\\.000000 +on +0 to 1 +off, on\n",
           "\n +43  Bypass +1 +0\\.000000 +off +0 to 1 +off, on\n",
           "\n +44  Low cross freq\\. +Hz +0 .* +40 to 500\n",
           "\n +50  Oversampling +3 +0\\.000000 +None +0 to 3 +None, 2X, 4X, Auto\n",
           "\n +65536  Bypass +1 .*off, on \\(the host's bypass: --param \"host bypass=on\"\\)\n",
       }) {
    EXPECT_TRUE(std::regex_search(params.out, std::regex(line))) << line << " in:\n" << params.out;
  }
}

TEST(OfflineHostTavrikCorvel, CommandLines) {
  TempDir temp;
  writeAudioFile(temp / "in.wav", testSignal(2, 6000));
  const std::string in = (temp / "in.wav").string();
  const std::string out = (temp / "out.wav").string();
  const std::string state = (temp / "out.state").string();
  std::ofstream(temp / "text.fxp") << "no program file\n";
  // Program files the plug-in refuses, each for a reason of its own.
  const auto componentState = [](const std::string& document) {
    const auto n = static_cast<std::uint32_t>(document.size());
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)} +
           document + std::string(4, '\0');
  };
  const std::string goodProgram =
      programFile(componentState("{\"params\":[{\"name\":\"Gain 2\",\"value\":3}]}"), "Good");
  std::ofstream(temp / "damaged.fxp", std::ios::binary)
      << programFile(componentState("{\"params\":[{\"name\":\"Gain 2\",\"value\":\"x\"}]}"), "Damaged");
  std::string otherProgram = goodProgram;
  otherProgram.replace(16, 4, "abcd");
  std::ofstream(temp / "other.fxp", std::ios::binary) << otherProgram;
  std::ofstream(temp / "cut.fxp", std::ios::binary) << goodProgram.substr(0, goodProgram.size() - 5);
  std::ofstream(temp / "good.fxp", std::ios::binary) << goodProgram;

  struct Case {
    std::vector<std::string> options;  // before BUNDLE INPUT OUTPUT
    int exitCode;
    std::string out;      // in the standard output ("" = not looked at)
    std::string err;      // in the error output; "" = no error output at all
    std::string inState;  // in the saved state ("" = not looked at)
  };
  const Case cases[] = {
      // Factory presets by name, in any case, recalled through the plug-in.
      {{"--preset", "Drum Bus"},
       0,
       "preset  Drum Bus (factory preset 3)",
       "",
       "{\"name\":\"Threshold 4\",\"value\":-9.9}"},
      {{"--preset", "bass CONTROL"},
       0,
       "preset  Bass Control (factory preset 4)",
       "",
       "{\"name\":\"Low cross freq.\",\"value\":250.0}"},
      {{"--preset", "Drum Bus", "--param", "Ratio 1=2"},
       0,
       "param   Ratio 1 = 2",
       "",
       "{\"name\":\"Ratio 1\",\"value\":2.0}"},
      {{"--preset", "Drums"},
       1,
       "",
       "no factory preset is named \"Drums\"; the factory presets are:\n  Empty\n  All Auto",
       ""},
      // Program files through the plug-in's own reader.
      {{"--preset", (temp / "none.fxp").string()}, 1, "", "cannot read the program file", ""},
      {{"--preset", (temp / "text.fxp").string()}, 1, "", "it is not a program file (no \"CcnK\" header)", ""},
      {{"--preset", (temp / "damaged.fxp").string()},
       1,
       "",
       "damaged.fxp: its state is damaged: the plug-in could not read the document inside, and loaded nothing",
       ""},
      {{"--preset", (temp / "other.fxp").string()},
       1,
       "",
       "it holds a program of another plug-in (code 'abcd'; this one's is 'kP3x')",
       ""},
      {{"--preset", (temp / "cut.fxp").string()}, 1, "", "it is cut short or its lengths do not match", ""},
      {{"--preset", (temp / "good.fxp").string()},
       0,
       "preset  program file",
       "",
       "{\"name\":\"Gain 2\",\"value\":3.0}"},
      // Texts in any case; switches take on/off, true/false, yes/no, 1/0.
      {{"--param", "Oversampling=2x"}, 0, "param   Oversampling = 2X", "", "{\"name\":\"Oversampling\",\"value\":1.0}"},
      {{"--param", "Source 2=SIDE"}, 0, "param   Source 2 = Side", "", "{\"name\":\"Source 2\",\"value\":2.0}"},
      {{"--param", "Expand 1=yes", "--param", "Bypass 2=TRUE", "--param", "Auto ratio=On", "--param", "Solo 3=1"},
       0,
       "param   Solo 3 = on",
       "",
       "{\"name\":\"Solo 3\",\"value\":1.0}"},
      {{"--param", "Expand 1=yes", "--param", "Expand 1=no"},
       0,
       "param   Expand 1 = off",
       "",
       "{\"name\":\"Expand 1\",\"value\":0.0}"},
      {{"--param", "Link I/O=false"}, 0, "param   Link I/O = off", "", "{\"name\":\"Link I/O\",\"value\":0.0}"},
      {{"--param", "Oversampling=8X"},
       1,
       "",
       "\"8X\" is no value of the parameter \"Oversampling\" (it takes None, 2X, 4X, Auto, or a number from 0 to 3)",
       ""},
      {{"--param", "Link I/O=maybe"}, 1, "", "on/off, true/false, yes/no also work", ""},
      // A bare number for a list whose texts begin with digits could mean "2X" or position 2
      // ("4X"): refused, with the texts. Elsewhere a number is still the position.
      {{"--param", "Oversampling=2"},
       1,
       "",
       "the bare number 2 is refused for \"Oversampling\": its texts begin with digits, so a number could "
       "mean a text or a position in the list; write one of its texts: None, 2X, 4X, Auto",
       ""},
      {{"--automate", "Oversampling=1@100"}, 1, "", "the bare number 1 is refused for \"Oversampling\"", ""},
      {{"--param", "Source 2=1"}, 0, "param   Source 2 = Mid", "", "{\"name\":\"Source 2\",\"value\":1.0}"},
      // The two parameters titled "Bypass": refused by title, taken by id or as "host bypass".
      {{"--param", "Bypass=on"},
       1,
       "",
       "\"Bypass\" names 2 parameters:\n  id 43 \"Bypass\"\n  id 65536 \"Bypass\" (the host's bypass)\n"
       "name one by its id (--param \"ID=VALUE\"), or the host's bypass as \"host bypass\"",
       ""},
      {{"--param", "43=on"}, 0, "param   Bypass = on", "", "{\"name\":\"Bypass\",\"value\":1.0}"},
      {{"--param", "Host Bypass=on"}, 0, "param   Bypass = on (normalised 1.000000)", "", ""},
      // Link I/O (on by default) makes Output level follow Input level: said, unless a later
      // setting sets Output level itself or Link I/O is off first.
      {{"--param", "Input level=6"},
       0,
       "param   Input level = 6",
       "warning: setting \"Input level\" made the plug-in move \"Output level\" to -6",
       "{\"name\":\"Output level\",\"value\":-5.99999"},  // 1 - n of +6 dB
      {{"--param", "Link I/O=off", "--param", "Input level=6"}, 0, "", "", "{\"name\":\"Output level\",\"value\":0.0}"},
      // Solo is exclusive: a second Solo switches the first off, and the warning says why.
      {{"--param", "Solo 2=on", "--param", "Solo 3=on"},
       0,
       "",
       "tc-offline-host: warning: setting \"Solo 3\" made the plug-in move \"Solo 2\" to off (Solo is exclusive: "
       "soloing one band switches the other bands' Solo off)\n",
       "{\"name\":\"Solo 2\",\"value\":0.0}"},
      {{"--param", "Input level=6", "--param", "Output level=-3"},
       0,
       "",
       "",
       "{\"name\":\"Output level\",\"value\":-3.0}"},
      // The examples of the program's help.
      {{"--param", "Link I/O=off", "--param", "Output level=-3"},
       0,
       "param   Output level = -3.0 dB",
       "",
       "{\"name\":\"Output level\",\"value\":-3.0}"},
      {{"--param", "Oversampling=2x", "--param", "Bypass 2=on"},
       0,
       "latency 5 samples",
       "",
       "{\"name\":\"Bypass 2\",\"value\":1.0}"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    std::string shown;
    for (const auto& arg : args) {
      shown += " " + arg;
    }
    SCOPED_TRACE(shown);
    args.insert(args.end(), {"--save-state", state, kTavrik, in, out});
    std::filesystem::remove(state);
    const RunResult result = runHost(temp, args);
    ASSERT_TRUE(result.exited) << "crashed:\n" << result.err;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    if (!c.inState.empty()) {
      EXPECT_NE(fileText(state).find(c.inState), std::string::npos) << fileText(state);
    }
  }
}

// The output lines up with the input by default: the latency's first frames dropped, as many
// frames of silence after the input's end. Bypassed at 2X (latency 5), the plug-in gives its input
// delayed by the latency, bit for bit: compensated, that is the input itself.
TEST(OfflineHostTavrikCorvel, OutputLinesUpWithTheInputUnlessToldToKeepTheLatency) {
  TempDir temp;
  const AudioFile input = testSignal(2, 6000);
  writeAudioFile(temp / "in.wav", input);
  const std::size_t frames = input.frames();
  auto render = [&](const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {kTavrik, (temp / "in.wav").string(), (temp / name).string()});
    const RunResult result = runHost(temp, args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return std::make_pair(result.out, readAudioFile(temp / name));
  };
  const std::vector<std::string> bypass2x = {"--param", "43=on", "--param", "Oversampling=2X"};
  const std::vector<std::string> compress2x = {"--param",    "Threshold 2=-30", "--param",
                                               "Ratio 2=10", "--param",         "Oversampling=2X"};

  auto [alignedSummary, aligned] = render(bypass2x, "aligned.wav");
  EXPECT_NE(alignedSummary.find("latency 5 samples, compensated: the output lines up with the input"),
            std::string::npos)
      << alignedSummary;
  EXPECT_NE(alignedSummary.find("diff    peak -inf dBFS  rms -inf dBFS"), std::string::npos) << alignedSummary;
  EXPECT_EQ(aligned.channels, input.channels);

  std::vector<std::string> keep = bypass2x;
  keep.push_back("--keep-latency");
  auto [keptSummary, kept] = render(keep, "kept.wav");
  EXPECT_NE(keptSummary.find("latency 5 samples, kept (--keep-latency): the output is 5 frames late"),
            std::string::npos)
      << keptSummary;
  EXPECT_NE(keptSummary.find("diff    peak -inf dBFS"), std::string::npos) << keptSummary;  // against the delayed input
  for (std::size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(kept.channels[c].size(), frames);
    for (std::size_t i = 0; i < frames; ++i) {
      ASSERT_EQ(kept.channels[c][i], i < 5 ? 0.0 : input.channels[c][i - 5]) << c << " " << i;
    }
  }

  // Compressing: the compensated output is the kept one five frames earlier, and its last five
  // frames, which the kept output never reaches, are there.
  auto [unused, compressed] = render(compress2x, "compressed.wav");
  keep = compress2x;
  keep.push_back("--keep-latency");
  auto [unused2, compressedKept] = render(keep, "compressed-kept.wav");
  for (std::size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(compressed.channels[c].size(), frames);
    EXPECT_TRUE(std::equal(compressed.channels[c].begin(), compressed.channels[c].end() - 5,
                           compressedKept.channels[c].begin() + 5));
    EXPECT_NE(compressed.channels[c][frames - 1], 0.0);
  }

  // Without latency, both are the same.
  auto [noneSummary, none] = render({"--param", "Threshold 2=-30"}, "none.wav");
  auto [noneKeptSummary, noneKept] = render({"--param", "Threshold 2=-30", "--keep-latency"}, "none-kept.wav");
  EXPECT_NE(noneSummary.find("latency 0 samples\n"), std::string::npos) << noneSummary;
  EXPECT_EQ(none.channels, noneKept.channels);
}

// --list-params with --preset, --state or a program file lists the values they set.
TEST(OfflineHostTavrikCorvel, ListsTheValuesAPresetSets) {
  TempDir temp;
  writeAudioFile(temp / "in.wav", testSignal(2, 1000));
  const RunResult saved = runHost(
      temp, {"--param", "Ratio 3=7", "--param", "Source 2=Side", "--save-state", (temp / "saved.state").string(),
             kTavrik, (temp / "in.wav").string(), (temp / "out.wav").string()});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  std::ofstream(temp / "mine.fxp", std::ios::binary) << programFile(fileText(temp / "saved.state"), "Mine");
  struct Case {
    std::vector<std::string> options;
    std::string heading;
    std::vector<std::string> values;  // lines of the listing of values
  };
  const Case cases[] = {
      {{"--preset", "Drum Bus"},
       "the parameters away from their defaults after --preset:\n",
       {"35  Threshold 4                  -9.9 dB\n", "44  Low cross freq.              80 Hz\n"}},
      {{"--state", (temp / "saved.state").string(), "--param", "Knee 1=0.2"},
       "the parameters away from their defaults after --state and --param:\n",
       {"26  Ratio 3                      7.0\n", "10  Source 2                     Side\n",
        "7  Knee 1                       0.2\n"}},
      {{"--preset", (temp / "mine.fxp").string()},
       "the parameters away from their defaults after --preset:\n",
       {"26  Ratio 3                      7.0\n"}},
      {{"--preset", "Empty"}, "--preset:\n  none: every parameter is at its default\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    std::vector<std::string> args = {"--list-params"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(kTavrik);
    const RunResult result = runHost(temp, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::size_t heading = result.out.find(c.heading);
    ASSERT_NE(heading, std::string::npos) << result.out;
    for (const auto& value : c.values) {
      EXPECT_NE(result.out.find(value, heading), std::string::npos) << value << " in:\n" << result.out;
    }
  }
  // Without them, no such listing.
  EXPECT_EQ(runHost(temp, {"--list-params", kTavrik}).out.find("away from their defaults"), std::string::npos);
}

TEST(OfflineHostTavrikCorvel, ProgramFileGivesTheSameOutputAsItsSettings) {
  TempDir temp;
  writeAudioFile(temp / "in.wav", testSignal(2, 8000));
  const std::string in = (temp / "in.wav").string();
  const RunResult direct =
      runHost(temp, {"--param", "Threshold 1=-30", "--param", "Ratio 1=6", "--param", "Source 2=Mid", "--save-state",
                     (temp / "a.state").string(), kTavrik, in, (temp / "direct.wav").string()});
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  std::ofstream(temp / "mine.fxp", std::ios::binary) << programFile(fileText(temp / "a.state"), "Mine");

  const RunResult loaded =
      runHost(temp, {"--preset", (temp / "mine.fxp").string(), kTavrik, in, (temp / "loaded.wav").string()});
  ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_NE(loaded.out.find("preset  program file"), std::string::npos) << loaded.out;
  EXPECT_EQ(readAudioFile(temp / "loaded.wav").channels, readAudioFile(temp / "direct.wav").channels);
  EXPECT_NE(readAudioFile(temp / "loaded.wav").channels, readAudioFile(temp / "in.wav").channels);
}

#endif  // TC_TAVRIK_CORVEL_BUNDLE

}  // namespace
