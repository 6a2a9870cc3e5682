// tc-page-host: hosts one real TavrikCorvel (CreatePluginInstance) with a web view that is a pair
// of pipes, so that a test can stand in for the web view with the real page in a real browser.
//
//   tc-page-host [--html-out FILE] [--sample-rate HZ] [--block FRAMES]
//
// Standard output: one JSON object per line (so that any text survives the framing), written as
// things happen on the plug-in's main thread:
//   {"event":"page","bytes":N}                 the page handed to the web view (also written to FILE)
//   {"event":"call","text":"SPVFD(3, 0.5)"}    a call text the page must run, in order
//   {"event":"resize","width":W,"height":H}    the web view's new bounds
//   {"event":"host-param","index":I,"value":V} the host was told of a parameter's normalised value
//   {"event":"host-resize","width":W,"height":H}
//   {"event":"param","index":I,"value":P,"normalized":N}   the answer to "#param I"
//   {"event":"ready"}                          once the instance runs and the editor is attached
// Standard input: one line each.
//   "#loaded"     the page has finished loading (descriptions, values, start-up data follow)
//   "#param I"    print parameter I's value
//   "#quit"       end (so does the end of input)
//   anything else is a message the page posted with IPlugSendMsg, as JSON text
//
// The main thread runs the framework's 60 ms timer (curves) and the page's messages; a second
// thread plays the host's audio thread, processing a generated drum-and-noise signal in real time
// so that the curves move. The user folder follows XDG_DATA_HOME, as the plug-in's always does.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/framework/host_callbacks.h"
#include "platform/framework/web_view.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"
#include "tools/offline_host/test_signal.h"

