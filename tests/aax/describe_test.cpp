// DescribeAAXEffect against a recording collection and descriptor: the calls in order, the
// component setup records, and what a failing host call leads to.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aax/describe.h"
#include "platform/aax/plugin_effect.h"

namespace {

// One log shared by the collection and its descriptor, so the order across both is visible.
struct CallLog {
  // Each entry is the call's name followed by its argument as text, so a whole run compares
  // against kFullSequence with a single equality check.
  std::vector<std::string> calls;
};

// Stands in for the host's effect descriptor: each call is appended to the shared log and returns
// the result its field holds, and the components and proc pointers are kept for the test to
// inspect afterwards.
class RecordingDescriptor : public AAX_IEffectDescriptor {
 public:
  explicit RecordingDescriptor(CallLog& log) : mLog(log) {}
  AAX_Result AddName(const char* name) override { return Log("AddName " + std::string(name), nameResult); }
  AAX_Result AddCategory(std::uint32_t category) override {
    return Log("AddCategory " + std::to_string(category), categoryResult);
  }
  AAX_Result AddProcessingComponent(const AAX_ComponentSetup& setup) override {
    components.push_back(setup);
    // Only the first component's result can be set, so a refusal there fails exactly one step
    // while the second component still succeeds.
    return Log("AddProcessingComponent", components.size() == 1 ? firstComponentResult : AAX_SUCCESS);
  }
  AAX_Result AddProcPtr(AAX_CreateProc proc, std::int32_t procId) override {
    procs.emplace_back(proc, procId);
    return Log("AddProcPtr " + std::to_string(procId), AAX_SUCCESS);
  }

  // Every result starts as success; a test sets one to a negative code to make that single host
  // call fail.
  AAX_Result nameResult = AAX_SUCCESS;
  AAX_Result categoryResult = AAX_SUCCESS;
  AAX_Result firstComponentResult = AAX_SUCCESS;
  std::vector<AAX_ComponentSetup> components;
  std::vector<std::pair<AAX_CreateProc, std::int32_t>> procs;

 private:
  AAX_Result Log(std::string call, AAX_Result result) {
    mLog.calls.push_back(std::move(call));
    return result;
  }
  CallLog& mLog;
};

class RecordingCollection : public AAX_ICollection {
 public:
  AAX_IEffectDescriptor* NewDescriptor() override {
    log.calls.push_back("NewDescriptor");
    // With giveDescriptor false the describe code gets a null descriptor, which is the path the
    // no-descriptor test checks.
    return giveDescriptor ? &descriptor : nullptr;
  }
  AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* added) override {
    log.calls.push_back("AddEffect " + std::string(effectId));
    // The effect handed back must be the very descriptor this collection gave out.
    EXPECT_EQ(added, &descriptor);
    return addEffectResult;
  }
  AAX_Result SetManufacturerName(const char* name) override {
    log.calls.push_back("SetManufacturerName " + std::string(name));
    return -1;  // ignored
  }
  AAX_Result AddPackageName(const char* name) override {
    log.calls.push_back("AddPackageName " + std::string(name));
    return -1;  // ignored
  }
  AAX_Result SetPackageVersion(std::uint32_t version) override {
    log.calls.push_back("SetPackageVersion " + std::to_string(version));
    return -1;  // ignored
  }

  CallLog log;
  // Members are initialized in declaration order, so the log already exists when the descriptor
  // binds its reference to it; declaring the descriptor first would bind to an unconstructed
  // member.
  RecordingDescriptor descriptor{log};
  bool giveDescriptor = true;
  AAX_Result addEffectResult = AAX_SUCCESS;
};

class RecordingHostServices : public AAX_IHostServices {
 public:
  // Called for each failed assertion; the method is const, so the recordings are kept in mutable
  // members.
  AAX_Result HandleAssertFailure(const char* file, std::int32_t line, const char* note,
                                 std::int32_t flags) const override {
    EXPECT_NE(file, nullptr);
    EXPECT_GT(line, 0);
    notes.push_back(note);
    this->flags.push_back(flags);
    return AAX_SUCCESS;
  }
  mutable std::vector<std::string> notes;
  mutable std::vector<std::int32_t> flags;
};

