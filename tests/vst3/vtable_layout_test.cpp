// Vtable slot order and method signatures of every interface, against the published order.
//
// Reference: the generated C API of the VST3 SDK (vst3_c_api.h), which spells each interface as a
// struct of function pointers in vtable order, `this` first, C++ references as pointers. Each row
// below is one of those function pointers: its slot and its C type.
//
// The slot a declaration actually occupies is read from its pointer to member
// (tests/support/vtable_slot.h).

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/vst3/interfaces/all.h"
#include "tests/support/vtable_slot.h"

namespace {

using namespace tc::vst3;
using Linux::IEventHandler;
using Linux::IRunLoop;
using Linux::ITimerHandler;

// The C form of a method: the object as void* first, references passed as pointers.
template <typename T>
struct AsCParameter {
  using type = T;
};
// A reference parameter becomes a pointer to the same type, which is how a C caller passes it:
// `ProcessSetup&` compares as `ProcessSetup*`, `SpeakerArrangement&` as `uint64*`. Every other
// parameter passes through unchanged, including array parameters, which the language has already
// adjusted to pointers in the member's type.
template <typename T>
struct AsCParameter<T&> {
  using type = T*;
};

// Declared but never defined, so only member function types that match the specialization below
// yield a `type`. Any other shape, such as a const member function or one without `TC_VST3_API`,
// is an incomplete type and fails to compile.
template <typename MemberFunction>
struct CFunctionOf;
// Rewrites a pointer to member as the C function pointer a host would hold, with the object first
// as `void*`. For example, `tresult (C::*)(int32, int32, SpeakerArrangement&)` becomes `tresult
// (*)(void*, int32, int32, uint64*)`.
template <typename R, typename C, typename... Args>
struct CFunctionOf<R (TC_VST3_API C::*)(Args...)> {
  using type = R (*)(void*, typename AsCParameter<Args>::type...);
};

// One row of the table. `actual` is the slot the declaration occupies, and `expected` is its place
// in the published order. `method` is the label shown when the two differ.
struct SlotCase {
  const char* method;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};

// Checks each row twice. The signature is checked when the row is compiled, so a wrong parameter
// or return type stops the build with the message below. The slot is only recorded here and is
// compared when the test runs.
template <typename PublishedCSignature, typename MemberFunction>
SlotCase slotCase(const char* method, MemberFunction member, std::ptrdiff_t expected) {
  static_assert(std::is_same_v<typename CFunctionOf<MemberFunction>::type, PublishedCSignature>,
                "declared signature differs from the published C form");
  return {method, tc::testsupport::VtableSlotOf(member), expected};
}

// The C signature goes through `__VA_ARGS__` because its commas would otherwise split it into
// several macro arguments. The label is built by stringizing, for example "IBStream::seek".
#define SLOT(Interface, method, index, ...) slotCase<__VA_ARGS__>(#Interface "::" #method, &Interface::method, index)

using TuidPointer = char*;  // a TUID parameter as C passes it
using ConstTuidPointer = const char*;

// clang-format off
const SlotCase kSlotCases[] = {
    SLOT(FUnknown, queryInterface, 0, tresult (*)(void*, ConstTuidPointer, void**)),
    SLOT(FUnknown, addRef, 1, uint32 (*)(void*)),
    SLOT(FUnknown, release, 2, uint32 (*)(void*)),

    SLOT(IPluginBase, initialize, 3, tresult (*)(void*, FUnknown*)),
    SLOT(IPluginBase, terminate, 4, tresult (*)(void*)),

    SLOT(IPluginFactory, getFactoryInfo, 3, tresult (*)(void*, PFactoryInfo*)),
    SLOT(IPluginFactory, countClasses, 4, int32 (*)(void*)),
    SLOT(IPluginFactory, getClassInfo, 5, tresult (*)(void*, int32, PClassInfo*)),
    SLOT(IPluginFactory, createInstance, 6, tresult (*)(void*, const char*, const char*, void**)),
    SLOT(IPluginFactory2, getClassInfo2, 7, tresult (*)(void*, int32, PClassInfo2*)),
    SLOT(IPluginFactory3, getClassInfoUnicode, 8, tresult (*)(void*, int32, PClassInfoW*)),
    SLOT(IPluginFactory3, setHostContext, 9, tresult (*)(void*, FUnknown*)),

    SLOT(IComponent, getControllerClassId, 5, tresult (*)(void*, TuidPointer)),
    SLOT(IComponent, setIoMode, 6, tresult (*)(void*, int32)),
    SLOT(IComponent, getBusCount, 7, int32 (*)(void*, int32, int32)),
    SLOT(IComponent, getBusInfo, 8, tresult (*)(void*, int32, int32, int32, BusInfo*)),
    SLOT(IComponent, getRoutingInfo, 9, tresult (*)(void*, RoutingInfo*, RoutingInfo*)),
    SLOT(IComponent, activateBus, 10, tresult (*)(void*, int32, int32, int32, uint8)),
    SLOT(IComponent, setActive, 11, tresult (*)(void*, uint8)),
    SLOT(IComponent, setState, 12, tresult (*)(void*, IBStream*)),
    SLOT(IComponent, getState, 13, tresult (*)(void*, IBStream*)),

    SLOT(IAudioProcessor, setBusArrangements, 3, tresult (*)(void*, uint64*, int32, uint64*, int32)),
    SLOT(IAudioProcessor, getBusArrangement, 4, tresult (*)(void*, int32, int32, uint64*)),
    SLOT(IAudioProcessor, canProcessSampleSize, 5, tresult (*)(void*, int32)),
    SLOT(IAudioProcessor, getLatencySamples, 6, uint32 (*)(void*)),
    SLOT(IAudioProcessor, setupProcessing, 7, tresult (*)(void*, ProcessSetup*)),
    SLOT(IAudioProcessor, setProcessing, 8, tresult (*)(void*, uint8)),
    SLOT(IAudioProcessor, process, 9, tresult (*)(void*, ProcessData*)),
    SLOT(IAudioProcessor, getTailSamples, 10, uint32 (*)(void*)),

    SLOT(IProcessContextRequirements, getProcessContextRequirements, 3, uint32 (*)(void*)),

    SLOT(IEditController, setComponentState, 5, tresult (*)(void*, IBStream*)),
    SLOT(IEditController, setState, 6, tresult (*)(void*, IBStream*)),
    SLOT(IEditController, getState, 7, tresult (*)(void*, IBStream*)),
    SLOT(IEditController, getParameterCount, 8, int32 (*)(void*)),
    SLOT(IEditController, getParameterInfo, 9, tresult (*)(void*, int32, ParameterInfo*)),
    SLOT(IEditController, getParamStringByValue, 10, tresult (*)(void*, uint32, double, char16_t*)),
    SLOT(IEditController, getParamValueByString, 11, tresult (*)(void*, uint32, char16_t*, double*)),
    SLOT(IEditController, normalizedParamToPlain, 12, double (*)(void*, uint32, double)),
    SLOT(IEditController, plainParamToNormalized, 13, double (*)(void*, uint32, double)),
    SLOT(IEditController, getParamNormalized, 14, double (*)(void*, uint32)),
    SLOT(IEditController, setParamNormalized, 15, tresult (*)(void*, uint32, double)),
    SLOT(IEditController, setComponentHandler, 16, tresult (*)(void*, IComponentHandler*)),
    SLOT(IEditController, createView, 17, IPlugView* (*)(void*, const char*)),

    SLOT(IEditController2, setKnobMode, 3, tresult (*)(void*, int32)),
    SLOT(IEditController2, openHelp, 4, tresult (*)(void*, uint8)),
    SLOT(IEditController2, openAboutBox, 5, tresult (*)(void*, uint8)),

    SLOT(IComponentHandler, beginEdit, 3, tresult (*)(void*, uint32)),
    SLOT(IComponentHandler, performEdit, 4, tresult (*)(void*, uint32, double)),
    SLOT(IComponentHandler, endEdit, 5, tresult (*)(void*, uint32)),
    SLOT(IComponentHandler, restartComponent, 6, tresult (*)(void*, int32)),

    SLOT(IConnectionPoint, connect, 3, tresult (*)(void*, IConnectionPoint*)),
    SLOT(IConnectionPoint, disconnect, 4, tresult (*)(void*, IConnectionPoint*)),
    SLOT(IConnectionPoint, notify, 5, tresult (*)(void*, IMessage*)),

    SLOT(IMessage, getMessageID, 3, const char* (*)(void*)),
    SLOT(IMessage, setMessageID, 4, void (*)(void*, const char*)),
    SLOT(IMessage, getAttributes, 5, IAttributeList* (*)(void*)),

    SLOT(IAttributeList, setInt, 3, tresult (*)(void*, const char*, int64)),
    SLOT(IAttributeList, getInt, 4, tresult (*)(void*, const char*, int64*)),
    SLOT(IAttributeList, setFloat, 5, tresult (*)(void*, const char*, double)),
    SLOT(IAttributeList, getFloat, 6, tresult (*)(void*, const char*, double*)),
    SLOT(IAttributeList, setString, 7, tresult (*)(void*, const char*, const char16_t*)),
    SLOT(IAttributeList, getString, 8, tresult (*)(void*, const char*, char16_t*, uint32)),
    SLOT(IAttributeList, setBinary, 9, tresult (*)(void*, const char*, const void*, uint32)),
    SLOT(IAttributeList, getBinary, 10, tresult (*)(void*, const char*, const void**, uint32*)),

    SLOT(IBStream, read, 3, tresult (*)(void*, void*, int32, int32*)),
    SLOT(IBStream, write, 4, tresult (*)(void*, void*, int32, int32*)),
    SLOT(IBStream, seek, 5, tresult (*)(void*, int64, int32, int64*)),
    SLOT(IBStream, tell, 6, tresult (*)(void*, int64*)),

    SLOT(IParamValueQueue, getParameterId, 3, uint32 (*)(void*)),
    SLOT(IParamValueQueue, getPointCount, 4, int32 (*)(void*)),
    SLOT(IParamValueQueue, getPoint, 5, tresult (*)(void*, int32, int32*, double*)),
    SLOT(IParamValueQueue, addPoint, 6, tresult (*)(void*, int32, double, int32*)),

    SLOT(IParameterChanges, getParameterCount, 3, int32 (*)(void*)),
    SLOT(IParameterChanges, getParameterData, 4, IParamValueQueue* (*)(void*, int32)),
    SLOT(IParameterChanges, addParameterData, 5, IParamValueQueue* (*)(void*, const uint32*, int32*)),

    SLOT(IEventList, getEventCount, 3, int32 (*)(void*)),
    SLOT(IEventList, getEvent, 4, tresult (*)(void*, int32, Event*)),
    SLOT(IEventList, addEvent, 5, tresult (*)(void*, Event*)),

    SLOT(IHostApplication, getName, 3, tresult (*)(void*, char16_t*)),
    SLOT(IHostApplication, createInstance, 4, tresult (*)(void*, TuidPointer, TuidPointer, void**)),

    SLOT(IPlugView, isPlatformTypeSupported, 3, tresult (*)(void*, const char*)),
    SLOT(IPlugView, attached, 4, tresult (*)(void*, void*, const char*)),
    SLOT(IPlugView, removed, 5, tresult (*)(void*)),
    SLOT(IPlugView, onWheel, 6, tresult (*)(void*, float)),
    SLOT(IPlugView, onKeyDown, 7, tresult (*)(void*, char16_t, int16, int16)),
    SLOT(IPlugView, onKeyUp, 8, tresult (*)(void*, char16_t, int16, int16)),
    SLOT(IPlugView, getSize, 9, tresult (*)(void*, ViewRect*)),
    SLOT(IPlugView, onSize, 10, tresult (*)(void*, ViewRect*)),
    SLOT(IPlugView, onFocus, 11, tresult (*)(void*, uint8)),
    SLOT(IPlugView, setFrame, 12, tresult (*)(void*, IPlugFrame*)),
    SLOT(IPlugView, canResize, 13, tresult (*)(void*)),
    SLOT(IPlugView, checkSizeConstraint, 14, tresult (*)(void*, ViewRect*)),

    SLOT(IPlugFrame, resizeView, 3, tresult (*)(void*, IPlugView*, ViewRect*)),
    SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3, tresult (*)(void*, float)),

