#pragma once
// Offline rendering: a signal through a started PluginInstance in host-sized blocks, with the
// processor's CPU time measured around the process calls alone. The signal streams from a source
// to a sink a block at a time, so a render of any length holds one block in memory; the form over
// whole buffers is for tests.

#include <vector>

#include "tools/offline_host/plugin_instance.h"

namespace tc::vst3::host {

// Planar audio: one vector per channel, all the same length.
using Channels = std::vector<std::vector<double>>;

// Where a render takes its input from, a block at a time.
class RenderSource {
 public:
  virtual ~RenderSource() = default;
  // Fills `frames` frames of each channel's buffer, fewer only where the input ends; returns the
  // frames given, 0 once the input has ended.
  virtual int32 read(double* const* channels, int32 frames) = 0;
};

// Where a render leaves its output, a block at a time, in order.
class RenderSink {
 public:
  virtual ~RenderSink() = default;
  virtual void write(const double* const* channels, int32 frames) = 0;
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

// What becomes of the latency the plug-in reports when processing starts.
enum class LatencyHandling {
  // The output as the plug-in gives it: delayed by its latency, the input's last frames unheard.
  kKeep,
  // The output lines up with the input, as a host compensates a track: the first `latency` frames
  // are dropped, and as many frames of silence after the input's end bring out its last frames.
  // The output has the input's length.
  kCompensate,
};

struct RenderResult {
  Channels output;                    // the whole-buffer form only
  double cpuNanoseconds = 0.0;        // CLOCK_PROCESS_CPUTIME_ID, summed over the process calls
  int64 blocks = 0;                   // process calls, those of the flush included
  int64 inputFrames = 0;              // taken from the source
  uint32 latency = 0;                 // reported when processing started
  uint32 compensated = 0;             // frames dropped and flushed: latency with kCompensate, else 0
  uint32 finalLatency = 0;            // reported after the last block (another value: it changed)
  std::size_t automationApplied = 0;  // the schedule's points that fell within the input
  std::size_t editsApplied = 0;
};

// Processes the source's channels (settings().channels of them) in blocks of blockSize frames (the
// last input block shorter), converting to and from the instance's sample size, with the
// scheduled moves, and hands each output block to the sink. The instance must be processing;
// blockSize at most its maximum block size. Throws HostError; what the source and the sink throw
// passes through.
RenderResult render(PluginInstance& instance, RenderSource& source, RenderSink& sink, int32 blockSize,
                    const RenderSchedule& schedule = {}, LatencyHandling latency = LatencyHandling::kKeep);

// The same over whole buffers: the output is in the result.
RenderResult render(PluginInstance& instance, const Channels& input, int32 blockSize,
                    const RenderSchedule& schedule = {}, LatencyHandling latency = LatencyHandling::kKeep);

}  // namespace tc::vst3::host
