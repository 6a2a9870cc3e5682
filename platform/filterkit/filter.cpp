#include "platform/filterkit/filter.h"

namespace Dsp {

Params Filter::getDefaultParams() const {
  Params p;
  const int count = getNumParams();
  for (int i = 0; i < count; ++i) p[i] = getParamInfo(i).defaultValue;
  return p;
}

int Filter::findParamId(int paramId) const {
  const int count = getNumParams();
  for (int i = 0; i < count; ++i) {
    if (getParamInfo(i).id == paramId) return i;
  }
  return -1;
}

void Filter::processWith(Filter& other, int numSamples, double* mine, double* theirs) {
  process(numSamples, &mine);
  other.process(numSamples, &theirs);
}

void Filter::setParamById(int paramId, double value) {
  const int index = findParamId(paramId);
  if (index >= 0) setParam(index, value);
}

}  // namespace Dsp