    SLOT(ChannelContext::IInfoListener, setChannelContextInfos, 3, tresult (*)(void*, IAttributeList*)),

    SLOT(IEventHandler, onFDIsSet, 3, void (*)(void*, int)),
    SLOT(ITimerHandler, onTimer, 3, void (*)(void*)),
    SLOT(IRunLoop, registerEventHandler, 3, tresult (*)(void*, IEventHandler*, int)),
    SLOT(IRunLoop, unregisterEventHandler, 4, tresult (*)(void*, IEventHandler*)),
    SLOT(IRunLoop, registerTimer, 5, tresult (*)(void*, ITimerHandler*, uint64)),
    SLOT(IRunLoop, unregisterTimer, 6, tresult (*)(void*, ITimerHandler*)),
};
// clang-format on

#undef SLOT

// Uses EXPECT rather than ASSERT, so one run reports every misplaced method by name instead of
// stopping at the first one.
TEST(Vst3VtableLayout, EveryMethodSitsInItsPublishedSlot) {
  if (!tc::testsupport::ItaniumAbi()) {
    GTEST_SKIP() << "slot reading assumes the Itanium C++ ABI on x86_64";
  }
  for (const SlotCase& c : kSlotCases) {
    EXPECT_EQ(c.actual, c.expected) << c.method;
  }
}

