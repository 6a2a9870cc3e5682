// The built VST3 modules, loaded with dlopen through the hosting library as a host loads them:
// the factory and its class, instance life, buses, processing against the plug-in called directly
// through the framework, automation, state, and what a strict host checks (lifecycles repeated,
// result codes, every parameter's texts, every block size). Each bundle under test is one
// instantiation of the suite below.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/framework/plugin_base.h"
#include "platform/vst3/interfaces/all.h"
#include "tests/vst3/module_subjects.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"
#include "tools/offline_host/render.h"

namespace tc::vst3::testing {
namespace {

using namespace tc::vst3::host;

// The one rate shared by processing settings, the direct plug-in's set-up and the silence timing
// below.
constexpr double kSampleRate = 48000.0;

// The generator is seeded afresh with 7 on every call, so calls with the same arguments give
// identical signals. Noise is drawn channel by channel, so channel 1's noise continues where
// channel 0's stopped.
Channels Signal(int channels, int frames) {
  Channels signal(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(frames)));
  std::mt19937 noise(7);
  std::uniform_real_distribution<double> uniform(-0.2, 0.2);
  for (int ch = 0; ch < channels; ++ch) {
    for (int i = 0; i < frames; ++i) {
      // A swept tone with bursts and a little noise, so that dynamics processing has work.
      const double envelope = (i / 4800) % 2 == 0 ? 0.9 : 0.05;
      // The phase grows faster than linearly in i, so the pitch rises over time, and ch + 1 raises
      // it per channel. Noise of up to 0.2 is added in loud and quiet parts alike.
      signal[ch][i] = envelope * std::sin(0.002 * i * (1.0 + i * 1e-5) * (ch + 1)) + uniform(noise);
    }
  }
  return signal;
}

// Rounding through float lets a 32-bit result be compared exactly with doubles, provided both
// sides are rounded the same way.
Channels ToFloatPrecision(Channels channels) {
  for (auto& channel : channels) {
    for (double& sample : channel) sample = static_cast<float>(sample);
  }
  return channels;
}

// One block through the raw processor, with parameter changes of our own; doubles either way.
tresult ProcessRaw(IAudioProcessor& processor, int32 sampleSize, Channels& in, Channels& out, int offset, int frames,
                   IParameterChanges* changes, uint64* silenceFlags = nullptr) {
  const std::size_t channels = in.size();
  // The 32-bit path copies the block into float scratch vectors. The 64-bit path points straight
  // into the caller's buffers at offset, so out is written in place.
  std::vector<std::vector<float>> in32(channels), out32(channels);
  std::vector<void*> inPointers(channels), outPointers(channels);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    if (sampleSize == kSample32) {
      in32[ch].assign(in[ch].begin() + offset, in[ch].begin() + offset + frames);
      out32[ch].assign(static_cast<std::size_t>(frames), 0.0f);
      inPointers[ch] = in32[ch].data();
      outPointers[ch] = out32[ch].data();
    } else {
      inPointers[ch] = in[ch].data() + offset;
      outPointers[ch] = out[ch].data() + offset;
    }
  }
  AudioBusBuffers inBus{};
  AudioBusBuffers outBus{};
  inBus.numChannels = outBus.numChannels = static_cast<int32>(channels);
  // The same void* array goes in through channelBuffers64 for either size, holding float pointers
  // when the sample size is 32-bit.
  inBus.channelBuffers64 = reinterpret_cast<Sample64**>(inPointers.data());
  outBus.channelBuffers64 = reinterpret_cast<Sample64**>(outPointers.data());
  ProcessData data{};
  // Offline mode here, unlike the realtime mode the adapter fixture uses.
  data.processMode = kOffline;
  data.symbolicSampleSize = sampleSize;
  data.numSamples = frames;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = changes;
  // A host's buffers come with whatever flags the last plug-in left: the plug-in sets them.
  outBus.silenceFlags = ~uint64{0} - 1;
  const tresult result = processor.process(data);
  // Read back after the call, since the plug-in reports silence by writing into outBus.
  if (silenceFlags != nullptr) *silenceFlags = outBus.silenceFlags;
  if (sampleSize == kSample32) {
    for (std::size_t ch = 0; ch < channels; ++ch) {
      // The float results are widened back into the caller's doubles at the same offset.
      std::copy(out32[ch].begin(), out32[ch].end(), out[ch].begin() + offset);
    }
  }
  return result;
}

// The plug-in called directly through the framework's host side, set up as the adapter sets it up.
class Direct {
 public:
  // Each Direct makes a fresh plug-in through the subject's factory function, freed by the deleter
  // it pairs with.
  Direct(const ModuleSubject& subject, int channels, int maxBlock) : mPlugin(subject.makeDirect()) {
    mPlugin->HostInitialise();
    mPlugin->HostSetChannelsConnected(channels, channels);
    mPlugin->HostSetupProcessing(kSampleRate, maxBlock);
  }
  fw::PluginBase& plugin() { return *mPlugin; }

  // One block at `offset` of the signal, with these automation points. The plug-in may work in
  // its input buffers (TavrikCorvel does): it gets a copy, as the adapter gives it one.
  void process(const Channels& in, Channels& out, int offset, int frames,
               std::span<const fw::ParamChangePoint> changes = {}) {
    // Two slots as in the adapter fixture, and the second stays null for mono.
    std::vector<double*> inPointers(2, nullptr), outPointers(2, nullptr);
    for (std::size_t ch = 0; ch < in.size(); ++ch) {
      // The scratch copy is reused across calls and reassigned to this block's length. With only
      // two scratch buffers, at most two channels can be processed.
      mScratch[ch].assign(in[ch].begin() + offset, in[ch].begin() + offset + frames);
      inPointers[ch] = mScratch[ch].data();
      outPointers[ch] = out[ch].data() + offset;
    }
    mPlugin->HostProcessBlock(inPointers.data(), outPointers.data(), frames, changes);
  }

