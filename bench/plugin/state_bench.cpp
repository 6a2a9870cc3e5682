// The largest state a host may hand TavrikCorvel: a stream of tc::fw::kMaxStateBytes, so a
// document of kMaxStateBytes - 8 bytes (behind its length, before the bypass flag), restored
// through the framework's host path (HostSetState). The plug-in's own documents hold about 2 kB;
// these are the shapes that cost the most within the bound:
//   padded    the plug-in's own document followed by blanks (what the bound lets a real one be)
//   elements  "params" full of {"name":"Gain 4","value":1.5}: each compared with all 51 names
//   numbers   "params" full of 0: the most JSON values per byte
//   objects   "params" full of {}: the most containers per byte
// Peak memory is the process's: run one shape at a time under /usr/bin/time -v, e.g.
//   /usr/bin/time -v build/bench/plugin/state_bench --benchmark_filter=objects
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/framework/byte_chunk.h"
#include "platform/framework/plugin_base.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"

namespace {

constexpr std::size_t kDocumentBytes = static_cast<std::size_t>(tc::fw::kMaxStateBytes) - 8;

// "{"params":[" + `unit` repeated (its trailing comma dropped) + `tail`, then blanks to the size.
std::string Filled(const std::string& unit, const std::string& tail) {
  std::string text = "{\"params\":[";
  while (text.size() + unit.size() + tail.size() <= kDocumentBytes) text += unit;
  text.pop_back();
  text += tail;
  text.resize(kDocumentBytes, ' ');
  return text;
}

std::string Document(int shape, TavrikCorvel& plugin) {
  switch (shape) {
    case 0: {
      tc::fw::ByteChunk own;
      plugin.WriteStateChunk(own);
      std::string text(reinterpret_cast<const char*>(own.GetData()) + 4, static_cast<std::size_t>(own.Size() - 4));
      text.resize(kDocumentBytes, ' ');
      return text;
    }
    case 1:
      return Filled("{\"name\":\"Gain 4\",\"value\":1.5},", "],\"version\":\"1.0.4\"}");
    case 2:
      return Filled("0,", "]}");
    default:
      return Filled("{},", "]}");
  }
}

void BM_RestoreLargestState(benchmark::State& state, int shape) {
  TavrikCorvel* plugin = CreatePluginInstance(tc::fw::InstanceInfo{});
  plugin->HostInitialise();
  tc::fw::ByteChunk chunk;
  chunk.PutStr(Document(shape, *plugin));
  chunk.PutInt32(0);  // the bypass flag the host stream ends with
  for (auto _ : state) benchmark::DoNotOptimize(plugin->HostSetState(chunk));
  state.counters["stream_bytes"] = static_cast<double>(chunk.Size());
  tc::fw::DestroyPlugin(plugin);
}

}  // namespace

BENCHMARK_CAPTURE(BM_RestoreLargestState, padded, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestoreLargestState, elements, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestoreLargestState, numbers, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestoreLargestState, objects, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
