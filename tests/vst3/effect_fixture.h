/*
 * Two ways of running one TestEffect, plus test signals for both. Effect wraps a fresh TestEffect
 * in the single-component adapter and reaches it only through the interfaces queried from that one
 * object. Its constructor initializes the component and attaches the handler. setUp must then run
 * before process or render, and the destructor undoes the set-up in reverse. DirectEffect makes
 * the framework's host-side calls on a TestEffect it holds by value, and renders planar doubles in
 * fixed blocks.
 */
#pragma once
// One TestEffect behind the VST3 adapter, driven through its interfaces the way a host drives it,
// with the plug-in object itself at hand for checks; and a TestEffect driven directly through the
// framework, the reference the adapter's output is compared with.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/vst3/com.h"
#include "platform/vst3/module_entry.h"
#include "tests/vst3/test_effect.h"
#include "tools/offline_host/host_objects.h"

namespace tc::vst3::testing {

using host::ComponentHandler;
using host::HostApplication;
using host::MemoryStream;
using host::ParameterChanges;

// Outer index is the channel and inner index the frame, so every channel is a separate contiguous
// vector.
template <typename Sample>
using Planar = std::vector<std::vector<Sample>>;

// A test signal: a different mix of sines per channel, with a slow ramp.
template <typename Sample = double>
Planar<Sample> Signal(int channels, int frames, double seed = 0.0) {
  Planar<Sample> signal(static_cast<std::size_t>(channels), std::vector<Sample>(static_cast<std::size_t>(frames)));
  for (int ch = 0; ch < channels; ++ch) {
    for (int i = 0; i < frames; ++i) {
      // The seed shifts the time of both sines, so signals made with different seeds differ while
      // one made with the same seed repeats exactly. The ramp uses i, so the seed does not move
      // it.
      const double t = i + seed;
      // Channel ch scales the first sine's rate by ch + 1 and offsets the second sine's phase by
      // ch. The ramp climbs from 0 to just under 0.1 and restarts every 97 frames, so no sample
      // exceeds 0.9 in magnitude.
      signal[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] = static_cast<Sample>(
          0.5 * std::sin(0.031 * t * (ch + 1)) + 0.3 * std::sin(0.0021 * t + ch) + 0.1 * (i % 97) / 97.0);
    }
  }
  return signal;
}

template <typename Sample>
std::vector<Sample*> Pointers(Planar<Sample>& channels) {
  std::vector<Sample*> pointers;
  for (auto& channel : channels) pointers.push_back(channel.data());
  return pointers;
}

struct Effect {
  // Without a context, initialize gets this object's own hostContext. That member and handler
  // exist before this body runs because they have default member initialisers.
  explicit Effect(FUnknown* context = nullptr) {
    plugin = new TestEffect();
    // adopt takes over the reference that MakeSingleComponentEffect returns without adding one.
    processor = Ref<IAudioProcessor>::adopt(static_cast<IAudioProcessor*>(MakeSingleComponentEffect(plugin)));
    // Both queries go to the same adapter object, so component, controller and processor share one
    // state.
    component = Query<IComponent>(processor.get());
    controller = Query<IEditController>(processor.get());
    EXPECT_EQ(component->initialize(context != nullptr ? context : hostContext.get()), kResultOk);
    EXPECT_EQ(controller->setComponentHandler(handler.get()), kResultOk);
  }
  // Teardown runs in the reverse of the set-up order and is skipped when the IComponent query
  // found nothing.
  ~Effect() {
    if (component) {
      component->setActive(false);
      controller->setComponentHandler(nullptr);
      component->terminate();
    }
  }

  // setBusArrangements, setupProcessing, activation: the host's set-up sequence.
  void setUp(int channels, int maxBlock, int sampleSize = kSample32, double sampleRate = 48000.0) {
    // Any count other than 1 is treated as stereo.
    SpeakerArrangement arrangement = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    // Input and output get the same arrangement. This must come before setupProcessing and
    // activation, in the order the following asserts keep.
    ASSERT_EQ(processor->setBusArrangements(&arrangement, 1, &arrangement, 1), kResultTrue);
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, sampleRate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
  }

