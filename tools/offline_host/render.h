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

// One parameter move during a render, at a frame of the input.
struct ScheduledMove {
  int64 frame = 0;
  ParamID id = 0;
  ParamValue normalized = 0.0;
};

// Parameter moves during a render, each list in frame order.
struct RenderSchedule {
  // Host automation: a point at the frame's offset within the block that holds the frame.
  std::vector<ScheduledMove> automation;
  // Edits on the controller alone (the host's main thread), made between blocks, just before the
  // block that holds the frame.
  std::vector<ScheduledMove> edits;
};

// Processes input (settings().channels channels) in blocks of blockSize frames (the last one
// shorter), converting to and from the instance's sample size, with the scheduled moves. The
// instance must be processing; blockSize at most its maximum block size.
RenderResult render(PluginInstance& instance, const Channels& input, int32 blockSize,
                    const RenderSchedule& schedule = {});

}  // namespace tc::vst3::host
