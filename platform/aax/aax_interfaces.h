#pragma once
// The AAX interfaces this code base calls: the host's description collection and effect
// descriptor, the host services' assertion handler, and the view container of an editor.
// Implemented by the host (or a test).

#include "platform/aax/aax_types.h"
#include "platform/aax/component_setup.h"

// A creation callback registered with a descriptor.
using AAX_CreateProc = void* (*)();

class AAX_IEffectDescriptor {
 public:
  virtual ~AAX_IEffectDescriptor() = default;
  virtual AAX_Result AddName(const char* name) = 0;
  virtual AAX_Result AddCategory(std::uint32_t category) = 0;
  // One processing component, described by its setup record.
  virtual AAX_Result AddProcessingComponent(const AAX_ComponentSetup& setup) = 0;
  virtual AAX_Result AddProcPtr(AAX_CreateProc proc, std::int32_t procId) = 0;
};

class AAX_ICollection {
 public:
  virtual ~AAX_ICollection() = default;
  // A new descriptor owned by the collection; null when the host has none to give.
  virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
  virtual AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
  virtual AAX_Result SetManufacturerName(const char* name) = 0;
  virtual AAX_Result AddPackageName(const char* name) = 0;
  virtual AAX_Result SetPackageVersion(std::uint32_t version) = 0;
};

class AAX_IHostServices {
 public:
  virtual ~AAX_IHostServices() = default;
  virtual AAX_Result HandleAssertFailure(const char* file, std::int32_t line, const char* note,
                                         std::int32_t flags) const = 0;
};

// The host's container of an editor view.
class AAX_IViewContainer {
 public:
  virtual ~AAX_IViewContainer() = default;
  virtual AAX_Result SetViewSize(int width, int height) = 0;
};

namespace tc::aax {

// The host services of this process (null when the host provides none).
void SetHostServices(const AAX_IHostServices* services);
const AAX_IHostServices* GetHostServices();

// Passes a failed check to the host's assertion handler (flag 1); dropped without host services.
void ReportAssertFailure(const char* file, int line, const char* check);

}  // namespace tc::aax

// Reports `err == AAX_SUCCESS` when it fails, then carries on.
#define TC_AAX_ASSERT_SUCCESS(err)                                                                         \
  do {                                                                                                     \
    if (!((err) == AAX_SUCCESS)) ::tc::aax::ReportAssertFailure(__FILE__, __LINE__, "err == AAX_SUCCESS"); \
  } while (0)