  // One process call on the main buses; `out` may alias `in`.
  template <typename Sample>
  tresult process(Sample* const* in, Sample* const* out, int channels, int frames,
                  IParameterChanges* changes = nullptr) {
    // Zero-initialised, so every field not set below, such as the silence flags, starts at 0.
    AudioBusBuffers inputs{};
    AudioBusBuffers outputs{};
    inputs.numChannels = outputs.numChannels = channels;
    // 8-byte samples fill the 64-bit pointers and anything else fills the 32-bit ones. This choice
    // must agree with symbolicSampleSize set below.
    if constexpr (sizeof(Sample) == 8) {
      inputs.channelBuffers64 = const_cast<Sample**>(in);
      outputs.channelBuffers64 = const_cast<Sample**>(out);
    } else {
      inputs.channelBuffers32 = const_cast<Sample**>(in);
      outputs.channelBuffers32 = const_cast<Sample**>(out);
    }
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = sizeof(Sample) == 8 ? kSample64 : kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.inputParameterChanges = changes;
    return processor->process(data);
  }

  // A whole signal in blocks of the given sizes, used in turn.
  template <typename Sample>
  Planar<Sample> render(const Planar<Sample>& input, const std::vector<int>& blockSizes) {
    // Every output channel takes the length of channel 0, and input must hold at least one
    // channel.
    Planar<Sample> output(input.size(), std::vector<Sample>(input[0].size()));
    const int total = static_cast<int>(input[0].size());
    std::size_t turn = 0;
    for (int done = 0; done < total;) {
      // The sizes repeat in turn and the last block is cut to what remains. For example, sizes
      // {100, 37} over 250 frames give blocks of 100, 37, 100 and 13.
      const int frames = std::min(blockSizes[turn++ % blockSizes.size()], total - done);
      std::vector<const Sample*> in;
      std::vector<Sample*> out;
      for (std::size_t ch = 0; ch < input.size(); ++ch) {
        in.push_back(input[ch].data() + done);
        out.push_back(output[ch].data() + done);
      }
      // Both pointer arrays are offset by done, so each block lands at its place in the whole
      // output.
      EXPECT_EQ(process(const_cast<Sample* const*>(in.data()), out.data(), static_cast<int>(input.size()), frames),
                kResultOk);
      done += frames;
    }
    return output;
  }

  std::vector<uint8> saveState() {
    auto stream = Ref<MemoryStream>::adopt(new MemoryStream());
    // The state is written into a fresh memory stream whose bytes are returned.
    EXPECT_EQ(component->getState(stream.get()), kResultOk);
    return stream->bytes();
  }
  // The result code is returned, not expected, so a test can check that a state is refused.
  tresult restoreState(const std::vector<uint8>& bytes) {
    auto stream = Ref<MemoryStream>::adopt(new MemoryStream(bytes));
    return component->setState(stream.get());
  }

  std::vector<double> values() const {
    std::vector<double> values;
    // These values are read from the plug-in itself in index order, bypassing the adapter's
    // controller.
    for (int i = 0; i < plugin->NParams(); ++i) values.push_back(plugin->GetParam(i)->Value());
    return values;
  }

  Ref<HostApplication> hostContext = Ref<HostApplication>::adopt(new HostApplication("tc-adapter-test"));
  Ref<ComponentHandler> handler = Ref<ComponentHandler>::adopt(new ComponentHandler());
  TestEffect* plugin = nullptr;  // owned by the effect
  Ref<IAudioProcessor> processor;
  Ref<IComponent> component;
  Ref<IEditController> controller;
};

// The same plug-in driven directly: initialised and set up as the adapter does it, then
// ProcessBlock on planar doubles.
struct DirectEffect {
  // These three calls reproduce the adapter's set-up, with the same channel count for input and
  // output.
  DirectEffect(int channels, int maxBlock, double sampleRate = 48000.0) {
    plugin.HostInitialise();
    plugin.HostSetChannelsConnected(channels, channels);
    plugin.HostSetupProcessing(sampleRate, maxBlock);
  }
  Planar<double> render(const Planar<double>& input, int block) {
    Planar<double> output(input.size(), std::vector<double>(input[0].size()));
    const int total = static_cast<int>(input[0].size());
    // Fixed blocks, and the last one is cut to what remains.
    for (int done = 0; done < total; done += block) {
      const int frames = std::min(block, total - done);
      // There are always two slots, so for a mono signal the second pointer stays null.
      std::vector<double*> in(2, nullptr);
      std::vector<double*> out(2, nullptr);
      for (std::size_t ch = 0; ch < input.size(); ++ch) {
        // ProcessBlock takes non-const input pointers, hence the cast on the read-only input.
        in[ch] = const_cast<double*>(input[ch].data()) + done;
        out[ch] = output[ch].data() + done;
      }
      plugin.ProcessBlock(in.data(), out.data(), frames);
    }
    return output;
  }
  TestEffect plugin;
};

}  // namespace tc::vst3::testing
