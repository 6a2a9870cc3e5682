// tc-offline-host run as a program: processing a file with parameters by name at both sample
// sizes, state saved by one run and restored by the next, the listings, the generated signal,
// and the errors a user can run into.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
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

RunResult runHost(const TempDir& temp, const std::vector<std::string>& args) {
  std::string command = quoted(TC_OFFLINE_HOST);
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
      {{kGain, in, (temp / "no-such-folder" / "out.wav").string()}, 1, "cannot write the sound file"},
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

TEST(OfflineHostProgram, IntegerContainersClipAndSaySo) {
  TempDir temp;
  writeAudioFile(temp / "in.wav", testSignal(1, 3000));  // peak 0.5, -6 dBFS
  // +12 dB takes the peak to about +6 dBFS: float WAV keeps it, FLAC clips it.
  const RunResult wav =
      runHost(temp, {"--param", "Output gain=12", kGain, (temp / "in.wav").string(), (temp / "out.wav").string()});
  ASSERT_EQ(wav.exitCode, 0) << wav.err;
  EXPECT_EQ(wav.err.find("clipped"), std::string::npos) << wav.err;
  EXPECT_GT(tc::offline::measureLevels(readAudioFile(temp / "out.wav").channels).peakDbfs, 5.9);

  const RunResult flac =
      runHost(temp, {"--param", "Output gain=12", kGain, (temp / "in.wav").string(), (temp / "out.flac").string()});
  ASSERT_EQ(flac.exitCode, 0) << flac.err;
  EXPECT_NE(flac.err.find("FLAC, 24-bit holds nothing above 0 dBFS"), std::string::npos) << flac.err;
  const AudioFile clipped = readAudioFile(temp / "out.flac");
  const auto [low, high] = std::minmax_element(clipped.channels[0].begin(), clipped.channels[0].end());
  EXPECT_LE(*high, 1.0);  // held at full scale, not wrapped round to negative values
  EXPECT_GT(*high, 0.999);
  EXPECT_GE(*low, -1.0);
  EXPECT_LT(*low, -0.999);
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
      {{"--preset", (temp / "text.fxp").string()}, 1, "", "the plug-in refused the program file", ""},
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