// Installs host services for one test.
class HostServicesGuard {
 public:
  // Each test declares the guard after its services object, so the guard is destroyed first and
  // the global pointer is cleared before the object it points to goes away.
  explicit HostServicesGuard(const AAX_IHostServices* services) { tc::aax::SetHostServices(services); }
  ~HostServicesGuard() { tc::aax::SetHostServices(nullptr); }
};

// The full sequence when everything succeeds; the failing cases expect the same list with only the
// AddEffect entry removed.
const std::vector<std::string> kFullSequence = {
    "NewDescriptor",
    "AddName TavrikCorvel",
    "AddPackageName TavrikCorvel",
    "AddCategory 64",
    "AddProcessingComponent",
    "AddProcessingComponent",
    "AddProcPtr 0",
    "AddProcPtr 1",
    "AddEffect com.Tavrik.aax.TavrikCorvel",
    "SetManufacturerName Tavrik",
    "SetPackageVersion 65539",  // 0x10003
};

TEST(DescribeAAXEffectTest, DescribesOneEffectWithAMonoAndAStereoComponent) {
  RecordingHostServices services;
  HostServicesGuard guard(&services);
  RecordingCollection collection;
  EXPECT_EQ(DescribeAAXEffect(&collection), AAX_SUCCESS);
  EXPECT_EQ(collection.log.calls, kFullSequence);
  // No assertion is reported on the success path.
  EXPECT_TRUE(services.notes.empty());

  struct Expected {
    AAX_EStemFormat stem;
    AAX_CTypeID nativeId;
    AAX_CTypeID audioSuiteId;
  } expected[] = {{AAX_eStemFormat_Mono, 0x49454631u, 0x49454131u},     // "IEF1", "IEA1"
                  {AAX_eStemFormat_Stereo, 0x49454632u, 0x49454132u}};  // "IEF2", "IEA2"
  const auto& components = collection.descriptor.components;
  ASSERT_EQ(components.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const AAX_ComponentSetup& c = components[i];
    EXPECT_EQ(c.mInputStemFormat, expected[i].stem);
    EXPECT_EQ(c.mOutputStemFormat, expected[i].stem);
    EXPECT_EQ(c.mNumAuxOutputStems, 0);
    EXPECT_EQ(c.mHybridInputStemFormat, AAX_eStemFormat_None);
    EXPECT_EQ(c.mHybridOutputStemFormat, AAX_eStemFormat_None);
    EXPECT_EQ(c.mManufacturerID, 0x5476726Bu);  // "Tvrk"
    EXPECT_EQ(c.mProductID, 0x6B503378u);       // "kP3x"
    EXPECT_EQ(c.mPluginID, expected[i].nativeId);
    EXPECT_EQ(c.mAudiosuiteID, expected[i].audioSuiteId);
    EXPECT_TRUE(c.mCanBypass);
    EXPECT_TRUE(c.mNeedsTransport);
    EXPECT_EQ(c.mTransportNodeName, "Transport");
    EXPECT_FALSE(c.mNeedsGlobalMIDI || c.mNeedsInputMIDI || c.mNeedsOutputMIDI);
    EXPECT_EQ(c.mNumAdditionalInputMIDINodes, 0);
    EXPECT_EQ(c.mNumMeters, 0);
    EXPECT_FALSE(c.mHasSideChainInput);
    EXPECT_EQ(c.mLatency, 0);
  }

  // The registered callbacks create what they promise.
  const auto& procs = collection.descriptor.procs;
  ASSERT_EQ(procs.size(), 2u);
  EXPECT_EQ(procs[0].second, kAAX_ProcPtrID_Create_EffectParameters);
  EXPECT_EQ(procs[1].second, kAAX_ProcPtrID_Create_EffectGUI);
  // Calling the second registered proc creates the editor object, and the unique_ptr deletes it at
  // the end of the test.
  std::unique_ptr<AAX_CEffectGUI> gui(static_cast<AAX_CEffectGUI*>(procs[1].first()));
  EXPECT_NE(gui, nullptr);
}

