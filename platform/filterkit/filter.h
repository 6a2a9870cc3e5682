#pragma once
// The interface every filter of the kit offers, whatever its design: parameters by index and by
// identifier, the design's kind, the complex frequency response, block processing and reset.

#include <complex>

#include "platform/filterkit/params.h"

namespace Dsp {

class Filter {
 public:
  virtual ~Filter() = default;

  virtual Kind getKind() const = 0;
  virtual int getNumParams() const = 0;
  virtual ParamInfo getParamInfo(int index) const = 0;

  // The parameters the filter is set to (during a glide: its target).
  virtual Params getParams() const = 0;
  // Sets every parameter at once. Non-finite values are ignored (that index keeps its value).
  virtual void setParams(const Params& parameters) = 0;
  // Sets one parameter by index; an index outside the design or a non-finite value is ignored.
  virtual void setParam(int index, double value) = 0;

  // Complex response at a frequency in cycles per sample (frequency / sample rate). Finite for
  // every finite argument, also at and above Nyquist, where the digital response repeats.
  virtual std::complex<double> response(double normalizedFrequency) const = 0;

  virtual int getNumChannels() const = 0;
  // Clears the processing state (the filter's memory), not the parameters.
  virtual void reset() = 0;
  // Filters numSamples samples of each channel in place.
  virtual void process(int numSamples, double* const* arrayOfChannels) = 0;
  // Filters `mine` (one channel) with this filter and `theirs` with `other`, in place, exactly
  // as process() on each would. A design may run the two side by side.
  virtual void processWith(Filter& other, int numSamples, double* mine, double* theirs);
  // Names the filter's concrete class (the same address for every filter of one class, null when
  // the class does not say): a cheap test for a partner of processWith.
  virtual const void* classTag() const { return nullptr; }

  // Each parameter's default at its index, 0 elsewhere.
  Params getDefaultParams() const;
  double getParam(int index) const { return getParams()[index]; }
  // Index of the parameter with this identifier, or -1 when the design has none.
  int findParamId(int paramId) const;
  // Sets the parameter with this identifier. A design without it ignores the call (it does not
  // stop the program): callers that must know ask findParamId first.
  void setParamById(int paramId, double value);
};

}  // namespace Dsp
