#pragma once
// Offline rendering: a whole signal through a started PluginInstance in host-sized blocks, with
// the processor's CPU time measured around the process calls alone.

#include <vector>

#include "tools/offline_host/plugin_instance.h"

namespace tc::vst3::host {

// Planar audio: one vector per channel, all the same length.
using Channels = std::vector<std::vector<double>>;

struct RenderResult {
  Channels output;
  double cpuNanoseconds = 0.0;  // CLOCK_PROCESS_CPUTIME_ID, summed over the process calls
  int64 blocks = 0;
};

// Processes input (settings().channels channels) in blocks of blockSize frames (the last one
// shorter), converting to and from the instance's sample size. The instance must be processing;
// blockSize at most its maximum block size.
RenderResult render(PluginInstance& instance, const Channels& input, int32 blockSize);

}  // namespace tc::vst3::host
