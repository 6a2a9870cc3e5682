// The VST3 adapter over a small framework plug-in (TestEffect), driven through the interfaces the
// way hosts drive it: identity, buses, refused calls and their result codes, processing at both
// sample sizes against the framework called directly, automation, parameters as a host lists and
// converts them, host notifications on the main thread, and the component state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/vst3/plugin_factory.h"
#include "platform/vst3/single_component_effect.h"
#include "tests/vst3/effect_fixture.h"
#include "tests/vst3/host_fakes.h"

namespace tc::vst3::testing {
namespace {

using Call = ComponentHandler::Call;

// Converts a plain value into the host's 0 to 1 range through the framework parameter's own
// mapping, so tests can write automation in the plug-in's units; the Gain spot values below give
// -6 dB as 18/48 = 0.375.
double Normalized(const TestEffect& plugin, int paramIdx, double plain) {
  return plugin.GetParam(paramIdx)->ToNormalized(plain);
}

// Converts a host UTF-16 field to UTF-8 for comparison; 128 matches the size of the String128
// fields passed here.
std::string Text(const char16_t* text) { return host::toUtf8(text, 128); }

// ---- identity and life

TEST(AdapterIdentity, EveryInterfaceIsOneObjectWithOneLife) {
  // The component and controller pointers come from one object, so every check here runs against
  // the same reference count.
  Effect effect;
  // The component's and the controller's FUnknown are the same pointer (hosts compare them).
  void* fromComponent = nullptr;
  void* fromController = nullptr;
  // A successful queryInterface adds a reference, so each pointer it returns is released exactly
  // once below.
  ASSERT_EQ(effect.component->queryInterface(FUnknown::iid.data(), &fromComponent), kResultOk);
  ASSERT_EQ(effect.controller->queryInterface(FUnknown::iid.data(), &fromController), kResultOk);
  EXPECT_EQ(fromComponent, fromController);
  static_cast<FUnknown*>(fromComponent)->release();
  static_cast<FUnknown*>(fromController)->release();

  // Each row names an interface id and whether the adapter's component answers it.
  struct Case {
    const char* name;
    const TuidBytes& iid;
    bool offered;
  };
  const Case cases[] = {
      {"IPluginBase", IPluginBase::iid, true},
      {"IComponent", IComponent::iid, true},
      {"IAudioProcessor", IAudioProcessor::iid, true},
      {"IEditController", IEditController::iid, true},
      {"IProcessContextRequirements", IProcessContextRequirements::iid, true},
      {"IInfoListener", ChannelContext::IInfoListener::iid, true},
      {"IConnectionPoint", IConnectionPoint::iid, false},  // nothing to connect in one object
      {"IEditController2", IEditController2::iid, false},
      {"IPlugView", IPlugView::iid, false},
  };
  for (const Case& c : cases) {
    // Seeded with a non-null value, so the nullptr check below passes only if a refusal actively
    // clears the output.
    void* answer = reinterpret_cast<void*>(0x1);
    const tresult result = effect.component->queryInterface(c.iid.data(), &answer);
    EXPECT_EQ(result, c.offered ? kResultOk : kNoInterface) << c.name;
    EXPECT_EQ(answer != nullptr, c.offered) << c.name;
    // Only an answer that came back holds a reference to give back.
    if (answer != nullptr) static_cast<FUnknown*>(answer)->release();
  }
  // A null output pointer is an argument error, not a kNoInterface result.
  EXPECT_EQ(effect.component->queryInterface(IComponent::iid.data(), nullptr), kInvalidArgument);

  // Every reference counts on the one object: with the component's gone, the controller works.
  effect.component->terminate();
  // After the component and processor references are dropped, the controller must still answer.
  // Its count is the framework's parameters plus the bypass.
  effect.component.reset();
  effect.processor.reset();
  EXPECT_EQ(effect.controller->getParameterCount(), kTestParamCount + 1);
  // With only the controller's reference left, addRef reports 2 and the matching release reports
  // 1, which shows the other references really went away.
  EXPECT_EQ(effect.controller->addRef(), 2u);
  EXPECT_EQ(effect.controller->release(), 1u);
}

TEST(AdapterIdentity, NoEditorViewWithoutAUiAndNoProcessContextNeeded) {
  Effect effect;
  // No editor view is created, and zero requirement flags mean the host need not supply a process
  // context.
  EXPECT_EQ(effect.controller->createView(ViewType::kEditor), nullptr);
  auto requirements = Query<IProcessContextRequirements>(effect.controller.get());
  ASSERT_TRUE(requirements);
  EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
  TUID classId{};
  // Component and controller live in one object, so there is no separate controller class id to
  // report.
  EXPECT_EQ(effect.component->getControllerClassId(classId), kNotImplemented);
}

TEST(AdapterIdentity, InitialiseAndTerminateRepeatAndHostNameArrives) {
  Effect effect;
  // The host name reached the plug-in through effect.hostContext when it was first initialised.
  EXPECT_EQ(effect.plugin->GetHostName(), "tc-adapter-test");
  // A second initialize without terminate gives kResultFalse. Each later terminate then initialize
  // pair must succeed, five times over.
  EXPECT_EQ(effect.component->initialize(effect.hostContext.get()), kResultFalse);  // already
  for (int cycle = 0; cycle < 5; ++cycle) {
    EXPECT_EQ(effect.component->terminate(), kResultOk);
    EXPECT_EQ(effect.component->initialize(effect.hostContext.get()), kResultOk);
  }
}

// ---- buses

TEST(AdapterBuses, MonoAndStereoAcceptedOthersRefusedKeepingTheLast) {
  Effect effect;
  using namespace SpeakerArr;
  constexpr SpeakerArrangement k51 = 0x3F;  // L R C LFE Ls Rs
  // Refused rows keep whatever the previous accepted row set. So each row's after-values depend on
  // the rows above it, and reordering the table changes the expectations.
  struct Case {
    const char* name;
    std::vector<SpeakerArrangement> inputs;
    std::vector<SpeakerArrangement> outputs;
    tresult expected;
    SpeakerArrangement inputAfter;
    SpeakerArrangement outputAfter;
  };
  const Case cases[] = {
      {"mono", {kMono}, {kMono}, kResultTrue, kMono, kMono},
      {"stereo", {kStereo}, {kStereo}, kResultTrue, kStereo, kStereo},
      {"2 in, 1 out", {kStereo}, {kMono}, kResultFalse, kStereo, kStereo},
      {"1 in, 2 out", {kMono}, {kStereo}, kResultFalse, kStereo, kStereo},
      {"6 channels", {k51}, {k51}, kResultFalse, kStereo, kStereo},
      {"no buses", {}, {}, kResultFalse, kStereo, kStereo},
      {"two input buses", {kStereo, kStereo}, {kStereo}, kResultFalse, kStereo, kStereo},
      {"mono again", {kMono}, {kMono}, kResultTrue, kMono, kMono},
      {"empty arrangement", {kEmpty}, {kEmpty}, kResultFalse, kMono, kMono},
  };
  for (const Case& c : cases) {
    // Copies are taken because setBusArrangements takes non-const pointers.
    auto inputs = c.inputs;
    auto outputs = c.outputs;
    EXPECT_EQ(effect.processor->setBusArrangements(inputs.data(), static_cast<int32>(inputs.size()), outputs.data(),
                                                   static_cast<int32>(outputs.size())),
              c.expected)
        << c.name;
    SpeakerArrangement in = 0;
    SpeakerArrangement out = 0;
    ASSERT_EQ(effect.processor->getBusArrangement(kInput, 0, in), kResultOk);
    ASSERT_EQ(effect.processor->getBusArrangement(kOutput, 0, out), kResultOk);
    EXPECT_EQ(in, c.inputAfter) << c.name;
    EXPECT_EQ(out, c.outputAfter) << c.name;
    BusInfo info{};
    ASSERT_EQ(effect.component->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    // The bus channel count is the number of speaker bits in the arrangement: one for kMono, two
    // for kStereo. The framework's connected input count follows the same rule.
    EXPECT_EQ(info.channelCount, std::popcount(c.outputAfter)) << c.name;
    EXPECT_EQ(effect.plugin->NInChansConnected(), std::popcount(c.inputAfter)) << c.name;
  }

  // Arrangements do not change while active.
  effect.setUp(1, 64);
  // Once set up and active, even a valid stereo arrangement is refused with kResultFalse. A null
  // array with a nonzero count is still an argument error.
  SpeakerArrangement stereo = kStereo;
  EXPECT_EQ(effect.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
  EXPECT_EQ(effect.processor->setBusArrangements(nullptr, 1, &stereo, 1), kInvalidArgument);
}

TEST(AdapterBuses, OneAudioBusEachWayAndNoOther) {
  Effect effect;
  // There is exactly one audio bus in each direction and no event buses. Any other index or bus
  // type is rejected below.
  EXPECT_EQ(effect.component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(effect.component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(effect.component->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(effect.component->getBusCount(kEvent, kOutput), 0);

  BusInfo info{};
  ASSERT_EQ(effect.component->getBusInfo(kAudio, kInput, 0, info), kResultOk);
  EXPECT_EQ(info.busType, kMain);
  EXPECT_EQ(info.flags, BusInfo::kDefaultActive);
  EXPECT_EQ(info.channelCount, 2);
  EXPECT_EQ(Text(info.name), "Input");

  SpeakerArrangement arrangement = 0;
  // Index 1, index -1 and event buses are all out of range for both info and activation; audio
  // input 0 is the only bus that can be activated.
  EXPECT_EQ(effect.component->getBusInfo(kAudio, kInput, 1, info), kInvalidArgument);
  EXPECT_EQ(effect.component->getBusInfo(kAudio, kOutput, -1, info), kInvalidArgument);
  EXPECT_EQ(effect.component->getBusInfo(kEvent, kInput, 0, info), kInvalidArgument);
  EXPECT_EQ(effect.processor->getBusArrangement(kOutput, 1, arrangement), kInvalidArgument);
  EXPECT_EQ(effect.component->activateBus(kAudio, kInput, 0, true), kResultOk);
  EXPECT_EQ(effect.component->activateBus(kAudio, kInput, 1, true), kInvalidArgument);
  EXPECT_EQ(effect.component->activateBus(kEvent, kInput, 0, true), kInvalidArgument);
}

// ---- refused calls

TEST(AdapterRefusals, CallsOutOfOrderOrWithBadArgumentsGetTheirResultCodes) {
  Effect effect;
  float samples[2][8] = {};
  float* channels[2] = {samples[0], samples[1]};

  // Before setupProcessing and setActive, both process and setProcessing answer kNotInitialized.
  EXPECT_EQ(effect.process(channels, channels, 2, 8), kNotInitialized);
  EXPECT_EQ(effect.processor->setProcessing(true), kNotInitialized);
  EXPECT_EQ(effect.processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(effect.processor->canProcessSampleSize(kSample64), kResultTrue);
  // Only the two symbolic sample sizes are accepted; 2 is neither.
  EXPECT_EQ(effect.processor->canProcessSampleSize(2), kResultFalse);

  struct SetupCase {
    const char* name;
    ProcessSetup setup;
    tresult expected;
  };
  // The rows are applied one after another. The last good row leaves a maximum block of 8 frames,
  // which the 9-frame block below relies on.
  const SetupCase setups[] = {
      {"no frames", {kRealtime, kSample32, 0, 48000.0}, kInvalidArgument},
      {"negative frames", {kRealtime, kSample32, -64, 48000.0}, kInvalidArgument},
      {"huge block", {kRealtime, kSample32, SingleComponentEffect::kMaxBlockFrames + 1, 48000.0}, kInvalidArgument},
      {"zero rate", {kRealtime, kSample32, 64, 0.0}, kInvalidArgument},
      {"NaN rate", {kRealtime, kSample32, 64, std::nan("")}, kInvalidArgument},
      {"sample size 7", {kRealtime, 7, 64, 48000.0}, kInvalidArgument},
      {"good", {kRealtime, kSample32, 8, 48000.0}, kResultOk},
  };
  for (SetupCase c : setups) {
    EXPECT_EQ(effect.processor->setupProcessing(c.setup), c.expected) << c.name;
  }
  ASSERT_EQ(effect.component->setActive(true), kResultOk);
  ProcessSetup whileActive{kRealtime, kSample32, 16, 48000.0};
  // A setup arriving while active is refused with kResultFalse rather than treated as an argument
  // error.
  EXPECT_EQ(effect.processor->setupProcessing(whileActive), kResultFalse);
  ASSERT_EQ(effect.processor->setProcessing(true), kResultOk);

  // A block longer than the set-up's maximum is refused, its outputs silenced.
  float big[2][9];
  // 18 samples is 2 channels of 9 frames, filled with 0.5 so that silencing is visible.
  std::fill(&big[0][0], &big[0][0] + 18, 0.5f);
  float* bigChannels[2] = {big[0], big[1]};
  // Nine frames exceed the 8-frame maximum. Input and output share these buffers, so a zero
  // maximum shows every output sample was cleared despite the refusal.
  EXPECT_EQ(effect.process(bigChannels, bigChannels, 2, 9), kInvalidArgument);
  EXPECT_EQ(*std::max_element(&big[0][0], &big[0][0] + 18), 0.0f);
  // A negative frame count is refused, while exactly the maximum of 8 frames is accepted.
  EXPECT_EQ(effect.process(channels, channels, 2, -1), kInvalidArgument);
  EXPECT_EQ(effect.process(channels, channels, 2, 8), kResultOk);

  // Null buffers: no bus, no channel array, no channel: silence in, nothing written, no crash.
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 8;
  // With no buses at all, the call still succeeds.
  EXPECT_EQ(effect.processor->process(data), kResultOk);
  // This bus claims two channels but has no channel array. The next step gives it an array of null
  // channel pointers; both forms are read as silence and succeed.
  AudioBusBuffers nullBus{};
  nullBus.numChannels = 2;
  data.numInputs = data.numOutputs = 1;
  data.inputs = data.outputs = &nullBus;
  EXPECT_EQ(effect.processor->process(data), kResultOk);
  float* nullChannels[2] = {nullptr, nullptr};
  nullBus.channelBuffers32 = nullChannels;
  EXPECT_EQ(effect.processor->process(data), kResultOk);
  data.symbolicSampleSize = 3;
  // An unknown sample size is refused even though the buffers would otherwise be accepted.
  EXPECT_EQ(effect.processor->process(data), kInvalidArgument);

  // Streams and texts.
  EXPECT_EQ(effect.component->getState(nullptr), kInvalidArgument);
  EXPECT_EQ(effect.component->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(effect.controller->setComponentState(nullptr), kInvalidArgument);
  ParameterInfo info{};
  // Valid indices run from 0 to kTestParamCount, the last being the bypass, so kTestParamCount + 1
  // is past the end.
  EXPECT_EQ(effect.controller->getParameterInfo(-1, info), kInvalidArgument);
  EXPECT_EQ(effect.controller->getParameterInfo(kTestParamCount + 1, info), kInvalidArgument);
  String128 text{};
  // As an id, kTestParamCount names no parameter. Framework ids are 0 to kTestParamCount - 1, and
  // the bypass has its own id.
  EXPECT_EQ(effect.controller->getParamStringByValue(kTestParamCount, 0.5, text), kInvalidArgument);
  EXPECT_EQ(effect.controller->getParamStringByValue(kGainParam, 0.5, nullptr), kInvalidArgument);
  char16_t garbage[] = u"loud";
  ParamValue value = 0.0;
  // Text that does not parse gives kResultFalse for a known parameter, including the bypass. An
  // unknown id such as 999 gives kInvalidArgument instead.
  EXPECT_EQ(effect.controller->getParamValueByString(kGainParam, garbage, value), kResultFalse);
  EXPECT_EQ(effect.controller->getParamValueByString(SingleComponentEffect::kBypassParamId, garbage, value),
            kResultFalse);
  EXPECT_EQ(effect.controller->getParamValueByString(999, garbage, value), kInvalidArgument);
  EXPECT_EQ(effect.controller->setParamNormalized(999, 0.5), kInvalidArgument);
  // A NaN normalized value is refused outright.
  EXPECT_EQ(effect.controller->setParamNormalized(kGainParam, std::nan("")), kInvalidArgument);
  auto listener = Query<ChannelContext::IInfoListener>(effect.controller.get());
  EXPECT_EQ(listener->setChannelContextInfos(nullptr), kInvalidArgument);
}

// ---- processing

TEST(AdapterProcessing, BothSampleSizesMatchTheFrameworkCalledDirectly) {
  constexpr int kFrames = 2000;
  constexpr int kBlock = 128;
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
    DirectEffect direct(channels, kBlock);
    // With 2000 frames in 128-frame blocks there are 15 full blocks and an 80-frame tail, so a
    // short final block is compared too.
    const Planar<double> input = Signal(channels, kFrames);
    const Planar<double> expected = direct.render(input, kBlock);

    Effect effect64;
    effect64.setUp(channels, kBlock, kSample64);
    // The 64-bit path must equal the framework called directly bit for bit, with no tolerance.
    EXPECT_EQ(effect64.render(input, {kBlock}), expected);

    Effect effect32;
    effect32.setUp(channels, kBlock, kSample32);
    Planar<float> input32(input.size());
    for (std::size_t ch = 0; ch < input.size(); ++ch) input32[ch].assign(input[ch].begin(), input[ch].end());
    // The float input widened exactly, the output rounded once: the reference does the same.
    DirectEffect direct32(channels, kBlock);
    // The reference runs on the float input widened back to double. Both sides therefore start
    // from identical samples, and only the final rounding to float separates them.
    Planar<double> widened(input.size());
    for (std::size_t ch = 0; ch < input.size(); ++ch) widened[ch].assign(input32[ch].begin(), input32[ch].end());
    const Planar<double> reference = direct32.render(widened, kBlock);
    const Planar<float> output32 = effect32.render(input32, {kBlock});
    for (std::size_t ch = 0; ch < input.size(); ++ch) {
      for (int i = 0; i < kFrames; ++i) {
        // Each sample must equal the double reference rounded once to float.
        ASSERT_EQ(output32[ch][i], static_cast<float>(reference[ch][i])) << ch << ":" << i;
      }
    }
  }
}

TEST(AdapterProcessing, InPlaceBuffersAndUntouchedInputs) {
  constexpr int kFrames = 256;
  const Planar<float> input = Signal<float>(2, kFrames);
  Effect separate;
  separate.setUp(2, kFrames);
  Planar<float> in = input;
  Planar<float> out(2, std::vector<float>(kFrames));
  auto inPointers = Pointers(in);
  auto outPointers = Pointers(out);
  ASSERT_EQ(separate.process(inPointers.data(), outPointers.data(), 2, kFrames), kResultOk);
  EXPECT_EQ(in, input);  // the inputs are the host's: never written
  // The output differs from the input, showing the effect changes the signal at its defaults; this
  // keeps the in-place comparison below from passing trivially.
  EXPECT_NE(out, input);

  Effect inPlace;
  inPlace.setUp(2, kFrames);
  Planar<float> shared = input;
  auto sharedPointers = Pointers(shared);
  ASSERT_EQ(inPlace.process(sharedPointers.data(), sharedPointers.data(), 2, kFrames), kResultOk);
  // Processing in place must leave the shared buffers holding exactly what separate output buffers
  // received.
  EXPECT_EQ(shared, out);
}

TEST(AdapterProcessing, BlockSizesChangingBetweenCallsGiveTheSameSignal) {
  constexpr int kMaxBlock = 512;
  // The varied list mixes single frames, the 512-frame maximum, odd sizes and zero-frame calls.
  // None of these may change the rendered signal.
  const Planar<double> input = Signal(2, 6000);
  Effect whole;
  whole.setUp(2, kMaxBlock, kSample64);
  const Planar<double> expected = whole.render(input, {kMaxBlock});

  Effect varied;
  varied.setUp(2, kMaxBlock, kSample64);
  EXPECT_EQ(varied.render(input, {1, 7, kMaxBlock, 0, 64, 333, 2, 511, 0, 100}), expected);
}

TEST(AdapterProcessing, ZeroFramesFlushParametersAndProcessNothing) {
  Effect effect;
  effect.setUp(2, 64);
  // The block count is saved and the records cleared, so only this call's effects are measured.
  const int blocksBefore = effect.plugin->blocks;
  effect.plugin->ClearRecords();

  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  changes->add(kGainParam, 0, Normalized(*effect.plugin, kGainParam, 6.0));
  changes->add(SingleComponentEffect::kBypassParamId, 0, 1.0);
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  // A zero-frame call still carries parameter changes, which must be applied without any audio.
  data.numSamples = 0;
  data.inputParameterChanges = changes.get();
  ASSERT_EQ(effect.processor->process(data), kResultOk);

  // Gain takes its plain value, the bypass turns on, and the controller's bypass value mirrors it
  // as 1.0.
  EXPECT_DOUBLE_EQ(effect.plugin->GetParam(kGainParam)->Value(), 6.0);
  EXPECT_TRUE(effect.plugin->HostGetBypass());
  EXPECT_EQ(effect.controller->getParamNormalized(SingleComponentEffect::kBypassParamId), 1.0);
  // Only Gain appears, at offset 0. The bypass is not recorded as a framework parameter change.
  EXPECT_EQ(effect.plugin->Records(), (std::vector<ChangeRecord>{{kGainParam, fw::kHost, 0}}));
  // The unchanged block count shows no processing block ran.
  EXPECT_EQ(effect.plugin->blocks, blocksBefore);
}

TEST(AdapterProcessing, AutomationAppliesEachParametersLastPointWithItsOffset) {
  constexpr int kFrames = 256;
  Effect effect;
  effect.setUp(2, kFrames, kSample64);
  effect.plugin->ClearRecords();

  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  // Gain has two points; only the last one (3 dB at frame 50) may be applied.
  changes->add(kGainParam, 10, Normalized(*effect.plugin, kGainParam, -12.0));
  changes->add(kModeParam, 30, Normalized(*effect.plugin, kModeParam, 2.0));
  changes->add(kGainParam, 50, Normalized(*effect.plugin, kGainParam, 3.0));
  // An offset past the block is recorded at the block's last frame, 255 here. Id 4711 is silently
  // skipped.
  changes->add(kFreqParam, 9999, Normalized(*effect.plugin, kFreqParam, 500.0));  // past the block: its last frame
  changes->add(4711, 0, 0.5);                                                     // no such parameter
  Planar<double> input = Signal(2, kFrames);
  Planar<double> output(2, std::vector<double>(kFrames));
  auto in = Pointers(input);
  auto out = Pointers(output);
  ASSERT_EQ(effect.process(in.data(), out.data(), 2, kFrames, changes.get()), kResultOk);

  // There is one record per parameter, in the order each parameter first appears in the changes,
  // with the offset of its last point.
  const std::vector<ChangeRecord> expected{
      {kGainParam, fw::kHost, 50}, {kModeParam, fw::kHost, 30}, {kFreqParam, fw::kHost, kFrames - 1}};
  EXPECT_EQ(effect.plugin->Records(), expected);
  EXPECT_DOUBLE_EQ(effect.plugin->GetParam(kGainParam)->Value(), 3.0);

  // The whole block ran with the last values, as the framework applies them before the block.
  DirectEffect direct(2, kFrames);
  // The direct run starts with the final values already set, matching an adapter that applies all
  // points before the block.
  direct.plugin.GetParam(kGainParam)->Set(3.0);
  direct.plugin.GetParam(kModeParam)->Set(2.0);
  direct.plugin.GetParam(kFreqParam)->Set(500.0);
  EXPECT_EQ(output, direct.render(input, kFrames));
}

TEST(AdapterProcessing, HostBypassPassesTheInputThrough) {
  constexpr int kFrames = 128;
  Effect effect;
  effect.setUp(2, kFrames, kSample64);
  // Gain at -20 dB makes a pass-through easy to tell apart from processed output.
  ASSERT_EQ(effect.controller->setParamNormalized(kGainParam, Normalized(*effect.plugin, kGainParam, -20.0)),
            kResultOk);
  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  // The bypass point is at frame 5, yet the output below equals the input from frame 0: the whole
  // block passes through.
  changes->add(SingleComponentEffect::kBypassParamId, 5, 1.0);
  Planar<double> input = Signal(2, kFrames);
  Planar<double> output(2, std::vector<double>(kFrames));
  auto in = Pointers(input);
  auto out = Pointers(output);
  ASSERT_EQ(effect.process(in.data(), out.data(), 2, kFrames, changes.get()), kResultOk);
  EXPECT_EQ(output, input);
  EXPECT_TRUE(effect.plugin->HostGetBypass());
}

// ---- parameters

TEST(AdapterParameters, HostSeesEveryParameterThenTheBypass) {
  Effect effect;
  // Rows are in the host's index order, so the table also checks the listing order.
  struct Row {
    ParamID id;
    const char* title;
    const char* units;
    int32 stepCount;
    double defaultNormalized;
    int32 flags;
  };
  constexpr int32 kAuto = ParameterInfo::kCanAutomate;
  // Freq's default of 2000 Hz sits on a 20 Hz x 1000^n scale: log(100)/log(1000) = 2/3. The 0.5
  // spot value 632.455... = 20 x sqrt(1000) checks the same mapping.
  const Row rows[] = {
      {kGainParam, "Gain", "dB", 0, 0.5, kAuto},
      {kInvertParam, "Invert", "", 1, 0.0, kAuto},
      {kModeParam, "Mode", "", 2, 0.0, kAuto | ParameterInfo::kIsList},
      {kFreqParam, "Freq", "Hz", 0, std::log(2000.0 / 20.0) / std::log(1000.0), kAuto},
      {kInputParam, "Input", "dB", 0, 0.5, kAuto},
      {kOutputParam, "Output", "dB", 0, 0.5, kAuto},
      {kLinkParam, "Link", "", 1, 1.0, kAuto},
      {kLatencyParam, "Latency", "smp", 8, 0.0, kAuto},
      {SingleComponentEffect::kBypassParamId, "Bypass", "", 1, 0.0, kAuto | ParameterInfo::kIsBypass},
  };
  // The count equals the rows, so the bypass comes last, after every framework parameter.
  ASSERT_EQ(effect.controller->getParameterCount(), static_cast<int32>(std::size(rows)));
  for (int32 i = 0; i < effect.controller->getParameterCount(); ++i) {
    const Row& row = rows[i];
    ParameterInfo info{};
    ASSERT_EQ(effect.controller->getParameterInfo(i, info), kResultOk);
    SCOPED_TRACE(row.title);
    EXPECT_EQ(info.id, row.id);
    EXPECT_EQ(Text(info.title), row.title);
    // The short title is the full title.
    EXPECT_EQ(Text(info.shortTitle), row.title);
    EXPECT_EQ(Text(info.units), row.units);
    EXPECT_EQ(info.stepCount, row.stepCount);
    EXPECT_NEAR(info.defaultNormalizedValue, row.defaultNormalized, 1e-12);
    EXPECT_EQ(info.flags, row.flags);
    EXPECT_EQ(info.unitId, kRootUnitId);
  }
}

TEST(AdapterParameters, TextsAndPlainValuesRoundTrip) {
  Effect effect;
  std::vector<ParamID> ids;
  // Framework parameter ids equal their indices, and the bypass id is appended to cover it too.
  for (int i = 0; i < kTestParamCount; ++i) ids.push_back(static_cast<ParamID>(i));
  ids.push_back(SingleComponentEffect::kBypassParamId);
  for (const ParamID id : ids) {
    // Twenty-one points from 0 to 1 in steps of 0.05 exercise each parameter's conversions.
    for (int k = 0; k <= 20; ++k) {
      const double normalized = k / 20.0;
      SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(normalized));
      String128 text{};
      ASSERT_EQ(effect.controller->getParamStringByValue(id, normalized, text), kResultOk);
      ParamValue back = -1.0;
      // The value parsed back may differ from the original, since the text is rounded, but
      // formatting it again must give the same text.
      ASSERT_EQ(effect.controller->getParamValueByString(id, text, back), kResultOk) << Text(text);
      String128 again{};
      ASSERT_EQ(effect.controller->getParamStringByValue(id, back, again), kResultOk);
      EXPECT_EQ(Text(again), Text(text));

      // Plain to normalized to plain must hold to 1e-12, relative for large values and absolute
      // when the plain value is below 1.
      const double plain = effect.controller->normalizedParamToPlain(id, normalized);
      const double renormalized = effect.controller->plainParamToNormalized(id, plain);
      EXPECT_NEAR(effect.controller->normalizedParamToPlain(id, renormalized), plain,
                  1e-12 * std::max(1.0, std::fabs(plain)));
    }
  }
  // Spot values: texts with labels accepted, steps rounded, the bypass's own texts.
  String128 text{};
  // Mode has two steps: 0.7 x 2 = 1.4 rounds to step 1, whose name is "Mid".
  effect.controller->getParamStringByValue(kModeParam, 0.7, text);
  EXPECT_EQ(Text(text), "Mid");
  EXPECT_EQ(effect.controller->normalizedParamToPlain(kModeParam, 0.7), 1.0);
  // 0.75 reads as 12.0, which fits a -24 to 24 dB span: -24 + 0.75 x 48 = 12.
  effect.controller->getParamStringByValue(kGainParam, 0.75, text);
  EXPECT_EQ(Text(text), "12.0");
  char16_t withLabel[] = u"-6 dB";
  ParamValue value = 0.0;
  // A trailing unit label is accepted: -6 dB gives (-6 + 24) / 48 = 18/48.
  ASSERT_EQ(effect.controller->getParamValueByString(kGainParam, withLabel, value), kResultOk);
  EXPECT_NEAR(value, 18.0 / 48.0, 1e-12);
  // The bypass formats through its own texts, so 1.0 reads "on".
  effect.controller->getParamStringByValue(SingleComponentEffect::kBypassParamId, 1.0, text);
  EXPECT_EQ(Text(text), "on");
  EXPECT_NEAR(effect.controller->normalizedParamToPlain(kFreqParam, 0.5), 632.4555320336759, 1e-9);
}

TEST(AdapterParameters, AHostEditTakesEffectAtOnceAndCouplingsReachTheHost) {
  Effect effect;
  // Records and host calls are cleared so only this edit's effects are seen.
  effect.plugin->ClearRecords();
  effect.handler->clear();
  const double input = Normalized(*effect.plugin, kInputParam, 6.0);
  // A host edit reaches the plug-in at once, without waiting for a block.
  ASSERT_EQ(effect.controller->setParamNormalized(kInputParam, input), kResultOk);
  EXPECT_DOUBLE_EQ(effect.plugin->GetParam(kInputParam)->Value(), 6.0);
  // Output follows Input with the opposite sign: 6 dB in gives -6 dB out.
  EXPECT_NEAR(effect.plugin->GetParam(kOutputParam)->Value(), -6.0, 1e-9);
  EXPECT_EQ(effect.controller->getParamNormalized(kInputParam), input);
  // The host hears of the coupled parameter only, as one gesture; its own edit is not echoed.
  EXPECT_EQ(effect.handler->calls(), (std::vector<Call>{{Call::kBeginEdit, kOutputParam, 0.0, 0},
                                                        {Call::kPerformEdit, kOutputParam, 1.0 - input, 0},
                                                        {Call::kEndEdit, kOutputParam, 0.0, 0}}));
  // The host's own edit is recorded with offset -1 rather than a frame, because it arrived outside
  // any block.
  EXPECT_EQ(effect.plugin->Records().front(), (ChangeRecord{kInputParam, fw::kHost, -1}));
}

// ---- notifications to the host

TEST(AdapterNotifications, CouplingsFromAutomationReachTheHostOnTheMainThreadOnly) {
  // Processing runs once on another thread and once on the calling thread. Both must hold back
  // notifications the same way.
  for (const bool audioThread : {true, false}) {
    SCOPED_TRACE(audioThread ? "process on an audio thread" : "process on the main thread");
    Effect effect;
    effect.setUp(2, 64);
    effect.handler->clear();
    const double input = Normalized(*effect.plugin, kInputParam, 4.5);
    auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
    changes->add(kInputParam, 3, input);
    Planar<float> signal = Signal<float>(2, 64);
    auto pointers = Pointers(signal);
    const auto run = [&] { effect.process(pointers.data(), pointers.data(), 2, 64, changes.get()); };
    if (audioThread) {
      std::thread(run).join();
    } else {
      run();
    }
    EXPECT_TRUE(effect.handler->calls().empty());  // nothing from inside process()
    // The coupling itself already took effect inside the block; only the host notification waits.
    EXPECT_NEAR(effect.plugin->GetParam(kOutputParam)->Value(), -4.5, 1e-9);

    effect.controller->getParamNormalized(kGainParam);  // any main-thread call delivers
    // The delivered gesture is the same three calls a direct host edit produces, with Output's
    // normalized value being 1 - input.
    EXPECT_EQ(effect.handler->calls(), (std::vector<Call>{{Call::kBeginEdit, kOutputParam, 0.0, 0},
                                                          {Call::kPerformEdit, kOutputParam, 1.0 - input, 0},
                                                          {Call::kEndEdit, kOutputParam, 0.0, 0}}));
  }
}

TEST(AdapterNotifications, LatencyRestartOnlyOutsideProcessingCallsAndOnlyWhenNew) {
  Effect effect;
  const double threeSamples = Normalized(*effect.plugin, kLatencyParam, 3.0);
  // The latency is set to 3 before setup, so the reset inside setUp has a new value to report.
  ASSERT_EQ(effect.controller->setParamNormalized(kLatencyParam, threeSamples), kResultOk);
  effect.handler->clear();

  // Set-up reports the latency of 3 from OnProcessingReset: held, not sent from inside.
  effect.setUp(2, 64);
  // Nothing reaches the host while setUp runs.
  EXPECT_TRUE(effect.handler->calls().empty());
  // The next main-thread call delivers one restart flagged kLatencyChanged.
  effect.controller->getParamNormalized(kGainParam);
  const std::vector<Call> restart{{Call::kRestart, kNoParamId, 0.0, kLatencyChanged}};
  EXPECT_EQ(effect.handler->calls(), restart);
  EXPECT_EQ(effect.processor->getLatencySamples(), 3u);

  // The first block resets again with the same latency: nothing new to tell.
  Planar<float> signal = Signal<float>(2, 64);
  auto pointers = Pointers(signal);
  effect.handler->clear();
  // The first block resets again, but the latency is still 3, so no restart is queued.
  effect.process(pointers.data(), pointers.data(), 2, 64);
  effect.controller->getParamNormalized(kGainParam);
  EXPECT_TRUE(effect.handler->calls().empty());

  // A change by automation: reported from the block, delivered by the next main-thread call,
  // unless the host has read the new latency by then.
  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  changes->add(kLatencyParam, 0, Normalized(*effect.plugin, kLatencyParam, 5.0));
  // Automation moves the latency to 5 inside the block, and nothing is delivered from there.
  effect.process(pointers.data(), pointers.data(), 2, 64, changes.get());
  EXPECT_TRUE(effect.handler->calls().empty());
  // Reading the latency here counts as the host having seen it, so the following main-thread call
  // sends nothing.
  EXPECT_EQ(effect.processor->getLatencySamples(), 5u);
  effect.controller->getParamNormalized(kGainParam);
  EXPECT_TRUE(effect.handler->calls().empty());

  // This time the host does not read the new latency of 1 before calling. Two main-thread calls
  // must deliver exactly one restart, not one each.
  changes->clear();
  changes->add(kLatencyParam, 0, Normalized(*effect.plugin, kLatencyParam, 1.0));
  effect.process(pointers.data(), pointers.data(), 2, 64, changes.get());
  effect.controller->getParamNormalized(kGainParam);
  effect.controller->getParamNormalized(kGainParam);
  EXPECT_EQ(effect.handler->calls(), restart);
  EXPECT_EQ(effect.processor->getLatencySamples(), 1u);
}

TEST(AdapterNotifications, TheHostsRunLoopDrivesTheTimer) {
  // Given a run loop at initialize, the adapter registers exactly one timer with the framework's
  // period.
  auto runLoop = Ref<RunLoopHost>::adopt(new RunLoopHost());
  Effect effect(static_cast<IHostApplication*>(runLoop.get()));
  ASSERT_EQ(runLoop->timers.size(), 1u);
  EXPECT_EQ(runLoop->timers[0].milliseconds, static_cast<uint64>(fw::kTimerPeriodMs));

  effect.setUp(2, 64);
  effect.handler->clear();
  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  changes->add(kInputParam, 0, Normalized(*effect.plugin, kInputParam, 2.0));
  Planar<float> signal = Signal<float>(2, 64);
  auto pointers = Pointers(signal);
  // The coupled change comes from an audio thread. Firing the run loop's timer both ticks the
  // plug-in once and delivers the held begin, perform and end calls.
  std::thread([&] { effect.process(pointers.data(), pointers.data(), 2, 64, changes.get()); }).join();
  const int ticks = effect.plugin->ticks;
  runLoop->fire();
  EXPECT_EQ(effect.plugin->ticks, ticks + 1);
  EXPECT_EQ(effect.handler->calls().size(), 3u);  // begin, perform, end for Output

  // Deactivating and terminating unregisters the timer exactly once.
  effect.component->setActive(false);
  effect.component->terminate();
  EXPECT_TRUE(runLoop->timers.empty());
  EXPECT_EQ(runLoop->unregistered, 1);
  effect.component.reset();  // terminated already
  // Releasing the remaining references after terminate must not unregister a second time.
  effect.controller.reset();
  effect.processor.reset();
}

TEST(AdapterNotifications, TheFactorysRunLoopServesWhenInitialiseGivesNone) {
  // The description has no create function; only the factory's host context matters in this test.
  static const ModuleDescription kDescription{.name = "Timer", .create = nullptr};
  auto runLoop = Ref<RunLoopHost>::adopt(new RunLoopHost());
  auto factory = Ref<IPluginFactory>::adopt(AcquirePluginFactory(kDescription));
  auto factory3 = Query<IPluginFactory3>(factory.get());
  ASSERT_TRUE(factory3);
  // The run loop reaches the adapter only through the factory's host context, not through
  // initialize.
  ASSERT_EQ(factory3->setHostContext(static_cast<IHostApplication*>(runLoop.get())), kResultOk);
  {
    Effect effect;  // initialised with a context that has no run loop
    // The adapter falls back to the factory's run loop and registers one timer there.
    EXPECT_EQ(runLoop->timers.size(), 1u);
  }
  // Leaving the scope destroys the effect, which removes its timer from the factory's run loop.
  EXPECT_TRUE(runLoop->timers.empty());
}

TEST(AdapterNotifications, TheTrackNameComesFromTheChannelContext) {
  Effect effect;
  auto listener = Query<ChannelContext::IInfoListener>(effect.controller.get());
  ASSERT_TRUE(listener);
  // The name mixes ASCII, an accented letter and a character outside the 16-bit range, which
  // UTF-16 stores as a surrogate pair.
  auto attributes =
      Ref<StringAttributes>::adopt(new StringAttributes(ChannelContext::kChannelNameKey, u"Bass \u00e9 \U0001F3B8"));
  EXPECT_EQ(listener->setChannelContextInfos(attributes.get()), kResultOk);
  // The track name arrives as the same text in UTF-8.
  EXPECT_EQ(effect.plugin->GetTrackName(), "Bass \xC3\xA9 \xF0\x9F\x8E\xB8");
  // Attributes without the channel-name key are accepted, but they leave the track name as it was.
  auto other = Ref<StringAttributes>::adopt(new StringAttributes("channel color", u"x"));
  EXPECT_EQ(listener->setChannelContextInfos(other.get()), kResultOk);
  EXPECT_EQ(effect.plugin->GetTrackName(), "Bass \xC3\xA9 \xF0\x9F\x8E\xB8");
}

// ---- state

TEST(AdapterState, TheChunkThenTheBypassFlag) {
  Effect effect;
  effect.controller->setParamNormalized(kGainParam, Normalized(*effect.plugin, kGainParam, -3.5));
  for (const bool bypassed : {false, true}) {
    effect.controller->setParamNormalized(SingleComponentEffect::kBypassParamId, bypassed ? 1.0 : 0.0);
    // The state is a 4-byte length in native byte order, a JSON chunk of that many bytes, then a
    // 4-byte bypass flag. The total is therefore length + 8.
    const std::vector<uint8> bytes = effect.saveState();
    ASSERT_GE(bytes.size(), 8u);
    std::int32_t length = 0;
    std::memcpy(&length, bytes.data(), 4);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(length) + 8);
    // Only the chunk between the length prefix and the flag is parsed.
    const auto document = nlohmann::json::parse(bytes.begin() + 4, bytes.begin() + 4 + length);
    // Parameters are stored by index with their plain value, so -3.5 dB appears as is.
    EXPECT_EQ(document["params"][kGainParam]["value"], -3.5);
    const std::vector<uint8> flag(bytes.end() - 4, bytes.end());
    // The bypass flag is 1 or 0 in its first byte, followed by three zero bytes.
    EXPECT_EQ(flag, (std::vector<uint8>{static_cast<uint8>(bypassed ? 1 : 0), 0, 0, 0}));
  }
  // The controller keeps nothing of its own.
  auto stream = Ref<MemoryStream>::adopt(new MemoryStream());
  // The controller's own state stream is left empty.
  EXPECT_EQ(effect.controller->getState(stream.get()), kResultOk);
  EXPECT_TRUE(stream->bytes().empty());
}

TEST(AdapterState, ARestoredInstanceSoundsTheSame) {
  Effect first;
  first.setUp(2, 256, kSample64);
  first.controller->setParamNormalized(kGainParam, Normalized(*first.plugin, kGainParam, 4.2));
  first.controller->setParamNormalized(kModeParam, Normalized(*first.plugin, kModeParam, 1.0));
  // Latency and Freq are set as well, so the restore must also carry stepped and log-scaled
  // parameters.
  first.controller->setParamNormalized(kLatencyParam, Normalized(*first.plugin, kLatencyParam, 2.0));
  first.controller->setParamNormalized(kFreqParam, Normalized(*first.plugin, kFreqParam, 123.0));
  const std::vector<uint8> state = first.saveState();

  Effect second;
  // The state is restored into an inactive effect, before any setup.
  ASSERT_EQ(second.restoreState(state), kResultOk);
  EXPECT_EQ(second.values(), first.values());
  // Saving the restored state again gives identical bytes.
  EXPECT_EQ(second.saveState(), state);
  second.setUp(2, 256, kSample64);

  Effect fresh;  // the same settings reached by the host's edits
  fresh.setUp(2, 256, kSample64);
  // The fresh effect reaches the same settings through one host edit per framework parameter, with
  // the bypass left at its default.
  for (int i = 0; i < kTestParamCount; ++i) {
    fresh.controller->setParamNormalized(static_cast<ParamID>(i), first.controller->getParamNormalized(i));
  }
  const Planar<double> input = Signal(2, 3000);
  const Planar<double> restored = second.render(input, {256});
  EXPECT_EQ(restored, fresh.render(input, {256}));
  // The restored effect, the edited one and the original must all render identical samples.
  EXPECT_EQ(restored, first.render(input, {256}));
}

TEST(AdapterState, StateInsideALargerStreamIsReadFromItsPosition) {
  Effect first;
  first.controller->setParamNormalized(kGainParam, Normalized(*first.plugin, kGainParam, -7.0));
  const std::vector<uint8> state = first.saveState();

  // The state is wrapped between a 4-byte header and 7 trailing bytes, as a host's container file
  // might place it.
  std::vector<uint8> container{'H', 'E', 'A', 'D'};
  container.insert(container.end(), state.begin(), state.end());
  container.insert(container.end(), {'L', 'i', 's', 't', 9, 9, 9});
  auto stream = Ref<MemoryStream>::adopt(new MemoryStream(container));
  // The stream starts at the state, not at the header.
  stream->seek(4, IBStream::kIBSeekSet, nullptr);

  Effect second;
  ASSERT_EQ(second.component->setState(stream.get()), kResultOk);
  EXPECT_DOUBLE_EQ(second.plugin->GetParam(kGainParam)->Value(), -7.0);
  // Reading stops right after the state, leaving the trailing bytes unread.
  EXPECT_EQ(stream->position(), static_cast<int64>(4 + state.size()));

  // The stream is rewound to the state's start for the controller's copy.
  stream->seek(4, IBStream::kIBSeekSet, nullptr);
  Effect third;
  ASSERT_EQ(third.controller->setComponentState(stream.get()), kResultOk);
  EXPECT_DOUBLE_EQ(third.plugin->GetParam(kGainParam)->Value(), -7.0);
}

TEST(AdapterState, ACorruptStateIsRefusedAndChangesNothing) {
  Effect source;
  const std::vector<uint8> good = source.saveState();
  // The flag is the first of the last four bytes.
  const auto withFlag = [&](std::uint8_t flag) {
    std::vector<uint8> bytes = good;
    bytes[bytes.size() - 4] = flag;
    return bytes;
  };
  // This overwrites the length prefix, leaving the rest of the state intact.
  const auto withLength = [&](std::int32_t length) {
    std::vector<uint8> bytes = good;
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8> bytes;
  };
  // The cases cover: too short for a length; a length with no text; a missing or half flag; a flag
  // byte of 7; truncated text; a negative length; and a length past the data.
  const Case cases[] = {
      {"empty", {}},
      {"three bytes", {1, 0, 0}},
      {"length only", {0x10, 0, 0, 0}},
      {"no bypass flag", std::vector<uint8>(good.begin(), good.end() - 4)},
      {"half a bypass flag", std::vector<uint8>(good.begin(), good.end() - 2)},
      {"bypass flag 7", withFlag(7)},
      {"text cut short", std::vector<uint8>(good.begin(), good.begin() + good.size() / 2)},
      {"negative length", withLength(-4)},
      {"length past the end", withLength(0x7FFFFFF0)},
  };
  Effect effect;
  // The target holds non-default values with the bypass on, so a partly applied restore would show
  // in the values or the bypass.
  effect.controller->setParamNormalized(kGainParam, Normalized(*effect.plugin, kGainParam, 9.0));
  effect.controller->setParamNormalized(kModeParam, 1.0);
  effect.controller->setParamNormalized(SingleComponentEffect::kBypassParamId, 1.0);
  const std::vector<double> before = effect.values();
  for (const Case& c : cases) {
    // The change-record count is taken before each attempt, to show no change pass ran.
    const int changesBefore = effect.plugin->recordCount.load();
    EXPECT_EQ(effect.restoreState(c.bytes), kResultFalse) << c.name;
    EXPECT_EQ(effect.values(), before) << c.name;
    // Processing never saw the refused values: no change pass ran.
    EXPECT_EQ(effect.plugin->recordCount.load(), changesBefore) << c.name;
    // The bypass stays on, so the refused flag was not applied either.
    EXPECT_TRUE(effect.plugin->HostGetBypass()) << c.name;
    auto stream = Ref<MemoryStream>::adopt(new MemoryStream(c.bytes));
    // The same bytes are refused through the controller as well.
    EXPECT_EQ(effect.controller->setComponentState(stream.get()), kResultFalse) << c.name;
  }
  // The good state is accepted and turns the bypass off, as it was when the source was saved.
  EXPECT_EQ(effect.restoreState(good), kResultOk);
  EXPECT_FALSE(effect.plugin->HostGetBypass());
}

// A state stream of up to fw::kMaxStateBytes is read; one byte more is refused unread, with
// nothing changed. The document is padded with blanks, which may follow a JSON document.
TEST(AdapterState, StatesUpToTheBoundAreReadAndLargerOnesRefused) {
  Effect source;
  source.controller->setParamNormalized(kGainParam, Normalized(*source.plugin, kGainParam, -7.0));
  const std::vector<uint8> saved = source.saveState();  // length, text, bypass flag
  // This builds a state of an exact total size. For a size of 100, the length and text are padded
  // with blanks to 96 bytes and the length is rewritten as 92. The zero flag then brings the total
  // to 100. The size must be at least the saved size, or resize would cut the text.
  const auto paddedTo = [&](std::int64_t size) {
    std::vector<uint8> bytes(saved.begin(), saved.end() - 4);
    bytes.resize(static_cast<std::size_t>(size - 4), ' ');
    const auto length = static_cast<std::int32_t>(size - 8);
    std::memcpy(bytes.data(), &length, 4);
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    return bytes;
  };
  Effect effect;
  const std::vector<double> before = effect.values();
  const int changesBefore = effect.plugin->recordCount.load();
  // One byte over the bound is refused, leaving the values and the change count unchanged.
  EXPECT_EQ(effect.restoreState(paddedTo(fw::kMaxStateBytes + 1)), kResultFalse);
  EXPECT_EQ(effect.values(), before);
  EXPECT_EQ(effect.plugin->recordCount.load(), changesBefore);
  // Exactly at the bound, the state is read; Gain at -7 shows the padded text still parsed.
  EXPECT_EQ(effect.restoreState(paddedTo(fw::kMaxStateBytes)), kResultOk);
  EXPECT_DOUBLE_EQ(effect.plugin->GetParam(kGainParam)->Value(), -7.0);
}

// ---- IPresetAccess: the plug-in's own preset slots and program files

TEST(AdapterPresets, SlotsAndProgramFilesThroughThePluginsOwnCode) {
  Effect effect;
  // Preset access is queried from the processor face of the same object.
  auto presets = Query<IPresetAccess>(effect.processor.get());
  ASSERT_TRUE(presets);
  // There is one factory preset, named "Empty".
  ASSERT_EQ(presets->getFactoryPresetCount(), 1);
  String128 name{};
  ASSERT_EQ(presets->getFactoryPresetName(0, name), kResultOk);
  EXPECT_EQ(host::toUtf8(name, 128), "Empty");
  // Index 1, index -1, a null name buffer and a null path are all argument errors.
  EXPECT_EQ(presets->getFactoryPresetName(1, name), kInvalidArgument);
  EXPECT_EQ(presets->getFactoryPresetName(0, nullptr), kInvalidArgument);
  EXPECT_EQ(presets->recallFactoryPreset(-1), kInvalidArgument);
  EXPECT_EQ(presets->recallFactoryPreset(1), kInvalidArgument);
  EXPECT_EQ(presets->loadProgramFile(nullptr), kInvalidArgument);

  // A recall puts the slot's values back and tells the host once, with no edit per parameter.
  const std::vector<double> defaults = effect.values();
  effect.controller->setParamNormalized(kGainParam, Normalized(*effect.plugin, kGainParam, -7.0));
  // The edited values are kept to compare with the program file loaded later.
  const std::vector<double> edited = effect.values();
  effect.handler->clear();
  // The recall restores the defaults and tells the host with one restart flagged
  // kParamValuesChanged, with no per-parameter edits.
  ASSERT_EQ(presets->recallFactoryPreset(0), kResultOk);
  EXPECT_EQ(effect.values(), defaults);
  EXPECT_EQ(effect.handler->calls(), (std::vector<Call>{{Call::kRestart, kNoParamId, 0.0, kParamValuesChanged}}));

  // A program file written by the plug-in loads back; a missing or foreign one changes nothing.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("tc-adapter-presets-" + std::to_string(reinterpret_cast<std::uintptr_t>(&effect)));
  // The folder is created in the system temp directory, and everything in it is removed at the
  // end.
  std::filesystem::create_directories(folder);
  effect.controller->setParamNormalized(kGainParam, Normalized(*effect.plugin, kGainParam, -7.0));
  // The file is written by the plug-in's own save with Gain at -7. The recall that follows resets
  // to defaults, so a later load must bring -7 back.
  ASSERT_TRUE(effect.plugin->SaveProgramAsFXP((folder / "mine.fxp").string()));
  ASSERT_EQ(presets->recallFactoryPreset(0), kResultOk);
  // This file has a program-file name but plain text inside.
  std::ofstream(folder / "text.fxp") << "no program file";
  for (const char* bad : {"none.fxp", "text.fxp"}) {
    // A missing file and a foreign one both give kResultFalse and leave the defaults in place.
    EXPECT_EQ(presets->loadProgramFile((folder / bad).string().c_str()), kResultFalse) << bad;
    EXPECT_EQ(effect.values(), defaults) << bad;
  }
  effect.handler->clear();
  // Loading the plug-in's own file restores the edited values with exactly one host call.
  ASSERT_EQ(presets->loadProgramFile((folder / "mine.fxp").string().c_str()), kResultOk);
  EXPECT_EQ(effect.values(), edited);
  EXPECT_EQ(effect.handler->calls().size(), 1u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tc::vst3::testing
