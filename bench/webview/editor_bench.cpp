// The Linux editor of a built TavrikCorvel bundle, measured as a Linux VST3 host opens it: the
// module loaded with dlopen, the controller's createView("editor"), attached() with a plain X11
// window on a private X server (Xvfb: the page is painted in software, at 1080 x 720), the host's
// run loop lent through its frame. Two measurements, one per run:
//
//   tc_editor_bench share BUNDLE [SECONDS]
//     The editor's share of one processor core over SECONDS (default 10) in each state, in this
//     order, each after 2 s in it: hidden (the host's window unmapped) while audio plays (noise
//     bursts processed in real time on a thread of this program, so that the curves move), shown
//     with the audio stopped (the curves stand still), shown while the audio plays. One line per
//     state:
//       share <TAB> state <TAB> helper + web process % <TAB> helper % <TAB> web process %
//             <TAB> network process % <TAB> host's main thread %
//     The host's main thread runs the module's tick (the curves) and the run loop.
//     bench/webview/editor_cpu.sh runs this in rounds, alternating bundles, and sums up.
//
//   tc_editor_bench openings BUNDLE [COUNT]
//     Where the time of an opening goes, COUNT times (default 6); each opening starts a new
//     helper, as the first opening after a host has loaded a session does: how long attached()
//     took, and from its start to the window in the page's colour, the page drawn and the
//     start-up data shown. With TC_WEBVIEW_DEBUG=1 in the environment the helper logs its own
//     steps on the same clock (the monotonic clock, in milliseconds).

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst3/interfaces/edit_controller.h"
#include "tests/support/temp_data_home.h"
#include "tests/webview/editor_host.h"
#include "tests/webview/x11_host.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"

namespace {

using namespace std::chrono_literals;
using namespace tc::webview::testing;

constexpr int kHostX = 40;
constexpr int kHostY = 40;
constexpr Rgb kHostColour{32, 48, 160};
constexpr std::chrono::seconds kPatience{60};

struct Session {
  Xvfb xvfb;
  tc::testsupport::TempDataHome dataHome{"tc-editor-bench-"};
  PollRunLoop loop;
  std::shared_ptr<tc::vst3::host::Module> module;
  std::unique_ptr<tc::vst3::host::PluginInstance> instance;
};

// The editor, created and attached in `window`; empty (with a message) when either step fails.
HeldView OpenEditor(Session& session, HostWindow& window, HostFrame& frame) {
  HeldView view(session.instance->controller().createView(tc::vst3::ViewType::kEditor));
  if (!view) {
    std::fprintf(stderr, "createView(\"editor\") gave no view\n");
    return view;
  }
  if (view->setFrame(&frame) != tc::vst3::kResultOk ||
      view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.Id())),
                     tc::vst3::kPlatformTypeX11EmbedWindowID) != tc::vst3::kResultOk) {
    std::fprintf(stderr, "the view refused its frame or its window\n");
    return HeldView(nullptr);
  }
  return view;
}