 private:
  PluginPointer mPlugin;
  std::vector<double> mScratch[2];
};

class ModuleTest : public ::testing::TestWithParam<ModuleSubject> {
 protected:
  const ModuleSubject& subject() const { return GetParam(); }
  // Each test loads its own module. Instances hold the shared pointer, so the module outlives
  // every object created from it.
  std::shared_ptr<Module> load() const { return Module::load(subject().bundle); }
  std::unique_ptr<PluginInstance> instance(const std::shared_ptr<Module>& module) const {
    // Every instance is made from the first audio effect class in the factory.
    return std::make_unique<PluginInstance>(module, module->firstAudioEffectClass().cid);
  }
  static ProcessSettings settings(int channels, int maxBlock, int32 sampleSize) {
    ProcessSettings settings;
    settings.sampleRate = kSampleRate;
    settings.maxBlockSize = maxBlock;
    settings.sampleSize = sampleSize;
    settings.channels = channels;
    return settings;
  }
};

// ---- the factory

TEST_P(ModuleTest, TheFactoryDescribesOneClass) {
  const auto module = load();
  const FactoryInfo factory = module->factoryInfo();
  EXPECT_EQ(factory.vendor, subject().vendor);
  EXPECT_EQ(factory.url, subject().url);
  EXPECT_EQ(factory.email, subject().email);
  EXPECT_EQ(factory.flags, 16);  // kUnicode alone

  const auto classes = module->classes();
  ASSERT_EQ(classes.size(), 1u);
  const ClassInfo& info = classes[0];
  // The 16 raw class ID bytes are compared with the subject's platform-specific expectation.
  EXPECT_EQ(std::vector<uint8>(reinterpret_cast<const uint8*>(info.cid.data()),
                               reinterpret_cast<const uint8*>(info.cid.data()) + 16),
            subject().classIdBytes);
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(info.category, "Audio Module Class");
  EXPECT_EQ(info.name, subject().name);
  ASSERT_TRUE(info.hasInfo2);
  EXPECT_EQ(info.classFlags, 2u);
  EXPECT_EQ(info.subCategories, subject().subCategories);
  // The class carries no vendor of its own, unlike the factory above.
  EXPECT_EQ(info.vendor, "");
  EXPECT_EQ(info.version, "1.0.4");
  EXPECT_EQ(info.sdkVersion, "VST 3.7.7");

  auto factory3 = Query<IPluginFactory3>(&module->factory());
  ASSERT_TRUE(factory3);
  PClassInfoW wide{};
  ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
  EXPECT_EQ(toUtf8(wide.name, PClassInfo::kNameSize), subject().name);
  EXPECT_EQ(toUtf8(wide.version, PClassInfoW::kVersionSize), "1.0.4");
  EXPECT_EQ(toUtf8(wide.sdkVersion, PClassInfoW::kVersionSize), "VST 3.7.7");
  EXPECT_EQ(std::memcmp(wide.cid, info.cid.data(), 16), 0);
  // Only index 0 exists, so index 1 is out of range for the wide and the plain query alike.
  EXPECT_EQ(factory3->getClassInfoUnicode(1, &wide), kInvalidArgument);
  PClassInfo plain{};
  EXPECT_EQ(module->factory().getClassInfo(1, &plain), kInvalidArgument);

  // Another class ID or an interface the effect does not have: no object.
  TuidBytes otherId = info.cid;
  // Flipping the low bit of the last byte gives an ID one bit away from the real one.
  otherId[15] ^= 1;
  // The out pointer starts non-null, so the checks below prove that a failed createInstance clears
  // it.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(module->factory().createInstance(otherId.data(), IComponent::iid.data(), &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(module->factory().createInstance(info.cid.data(), IPlugView::iid.data(), &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
}

TEST_P(ModuleTest, ASecondGetPluginFactoryIsTheSameFactoryWithOneMoreReference) {
  // After the module's reference, the second getFactory call makes 2, addRef makes 3, and the two
  // releases bring the count back to the module's single reference.
  const auto module = load();  // holds the first reference
  auto* getFactory = reinterpret_cast<GetFactoryProc>(module->symbol(kGetPluginFactoryName));
  ASSERT_NE(getFactory, nullptr);
  IPluginFactory* second = getFactory();
  EXPECT_EQ(second, &module->factory());
  EXPECT_EQ(second->addRef(), 3u);
  EXPECT_EQ(second->release(), 2u);
  EXPECT_EQ(second->countClasses(), 1);
  EXPECT_EQ(second->release(), 1u);
}

// ---- instances

TEST_P(ModuleTest, ComponentAndControllerAreOneObjectWithOneLife) {
  const auto module = load();
  const TuidBytes cid = module->firstAudioEffectClass().cid;
  auto component = module->createInstance<IComponent>(cid);
  ASSERT_EQ(component->initialize(&module->hostContext()), kResultOk);
  auto controller = Query<IEditController>(component.get());
  ASSERT_TRUE(controller);
  EXPECT_EQ(Query<FUnknown>(component.get()).get(), Query<FUnknown>(controller.get()).get());

  // The component's reference gone, the controller still stands on the same object.
  component.reset();
  // The count includes one bypass parameter that the adapter adds to the plug-in's own.
  EXPECT_EQ(controller->getParameterCount(), subject().parameterCount + 1);
  // The processor is reached through the controller after the component reference is gone, which
  // shows the object is still whole.
  auto processor = Query<IAudioProcessor>(controller.get());
  ASSERT_TRUE(processor);
  EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(controller->terminate(), kResultOk);
}

