// The hosting library's Windows loader against the test bundles built for Windows: the bundle
// layout, LoadLibraryExW on paths outside ASCII, the InitDll / ExitDll hooks around the factory,
// refusal of broken modules, and processing through the loaded effect.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/windows/win_test_support.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"
#include "tools/offline_host/render.h"

namespace {

using namespace tc::vst3;
using namespace tc::vst3::host;
using tc::test::win::ScratchFolder;

// The bundle folder `<name>.vst3` inside the build's test-bundle directory, which
// `TC_TEST_BUNDLE_DIR` names at compile time.
std::filesystem::path testBundle(const std::string& name) {
  return std::filesystem::path(TC_TEST_BUNDLE_DIR) / (name + ".vst3");
}

// The DLL inside a bundle, at `Contents/x86_64-win/<name>.vst3`, which is where
// `Module::binaryPath` is expected to resolve a bundle to.
std::filesystem::path testBinary(const std::string& name) {
  return testBundle(name) / "Contents" / "x86_64-win" / (name + ".vst3");
}

// Runs the action and returns the `HostError` text so a test can search it for a phrase. Other
// exception types pass through. If the action returns normally, the result is `"(no HostError)"`,
// which contains none of the phrases the tests look for, so the check still fails.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const HostError& error) {
    return error.what();
  }
  return "(no HostError)";
}

// Keeps a test module loaded past the host's FreeLibrary, so that its call log can be read after.
class ModuleLog {
 public:
  // Loading the DLL here raises its load count, so the host's own `FreeLibrary` leaves it mapped
  // and the log stays readable. Clearing the log first means the lines start with this test's
  // calls.
  explicit ModuleLog(const std::string& name) : mModule(LoadLibraryW(testBinary(name).c_str())) {
    EXPECT_NE(mModule, nullptr);
    mRead = reinterpret_cast<const char* (*)()>(symbol("tcTestModuleLog"));
    reinterpret_cast<void (*)()>(symbol("tcTestModuleClearLog"))();
  }
  // Drops this object's load reference. The DLL unmaps only once the host's reference is gone too.
  ~ModuleLog() { FreeLibrary(mModule); }

  // Splits the module's log text at newlines, one entry per call the module recorded, in call
  // order.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    std::istringstream text(mRead());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

 private:
  void* symbol(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(mModule, name)); }

  HMODULE mModule;
  const char* (*mRead)() = nullptr;
};

// Each path fails at a different step of loading. The check only asks that the `HostError` message
// contain the phrase, so the wording around it may change.
TEST(WindowsModuleLoading, RefusesWhatIsNoUsableModule) {
  ScratchFolder temp;
  // A bundle folder with no `Contents` inside, and a `.vst3` plain file whose bytes are not a DLL.
  std::filesystem::create_directories(temp.path() / "Empty.vst3");
  std::ofstream(temp.path() / "text.vst3") << "not a DLL\n";
  const struct {
    std::filesystem::path path;
    const char* message;
  } cases[] = {
      {temp.path() / "Missing.vst3", "no VST3 bundle or module at"},
      {temp.path() / "Empty.vst3", "has no Windows binary"},
      {temp.path() / "text.vst3", "cannot load"},
      {testBundle("TcTestNoFactory"), "does not export GetPluginFactory"},
      {testBundle("TcTestEntryFails"), "InitDll of"},
      {testBundle("TcTestNullFactory"), "returned no factory"},
      // InitDll is optional: a module without it gets as far as its factory.
      {testBundle("TcTestNoEntry"), "returned no factory"},
  };
  // `find` returns `npos` both when the message lacks the phrase and when no `HostError` was
  // thrown.
  for (const auto& c : cases) {
    EXPECT_NE(messageOf([&] { Module::load(c.path); }).find(c.message), std::string::npos)
        << c.path << " should fail with: " << c.message;
  }
}

// The bundle folder, the bundle with a trailing backslash, and the binary itself must all resolve
// to the same absolute binary path.
TEST(WindowsModuleLoading, FindsTheBinaryInBundlesNamedOutsideAscii) {
  const auto binary = std::filesystem::absolute(testBinary("TcTestGain"));
  EXPECT_EQ(Module::binaryPath(testBundle("TcTestGain")), binary);
  EXPECT_EQ(Module::binaryPath(testBundle("TcTestGain").wstring() + L"\\"), binary);
  EXPECT_EQ(Module::binaryPath(binary), binary);

  ScratchFolder temp;
  // The bundle name is outside ASCII and the copied binary takes the bundle's file name, so
  // loading works only if the path reaches `LoadLibraryExW` as wide characters.
  const std::filesystem::path bundle = temp.path() / L"Gr\u00f6\u00dfe \u97f3.vst3";
  std::filesystem::create_directories(bundle / "Contents" / "x86_64-win");
  std::filesystem::copy_file(binary, bundle / "Contents" / "x86_64-win" / bundle.filename());
  const auto module = Module::load(bundle);
  // `at(0)` throws if the factory listed no class.
  EXPECT_EQ(module->classes().at(0).name, "TcTestGain");
}

// The log is created before the module so that the module is still mapped when its log is read
// after the inner block.
TEST(WindowsModuleLoading, CallsInitDllFirstAndExitDllLast) {
  ModuleLog log("TcTestGain");
  {
    const auto module = Module::load(testBundle("TcTestGain"));
    PluginInstance instance(module, module->firstAudioEffectClass().cid);
    // The normalized value is `(dB + 60) / 72`: a scale linear in dB from -60 at 0.0 to +12 at
    // 1.0, so +6 dB gives 66/72 ≈ 0.9167.
    instance.setParameter(100, (6.0 + 60.0) / 72.0);  // "Output gain" +6 dB
    instance.startProcessing({.sampleRate = 48000.0, .maxBlockSize = 256, .channels = 1});
    // 300 samples in blocks of 256 means one full block and one block of 44, so the gain must hold
    // across a block boundary.
    const Channels input = {std::vector<double>(300, 0.25)};
    const Channels output = render(instance, input, 256).output;
    instance.stopProcessing();
    ASSERT_EQ(output.size(), 1u);
    // The last sample should be 0.25 × 10^(6/20) ≈ 0.25 × 1.9953 ≈ 0.4988.
    EXPECT_NEAR(output[0][299], 0.25 * std::pow(10.0, 6.0 / 20.0), 1e-6);
  }
  // By now the instance and the module are destroyed, so the module must already have run
  // `ExitDll`.
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "InitDll");
  EXPECT_EQ(lines[1], "GetPluginFactory");
  // `ExitDll` comes last and reports no objects alive, so every object the host created was
  // released before unloading.
  EXPECT_EQ(lines.back(), "ExitDll(0 objects alive)");
}

}  // namespace