// Interfaces carry no data: an interface pointer points at a vtable pointer and nothing else, so a
// C host sees the same object. A virtual destructor would add slots the ABI does not have.
static_assert(sizeof(FUnknown) == sizeof(void*));
// Checked on derived interfaces as well as on `FUnknown`. A second polymorphic base or any data
// member anywhere in the chain would make the object larger than one vtable pointer.
static_assert(sizeof(IAudioProcessor) == sizeof(void*));
static_assert(sizeof(IEditController) == sizeof(void*));
static_assert(sizeof(IPluginFactory3) == sizeof(void*));
// Without a virtual destructor, `queryInterface`, `addRef` and `release` keep slots 0 to 2, which
// the first rows of the slot table expect.
static_assert(!std::has_virtual_destructor_v<FUnknown>);

// A host written in C calls an implementation through the vtable by index, passing arguments the
// C way. Every call must land in the method of that slot with its arguments intact.
class RecordingProcessor final : public IAudioProcessor {
 public:
  // Name of the method most recently entered. Every override sets it to its own name, so after a
  // call through a raw slot it shows which method that slot reached.
  const char* lastCall = nullptr;
  // Starts at 1, so the addRef case expects 2 and the following release case expects 1 again.
  uint32 references = 1;
  // The received fields keep the arguments of the last call so the call cases can check that each
  // value arrived intact.
  SpeakerArrangement receivedInput = 0;
  SpeakerArrangement receivedOutput = 0;
  int32 receivedBusCounts[2] = {};
  int32 receivedSampleSize = -1;
  ProcessSetup receivedSetup{};
  TBool receivedProcessing = 0;
  const ProcessData* receivedData = nullptr;