#if defined(_WIN32)
// The Windows module's editor is a view for the platform type "HWND" (its page in WebView2,
// tests/windows/editor_win_test.cpp); the test effect has no page and offers none, so the host
// shows its own controls.
TEST_P(ModuleTest, TheWindowsEditorViewIsAnHwndView) {
  const auto module = load();
  auto component = module->createInstance<IComponent>(module->firstAudioEffectClass().cid);
  ASSERT_EQ(component->initialize(&module->hostContext()), kResultOk);
  auto controller = Query<IEditController>(component.get());
  ASSERT_TRUE(controller);
  IPlugView* view = controller->createView(ViewType::kEditor);
  // Only one subject offers an editor, so only its view is checked.
  if (GetParam().name == "TavrikCorvel") {
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->removed(), kResultOk);  // removed without attached changes nothing
    // createView returned a reference, which is released here.
    view->release();
  } else {
    EXPECT_EQ(view, nullptr);
  }
  EXPECT_EQ(controller->terminate(), kResultOk);
}
#endif

TEST_P(ModuleTest, TwoInstancesCreatedAtOnceFromTwoThreads) {
  const auto module = load();
  const TuidBytes cid = module->firstAudioEffectClass().cid;
  // Both threads start creating together. A spin, not std::latch: libstdc++'s atomic wait
  // behind the latch can miss its wake-up where there is no futex (it hung under Wine).
  std::atomic<int> arrived{0};
  // The preset values are ones that no successful thread writes, so a thread that never got this
  // far fails the checks.
  std::vector<double> readBack(2, -1.0);
  std::vector<tresult> initialised(2, kInternalError);
  // Each thread writes only its own slot, so the result vectors need no locking.
  const auto make = [&](int which) {
    arrived.fetch_add(1);
    while (arrived.load() < 2) std::this_thread::yield();
    auto component = module->createInstance<IComponent>(cid);
    initialised[which] = component->initialize(&module->hostContext());
    auto controller = Query<IEditController>(component.get());
    // Different values per thread would collide if the two instances shared parameter state.
    controller->setParamNormalized(subject().levelParam, which == 0 ? 0.25 : 0.75);
    readBack[which] = controller->getParamNormalized(subject().levelParam);
    component->terminate();
  };
  std::thread first(make, 0);
  std::thread second(make, 1);
  first.join();
  second.join();
  EXPECT_EQ(initialised, (std::vector<tresult>{kResultOk, kResultOk}));
  EXPECT_EQ(readBack, (std::vector<double>{0.25, 0.75}));
}

TEST_P(ModuleTest, MonoAndStereoArrangementsOnlyAreAccepted) {
  const auto module = load();
  const auto effect = instance(module);
  using namespace SpeakerArr;
  struct Case {
    const char* name;
    SpeakerArrangement in;
    SpeakerArrangement out;
    tresult expected;
  };
  // Speaker bits: L 0, R 1, C 2, LFE 3, Ls 4, Rs 5, M 19.
  constexpr SpeakerArrangement kCentreLfe = 0x0C;
  constexpr SpeakerArrangement kSurrounds = 0x30;
  constexpr SpeakerArrangement kLeftCentre = 0x05;
  const Case cases[] = {
      {"mono", kMono, kMono, kResultTrue},
      {"stereo", kStereo, kStereo, kResultTrue},
      {"2 in, 1 out", kStereo, kMono, kResultFalse},
      {"1 in, 2 out", kMono, kStereo, kResultFalse},
      {"6 channels", 0x3F, 0x3F, kResultFalse},
      {"stereo in, centre + LFE out", kStereo, kCentreLfe, kResultFalse},
      {"centre + LFE in, stereo out", kCentreLfe, kStereo, kResultFalse},
      {"surround pair both ways", kSurrounds, kSurrounds, kResultFalse},
      {"left + centre both ways", kLeftCentre, kLeftCentre, kResultFalse},
      {"left only as mono", kSpeakerL, kSpeakerL, kResultFalse},
      {"centre only as mono", 0x04, 0x04, kResultFalse},
      {"empty", kEmpty, kEmpty, kResultFalse},
  };
  // Only the exact mono and stereo pairs are accepted. Equal channel counts alone do not count, as
  // the two-bit and one-bit cases on other speakers show.
  for (Case c : cases) {
    EXPECT_EQ(effect->processor().setBusArrangements(&c.in, 1, &c.out, 1), c.expected) << c.name;
  }
  // The last accepted pair was stereo, and none of the refused calls after it changed what the bus
  // holds.
  SpeakerArrangement kept = 0;
  ASSERT_EQ(effect->processor().getBusArrangement(kOutput, 0, kept), kResultOk);
  EXPECT_EQ(kept, kStereo);
}

// ---- processing

