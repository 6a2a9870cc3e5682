#include "tools/offline_host/render.h"

#include <time.h>

#include <algorithm>

namespace tc::vst3::host {
namespace {

double processCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

bool inFrameOrder(const std::vector<ScheduledMove>& moves) {
  return std::is_sorted(moves.begin(), moves.end(),
                        [](const ScheduledMove& a, const ScheduledMove& b) { return a.frame < b.frame; });
}

// Planar buffers of one block with the pointers the calls take.
template <typename Sample>
struct BlockBuffers {
  BlockBuffers(std::size_t channels, int32 frames)
      : data(channels, std::vector<Sample>(static_cast<std::size_t>(frames))), pointers(channels) {
    for (std::size_t c = 0; c < channels; ++c) pointers[c] = data[c].data();
  }
  std::vector<std::vector<Sample>> data;
  std::vector<Sample*> pointers;
};

template <typename Sample>
RenderResult renderAs(PluginInstance& instance, RenderSource& source, RenderSink& sink, int32 blockSize,
                      const RenderSchedule& schedule, LatencyHandling latency) {
  const auto channels = static_cast<std::size_t>(instance.settings().channels);
  RenderResult result;
  result.latency = instance.latencySamples();
  result.compensated = latency == LatencyHandling::kCompensate ? result.latency : 0;

  BlockBuffers<double> fromSource(channels, blockSize);
  BlockBuffers<Sample> in(channels, blockSize);
  BlockBuffers<Sample> out(channels, blockSize);
  BlockBuffers<double> toSink(channels, blockSize);
  int64 toDrop = result.compensated;

  // One process call on the first `count` frames of `in`; the output, past the frames still to
  // drop, goes to the sink.
  auto process = [&](int32 count) {
    const double before = processCpuNanoseconds();
    instance.process(in.pointers.data(), out.pointers.data(), count);
    result.cpuNanoseconds += processCpuNanoseconds() - before;
    ++result.blocks;
    const auto dropped = static_cast<int32>(std::min<int64>(toDrop, count));
    toDrop -= dropped;
    if (dropped == count) return;
    for (std::size_t c = 0; c < channels; ++c) {
      std::transform(out.data[c].begin() + dropped, out.data[c].begin() + count, toSink.data[c].begin(),
                     [](Sample x) { return static_cast<double>(x); });
    }
    sink.write(toSink.pointers.data(), count - dropped);
  };

  auto nextAutomation = schedule.automation.begin();
  auto nextEdit = schedule.edits.begin();
  for (;;) {
    const int32 count = source.read(fromSource.pointers.data(), blockSize);
    if (count <= 0) break;
    const int64 start = result.inputFrames;
    const int64 end = start + count;
    for (; nextEdit != schedule.edits.end() && nextEdit->frame < end; ++nextEdit) {
      instance.editParameter(nextEdit->id, nextEdit->normalized);
      ++result.editsApplied;
    }
    for (; nextAutomation != schedule.automation.end() && nextAutomation->frame < end; ++nextAutomation) {
      const auto offset = static_cast<int32>(std::max<int64>(nextAutomation->frame - start, 0));
      instance.queueAutomation(nextAutomation->id, offset, nextAutomation->normalized);
      ++result.automationApplied;
    }
    for (std::size_t c = 0; c < channels; ++c) {
      std::transform(fromSource.data[c].begin(), fromSource.data[c].begin() + count, in.data[c].begin(),
                     [](double x) { return static_cast<Sample>(x); });
    }
    result.inputFrames = end;
    process(count);
  }

  // The flush: silence for as many frames as were dropped at the start.
  for (auto& channel : in.data) std::fill(channel.begin(), channel.end(), Sample{0});
  for (int64 left = result.compensated; left > 0;) {
    const auto count = static_cast<int32>(std::min<int64>(left, blockSize));
    process(count);
    left -= count;
  }
  result.finalLatency = instance.latencySamples();
  return result;
}

// The whole-buffer form's ends.
class BufferSource final : public RenderSource {
 public:
  explicit BufferSource(const Channels& input) : mInput(input) {}
  int32 read(double* const* channels, int32 frames) override {
    const std::size_t length = mInput.empty() ? 0 : mInput[0].size();
    const auto count = static_cast<int32>(std::min<std::size_t>(static_cast<std::size_t>(frames), length - mPosition));
    for (std::size_t c = 0; c < mInput.size(); ++c) {
      std::copy_n(mInput[c].begin() + static_cast<std::ptrdiff_t>(mPosition), count, channels[c]);
    }
    mPosition += static_cast<std::size_t>(count);
    return count;
  }

 private:
  const Channels& mInput;
  std::size_t mPosition = 0;
};

class BufferSink final : public RenderSink {
 public:
  explicit BufferSink(Channels& output) : mOutput(output) {}
  void write(const double* const* channels, int32 frames) override {
    for (std::size_t c = 0; c < mOutput.size(); ++c) {
      mOutput[c].insert(mOutput[c].end(), channels[c], channels[c] + frames);
    }
  }

 private:
  Channels& mOutput;
};

}  // namespace

RenderResult render(PluginInstance& instance, RenderSource& source, RenderSink& sink, int32 blockSize,
                    const RenderSchedule& schedule, LatencyHandling latency) {
  const auto& settings = instance.settings();
  if (!instance.isProcessing()) {
    throw HostError("render: the instance is not processing");
  }
  if (blockSize < 1 || blockSize > settings.maxBlockSize) {
    throw HostError("render: block size " + std::to_string(blockSize) + " is outside 1 to " +
                    std::to_string(settings.maxBlockSize));
  }
  if (!inFrameOrder(schedule.automation) || !inFrameOrder(schedule.edits)) {
    throw HostError("render: scheduled moves out of frame order");
  }
  return settings.sampleSize == kSample64 ? renderAs<double>(instance, source, sink, blockSize, schedule, latency)
                                          : renderAs<float>(instance, source, sink, blockSize, schedule, latency);
}

RenderResult render(PluginInstance& instance, const Channels& input, int32 blockSize, const RenderSchedule& schedule,
                    LatencyHandling latency) {
  if (static_cast<int32>(input.size()) != instance.settings().channels) {
    throw HostError("render: " + std::to_string(input.size()) + " channels given, the instance is set up for " +
                    std::to_string(instance.settings().channels));
  }
  for (const auto& channel : input) {
    if (channel.size() != input[0].size()) {
      throw HostError("render: the channels differ in length");
    }
  }
  Channels output(input.size());
  for (auto& channel : output) channel.reserve(input.empty() ? 0 : input[0].size());
  BufferSource source(input);
  BufferSink sink(output);
  RenderResult result = render(instance, source, sink, blockSize, schedule, latency);
  result.output = std::move(output);
  return result;
}

}  // namespace tc::vst3::host