  // Answers only for `IAudioProcessor`, comparing all `sizeof(TUID)` bytes of the identifier. Any
  // other identifier gets a null object and `kNoInterface`.
  tresult TC_VST3_API queryInterface(const TUID queriedIid, void** obj) override {
    lastCall = "queryInterface";
    if (std::memcmp(queriedIid, IAudioProcessor::iid.data(), sizeof(TUID)) == 0) {
      *obj = static_cast<IAudioProcessor*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 TC_VST3_API addRef() override {
    lastCall = "addRef";
    return ++references;
  }
  uint32 TC_VST3_API release() override {
    lastCall = "release";
    return --references;
  }
  // Reads only the first entry of each array. The call test passes exactly one input and one
  // output arrangement.
  tresult TC_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                         int32 numOuts) override {
    lastCall = "setBusArrangements";
    receivedInput = inputs[0];
    receivedOutput = outputs[0];
    receivedBusCounts[0] = numIns;
    receivedBusCounts[1] = numOuts;
    return kResultTrue;
  }
  // Only output bus 0 is stereo and everything else is empty, so a stereo result shows that both
  // `dir` and `index` arrived as sent. The reference is written through the pointer the C caller
  // supplies.
  tresult TC_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
    lastCall = "getBusArrangement";
    arr = (dir == kOutput && index == 0) ? SpeakerArr::kStereo : SpeakerArr::kEmpty;
    return kResultTrue;
  }
  tresult TC_VST3_API canProcessSampleSize(int32 symbolicSampleSize) override {
    lastCall = "canProcessSampleSize";
    receivedSampleSize = symbolicSampleSize;
    return kResultTrue;
  }
  // The fixed 5 can only come from this method, so the call test can tell which slot it reached.
  uint32 TC_VST3_API getLatencySamples() override {
    lastCall = "getLatencySamples";
    return 5;
  }
  tresult TC_VST3_API setupProcessing(ProcessSetup& setup) override {
    lastCall = "setupProcessing";
    receivedSetup = setup;
    return kResultOk;
  }
  tresult TC_VST3_API setProcessing(TBool state) override {
    lastCall = "setProcessing";
    receivedProcessing = state;
    return kResultOk;
  }
  tresult TC_VST3_API process(ProcessData& data) override {
    lastCall = "process";
    receivedData = &data;
    return kResultOk;
  }
  // `kInfiniteTail` gives the other `uint32` getter a result distinct from the 5 above.
  uint32 TC_VST3_API getTailSamples() override {
    lastCall = "getTailSamples";
    return kInfiniteTail;
  }
};