TEST_P(ModuleTest, BothSampleSizesMatchThePlugInCalledDirectly) {
  constexpr int kBlock = 256;
  const auto module = load();
  for (const int channels : {1, 2}) {
    for (const int32 sampleSize : {kSample64, kSample32}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + (sampleSize == kSample64 ? "64" : "32") + "-bit");
      // 24000 frames is 0.5 s at 48 kHz, enough to cover several loud and quiet bursts.
      Channels input = Signal(channels, 24000);
      // The 32-bit input is rounded first, so the adapter and the direct plug-in start from the
      // same values.
      if (sampleSize == kSample32) input = ToFloatPrecision(input);
      const auto effect = instance(module);
      // The level is set before processing starts, and the direct plug-in gets the same value
      // below.
      effect->setParameter(subject().levelParam, subject().levelNormalized);
      effect->startProcessing(settings(channels, kBlock, sampleSize));
      const Channels output = render(*effect, input, kBlock).output;

      Direct direct(subject(), channels, kBlock);
      direct.plugin().HostSetParameter(static_cast<int>(subject().levelParam), subject().levelNormalized);
      Channels expected(input.size(), std::vector<double>(input[0].size()));
      // The direct plug-in gets the same 256-frame blocks that render uses, so both see identical
      // block boundaries.
      for (int done = 0; done < static_cast<int>(input[0].size()); done += kBlock) {
        direct.process(input, expected, done, std::min<int>(kBlock, static_cast<int>(input[0].size()) - done));
      }
      // The adapter's 32-bit output went through float, so the reference is rounded the same way
      // before the exact comparison.
      if (sampleSize == kSample32) expected = ToFloatPrecision(expected);
      EXPECT_EQ(output, expected);
      // The output must differ from the input, so the comparison above cannot pass on a plug-in
      // that does nothing.
      EXPECT_NE(output, input);
    }
  }
}

// A channel whose block is exactly zero is flagged silent, so that hosts may skip work; a channel
// with any other sample never is. Sound, then silence until the tails have died away.
TEST_P(ModuleTest, SilentOutputIsFlaggedAndSoundNeverIs) {
  constexpr int kBlock = 512;
  constexpr int kSoundBlocks = 8;
  // 20 * 48000 / 512 = 1875 silent blocks at most, on top of the 8 sound blocks.
  constexpr int kMaxSilentBlocks = 20 * static_cast<int>(kSampleRate) / kBlock;  // 20 s
  const auto module = load();
  for (const int32 sampleSize : {kSample32, kSample64}) {
    SCOPED_TRACE(sampleSize == kSample64 ? "64-bit" : "32-bit");
    const auto effect = instance(module);
    effect->startProcessing(settings(2, kBlock, sampleSize));
    Channels sound = Signal(2, kSoundBlocks * kBlock);
    Channels silence(2, std::vector<double>(kBlock, 0.0));
    Channels out(2, std::vector<double>(kBlock));
    int flaggedFrom = -1;
    int soundingBlocks = 0;
    // The loop stops at the first silent-input block where both channels are flagged, or when the
    // limit runs out.
    for (int block = 0; block < kSoundBlocks + kMaxSilentBlocks && flaggedFrom < 0; ++block) {
      const bool playing = block < kSoundBlocks;
      Channels& in = playing ? sound : silence;
      // While playing, the output spans the whole sound signal so that offset indexing lines up.
      // Silence blocks are one block long at offset 0.
      Channels blockOut(2, std::vector<double>(static_cast<std::size_t>(playing ? sound[0].size() : kBlock)));
      uint64 flags = 0;
      const int offset = playing ? block * kBlock : 0;
      ASSERT_EQ(ProcessRaw(effect->processor(), sampleSize, in, blockOut, offset, kBlock, nullptr, &flags), kResultOk);
      for (int ch = 0; ch < 2; ++ch) {
        const auto begin = blockOut[ch].begin() + offset;
        // Zero means every sample of this channel's block is exactly 0.0.
        const bool zero = std::all_of(begin, begin + kBlock, [](double x) { return x == 0.0; });
        // Bit ch must be set exactly when the channel's block is zero, in both directions.
        ASSERT_EQ((flags >> ch) & 1u, zero ? 1u : 0u) << "block " << block << ", channel " << ch;
      }
      EXPECT_EQ(flags >> 2, 0u) << "no flag for a channel the bus does not have";
      // A flags value of 0 means both channels sounded in this block.
      if (flags == 0) ++soundingBlocks;
      // A flags value of 3 means both channel bits are set, so the tails have died away.
      if (!playing && flags == 3) flaggedFrom = block;
    }
    EXPECT_GE(soundingBlocks, kSoundBlocks);
    // In single precision the tails fall to exact zero; in double precision a decaying tail
    // may stay above the smallest double for longer than this test runs.
    if (sampleSize == kSample32) {
      EXPECT_GT(flaggedFrom, 0) << "the output never fell to exact silence";
    }
    if (flaggedFrom > 0) {
      // The time printed counts only silent input. For example, a first flag at block 100 gives
      // (100 - 8) * 512 / 48000, about 0.98 s.
      std::printf("%s: silent output flagged after %.2f s of silent input\n",
                  sampleSize == kSample64 ? "64-bit" : "32-bit", (flaggedFrom - kSoundBlocks) * kBlock / kSampleRate);
    }
  }
}

