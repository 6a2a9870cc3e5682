// Threads meeting in one instance, for ThreadSanitizer: while the audio thread processes with
// host automation (oversampling switches included), the main thread does everything a host and
// an open editor do there at the same time: the 60 ms tick (queued notifications, response
// curves), page messages of every kind (parameter edits, factory and user presets, preferences,
// resizes), and state saves and restores, good and corrupt.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/base64.h"
#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

std::string ArbitraryMessage(int tag, std::string_view payload) {
  return nlohmann::json{
      {"msg", "SAMFUI"}, {"msgTag", tag}, {"ctrlTag", -1}, {"data", fw::EncodeBase64(payload.data(), payload.size())}}
      .dump();
}

TEST(BusyInstanceRaceTest, ProcessingMeetsTicksPageMessagesAndStateRestores) {
  PluginFixture f(48000.0, 256);
  RecordingWebView view;
  f.plugin->EditorAttach(&view);
  f.plugin->EditorPageLoaded();

  fw::ByteChunk goodState;
  ASSERT_TRUE(f.plugin->HostGetState(goodState));
  fw::ByteChunk corruptState = goodState;
  for (int i = 20; i < corruptState.Size(); i += 37) corruptState.GetData()[i] ^= 0x5A;

  constexpr int kBlocks = 200;
  std::atomic<bool> done{false};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::vector<double> left(256), right(256);
    for (int block = 0; block < kBlocks; ++block) {
      left = Noise(256, static_cast<unsigned>(block), 0.8);
      right = left;
      double* channels[2] = {left.data(), right.data()};
      const double choice = static_cast<double>((block / 25) % 4) / 3.0;
      const fw::ParamChangePoint changes[] = {{kOversampling, choice, 0},
                                              {BandParam(block % 4, kBandThreshold), (block % 11) / 10.0, 17},
                                              {BandParam(block % 4, kBandSolo), block % 5 == 0 ? 1.0 : 0.0, 3},
                                              {kInputLevel, (block % 9) / 9.0, 7}};
      f.plugin->HostProcessBlock(channels, channels, 256, changes);
      for (int i = 0; i < 256; ++i) {
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) finite.store(false);
      }
    }
    done.store(true);
  });

  const std::string messages[] = {
      R"({"msg":"SPVFUI","paramIdx":44,"value":0.3})",
      R"({"msg":"BPCFUI","paramIdx":5})",
      R"({"msg":"SPVFUI","paramIdx":5,"value":0.6})",
      R"({"msg":"EPCFUI","paramIdx":5})",
      ArbitraryMessage(kMsgTagLoadFactoryPreset, "Drum Bus"),
      ArbitraryMessage(kMsgTagSaveUserPreset, "Busy"),
      ArbitraryMessage(kMsgTagLoadUserPreset, "Busy"),
      ArbitraryMessage(kMsgTagPreferences, R"({"dark":"2"})"),
      ArbitraryMessage(kMsgTagResizeEditor, R"({"x":700,"y":500})"),
      ArbitraryMessage(kMsgTagLoadFactoryPreset, "Empty"),
  };
  for (int round = 0; !done.load(); ++round) {
    f.plugin->TimerTick();
    f.plugin->EditorMessageFromPage(messages[static_cast<std::size_t>(round) % std::size(messages)]);
    if (round % 3 == 0) f.plugin->HostSetState(round % 2 == 0 ? goodState : corruptState);
    if (round % 7 == 0) {
      fw::ByteChunk saved;
      f.plugin->HostGetState(saved);
    }
    std::this_thread::yield();
  }
  audio.join();
  f.plugin->TimerTick();
  f.plugin->EditorDetach();
  EXPECT_TRUE(finite.load());
}

}  // namespace
}  // namespace tc::plugintest
