#pragma once
// IHostCallbacks: what the plug-in base asks of the host, implemented by each format adapter
// (VST3, AAX) or by a test. The base calls these on the main thread only: requests raised on any
// other thread are queued and delivered from the main-thread timer (PluginBase::TimerTick).

namespace tc::fw {

class IHostCallbacks {
 public:
  virtual ~IHostCallbacks() = default;
  // The start and end of an edit gesture on a parameter.
  virtual void BeginInformHostOfParamChange(int paramIdx) = 0;
  virtual void EndInformHostOfParamChange(int paramIdx) = 0;
  // The plug-in (or its page) changed a parameter to `normalizedValue` (0..1).
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;
  // The latency changed: restart the component with the latency-changed flag.
  virtual void InformHostOfLatencyChange(int latencySamples) = 0;
  // The editor asks to be given a new size; true when the host agreed.
  virtual bool ResizeEditorView(int width, int height) = 0;
};

}  // namespace tc::fw