TEST_P(ModuleTest, AutomationAtOffsetsMatchesTheFrameworksOwnBlockCall) {
  constexpr int kBlock = 512;
  const auto module = load();
  const auto effect = instance(module);
  effect->startProcessing(settings(2, kBlock, kSample64));
  Direct direct(subject(), 2, kBlock);

  Channels input = Signal(2, 8 * kBlock);
  Channels output(2, std::vector<double>(input[0].size()));
  Channels expected = output;
  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  const ParamID id = subject().levelParam;
  for (int block = 0; block < 8; ++block) {
    // Changes are cleared every block, so points from one block never carry into the next.
    changes->clear();
    std::vector<fw::ParamChangePoint> points;
    // Blocks 1, 4 and 7 carry changes. Block 4, for example, gets 0.4 at offset 17 and 0.6 at
    // offset 304.
    if (block % 3 == 1) {
      // Several points: the last one counts, with its offset.
      const double first = 0.1 * block;
      const double last = 1.0 - 0.1 * block;
      changes->add(id, 17, first);
      changes->add(id, 300 + block, last);
      // The framework's change points hold the id, the value and the offset, matching the two
      // queue entries above.
      points = {{static_cast<int>(id), first, 17}, {static_cast<int>(id), last, 300 + block}};
    }
    ASSERT_EQ(ProcessRaw(effect->processor(), kSample64, input, output, block * kBlock, kBlock, changes.get()),
              kResultOk);
    direct.process(input, expected, block * kBlock, kBlock, points);
  }
  EXPECT_EQ(output, expected);
  // After the last block, the adapter's controller must report the same normalized level as the
  // direct plug-in.
  EXPECT_EQ(effect->controller().getParamNormalized(id),
            direct.plugin().HostGetParameterNormalized(static_cast<int>(id)));
}

TEST_P(ModuleTest, ZeroFramesApplyParametersAndBlockSizesMayChange) {
  constexpr int kMaxBlock = 300;
  const auto module = load();
  const auto effect = instance(module);
  effect->startProcessing(settings(2, kMaxBlock, kSample32));
  Direct direct(subject(), 2, kMaxBlock);

  Channels input = ToFloatPrecision(Signal(2, 20000));
  Channels output(2, std::vector<double>(input[0].size()));
  Channels expected = output;
  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  // Two zero-frame entries in the cycle exercise flushes, and the sizes vary from 1 up to the
  // maximum of 300.
  const std::vector<int> sizes{kMaxBlock, 1, 0, 64, 299, 7, 0, 128, 300, 33};
  int done = 0;
  for (std::size_t turn = 0; done < static_cast<int>(input[0].size()); ++turn) {
    // The cycle repeats until the signal is used up, and the last block is cut to the remainder.
    const int frames = std::min<int>(sizes[turn % sizes.size()], static_cast<int>(input[0].size()) - done);
    changes->clear();
    std::vector<fw::ParamChangePoint> points;
    if (frames == 0) {
      // A flush: parameters only.
      const double value = turn % 4 == 2 ? subject().levelNormalized : 0.5;
      changes->add(subject().levelParam, 0, value);
      points = {{static_cast<int>(subject().levelParam), value, 0}};
    }
    ASSERT_EQ(ProcessRaw(effect->processor(), kSample32, input, output, done, frames, changes.get()), kResultOk);
    direct.process(input, expected, done, frames, points);
    if (frames == 0) {
      // A flush alone must update the value the controller reports, with no audio processed.
      EXPECT_EQ(effect->controller().getParamNormalized(subject().levelParam), points[0].normalizedValue);
    }
    done += frames;
  }
  // The direct reference is rounded once at the end, matching the adapter's 32-bit output path.
  EXPECT_EQ(output, ToFloatPrecision(expected));
}

// ---- state

TEST_P(ModuleTest, StateRestoredIntoANewInstanceSoundsTheSame) {
  constexpr int kBlock = 512;
  const auto module = load();
  std::vector<uint8> state;
  std::vector<double> values;
  {
    const auto first = instance(module);
    // The edits go in through the host-side setter, the level straight through the controller, so
    // both routes end up in the saved state.
    for (const auto& [id, normalized] : subject().stateEdits) first->setParameter(id, normalized);
    first->controller().setParamNormalized(subject().levelParam, subject().levelNormalized);
    state = first->saveState();
    // The values are read in the order the parameter list gives, which the edited instance relies
    // on below.
    for (const auto& parameter : first->parameters())
      values.push_back(first->controller().getParamNormalized(parameter.id));
  }
  const Channels input = Signal(2, 30000);
  const auto restored = instance(module);
  restored->restoreState(state);
  std::vector<double> restoredValues;
  for (const auto& parameter : restored->parameters()) {
    restoredValues.push_back(restored->controller().getParamNormalized(parameter.id));
  }
  EXPECT_EQ(restoredValues, values);
  // Saving the restored instance must give back the same bytes, so restore-then-save changes
  // nothing.
  EXPECT_EQ(restored->saveState(), state);
  restored->startProcessing(settings(2, kBlock, kSample64));
  const Channels fromState = render(*restored, input, kBlock).output;

  const auto edited = instance(module);  // the same values reached by host edits
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The same values reached by edits alone must sound identical to the restored state, sample
    // for sample.
    edited->setParameter(edited->parameters()[i].id, values[i]);
  }
  edited->startProcessing(settings(2, kBlock, kSample64));
  EXPECT_EQ(fromState, render(*edited, input, kBlock).output);
}

