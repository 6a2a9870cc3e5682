/*
 * Keeps the module's one class factory, shared across the process. AcquirePluginFactory creates it
 * under gFactoryMutex on the first call and addRefs it on later calls. The last release clears
 * gFactory under the same lock before the object ends. The factory describes one class from a
 * ModuleDescription it refers to rather than copies, so the description must outlive it.
 * createInstance runs the description's create function and answers with the queried interface,
 * and setHostContext keeps the host's context for FactoryHostContext.
 */
#include "platform/vst3/plugin_factory.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/vst3/com.h"
#include "platform/vst3/utf16.h"

#if defined(_WIN32)
#include "platform/vst3/win/module_pin_win.h"
#endif

namespace tc::vst3 {
namespace {

class PluginFactory;

// A text into a fixed field of the class-info structs, in the field's own character type.
template <std::size_t N>
void CopyText(std::string_view text, char8 (&field)[N]) {
  CopyToCharField(text, field, N);
}
template <std::size_t N>
void CopyText(std::string_view text, char16 (&field)[N]) {
  CopyToUtf16Field(text, field, N);
}

// The class description as PClassInfo2 (8-bit texts) and PClassInfoW (UTF-16 names, vendor and
// versions) both hold it.
template <class Info>
void FillClassInfo(const ModuleDescription& description, Info& info) {
  // Zeroing first leaves every byte that the copied texts do not fill at zero.
  info = {};
  std::memcpy(info.cid, description.classId.data(), sizeof info.cid);
  info.cardinality = description.cardinality;
  CopyText(description.category, info.category);
  CopyText(description.name, info.name);
  info.classFlags = description.classFlags;
  CopyText(description.subCategories, info.subCategories);
  CopyText(description.classVendor, info.vendor);
  CopyText(description.version, info.version);
  CopyText(description.sdkVersion, info.sdkVersion);
}

// Guards the process-wide factory pointer: its creation, and its end when the last reference goes.
std::mutex gFactoryMutex;
// Null before the first AcquirePluginFactory and again after the last release. The first caller
// receives the object as created, and later callers receive an added reference.
PluginFactory* gFactory = nullptr;

class PluginFactory final : public ComObject<PluginFactory, IPluginFactory3> {
 public:
  using InheritedInterfaces = InterfaceList<IPluginFactory, IPluginFactory2>;

  explicit PluginFactory(const ModuleDescription& description) : mDescription(description) {}

  // The last release ends the factory under the lock, so that AcquirePluginFactory never hands
  // out one that is going.
  uint32 TC_VST3_API release() override {
    // The count drops only under the lock, so an AcquirePluginFactory that finds gFactory cannot
    // addRef an object whose count has just reached zero.
    std::lock_guard lock(gFactoryMutex);
    return ComObject::release();
  }

  tresult TC_VST3_API getFactoryInfo(PFactoryInfo* info) override {
    if (info == nullptr) {
      return kInvalidArgument;
    }
    *info = {};
    CopyToCharField(mDescription.vendor, info->vendor, sizeof info->vendor);
    CopyToCharField(mDescription.url, info->url, sizeof info->url);
    CopyToCharField(mDescription.email, info->email, sizeof info->email);
    info->flags = mDescription.factoryFlags;
    return kResultOk;
  }

  // One class per module, so every index other than 0 is refused below.
  int32 TC_VST3_API countClasses() override { return 1; }

  tresult TC_VST3_API getClassInfo(int32 index, PClassInfo* info) override {
    if (info == nullptr || index != 0) {
      return kInvalidArgument;
    }
    *info = {};
    std::memcpy(info->cid, mDescription.classId.data(), sizeof info->cid);
    info->cardinality = mDescription.cardinality;
    CopyToCharField(mDescription.category, info->category, sizeof info->category);
    CopyToCharField(mDescription.name, info->name, sizeof info->name);
    return kResultOk;
  }

  tresult TC_VST3_API createInstance(FIDString cid, FIDString queriedIid, void** obj) override {
    if (obj == nullptr) {
      return kInvalidArgument;
    }
    *obj = nullptr;
    if (cid == nullptr || queriedIid == nullptr) {
      return kInvalidArgument;
    }
    // A different class ID, or a description without a create function, is answered kNoInterface.
    if (!SameIid(cid, mDescription.classId) || mDescription.create == nullptr) {
      return kNoInterface;
    }
    FUnknown* instance = nullptr;
    // No exception may cross into the host. Allocation failure becomes kOutOfMemory, and anything
    // else becomes kInternalError.
    try {
      instance = mDescription.create(mDescription.createContext);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (...) {
      return kInternalError;
    }
    // A create function that returns null is reported as out of memory.
    if (instance == nullptr) {
      return kOutOfMemory;
    }
    // When the query fails, the release below drops the only reference, and the new instance ends
    // there.
    const tresult result = instance->queryInterface(queriedIid, obj);
    instance->release();  // the creation reference; the answer holds its own
    if (result != kResultOk) {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }

  tresult TC_VST3_API getClassInfo2(int32 index, PClassInfo2* info) override {
    if (info == nullptr || index != 0) {
      return kInvalidArgument;
    }
    FillClassInfo(mDescription, *info);
    return kResultOk;
  }

  tresult TC_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    if (info == nullptr || index != 0) {
      return kInvalidArgument;
    }
    FillClassInfo(mDescription, *info);
    return kResultOk;
  }

  tresult TC_VST3_API setHostContext(FUnknown* context) override {
    // The new context's reference is taken before locking. The swap moves the old one into
    // `previous`, whose release calls into host code after mContextMutex is unlocked.
    Ref<FUnknown> previous = Ref<FUnknown>::share(context);
    {
      std::lock_guard lock(mContextMutex);
      std::swap(previous, mHostContext);
    }
    return kResultOk;  // `previous` goes now, outside the lock
  }

  Ref<FUnknown> hostContext() {
    std::lock_guard lock(mContextMutex);
    return mHostContext;
  }

 private:
  friend ComObject;

  // Runs inside release(), which holds gFactoryMutex.
  ~PluginFactory() {
    // Clears the pointer only if it still names this object. The lock held by release keeps
    // AcquirePluginFactory from reading it meanwhile.
    if (gFactory == this) {
      gFactory = nullptr;
    }
  }

  const ModuleDescription& mDescription;
  std::mutex mContextMutex;
  Ref<FUnknown> mHostContext;
};

}  // namespace

IPluginFactory* AcquirePluginFactory(const ModuleDescription& description) {
#if defined(_WIN32)
  KeepModuleLoaded();  // before anything can take winpthreads' thread-local storage index
#endif
  std::lock_guard lock(gFactoryMutex);
  // An existing factory is shared: each caller gets the same object with its own reference.
  if (gFactory != nullptr) {
    gFactory->addRef();
    return gFactory;
  }
  // If allocation fails, gFactory stays null and the host gets null, so the next call tries again.
  gFactory = new (std::nothrow) PluginFactory(description);
  return gFactory;
}

Ref<FUnknown> FactoryHostContext() {
  std::lock_guard lock(gFactoryMutex);
  // Holding gFactoryMutex keeps the factory from ending while its context is read. The result is
  // empty when no factory exists.
  return gFactory != nullptr ? gFactory->hostContext() : Ref<FUnknown>();
}

}  // namespace tc::vst3
