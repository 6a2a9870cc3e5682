// Module: what every platform shares: taking the factory, the order of unloading, the factory's
// descriptions. Opening and closing the library are platform code: module_linux.cpp (dlopen) and
// module_win.cpp (LoadLibraryW).
#include "tools/offline_host/module.h"

#include <cstring>

namespace tc::vst3::host {

// Resolves a path that names either a bundle directory or the binary itself into an absolute path
// to the binary. A path that does not exist throws HostError instead of returning an error code.
std::filesystem::path Module::binaryPath(const std::filesystem::path& bundleOrBinary) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(bundleOrBinary, error);
  if (!fs::exists(status)) {
    throw HostError("no VST3 bundle or module at " + bundleOrBinary.string());
  }
  // Anything that exists and is not a directory is taken to be the module binary as it stands.
  if (!fs::is_directory(status)) {
    return fs::absolute(bundleOrBinary);
  }
  // A trailing slash leaves an empty file name.
  fs::path bundle = bundleOrBinary;
  if (bundle.filename().empty()) {
    bundle = bundle.parent_path();
  }
  // The error-code overload keeps is_regular_file from throwing, so any failure to find the binary
  // ends in the missing-binary message.
  const fs::path binary = binaryInBundle(bundle);
  if (!fs::is_regular_file(binary, error)) {
    throw HostError("the bundle " + bundleOrBinary.string() + " has no " + platformName() +
                    " binary: " + binary.string() + " is missing");
  }
  return fs::absolute(binary);
}

// The factory is adopted, so mFactory owns the reference that getFactory returns. A null factory
// throws before any host context is made.
void Module::takeFactory(GetFactoryProc getFactory, const std::string& hostName) {
  mFactory = Ref<IPluginFactory>::adopt(getFactory());
  if (!mFactory) {
    throw HostError("GetPluginFactory of " + mBinary.string() + " returned no factory");
  }
  mHostContext = Ref<HostApplication>::adopt(new HostApplication(hostName));
  // Only factories that offer IPluginFactory3 receive the host context. mHostContext keeps it
  // alive for as long as the module lives.
  if (auto factory3 = Query<IPluginFactory3>(mFactory.get())) {
    factory3->setHostContext(mHostContext.get());
  }
}

// The factory is released first, because releasing it still calls into the library. The exit
// function runs next, and the library is closed last.
Module::~Module() {
  mFactory.reset();
  if (mExit != nullptr) {
    mExit();
  }
  closeLibrary();
}

FactoryInfo Module::factoryInfo() const {
  PFactoryInfo raw{};
  checkResult(mFactory->getFactoryInfo(&raw), "IPluginFactory::getFactoryInfo");
  return {fieldText(raw.vendor), fieldText(raw.url), fieldText(raw.email), raw.flags};
}

std::vector<ClassInfo> Module::classes() const {
  const auto factory2 = Query<IPluginFactory2>(mFactory.get());
  std::vector<ClassInfo> classes;
  // For each index, class info 2 is tried first. If the factory lacks IPluginFactory2 or that call
  // fails, the basic info is read and hasInfo2 is left at its default.
  const int32 count = mFactory->countClasses();
  for (int32 index = 0; index < count; ++index) {
    ClassInfo info;
    PClassInfo2 raw2{};
    if (factory2 && factory2->getClassInfo2(index, &raw2) == kResultOk) {
      // The cid is copied byte for byte, at the size of info.cid.
      std::memcpy(info.cid.data(), raw2.cid, info.cid.size());
      info.cardinality = raw2.cardinality;
      info.category = fieldText(raw2.category);
      info.name = fieldText(raw2.name);
      info.hasInfo2 = true;
      info.classFlags = raw2.classFlags;
      info.subCategories = fieldText(raw2.subCategories);
      info.vendor = fieldText(raw2.vendor);
      info.version = fieldText(raw2.version);
      info.sdkVersion = fieldText(raw2.sdkVersion);
    } else {
      PClassInfo raw{};
      // Only this fallback path passes its result to checkResult; a failing getClassInfo2 just
      // falls through to here.
      checkResult(mFactory->getClassInfo(index, &raw), "IPluginFactory::getClassInfo(" + std::to_string(index) + ")");
      std::memcpy(info.cid.data(), raw.cid, info.cid.size());
      info.cardinality = raw.cardinality;
      info.category = fieldText(raw.category);
      info.name = fieldText(raw.name);
    }
    classes.push_back(std::move(info));
  }
  return classes;
}

// Builds the full class list and returns the first class, in factory index order, whose category
// equals kVstAudioEffectClass.
ClassInfo Module::firstAudioEffectClass() const {
  for (auto& info : classes()) {
    if (info.category == kVstAudioEffectClass) {
      return info;
    }
  }
  throw HostError(mBinary.string() + " offers no class of the category \"" + kVstAudioEffectClass + "\"");
}

}  // namespace tc::vst3::host