TEST_P(ModuleTest, ACorruptStateIsRefusedWithoutHarm) {
  const auto module = load();
  const auto effect = instance(module);
  effect->controller().setParamNormalized(subject().levelParam, subject().levelNormalized);
  const std::vector<uint8> good = effect->saveState();
  std::vector<uint8> badFlag = good;
  // Only the first of the last four bytes is changed; the rest of the good state is left as it is.
  badFlag[badFlag.size() - 4] = 0x55;
  // The cases are: empty, a single byte, a short hand-made header with junk, the good state
  // without its last four bytes, the changed byte, and the good state cut to its first 40 bytes.
  const std::vector<std::vector<uint8>> corrupt{{},
                                                {0x07},
                                                {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3},
                                                std::vector<uint8>(good.begin(), good.end() - 4),
                                                badFlag,
                                                std::vector<uint8>(good.begin(), good.begin() + 40)};
  for (const auto& bytes : corrupt) {
    // restoreState throws HostError when setState refuses, and the level must stay at what was set
    // before.
    EXPECT_THROW(effect->restoreState(bytes), HostError) << bytes.size() << " bytes";
    EXPECT_EQ(effect->controller().getParamNormalized(subject().levelParam), subject().levelNormalized);
  }
  effect->startProcessing(settings(2, 128, kSample32));
  const Channels output = render(*effect, Signal(2, 1024), 128).output;
  // After all the refusals the effect must still process and produce only finite samples.
  EXPECT_TRUE(std::all_of(output[0].begin(), output[0].end(), [](double x) { return std::isfinite(x); }));
}

// ---- what a strict host checks

TEST_P(ModuleTest, RepeatedLifecyclesHoldUp) {
  const auto module = load();
  const TuidBytes cid = module->firstAudioEffectClass().cid;
  // Each object is initialized and terminated twice, over ten rounds, to show that terminate
  // leaves it ready for a new initialize.
  for (int round = 0; round < 10; ++round) {
    auto component = module->createInstance<IComponent>(cid);
    ASSERT_EQ(component->initialize(&module->hostContext()), kResultOk);
    ASSERT_EQ(component->terminate(), kResultOk);
    ASSERT_EQ(component->initialize(&module->hostContext()), kResultOk);
    ASSERT_EQ(component->terminate(), kResultOk);
  }

  const auto effect = instance(module);
  Channels input = Signal(2, 512);
  Channels output(2, std::vector<double>(512));
  for (int round = 0; round < 10; ++round) {
    // Even rounds run one channel at 32-bit and odd rounds two channels at 64-bit. The maximum
    // block, 128 + round, always fits the 128-frame blocks.
    effect->startProcessing(settings(round % 2 + 1, 128 + round, round % 2 == 0 ? kSample32 : kSample64));
    // The first one or two channels are copied to match the round's channel count.
    Channels in(input.begin(), input.begin() + (round % 2 + 1));
    Channels out(output.begin(), output.begin() + (round % 2 + 1));
    for (int block = 0; block < 4; ++block) {
      // Four blocks of 128 use exactly the 512 frames of the signal.
      ASSERT_EQ(ProcessRaw(effect->processor(), effect->settings().sampleSize, in, out, block * 128, 128, nullptr),
                kResultOk);
    }
    // Processing stops before the next round starts with different settings.
    effect->stopProcessing();
  }
}

TEST_P(ModuleTest, RefusedCallsGetTheirResultCodes) {
  const auto module = load();
  const auto effect = instance(module);
  Channels in = Signal(2, 64);
  Channels out(2, std::vector<double>(64));
  // A process call before any set-up is refused as not initialized.
  EXPECT_EQ(ProcessRaw(effect->processor(), kSample32, in, out, 0, 64, nullptr), kNotInitialized);
  ProcessSetup bad{kRealtime, kSample32, 0, kSampleRate};
  // A maximum block of 0 is refused as an invalid argument.
  EXPECT_EQ(effect->processor().setupProcessing(bad), kInvalidArgument);
  effect->startProcessing(settings(2, 32, kSample32));
  // 64 frames exceed the maximum block of 32 set just above.
  EXPECT_EQ(ProcessRaw(effect->processor(), kSample32, in, out, 0, 64, nullptr), kInvalidArgument);
  ProcessSetup whileActive{kRealtime, kSample32, 64, kSampleRate};
  // A new set-up while active is refused with a plain false, not an error.
  EXPECT_EQ(effect->processor().setupProcessing(whileActive), kResultFalse);
  // 5 is neither of the two sample-size codes.
  EXPECT_EQ(effect->processor().canProcessSampleSize(5), kResultFalse);

  BusInfo bus{};
  // There is one audio input bus at index 0 and no event bus.
  EXPECT_EQ(effect->component().getBusInfo(kAudio, kInput, 1, bus), kInvalidArgument);
  EXPECT_EQ(effect->component().getBusInfo(kEvent, kInput, 0, bus), kInvalidArgument);
  ParameterInfo info{};
  // The valid indices are 0 through parameterCount, bypass included, so this is one past the last.
  EXPECT_EQ(effect->controller().getParameterInfo(subject().parameterCount + 1, info), kInvalidArgument);
  String128 text{};
  EXPECT_EQ(effect->controller().getParamStringByValue(0x7FFF0000, 0.5, text), kInvalidArgument);
  // A second initialize on an already initialized component returns false.
  EXPECT_EQ(effect->component().initialize(&module->hostContext()), kResultFalse);
  void* connection = nullptr;
  EXPECT_EQ(effect->component().queryInterface(IConnectionPoint::iid.data(), &connection), kNoInterface);
}

