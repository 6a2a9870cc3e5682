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

template <typename Sample>
RenderResult renderAs(PluginInstance& instance, const Channels& input, int32 blockSize,
                      const RenderSchedule& schedule) {
  const std::size_t channels = input.size();
  const std::size_t frames = channels == 0 ? 0 : input[0].size();
  RenderResult result;
  result.output.assign(channels, std::vector<double>(frames, 0.0));

  std::vector<std::vector<Sample>> inBlock(channels, std::vector<Sample>(blockSize));
  std::vector<std::vector<Sample>> outBlock(channels, std::vector<Sample>(blockSize));
  std::vector<Sample*> inPointers(channels);
  std::vector<Sample*> outPointers(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    inPointers[c] = inBlock[c].data();
    outPointers[c] = outBlock[c].data();
  }

  auto nextAutomation = schedule.automation.begin();
  auto nextEdit = schedule.edits.begin();
  for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(blockSize)) {
    const auto count = static_cast<int32>(std::min<std::size_t>(static_cast<std::size_t>(blockSize), frames - start));
    const auto end = static_cast<int64>(start) + count;
    for (; nextEdit != schedule.edits.end() && nextEdit->frame < end; ++nextEdit) {
      instance.editParameter(nextEdit->id, nextEdit->normalized);
    }
    for (; nextAutomation != schedule.automation.end() && nextAutomation->frame < end; ++nextAutomation) {
      const auto offset = static_cast<int32>(std::max<int64>(nextAutomation->frame - static_cast<int64>(start), 0));
      instance.queueAutomation(nextAutomation->id, offset, nextAutomation->normalized);
    }
    for (std::size_t c = 0; c < channels; ++c) {
      std::transform(input[c].begin() + static_cast<std::ptrdiff_t>(start),
                     input[c].begin() + static_cast<std::ptrdiff_t>(start) + count, inBlock[c].begin(),
                     [](double x) { return static_cast<Sample>(x); });
    }
    const double before = processCpuNanoseconds();
    instance.process(inPointers.data(), outPointers.data(), count);
    result.cpuNanoseconds += processCpuNanoseconds() - before;
    ++result.blocks;
    for (std::size_t c = 0; c < channels; ++c) {
      std::copy(outBlock[c].begin(), outBlock[c].begin() + count,
                result.output[c].begin() + static_cast<std::ptrdiff_t>(start));
    }
  }
  return result;
}

}  // namespace

RenderResult render(PluginInstance& instance, const Channels& input, int32 blockSize,
                    const RenderSchedule& schedule) {
  const auto& settings = instance.settings();
  if (!instance.isProcessing()) {
    throw HostError("render: the instance is not processing");
  }
  if (static_cast<int32>(input.size()) != settings.channels) {
    throw HostError("render: " + std::to_string(input.size()) + " channels given, the instance is set up for " +
                    std::to_string(settings.channels));
  }
  for (const auto& channel : input) {
    if (channel.size() != input[0].size()) {
      throw HostError("render: the channels differ in length");
    }
  }
  if (blockSize < 1 || blockSize > settings.maxBlockSize) {
    throw HostError("render: block size " + std::to_string(blockSize) + " is outside 1 to " +
                    std::to_string(settings.maxBlockSize));
  }
  for (const auto* moves : {&schedule.automation, &schedule.edits}) {
    if (!std::is_sorted(moves->begin(), moves->end(),
                        [](const ScheduledMove& a, const ScheduledMove& b) { return a.frame < b.frame; })) {
      throw HostError("render: scheduled moves out of frame order");
    }
  }
  return settings.sampleSize == kSample64 ? renderAs<double>(instance, input, blockSize, schedule)
                                          : renderAs<float>(instance, input, blockSize, schedule);
}

}  // namespace tc::vst3::host