// Reads what a C host reads: the object's first word is its vtable pointer, and entry `slot` of
// that table is the function. The bytes are copied with memcpy, so no cast is made between an
// object pointer and a function pointer. The slot index is not bounds-checked, and `object` must
// point at the interface subobject.
template <typename CFunction>
CFunction vtableEntry(void* object, std::size_t slot) {
  void* const* vtable = nullptr;
  std::memcpy(&vtable, object, sizeof vtable);
  CFunction function = nullptr;
  std::memcpy(&function, &vtable[slot], sizeof function);
  return function;
}

// Calls each `IAudioProcessor` slot through a raw function pointer with C argument passing. It
// then checks both the result or recorded arguments and `lastCall`, so a slot that reaches the
// wrong method fails even when its result happens to look right.
TEST(Vst3VtableLayout, CHostCallsReachAudioProcessorMethodsByIndex) {
  if (!tc::testsupport::ItaniumAbi()) {
    GTEST_SKIP() << "calls through raw vtable entries assume the Itanium C++ ABI on x86_64";
  }
  RecordingProcessor processor;
  // The `void*` a C host would hold. Converting to the interface first yields the address of its
  // vtable pointer.
  void* self = static_cast<IAudioProcessor*>(&processor);

  // Holds captureless lambdas as plain function pointers. Everything a case needs arrives through
  // its parameters, and recorded values come back through `seen`.
  struct CallCase {
    std::size_t slot;
    const char* method;
    void (*callAndCheck)(void* self, std::size_t slot, const RecordingProcessor& seen);
  };
  // clang-format off
    const CallCase cases[] = {
        {0, "queryInterface", [](void* s, std::size_t slot, const RecordingProcessor&) {
             // Starts null so the first call must write it. The second call must then overwrite it
             // with null again.
             void* obj = nullptr;
             const auto qi = vtableEntry<tresult (*)(void*, const char*, void**)>(s, slot);
             // The supported identifier returns the object itself. `IEditController` is not
             // implemented here, so the second query must fail and clear `obj`.
             EXPECT_EQ(qi(s, IAudioProcessor::iid.data(), &obj), kResultOk);
             EXPECT_EQ(obj, s);
             EXPECT_EQ(qi(s, IEditController::iid.data(), &obj), kNoInterface);
             EXPECT_EQ(obj, nullptr);
         }},
        {1, "addRef", [](void* s, std::size_t slot, const RecordingProcessor&) {
             // The reference count goes from 1 to 2.
             EXPECT_EQ(vtableEntry<uint32 (*)(void*)>(s, slot)(s), 2u);
         }},
        {2, "release", [](void* s, std::size_t slot, const RecordingProcessor&) {
             // Depends on running after the addRef case: the count goes from 2 back to 1.
             EXPECT_EQ(vtableEntry<uint32 (*)(void*)>(s, slot)(s), 1u);
         }},
        {3, "setBusArrangements", [](void* s, std::size_t slot, const RecordingProcessor& seen) {
             // Input and output get different arrangements, so swapping the two array arguments
             // would show in the checks below.
             SpeakerArrangement in = SpeakerArr::kMono;
             SpeakerArrangement out = SpeakerArr::kStereo;
             vtableEntry<tresult (*)(void*, uint64*, int32, uint64*, int32)>(s, slot)(s, &in, 1, &out, 1);
             EXPECT_EQ(seen.receivedInput, SpeakerArr::kMono);
             EXPECT_EQ(seen.receivedOutput, SpeakerArr::kStereo);
             EXPECT_EQ(seen.receivedBusCounts[0], 1);
             EXPECT_EQ(seen.receivedBusCounts[1], 1);
         }},
        {4, "getBusArrangement", [](void* s, std::size_t slot, const RecordingProcessor&) {
             uint64 arrangement = 0;
             // The arrangement arrives through a pointer where the C++ method declares a
             // reference. Stereo only comes back for output bus 0.
             vtableEntry<tresult (*)(void*, int32, int32, uint64*)>(s, slot)(s, kOutput, 0, &arrangement);
             EXPECT_EQ(arrangement, SpeakerArr::kStereo);
         }},
        {5, "canProcessSampleSize", [](void* s, std::size_t slot, const RecordingProcessor& seen) {
             // `kSample64` is recorded unchanged by the method.
             vtableEntry<tresult (*)(void*, int32)>(s, slot)(s, kSample64);
             EXPECT_EQ(seen.receivedSampleSize, kSample64);
         }},
        {6, "getLatencySamples", [](void* s, std::size_t slot, const RecordingProcessor&) {
             EXPECT_EQ(vtableEntry<uint32 (*)(void*)>(s, slot)(s), 5u);
         }},
        {7, "setupProcessing", [](void* s, std::size_t slot, const RecordingProcessor& seen) {
             // Aggregate initialization in field order gives processMode `kOffline`,
             // symbolicSampleSize `kSample64`, maxSamplesPerBlock 4096 and sampleRate 96000. The
             // distinct values let each check below catch a field read at the wrong offset.
             ProcessSetup setup{kOffline, kSample64, 4096, 96000.0};
             vtableEntry<tresult (*)(void*, ProcessSetup*)>(s, slot)(s, &setup);
             EXPECT_EQ(seen.receivedSetup.processMode, kOffline);
             EXPECT_EQ(seen.receivedSetup.symbolicSampleSize, kSample64);
             EXPECT_EQ(seen.receivedSetup.maxSamplesPerBlock, 4096);
             EXPECT_EQ(seen.receivedSetup.sampleRate, 96000.0);
         }},
        {8, "setProcessing", [](void* s, std::size_t slot, const RecordingProcessor& seen) {
             // `TBool` travels as `uint8`, and 1 must arrive as 1.
             vtableEntry<tresult (*)(void*, uint8)>(s, slot)(s, 1);
             EXPECT_EQ(seen.receivedProcessing, 1);
         }},
        {9, "process", [](void* s, std::size_t slot, const RecordingProcessor& seen) {
             // Zero-initialized except `numSamples`. The check is on the address: the method's
             // reference must bind to this very struct.
             ProcessData data{};
             data.numSamples = 64;
             vtableEntry<tresult (*)(void*, ProcessData*)>(s, slot)(s, &data);
             EXPECT_EQ(seen.receivedData, &data);
         }},
        {10, "getTailSamples", [](void* s, std::size_t slot, const RecordingProcessor&) {
             // The value must match what `getTailSamples` returns, so this check also shows that
             // the slot reached that method.
             EXPECT_EQ(vtableEntry<uint32 (*)(void*)>(s, slot)(s), kInfiniteTail);
         }},
    };
  // clang-format on

  for (const CallCase& c : cases) {
    // Puts the method name on every failure raised inside the case's lambda.
    SCOPED_TRACE(c.method);
    // Cleared before each call, so a call that reaches no recording method leaves null.
    processor.lastCall = nullptr;
    c.callAndCheck(self, c.slot, processor);
    // Stops the loop when nothing was recorded, before `EXPECT_STREQ` would compare a null
    // pointer.
    ASSERT_NE(processor.lastCall, nullptr);
    // Compares the text, because `lastCall` points at a string literal and the expected name is a
    // different literal.
    EXPECT_STREQ(processor.lastCall, c.method) << "slot " << c.slot;
  }
}

}  // namespace