TEST_P(ModuleTest, EveryParametersTextsRoundTrip) {
  const auto module = load();
  const auto effect = instance(module);
  const auto parameters = effect->parameters();
  // The listing holds the plug-in's own parameters plus the one bypass parameter.
  ASSERT_EQ(static_cast<int>(parameters.size()), subject().parameterCount + 1);
  int bypasses = 0;
  for (const auto& parameter : parameters) {
    SCOPED_TRACE(parameter.title);
    EXPECT_FALSE(parameter.title.empty());
    EXPECT_NE(parameter.flags & ParameterInfo::kCanAutomate, 0);
    EXPECT_GE(parameter.defaultNormalized, 0.0);
    EXPECT_LE(parameter.defaultNormalized, 1.0);
    if ((parameter.flags & ParameterInfo::kIsBypass) != 0) {
      ++bypasses;
      EXPECT_EQ(parameter.id, 65536u);
      EXPECT_EQ(parameter.title, "Bypass");
      EXPECT_EQ(parameter.stepCount, 1);
    }
    // Stepped parameters are tried at every step, and continuous ones at 41 evenly spaced points.
    const int steps = parameter.stepCount > 0 ? parameter.stepCount : 40;
    for (int k = 0; k <= steps; ++k) {
      const double normalized = static_cast<double>(k) / steps;
      const std::string text = effect->valueText(parameter.id, normalized);
      const double back = effect->valueFromText(parameter.id, text);
      // Text to value and back to text must be stable even when the value itself moves to a nearby
      // one.
      EXPECT_EQ(effect->valueText(parameter.id, back), text) << normalized;
      if (parameter.stepCount > 0) {
        // For stepped parameters the parsed value must land exactly on the step.
        EXPECT_DOUBLE_EQ(back, normalized) << text;
      }
    }
  }
  EXPECT_EQ(bypasses, 1);
}

TEST_P(ModuleTest, EveryBlockSizeUpToTheMaximumIsProcessed) {
  constexpr int kMaxBlock = 200;
  const auto module = load();
  const auto effect = instance(module);
  effect->startProcessing(settings(2, kMaxBlock, kSample32));
  // Sizes run from 0 to 200, each used once, in an order fixed by the seed.
  std::vector<int> sizes(kMaxBlock + 1);
  for (int i = 0; i <= kMaxBlock; ++i) sizes[i] = i;
  std::shuffle(sizes.begin(), sizes.end(), std::mt19937(11));
  // 200 * 201 / 2 = 20100 frames, the sum of all sizes, so the blocks cover the signal exactly.
  const int total = (kMaxBlock * (kMaxBlock + 1)) / 2;
  Channels input = Signal(2, total);
  Channels output(2, std::vector<double>(static_cast<std::size_t>(total)));
  int done = 0;
  for (const int frames : sizes) {
    ASSERT_EQ(ProcessRaw(effect->processor(), kSample32, input, output, done, frames, nullptr), kResultOk) << frames;
    done += frames;
  }
  for (const auto& channel : output) {
    EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](double x) { return std::isfinite(x); }));
    // A peak above 0.01 shows the signal actually got through the blocks.
    EXPECT_GT(*std::max_element(channel.begin(), channel.end()), 0.01);
  }
}

#ifdef TC_TAVRIK_CORVEL_BUNDLE
// "Oversampling" changed by the host on its main thread (its own controls): the host is told the
// new latency at once, before any block has been processed, and reads the new value.
TEST(TavrikCorvelModule, OversamplingSetOnTheMainThreadRestartsWithTheNewLatencyAtOnce) {
  constexpr ParamID kOversamplingId = 50;
  const auto module = Module::load(TC_TAVRIK_CORVEL_BUNDLE);
  PluginInstance effect(module, module->firstAudioEffectClass().cid);
  ProcessSettings settings;
  settings.sampleRate = kSampleRate;
  settings.maxBlockSize = 512;
  settings.sampleSize = kSample32;
  settings.channels = 2;
  effect.startProcessing(settings);
  // No latency before oversampling is turned on.
  ASSERT_EQ(effect.processor().getLatencySamples(), 0u);
  struct Step {
    ParamValue normalized;  // the choice: None 0, 2X 1/3, 4X 2/3, Auto 1 (4X at 48 kHz)
    uint32 latency;
    int restarts;  // one when the latency changes, none when it stays
  };
  // Each step is measured against the previous latency: 0 to 5 gives one restart, 5 to 5 none, 5
  // to 0 one, and 0 to 5 one.
  for (const Step step : {Step{1.0 / 3.0, 5, 1}, Step{2.0 / 3.0, 5, 0}, Step{0.0, 0, 1}, Step{1.0, 5, 1}}) {
    // Only calls made after this point are counted, so earlier steps do not count again.
    const std::size_t before = effect.componentHandler().calls().size();
    ASSERT_EQ(effect.controller().setParamNormalized(kOversamplingId, step.normalized), kResultOk);
    int restarts = 0;
    const auto& calls = effect.componentHandler().calls();
    for (std::size_t i = before; i < calls.size(); ++i) {
      // Only restarts that carry the latency flag are counted.
      if (calls[i].kind == ComponentHandler::Call::kRestart && (calls[i].flags & kLatencyChanged) != 0) ++restarts;
    }
    EXPECT_EQ(restarts, step.restarts) << step.normalized;
    EXPECT_EQ(effect.processor().getLatencySamples(), step.latency) << step.normalized;
  }
}
#endif