TEST(DescribeAAXEffectTest, NoDescriptorReturnsTheNullObjectErrorAndDescribesNothing) {
  RecordingHostServices services;
  HostServicesGuard guard(&services);
  RecordingCollection collection;
  collection.giveDescriptor = false;
  EXPECT_EQ(DescribeAAXEffect(&collection), -20004);
  // The run stops right after NewDescriptor: no name, category or component call follows, and
  // nothing is reported.
  EXPECT_EQ(collection.log.calls, std::vector<std::string>{"NewDescriptor"});
  EXPECT_TRUE(services.notes.empty());
  // A null collection is refused before any call is made.
  EXPECT_EQ(DescribeAAXEffect(nullptr), AAX_ERROR_NULL_OBJECT);
}

// A failing step is reported each time the collected error is tested (after each component and
// before adding the effect); everything but add-effect still runs.
TEST(DescribeAAXEffectTest, FailingHostCallsAreReportedAndTheEffectIsNotAdded) {
  // assertions is how many times the host's assert handler must be called; effectAdded says
  // whether AddEffect appears in the log.
  struct Case {
    const char* name;
    AAX_Result nameResult, categoryResult, componentResult, addEffectResult;
    AAX_Result returned;
    std::size_t assertions;
    bool effectAdded;
  } cases[] = {
      {"category refused", 0, -20010, 0, 0, -20010, 3, false},
      {"name refused", -20011, 0, 0, 0, -20011, 3, false},
      {"first component refused", 0, 0, -20012, 0, -20012, 3, false},
      {"add-effect refused", 0, 0, 0, -20013, -20013, 1, true},
  };
  // Worked through: a refused category is collected once and then tested three times, after each
  // of the two components and before add-effect, giving 3 reports. A refused add-effect passes the
  // earlier tests and is reported only once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHostServices services;
    HostServicesGuard guard(&services);
    RecordingCollection collection;
    collection.descriptor.nameResult = c.nameResult;
    collection.descriptor.categoryResult = c.categoryResult;
    collection.descriptor.firstComponentResult = c.componentResult;
    collection.addEffectResult = c.addEffectResult;

    EXPECT_EQ(DescribeAAXEffect(&collection), c.returned);
    std::vector<std::string> expected = kFullSequence;
    // Only AddEffect is skipped; SetManufacturerName and SetPackageVersion still follow it in the
    // log.
    if (!c.effectAdded) std::erase(expected, "AddEffect com.Tavrik.aax.TavrikCorvel");
    EXPECT_EQ(collection.log.calls, expected);
    // Every report carries the same note text and flag 1.
    EXPECT_EQ(services.notes, std::vector<std::string>(c.assertions, "err == AAX_SUCCESS"));
    EXPECT_EQ(services.flags, std::vector<std::int32_t>(c.assertions, 1));
  }
}

TEST(DescribeAAXEffectTest, FailuresWithoutHostServicesAreDropped) {
  // Host services are cleared so that no handler is installed, which is the case this test checks.
  tc::aax::SetHostServices(nullptr);
  RecordingCollection collection;
  collection.descriptor.categoryResult = -20010;
  EXPECT_EQ(DescribeAAXEffect(&collection), -20010);
  // Without a handler the failure is still returned, and the run still goes on to its final call.
  EXPECT_EQ(collection.log.calls.back(), "SetPackageVersion 65539");
}

TEST(StemFormatTest, ByChannelCount) {
  struct Case {
    int channels;
    std::uint32_t format;
  } cases[] = {{1, 0x00000001u}, {2, 0x00010002u}, {0, 0xFF9C0000u}, {-1, 0xFF9C0000u}, {17, 0xFF9C0000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    EXPECT_EQ(static_cast<std::uint32_t>(StemFormatForChannelCount(c.channels)), c.format);
  }
}

}  // namespace
