// Stem formats by channel count and the host services' assertion handler.
#include <atomic>

#include "platform/aax/aax_interfaces.h"

AAX_EStemFormat StemFormatForChannelCount(int channels) {
  switch (channels) {
    case 1:
      return AAX_eStemFormat_Mono;
    case 2:
      return AAX_eStemFormat_Stereo;
    default:
      return AAX_eStemFormat_None;
  }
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