#ifdef TC_TAVRIK_CORVEL_BUNDLE
// A session whose state has one damaged spot is refused by setState with nothing changed (the
// host then keeps what it has, and never saves junk back); a partial document loads.
TEST(TavrikCorvelModule, DamagedSessionStatesAreRefusedWithNothingChanged) {
  constexpr ParamID kGain2Id = 19;
  const auto module = Module::load(TC_TAVRIK_CORVEL_BUNDLE);
  PluginInstance effect(module, module->firstAudioEffectClass().cid);
  ASSERT_EQ(effect.controller().setParamNormalized(kGain2Id, effect.plainToNormalized(kGain2Id, -2.5)), kResultOk);
  const std::vector<uint8> good = effect.saveState();
  // Dropping the four length bytes in front and the four flag bytes behind leaves the document
  // text.
  const std::string text(good.begin() + 4, good.end() - 4);
  // The state around a document: its length, the text, the bypass flag.
  const auto stateOf = [](std::string_view document) {
    // The length goes in as a native-order 32-bit integer, the same layout the good state was cut
    // from.
    std::vector<uint8> bytes(4);
    const auto length = static_cast<std::int32_t>(document.size());
    std::memcpy(bytes.data(), &length, 4);
    bytes.insert(bytes.end(), document.begin(), document.end());
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    return bytes;
  };
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = text;
    // Only the first occurrence is replaced, which is the Gain 2 value set to -2.5 above.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // This element must match the saved text character for character, or the replacements below find
  // nothing.
  const std::string gain2 = "{\"name\":\"Gain 2\",\"value\":-2.5}";
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"a value that is a string", replaced("-2.5}", "\"-2.5\"}")},
      {"a value that is null", replaced("-2.5}", "null}")},
      {"a value that is true", replaced("-2.5}", "true}")},
      {"an element without a value", replaced(",\"value\":-2.5}", "}")},
      {"cut short", text.substr(0, text.size() - 1)},
      {"a stray byte", replaced(gain2, gain2 + "#")},
      {"a trailing byte", text + "~"},
      {"a comment", text + "/**/"},
      {"nesting 33 deep", replaced(gain2, "{\"name\":\"Gain 2\",\"value\":-2.5,\"x\":" + std::string(30, '[') +
                                              std::string(30, ']') + "}")},
      {"1e400", replaced("-2.5}", "1e400}")},
  };
  // These values are the snapshot each refusal must leave untouched.
  std::vector<ParamValue> before;
  for (const auto& parameter : effect.parameters()) before.push_back(effect.normalizedValue(parameter.id));
  const auto values = [&] {
    std::vector<ParamValue> now;
    for (const auto& parameter : effect.parameters()) now.push_back(effect.normalizedValue(parameter.id));
    return now;
  };
  for (const auto& [what, document] : damaged) {
    EXPECT_THROW(effect.restoreState(stateOf(document)), HostError) << what;
    EXPECT_EQ(values(), before) << what;
  }
  // A document with a single element is accepted, and that parameter takes its value.
  effect.restoreState(stateOf("{\"params\":[{\"name\":\"Gain 2\",\"value\":4}]}"));
  EXPECT_DOUBLE_EQ(effect.normalizedToPlain(kGain2Id, effect.normalizedValue(kGain2Id)), 4.0);
}

// A host that reopens a session restores the state, then pushes every saved value back with
// setParamNormalized (Ardour does when the plug-in's window opens). With Link I/O on and a band
// soloed, the couplings move nothing that the session does not already hold: the host hears of
// no edit, so the session is not marked as changed.
TEST(TavrikCorvelModule, RestoringASessionsValuesReportsNoEdit) {
  constexpr ParamID kInputLevelId = 40, kSolo2Id = 12, kLowCrossId = 44;
  const auto module = Module::load(TC_TAVRIK_CORVEL_BUNDLE);
  PluginInstance saved(module, module->firstAudioEffectClass().cid);
  ASSERT_EQ(saved.controller().setParamNormalized(kInputLevelId, saved.plainToNormalized(kInputLevelId, 5.3)),
            kResultOk);
  ASSERT_EQ(saved.controller().setParamNormalized(kSolo2Id, 1.0), kResultOk);
  ASSERT_EQ(saved.controller().setParamNormalized(kLowCrossId, saved.plainToNormalized(kLowCrossId, 123.0)),
            kResultOk);
  const std::vector<uint8> state = saved.saveState();
  std::vector<std::pair<ParamID, ParamValue>> values;
  // The values are read back as the session stands after the couplings have acted, in parameter
  // order.
  for (const auto& parameter : saved.parameters()) values.emplace_back(parameter.id, saved.normalizedValue(parameter.id));

  PluginInstance session(module, module->firstAudioEffectClass().cid);
  session.restoreState(state);
  // Pushing the values in both orders means no coupling can pass just because of the order they
  // arrive in.
  for (const bool reversed : {false, true}) {
    // The handler's log is cleared per pass, so each pass is judged on its own calls.
    session.componentHandler().clear();
    auto order = values;
    if (reversed) std::reverse(order.begin(), order.end());
    for (const auto& [id, value] : order) ASSERT_EQ(session.controller().setParamNormalized(id, value), kResultOk);
    // A later main-thread call delivers whatever was held.
    session.controller().getParamNormalized(kInputLevelId);
    for (const auto& call : session.componentHandler().calls()) {
      // Any call that is not a restart is an edit reported to the host, which the test forbids.
      EXPECT_EQ(call.kind, ComponentHandler::Call::kRestart) << "edit of parameter " << call.id;
    }
  }
  // After both passes every parameter must still hold its saved value.
  for (const auto& [id, value] : values) EXPECT_DOUBLE_EQ(session.normalizedValue(id), value) << id;
}
#endif

// Each subject becomes one instantiation, named after the subject's name.
INSTANTIATE_TEST_SUITE_P(Bundles, ModuleTest, ::testing::ValuesIn(ModuleSubjects()),
                         [](const ::testing::TestParamInfo<ModuleSubject>& info) { return info.param.name; });

}  // namespace
}  // namespace tc::vst3::testing
