// Stem formats by channel count and the host services' assertion handler.
#include <atomic>

#include "platform/aax/aax_interfaces.h"

AAX_EStemFormat StemFormatForChannelCount(int channels) {
  static constexpr AAX_EStemFormat kByChannels[16] = {
      AAX_eStemFormat_Mono,    AAX_eStemFormat_Stereo,    AAX_eStemFormat_LCR,  AAX_eStemFormat_Quad,
      AAX_eStemFormat_5_0,     AAX_eStemFormat_5_1,       AAX_eStemFormat_6_1,  AAX_eStemFormat_7_1_DTS,
      AAX_eStemFormat_None,    AAX_eStemFormat_7_1_2,     AAX_eStemFormat_None, AAX_eStemFormat_None,
      AAX_eStemFormat_None,    AAX_eStemFormat_None,      AAX_eStemFormat_None, AAX_eStemFormat_None,
  };
  if (channels < 1 || channels > 16) return AAX_eStemFormat_None;
  return kByChannels[channels - 1];
}

namespace tc::aax {
namespace {
std::atomic<const AAX_IHostServices*> gHostServices{nullptr};
}

void SetHostServices(const AAX_IHostServices* services) { gHostServices.store(services); }
const AAX_IHostServices* GetHostServices() { return gHostServices.load(); }

void ReportAssertFailure(const char* file, int line, const char* check) {
  if (const AAX_IHostServices* services = GetHostServices()) {
    services->HandleAssertFailure(file, line, check, 1);
  }
}

}  // namespace tc::aax
