#include "platform/vst3/plugin_factory.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/vst3/utf16.h"

namespace tc::vst3 {
namespace {

bool SameId(const char* queried, const TuidBytes& id) {
    return queried != nullptr && std::memcmp(queried, id.data(), id.size()) == 0;
}

class PluginFactory;

// Guards the process-wide factory pointer: its creation, and its end when the last reference goes.
std::mutex gFactoryMutex;
PluginFactory* gFactory = nullptr;

class PluginFactory final : public IPluginFactory3 {
public:
    explicit PluginFactory(const ModuleDescription& description) : description_(description) {}

    tresult TC_VST3_API queryInterface(const TUID queriedIid, void** obj) override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        *obj = nullptr;
        if (queriedIid == nullptr) {
            return kInvalidArgument;
        }
        if (SameId(queriedIid, FUnknown::iid) || SameId(queriedIid, IPluginFactory::iid) ||
            SameId(queriedIid, IPluginFactory2::iid) || SameId(queriedIid, IPluginFactory3::iid)) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }

    uint32 TC_VST3_API addRef() override { return ++refs_; }

    uint32 TC_VST3_API release() override {
        std::lock_guard lock(gFactoryMutex);
        const uint32 remaining = --refs_;
        if (remaining == 0) {
            if (gFactory == this) {
                gFactory = nullptr;
            }
            delete this;
        }
        return remaining;
    }

    tresult TC_VST3_API getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) {
            return kInvalidArgument;
        }
        *info = {};
        CopyToCharField(description_.vendor, info->vendor, sizeof info->vendor);
        CopyToCharField(description_.url, info->url, sizeof info->url);
        CopyToCharField(description_.email, info->email, sizeof info->email);
        info->flags = description_.factoryFlags;
        return kResultOk;
    }

    int32 TC_VST3_API countClasses() override { return 1; }

    tresult TC_VST3_API getClassInfo(int32 index, PClassInfo* info) override {
        if (info == nullptr || index != 0) {
            return kInvalidArgument;
        }
        *info = {};
        std::memcpy(info->cid, description_.classId.data(), sizeof info->cid);
        info->cardinality = description_.cardinality;
        CopyToCharField(description_.category, info->category, sizeof info->category);
        CopyToCharField(description_.name, info->name, sizeof info->name);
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
        if (!SameId(cid, description_.classId) || description_.create == nullptr) {
            return kNoInterface;
        }
        FUnknown* instance = nullptr;
        try {
            instance = description_.create(description_.createContext);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kInternalError;
        }
        if (instance == nullptr) {
            return kOutOfMemory;
        }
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
        *info = {};
        std::memcpy(info->cid, description_.classId.data(), sizeof info->cid);
        info->cardinality = description_.cardinality;
        CopyToCharField(description_.category, info->category, sizeof info->category);
        CopyToCharField(description_.name, info->name, sizeof info->name);
        info->classFlags = description_.classFlags;
        CopyToCharField(description_.subCategories, info->subCategories, sizeof info->subCategories);
        CopyToCharField(description_.classVendor, info->vendor, sizeof info->vendor);
        CopyToCharField(description_.version, info->version, sizeof info->version);
        CopyToCharField(description_.sdkVersion, info->sdkVersion, sizeof info->sdkVersion);
        return kResultOk;
    }

    tresult TC_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (info == nullptr || index != 0) {
            return kInvalidArgument;
        }
        *info = {};
        std::memcpy(info->cid, description_.classId.data(), sizeof info->cid);
        info->cardinality = description_.cardinality;
        CopyToCharField(description_.category, info->category, sizeof info->category);
        CopyToUtf16Field(description_.name, info->name, PClassInfo::kNameSize);
        info->classFlags = description_.classFlags;
        CopyToCharField(description_.subCategories, info->subCategories, sizeof info->subCategories);
        CopyToUtf16Field(description_.classVendor, info->vendor, PClassInfoW::kVendorSize);
        CopyToUtf16Field(description_.version, info->version, PClassInfoW::kVersionSize);
        CopyToUtf16Field(description_.sdkVersion, info->sdkVersion, PClassInfoW::kVersionSize);
        return kResultOk;
    }

    tresult TC_VST3_API setHostContext(FUnknown* context) override {
        if (context != nullptr) {
            context->addRef();
        }
        FUnknown* previous = nullptr;
        {
            std::lock_guard lock(contextMutex_);
            previous = hostContext_;
            hostContext_ = context;
        }
        if (previous != nullptr) {
            previous->release();
        }
        return kResultOk;
    }

    FUnknown* hostContext() {
        std::lock_guard lock(contextMutex_);
        if (hostContext_ != nullptr) {
            hostContext_->addRef();
        }
        return hostContext_;
    }

private:
    ~PluginFactory() {
        if (hostContext_ != nullptr) {
            hostContext_->release();
        }
    }

    const ModuleDescription& description_;
    std::atomic<uint32> refs_{1};
    std::mutex contextMutex_;
    FUnknown* hostContext_ = nullptr;
};

}  // namespace

IPluginFactory* AcquirePluginFactory(const ModuleDescription& description) {
    std::lock_guard lock(gFactoryMutex);
    if (gFactory != nullptr) {
        gFactory->addRef();
        return gFactory;
    }
    gFactory = new (std::nothrow) PluginFactory(description);
    return gFactory;
}

FUnknown* FactoryHostContext() {
    std::lock_guard lock(gFactoryMutex);
    return gFactory != nullptr ? gFactory->hostContext() : nullptr;
}

}  // namespace tc::vst3
