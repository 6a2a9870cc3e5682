#pragma once
// AAX_CEffectParameters: the base of the object a creation callback hands the host, which owns
// it and destroys it through this base.

#include "platform/aax/aax_types.h"

class AAX_CEffectParameters {
 public:
  AAX_CEffectParameters() = default;
  AAX_CEffectParameters(const AAX_CEffectParameters&) = delete;
  AAX_CEffectParameters& operator=(const AAX_CEffectParameters&) = delete;
  virtual ~AAX_CEffectParameters() = default;
};

// The editor object a GUI creation callback hands the host.
class AAX_CEffectGUI {
 public:
  virtual ~AAX_CEffectGUI() = default;
};
