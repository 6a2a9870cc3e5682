#pragma once
// The module's class factory (IPluginFactory, 2 and 3), the records it fills in for the host, and
// the shapes of the functions a VST3 module exports.

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

// Category of an audio effect's component class, and the SDK release whose interface set this
// layer declares (the value hosts expect in PClassInfo2::sdkVersion).
inline constexpr CString kVstAudioEffectClass = "Audio Module Class";
inline constexpr CString kVstVersionString = "VST 3.7.7";

struct PFactoryInfo {
  enum FactoryFlags : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 1 << 0,
    kLicenseCheck = 1 << 1,  // deprecated
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4,  // class strings are Unicode (PClassInfoW available)
  };
  enum : int32 { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };

  char8 vendor[kNameSize];
  char8 url[kURLSize];
  char8 email[kEmailSize];
  int32 flags;
};

struct PClassInfo {
  enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
  enum : int32 { kCategorySize = 32, kNameSize = 64 };

  TUID cid;
  int32 cardinality;
  char8 category[kCategorySize];
  char8 name[kNameSize];
};

struct PClassInfo2 {
  enum : int32 { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char8 name[PClassInfo::kNameSize];
  uint32 classFlags;                        // for audio effects: ComponentFlags
  char8 subCategories[kSubCategoriesSize];  // '|'-separated, e.g. "Fx|Dynamics"
  char8 vendor[kVendorSize];                // empty: the factory's vendor applies
  char8 version[kVersionSize];
  char8 sdkVersion[kVersionSize];
};

// PClassInfo2 with the user-visible strings in UTF-16.
struct PClassInfoW {
  enum : int32 { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char16 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[kSubCategoriesSize];
  char16 vendor[kVendorSize];
  char16 version[kVersionSize];
  char16 sdkVersion[kVersionSize];
};

// Sizes and alignments on every 64-bit target, as Steinberg's validator checks them
// (public.sdk/source/vst/testsuite/vststructsizecheck.h). Field offsets are tested separately.
static_assert(sizeof(void*) != 8 || (sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4));
static_assert(sizeof(void*) != 8 || (sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4));
static_assert(sizeof(void*) != 8 || (sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4));
static_assert(sizeof(void*) != 8 || (sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4));

class IPluginFactory : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

  virtual tresult TC_VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 TC_VST3_API countClasses() = 0;
  virtual tresult TC_VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
  // cid and queriedIid each point at 16 TUID bytes (not text).
  virtual tresult TC_VST3_API createInstance(FIDString cid, FIDString queriedIid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr TuidBytes iid = makeTuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

  virtual tresult TC_VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr TuidBytes iid = makeTuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

  virtual tresult TC_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  // Gives the factory the host's context (IHostApplication, on Linux also IRunLoop) before any
  // instance exists.
  virtual tresult TC_VST3_API setHostContext(FUnknown* context) = 0;
};

// Exported entry points of a module, looked up by these unmangled names. Every module exports
// GetPluginFactory (returns an addRef'ed factory); a Linux module also exports ModuleEntry, called
// with the dlopen handle right after loading, and ModuleExit, called before unloading. Both may be
// called more than once and return true on success. A Windows module exports InitDll, called
// after LoadLibrary, and ExitDll, called before FreeLibrary, both without arguments; a host calls
// each of them when the module exports it.
using GetFactoryProc = IPluginFactory*(TC_VST3_API*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();
using InitDllProc = bool (*)();
using ExitDllProc = bool (*)();
inline constexpr const char* kGetPluginFactoryName = "GetPluginFactory";
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
inline constexpr const char* kInitDllName = "InitDll";
inline constexpr const char* kExitDllName = "ExitDll";

}  // namespace tc::vst3
