// The hosting library against the test bundles: module loading and its failures, the factory's
// description, the call sequence a plug-in sees, parameters by title, processing at both sample
// sizes, state round trips, and the host objects a plug-in reads from.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/test_files.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"
#include "tools/offline_host/render.h"

namespace {

using namespace tc::vst3;
using namespace tc::vst3::host;
using tc::test::TempDir;
using tc::test::testBinary;
using tc::test::testBundle;

// The test module's parameters (tests/tools/modules/gain_module.cpp).
constexpr ParamID kGainId = 100;
constexpr ParamID kInvertId = 101;
constexpr double kGainMinDb = -60.0;
constexpr double kGainMaxDb = 12.0;

// Maps decibels linearly onto the gain parameter's normalized range with no clamping: 6 dB gives
// (6 + 60) / 72 = 0.916667, the value the expected call logs show, and 0 dB gives 60 / 72 =
// 0.833333, the default.
double gainToNormalized(double db) { return (db - kGainMinDb) / (kGainMaxDb - kGainMinDb); }

// Keeps a test module's code loaded past the host's dlclose, so that its call log can still be
// read once the host has unloaded it.
class ModuleLog {
 public:
  // Opens the test binary with its own handle, so the host's later dlclose only drops one
  // reference and the module's code and call log stay mapped until this object is destroyed.
  explicit ModuleLog(const std::string& name) : mHandle(dlopen(testBinary(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(mHandle, nullptr) << dlerror();
    mRead = reinterpret_cast<const char* (*)()>(dlsym(mHandle, "tcTestModuleLog"));
    // The log is process-wide state in the module, so it is cleared here; lines() then shows only
    // the calls made after this object was built.
    reinterpret_cast<void (*)()>(dlsym(mHandle, "tcTestModuleClearLog"))();
  }
  // Must outlive the Session it watches: the teardown calls are logged while the session is
  // destroyed, and they are read after that.
  ~ModuleLog() { dlclose(mHandle); }

  // Splits the module's log text at newlines into one entry per call, in the order the calls were
  // made.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    std::istringstream text(mRead());
    for (std::string line; std::getline(text, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  void* mHandle;
  const char* (*mRead)();
};

// A stereo or mono test input: a sine per channel with a little ramp, clearly non-zero.
Channels testInput(int channels, std::size_t frames) {
  // Channel-major buffers: input[c][i] is frame i of channel c.
  Channels input(static_cast<std::size_t>(channels), std::vector<double>(frames));
  for (std::size_t c = 0; c < input.size(); ++c) {
    for (std::size_t i = 0; i < frames; ++i) {
      // The sine's rate grows with the channel index, so the channels differ; each value stays
      // within ±0.75, and frame 0 is exactly zero.
      input[c][i] = 0.5 * std::sin(0.01 * static_cast<double>(i * (c + 1))) +
                    0.25 * static_cast<double>(i) / static_cast<double>(frames);
    }
  }
  return input;
}

// The module is declared before the instance, so the instance is destroyed first.
struct Session {
  std::shared_ptr<Module> module;
  std::unique_ptr<PluginInstance> instance;
};

// Creates an instance of the first audio effect class the module's factory lists.
Session open(const std::string& bundle) {
  Session session;
  session.module = Module::load(testBundle(bundle));
  session.instance = std::make_unique<PluginInstance>(session.module, session.module->firstAudioEffectClass().cid);
  return session;
}

// One full processing run: set up at 48 kHz, render the input in blocks of at most `block` frames,
// then stop. The input's channel count sets the bus arrangement the log shows, such as "2 in, 2
// out".
Channels run(PluginInstance& instance, const Channels& input, int32 sampleSize, int32 block) {
  ProcessSettings settings;
  settings.sampleRate = 48000.0;
  settings.maxBlockSize = block;
  settings.sampleSize = sampleSize;
  settings.channels = static_cast<int32>(input.size());
  instance.startProcessing(settings);
  Channels output = render(instance, input, block).output;
  instance.stopProcessing();
  return output;
}

// Returns the text of a HostError thrown by the action. Other exception types propagate. If
// nothing is thrown it returns a marker containing none of the fragments the tests search for.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const HostError& error) {
    return error.what();
  }
  return "(no HostError)";
}

// ---- loading

TEST(ModuleLoading, RefusesWhatIsNoUsableModule) {
  TempDir temp;
  // A bundle folder without Contents, and a file named .so that dlopen cannot load.
  std::filesystem::create_directories(temp / "Empty.vst3");
  std::ofstream(temp / "text.so") << "not a shared library\n";

  struct Case {
    std::filesystem::path path;
    std::string message;
  };
  const Case cases[] = {
      {temp / "Missing.vst3", "no VST3 bundle or module at"},
      {temp / "Empty.vst3", "has no Linux binary"},
      {temp / "text.so", "cannot load"},
      {testBundle("TcTestNoFactory"), "does not export GetPluginFactory"},
      {testBundle("TcTestNoEntry"), "does not export ModuleEntry"},
      {testBundle("TcTestEntryFails"), "ModuleEntry of"},
      {testBundle("TcTestNullFactory"), "returned no factory"},
  };
  // Each case checks only for a fragment of the message, so messages may also carry the path and
  // the loader's reason.
  for (const auto& c : cases) {
    EXPECT_NE(messageOf([&] { Module::load(c.path); }).find(c.message), std::string::npos)
        << c.path << " should fail with: " << c.message;
  }
}

TEST(ModuleLoading, FindsTheBinaryFromBundleFileOrRelativePath) {
  const auto binary = testBinary("TcTestGain");
  // The bundle, the bundle with a trailing slash and the binary itself all resolve to
  // Contents/x86_64-linux/Name.so.
  EXPECT_EQ(Module::binaryPath(testBundle("TcTestGain")), binary);
  EXPECT_EQ(Module::binaryPath(testBundle("TcTestGain").string() + "/"), binary);
  EXPECT_EQ(Module::binaryPath(binary), binary);

  // A bare file name must not send dlopen searching the library path.
  const auto previous = std::filesystem::current_path();
  // The working directory is process-wide state. It is restored afterwards; EXPECT_NO_THROW
  // catches any exception, so the restore always runs.
  std::filesystem::current_path(binary.parent_path());
  EXPECT_NO_THROW(Module::load("TcTestGain.so"));
  std::filesystem::current_path(previous);
}

TEST(ModuleInfo, DescribesFactoryAndClass) {
  const auto module = Module::load(testBundle("TcTestGain"));
  const FactoryInfo factory = module->factoryInfo();
  EXPECT_EQ(factory.vendor, "Tavrik Test");
  EXPECT_EQ(factory.url, "https://example.invalid/tc-test");
  EXPECT_EQ(factory.email, "test@example.invalid");
  EXPECT_EQ(factory.flags, 0);

  const auto classes = module->classes();
  ASSERT_EQ(classes.size(), 1u);
  const ClassInfo& info = classes[0];
  EXPECT_EQ(info.name, "TcTestGain");
  EXPECT_EQ(info.category, "Audio Module Class");
  EXPECT_TRUE(info.hasInfo2);
  EXPECT_EQ(info.subCategories, "Fx");
  EXPECT_EQ(info.vendor, "");
  EXPECT_EQ(info.version, "0.1.2");
  EXPECT_EQ(info.sdkVersion, "VST 3.7.7");
  EXPECT_EQ(info.classFlags, 2u);
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  // The module's words 5443A1B2 7E3F4C11 9A0B6C2D 47616E31, each most significant byte first.
  EXPECT_EQ(tuidHex(info.cid.data()), "5443A1B27E3F4C119A0B6C2D47616E31");
}

// ---- the call sequence

TEST(PluginInstance, CallsThePlugInInTheDocumentedOrder) {
  struct Case {
    std::string bundle;
    int32 channels;
    int32 sampleSize;
    bool singleComponent;
    std::vector<std::string> expected;
  };
  // With a parameter set before starting, only the first block carries a change, at offset 0. The
  // split bundle adds the controller's creation, a component-to-controller state transfer and a
  // second terminate. 1100 frames become 512, 512 and 76.
  const Case cases[] = {
      {"TcTestGain",
       2,
       kSample32,
       true,
       {"ModuleEntry",
        "GetPluginFactory",
        "createInstance(effect)",
        "initialize(tc-offline-host)",
        "setComponentHandler",
        "setParamNormalized(100=0.916667)",
        "setBusArrangements(2 in, 2 out)",
        "setupProcessing(offline, 32-bit, 512, 48000)",
        "activateBus(in 0 on)",
        "activateBus(out 0 on)",
        "setActive(1)",
        "setProcessing(1)",
        "process(512) 100@0=0.916667",
        "process(512)",
        "process(76)",
        "setProcessing(0)",
        "setActive(0)",
        "setComponentHandler(null)",
        "terminate",
        "ModuleExit(0 objects alive)"}},
      {"TcTestGainSplit",
       1,
       kSample64,
       false,
       {"ModuleEntry",
        "GetPluginFactory",
        "createInstance(effect)",
        "initialize(tc-offline-host)",
        "getControllerClassId",
        "createInstance(controller)",
        "initialize(tc-offline-host)",
        "getState",
        "setComponentState",
        "setComponentHandler",
        "setParamNormalized(100=0.916667)",
        "setBusArrangements(1 in, 1 out)",
        "setupProcessing(offline, 64-bit, 512, 48000)",
        "activateBus(in 0 on)",
        "activateBus(out 0 on)",
        "setActive(1)",
        "setProcessing(1)",
        "process(512) 100@0=0.916667",
        "process(512)",
        "process(76)",
        "setProcessing(0)",
        "setActive(0)",
        "setComponentHandler(null)",
        "terminate",
        "terminate",
        "ModuleExit(0 objects alive)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    // Built before the session's block so that it outlives the session.
    ModuleLog log(c.bundle);
    {
      Session session = open(c.bundle);
      EXPECT_EQ(session.instance->isSingleComponent(), c.singleComponent);
      // Set before processing starts, so the value reaches the controller through
      // setParamNormalized and the processor as the first block's change.
      session.instance->setParameter(kGainId, gainToNormalized(6.0));
      // 1100 frames in blocks of 512: two full blocks and one of 76.
      run(*session.instance, testInput(c.channels, 1100), c.sampleSize, 512);
    }
    // Read only after the block closed, so the expected sequence includes teardown through
    // ModuleExit.
    EXPECT_EQ(log.lines(), c.expected);
  }
}

// ---- parameters

TEST(PluginInstance, DescribesParameters) {
  Session session = open("TcTestGain");
  const auto parameters = session.instance->parameters();
  // Parameters are listed in the module's order: gain first, then the switch.
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(parameters[0].id, kGainId);
  EXPECT_EQ(parameters[0].title, "Output gain");
  EXPECT_EQ(parameters[0].shortTitle, "Gain");
  EXPECT_EQ(parameters[0].units, "dB");
  EXPECT_EQ(parameters[0].stepCount, 0);
  EXPECT_DOUBLE_EQ(parameters[0].defaultNormalized, gainToNormalized(0.0));
  // The display text comes from the plug-in: 0 dB shown with two decimals.
  EXPECT_EQ(session.instance->valueText(kGainId, parameters[0].defaultNormalized), "0.00");
  EXPECT_EQ(parameters[1].id, kInvertId);
  EXPECT_EQ(parameters[1].title, "Invert polarity");
  // A step count of 1 marks a two-state switch.
  EXPECT_EQ(parameters[1].stepCount, 1);
  EXPECT_EQ(session.instance->valueText(kInvertId, 0.0), "Off");
}

TEST(PluginInstance, FindsParametersByTitleAndConvertsPlainValues) {
  Session session = open("TcTestGain");
  struct Case {
    const char* title;
    ParamID id;
    double plain;
    double normalized;  // the module's mapping: (dB + 60) / 72, or the switch's 0 and 1
  };
  const Case cases[] = {
      {"Output gain", kGainId, 6.0, 66.0 / 72.0},
      {"Output gain", kGainId, -60.0, 0.0},
      {"Gain", kGainId, 12.0, 1.0},  // the short title, when no title matches
      {"Invert polarity", kInvertId, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    const ParameterDescription parameter = session.instance->findParameter(c.title);
    EXPECT_EQ(parameter.id, c.id) << c.title;
    EXPECT_DOUBLE_EQ(session.instance->plainToNormalized(parameter.id, c.plain), c.normalized)
        << c.title << " = " << c.plain;
  }

  // Titles match exactly; the message lists the titles there are.
  for (const char* unknown : {"Volume", "output gain", ""}) {
    // Matching is case-sensitive, and an empty title matches nothing.
    const std::string message = messageOf([&] { session.instance->findParameter(unknown); });
    EXPECT_NE(message.find("no parameter is named"), std::string::npos) << unknown;
    // The message lists each title on its own line, indented two spaces, in parameter order.
    EXPECT_NE(message.find("\n  Output gain\n  Invert polarity"), std::string::npos) << message;
  }
}

// ---- processing

TEST(PluginInstance, ProcessingAppliesTheGainSet) {
  struct Case {
    double gainDb;
    bool invert;
    int32 sampleSize;
    int32 channels;
    int32 block;
  };
  // Block sizes cover one frame per call, 300 (three blocks of 300 and a last one of 100) and one
  // call for all 1000 frames.
  const Case cases[] = {
      {0.0, false, kSample32, 2, 512},  // parameters left at their defaults: unity
      {-6.0, false, kSample32, 2, 512}, {6.0, false, kSample64, 1, 300},
      {-60.0, true, kSample32, 1, 1},   {3.5, true, kSample64, 2, 1000},
  };
  const std::size_t frames = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gainDb << " dB, invert " << c.invert << ", "
                                      << (c.sampleSize == kSample64 ? 64 : 32) << "-bit, " << c.channels
                                      << " channels, block " << c.block);
    Session session = open("TcTestGain");
    // The 0 dB case sets nothing, so it checks the default value.
    if (c.gainDb != 0.0) {
      session.instance->setParameter(kGainId, gainToNormalized(c.gainDb));
    }
    if (c.invert) {
      session.instance->setParameter(kInvertId, 1.0);
    }
    const Channels input = testInput(c.channels, frames);
    const Channels output = run(*session.instance, input, c.sampleSize, c.block);

    // Expected linear factor: -6 dB gives 10^(-0.3) ≈ 0.501187, and invert negates it.
    const double factor = std::pow(10.0, c.gainDb / 20.0) * (c.invert ? -1.0 : 1.0);
    // 32-bit processing rounds input and output to float: a relative 2^-23 each.
    const double tolerance = c.sampleSize == kSample64 ? 1e-15 : 3e-7;
    ASSERT_EQ(output.size(), input.size());
    for (std::size_t ch = 0; ch < input.size(); ++ch) {
      ASSERT_EQ(output[ch].size(), frames);
      for (std::size_t i = 0; i < frames; ++i) {
        // Relative bound on each sample. The tiny absolute term keeps the bound above zero where
        // the expected value is zero, as at frame 0.
        ASSERT_NEAR(output[ch][i], input[ch][i] * factor, tolerance * std::abs(input[ch][i] * factor) + 1e-300)
            << "channel " << ch << " frame " << i;
      }
    }
  }
}

// ---- state

TEST(PluginInstance, StateSavedAfterProcessingReproducesTheOutput) {
  // Covers both layouts: controller and component as one object, and as two.
  for (const std::string bundle : {"TcTestGain", "TcTestGainSplit"}) {
    SCOPED_TRACE(bundle);
    const Channels input = testInput(2, 700);

    Session first = open(bundle);
    first.instance->setParameter(kGainId, gainToNormalized(-12.5));
    first.instance->setParameter(kInvertId, 1.0);
    const Channels expected = run(*first.instance, input, kSample32, 256);
    // Saved after processing, so the saved parameter values are the ones processing used.
    const std::vector<uint8> state = first.instance->saveState();

    Session second = open(bundle);
    // Restored on a fresh instance before any processing has started.
    second.instance->restoreState(state);
    // The controller, a separate object or not, follows the restored component.
    EXPECT_DOUBLE_EQ(second.instance->controller().getParamNormalized(kGainId), gainToNormalized(-12.5));
    // Same input, block size and restored values must give bit-identical output.
    EXPECT_EQ(run(*second.instance, input, kSample32, 256), expected);
    // Guards against the equality passing only because the output equals the input.
    EXPECT_NE(expected, input);
  }
}

TEST(PluginInstance, RefusedStateIsAnError) {
  Session session = open("TcTestGain");
  const std::vector<uint8> good = session.instance->saveState();
  // The module's full state is 20 bytes. The cases below are cut from it.
  ASSERT_EQ(good.size(), 20u);
  std::vector<uint8> badMagic = good;
  // Changes only the first byte of the state.
  badMagic[0] = 'X';
  // An empty state, a state cut to 12 bytes and one with a wrong first byte: the plug-in refuses
  // each of them with kResultFalse, reported as a HostError.
  const std::vector<std::vector<uint8>> cases = {{}, std::vector<uint8>(good.begin(), good.begin() + 12), badMagic};
  for (const auto& bytes : cases) {
    EXPECT_NE(
        messageOf([&] { session.instance->restoreState(bytes); }).find("IComponent::setState failed: kResultFalse"),
        std::string::npos)
        << bytes.size() << " bytes";
  }
}

// ---- host objects

TEST(MemoryStream, ReadsWritesAndSeeksAsAPlugInExpects) {
  // Adopt takes over the creation reference without adding another.
  auto stream = Ref<MemoryStream>::adopt(new MemoryStream());
  char text[] = "abcdef";
  int32 count = 0;
  int64 position = 0;
  // Writes the six letters without the terminating null.
  ASSERT_EQ(stream->write(text, 6, &count), kResultOk);
  EXPECT_EQ(count, 6);

  // A read past the end gives what there is.
  char buffer[16] = {};
  ASSERT_EQ(stream->seek(2, IBStream::kIBSeekSet, &position), kResultOk);
  // Asks for 10 bytes at position 2 of 6 and gets the remaining 4.
  ASSERT_EQ(stream->read(buffer, 10, &count), kResultOk);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  // At the end a read still succeeds, with a count of 0.
  ASSERT_EQ(stream->read(buffer, 4, &count), kResultOk);
  EXPECT_EQ(count, 0);

  // Offset -2 from the end of 6 bytes gives 4; then +1 from the current position gives 5.
  ASSERT_EQ(stream->seek(-2, IBStream::kIBSeekEnd, &position), kResultOk);
  EXPECT_EQ(position, 4);
  ASSERT_EQ(stream->seek(1, IBStream::kIBSeekCur, &position), kResultOk);
  EXPECT_EQ(position, 5);
  // A negative absolute position is refused, and the position stays at 5.
  EXPECT_EQ(stream->seek(-1, IBStream::kIBSeekSet, &position), kInvalidArgument);
  ASSERT_EQ(stream->tell(&position), kResultOk);
  EXPECT_EQ(position, 5);

  // Writing after a seek past the end fills the gap with zeros.
  ASSERT_EQ(stream->seek(8, IBStream::kIBSeekSet, nullptr), kResultOk);
  // Written at position 8 of a 6-byte stream: bytes 6 and 7 become zero and the length becomes 9.
  // Null result pointers are accepted.
  ASSERT_EQ(stream->write(text, 1, nullptr), kResultOk);
  EXPECT_EQ(stream->bytes(), (std::vector<uint8>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 'a'}));
}

TEST(ParameterChanges, KeepsOneQueuePerParameterAndStartsEachBlockEmpty) {
  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  changes->add(7, 0, 0.25);
  changes->add(9, 0, 0.5);
  changes->add(7, 100, 0.75);
  // Both points for id 7 share one queue. Queues are indexed in the order of each id's first add,
  // so 7 is index 0 and 9 is index 1.
  ASSERT_EQ(changes->getParameterCount(), 2);
  IParamValueQueue* first = changes->getParameterData(0);
  EXPECT_EQ(first->getParameterId(), 7u);
  ASSERT_EQ(first->getPointCount(), 2);
  int32 offset = 0;
  ParamValue value = 0.0;
  ASSERT_EQ(first->getPoint(1, offset, value), kResultOk);
  EXPECT_EQ(offset, 100);
  EXPECT_EQ(value, 0.75);
  // Point indices run from 0 to count - 1; index 2 of two points is refused.
  EXPECT_EQ(first->getPoint(2, offset, value), kInvalidArgument);

  // A reused queue carries nothing over from the last block.
  changes->clear();
  EXPECT_EQ(changes->getParameterCount(), 0);
  // After clear, an index that no longer exists gives null.
  EXPECT_EQ(changes->getParameterData(0), nullptr);
  changes->add(9, 5, 1.0);
  ASSERT_EQ(changes->getParameterCount(), 1);
  // A queue added after clear takes index 0 again and holds only the new point.
  EXPECT_EQ(changes->getParameterData(0)->getParameterId(), 9u);
  EXPECT_EQ(changes->getParameterData(0)->getPointCount(), 1);
}

}  // namespace