// The editor's share of a core in three states; see the file's comment.
int Share(Session& session, std::chrono::seconds span) {
  HostWindow window(session.xvfb.Display(), kHostX, kHostY, 1080, 720, kHostColour);
  HostFrame frame(session.loop, window);
  HeldView view = OpenEditor(session, window, frame);
  if (!view) return 1;
  if (!session.loop.RunUntil([&] { return ShowsStartUpData(window.Capture(), kHostX, kHostY, kHostColour); },
                             kPatience)) {
    std::fprintf(stderr, "the editor never showed its start-up data\n");
    return 1;
  }

  // The host's audio thread: noise bursts (loud and quiet in turn, every 20 blocks) in blocks of
  // 512 at 48 kHz, in real time.
  tc::vst3::host::ProcessSettings settings;
  settings.processMode = tc::vst3::kRealtime;
  session.instance->startProcessing(settings);
  std::atomic<bool> playing{true};
  const auto play = [&] {
    std::vector<float> left(512), right(512), outLeft(512), outRight(512);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    std::uint32_t seed = 1;
    auto next = std::chrono::steady_clock::now();
    for (long block = 0; playing; ++block) {
      const float level = (block / 20) % 2 == 0 ? 0.5f : 0.05f;
      for (int i = 0; i < 512; ++i) {
        seed = seed * 1664525u + 1013904223u;  // Numerical Recipes' linear congruential generator
        left[i] = right[i] = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
      }
      session.instance->process(inputs, outputs, 512);
      next += std::chrono::microseconds(512 * 1000000 / 48000);
      std::this_thread::sleep_until(next);
    }
  };
  std::thread audio(play);

  // The processes' names as the kernel keeps them (15 characters).
  std::vector<pid_t> helper, web, network;
  for (const ProcessInfo& info : Descendants({session.xvfb.Pid()})) {
    if (info.name.starts_with("tc-webview")) helper.push_back(info.pid);
    if (info.name.starts_with("WebKitWebProces")) web.push_back(info.pid);
    if (info.name.starts_with("WebKitNetworkPr")) network.push_back(info.pid);
  }
  const auto seconds = [](const std::vector<pid_t>& pids) {
    double total = 0.0;
    for (const pid_t pid : pids) total += ProcessorSeconds(pid);
    return total;
  };
  const auto measure = [&](const char* state) {
    const double helperBefore = seconds(helper);
    const double webBefore = seconds(web);
    const double networkBefore = seconds(network);
    const double hostBefore = ProcessorSeconds(getpid(), getpid());
    const auto start = std::chrono::steady_clock::now();
    session.loop.RunFor(span);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto percent = [&](double used) { return 100.0 * used / elapsed; };
    const double helperUsed = seconds(helper) - helperBefore;
    const double webUsed = seconds(web) - webBefore;
    std::printf("share\t%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", state, percent(helperUsed + webUsed), percent(helperUsed),
                percent(webUsed), percent(seconds(network) - networkBefore),
                percent(ProcessorSeconds(getpid(), getpid()) - hostBefore));
    std::fflush(stdout);
  };

  XUnmapWindow(window.Connection(), static_cast<::Window>(window.Id()));
  XSync(window.Connection(), False);
  session.loop.RunFor(2s);
  measure("hidden, playing");
  playing = false;
  audio.join();
  XMapWindow(window.Connection(), static_cast<::Window>(window.Id()));
  XSync(window.Connection(), False);
  session.loop.RunFor(2s);
  measure("shown, stopped");
  playing = true;
  audio = std::thread(play);
  session.loop.RunFor(2s);
  measure("shown, playing");
  playing = false;
  audio.join();
  session.instance->stopProcessing();
  return 0;
}

// Where the time of an opening goes; see the file's comment.
int Openings(Session& session, int count) {
  const auto ms = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
  };
  for (int opening = 0; opening < count; ++opening) {
    HostWindow window(session.xvfb.Display(), kHostX, kHostY, 1080, 720, kHostColour);
    HostFrame frame(session.loop, window);
    const auto start = Clock::now();
    HeldView view = OpenEditor(session, window, frame);
    if (!view) return 1;
    const auto attached = Clock::now();
    std::optional<Clock::time_point> coloured, drawn, shown;
    std::set<int> colours;
    session.loop.RunUntil(
        [&] {
          const Screenshot shot = window.Capture();
          const auto now = Clock::now();
          if (!coloured && shot.At(kHostX + 4, kHostY + 4).Near(Rgb{255, 255, 255}, 2)) coloured = now;
          colours.clear();
          for (int y = kHostY; y < kHostY + 720; y += 9) {
            for (int x = kHostX; x < kHostX + 1080; x += 9) {
              const Rgb p = shot.At(x, y);
              colours.insert((p.r << 16) | (p.g << 8) | p.b);
            }
          }
          if (!drawn && colours.size() > 50) drawn = now;
          if (!shown && ShowsStartUpData(shot, kHostX, kHostY, kHostColour)) shown = now;
          return shown.has_value();
        },
        kPatience);
    const auto since = [&](const std::optional<Clock::time_point>& t) {
      return t ? std::chrono::duration<double, std::milli>(*t - start).count() : -1.0;
    };
    std::printf(
        "opening %d at %.1f ms: attached() took %.1f ms; the page's colour after %.1f ms, the page drawn after %.1f "
        "ms, the start-up data shown after %.1f ms\n",
        opening + 1, ms(start), std::chrono::duration<double, std::milli>(attached - start).count(), since(coloured),
        since(drawn), since(shown));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "share") != 0 && std::strcmp(argv[1], "openings") != 0)) {
    std::fprintf(stderr, "usage: %s share BUNDLE [SECONDS] | openings BUNDLE [COUNT]\n", argv[0]);
    return 2;
  }
  const bool share = std::strcmp(argv[1], "share") == 0;
  const int number = argc > 3 ? std::atoi(argv[3]) : share ? 10 : 6;
  // The web engine's processes stay our descendants when the helper that started them ends.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  Session session;
  std::string error;
  if (!session.xvfb.Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  setenv("DISPLAY", session.xvfb.Display().c_str(), 1);
  try {
    session.module = tc::vst3::host::Module::load(argv[2], "tc-editor-bench");
    session.instance =
        std::make_unique<tc::vst3::host::PluginInstance>(session.module, session.module->firstAudioEffectClass().cid);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const int status = share ? Share(session, std::chrono::seconds(number)) : Openings(session, number);
  session.instance.reset();
  session.module.reset();
  return status;
}