namespace {

using Clock = std::chrono::steady_clock;

void Emit(const nlohmann::json& line) {
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

class PipeWebView : public tc::fw::IWebView {
 public:
  explicit PipeWebView(std::string htmlOut) : mHtmlOut(std::move(htmlOut)) {}
  void EvaluateJavaScript(std::string_view script) override { Emit({{"event", "call"}, {"text", script}}); }
  void LoadHTML(std::string_view html) override {
    if (!mHtmlOut.empty()) {
      std::ofstream file(mHtmlOut, std::ios::binary | std::ios::trunc);
      file.write(html.data(), static_cast<std::streamsize>(html.size()));
    }
    Emit({{"event", "page"}, {"bytes", html.size()}});
  }
  void Resize(int width, int height) override { Emit({{"event", "resize"}, {"width", width}, {"height", height}}); }

 private:
  std::string mHtmlOut;
};

class PipeHost : public tc::fw::IHostCallbacks {
 public:
  void BeginInformHostOfParamChange(int) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override {
    Emit({{"event", "host-param"}, {"index", paramIdx}, {"value", normalizedValue}});
  }
  void InformHostOfLatencyChange(int) override {}
  bool ResizeEditorView(int width, int height) override {
    Emit({{"event", "host-resize"}, {"width", width}, {"height", height}});
    return true;
  }
};

struct PluginDeleter {
  void operator()(TavrikCorvel* plugin) const { tc::fw::DestroyPlugin(plugin); }
};

// The host's audio thread: the generated signal, looped, block by block at the real-time pace.
class AudioThread {
 public:
  AudioThread(TavrikCorvel& plugin, double sampleRate, int blockFrames) : mPlugin(plugin), mFrames(blockFrames) {
    tc::offline::TestSignalSettings settings;
    settings.seconds = 4.0;
    settings.sampleRate = sampleRate;
    settings.channels = 2;
    mSignal = tc::offline::makeTestSignal(settings);
    mPeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(blockFrames / sampleRate));
    mThread = std::thread([this] { Run(); });
  }
  ~AudioThread() {
    mRunning.store(false);
    mThread.join();
  }

 private:
  void Run() {
    std::vector<double> in[2] = {std::vector<double>(mFrames), std::vector<double>(mFrames)};
    std::vector<double> out[2] = {std::vector<double>(mFrames), std::vector<double>(mFrames)};
    double* inputs[2] = {in[0].data(), in[1].data()};
    double* outputs[2] = {out[0].data(), out[1].data()};
    const std::size_t length = mSignal.frames();
    std::size_t position = 0;
    auto due = Clock::now();
    while (mRunning.load()) {
      for (int i = 0; i < mFrames; ++i) {
        for (int c = 0; c < 2; ++c) in[c][i] = mSignal.channels[static_cast<std::size_t>(c)][position];
        position = (position + 1) % length;
      }
      mPlugin.HostProcessBlock(inputs, outputs, mFrames);
      due += mPeriod;
      std::this_thread::sleep_until(due);
    }
  }

  TavrikCorvel& mPlugin;
  int mFrames;
  tc::offline::AudioFile mSignal;
  Clock::duration mPeriod{};
  std::atomic<bool> mRunning{true};
  std::thread mThread;
};

// Runs one input line; false to end.
bool HandleLine(TavrikCorvel& plugin, const std::string& line) {
  if (line.empty()) return true;
  if (line == "#quit") return false;
  if (line == "#loaded") {
    plugin.EditorPageLoaded();
  } else if (line.rfind("#param ", 0) == 0) {
    const int index = std::atoi(line.c_str() + 7);
    if (const tc::fw::Param* param = plugin.GetParam(index)) {
      Emit({{"event", "param"}, {"index", index}, {"value", param->Value()}, {"normalized", param->GetNormalized()}});
    } else {
      Emit({{"event", "param"}, {"index", index}, {"value", nullptr}});
    }
  } else if (line[0] != '#') {
    plugin.EditorMessageFromPage(line);
  }
  return true;
}

struct Options {
  std::string htmlOut;
  double sampleRate = 48000.0;
  int blockFrames = 512;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--html-out") {
      options.htmlOut = argv[++i];
    } else if (arg == "--sample-rate") {
      options.sampleRate = std::atof(argv[++i]);
    } else if (arg == "--block") {
      options.blockFrames = std::atoi(argv[++i]);
    } else {
      return false;
    }
  }
  return options.sampleRate >= 8000.0 && options.sampleRate <= 384000.0 && options.blockFrames >= 16 &&
         options.blockFrames <= 8192;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--html-out FILE] [--sample-rate HZ] [--block FRAMES]\n", argv[0]);
    return 2;
  }

  PipeHost host;
  PipeWebView view(options.htmlOut);
  std::unique_ptr<TavrikCorvel, PluginDeleter> plugin(CreatePluginInstance(tc::fw::InstanceInfo{}));
  plugin->HostSetCallbacks(&host);
  plugin->HostSetName("tc-page-host");
  plugin->HostSetTrackName("Drums");
  plugin->HostInitialise();
  plugin->HostSetupProcessing(options.sampleRate, options.blockFrames);
  plugin->EditorAttach(&view);

  int status = 0;
  {
    AudioThread audio(*plugin, options.sampleRate, options.blockFrames);
    Emit({{"event", "ready"}});

    const auto tickPeriod = std::chrono::milliseconds(tc::fw::kTimerPeriodMs);
    auto nextTick = Clock::now() + tickPeriod;
    std::string pending;
    bool running = true;
    while (running) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&input, 1, wait > 0 ? static_cast<int>(wait) : 0);
      if (ready < 0 && errno != EINTR) {
        status = 1;
        break;
      }
      if (ready > 0) {
        char buffer[65536];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) break;  // end of input
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; running && (end = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          running = HandleLine(*plugin, line);
        }
      }
      if (Clock::now() >= nextTick) {
        plugin->TimerTick();
        nextTick += tickPeriod;
        // After a stall, keep the period rather than catching up with a burst of ticks.
        if (nextTick < Clock::now()) nextTick = Clock::now() + tickPeriod;
      }
    }
  }
  plugin->EditorDetach();
  return status;
}
