#pragma once
// Ref: an owning pointer to a VST3 interface that holds one reference (addRef/release), and
// queryInterface for the host's side, typed by the interface's own identifier.

#include <utility>

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3::host {

template <typename Interface>
class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }

    // Takes over a reference the caller already holds (what createInstance and queryInterface
    // hand out).
    static Ref adopt(Interface* pointer) {
        Ref ref;
        ref.pointer_ = pointer;
        return ref;
    }
    // Adds a reference of its own.
    static Ref share(Interface* pointer) {
        if (pointer != nullptr) {
            pointer->addRef();
        }
        return adopt(pointer);
    }

    Ref(const Ref& other) : pointer_(other.pointer_) {
        if (pointer_ != nullptr) {
            pointer_->addRef();
        }
    }
    Ref(Ref&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }

    void reset() {
        if (auto* pointer = std::exchange(pointer_, nullptr)) {
            pointer->release();
        }
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    Interface& operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    Interface* pointer_ = nullptr;
};

// Asks object for Interface; an empty Ref when it answers anything but kResultOk.
template <typename Interface>
Ref<Interface> queryInterface(FUnknown* object) {
    if (object == nullptr) {
        return {};
    }
    void* answer = nullptr;
    if (object->queryInterface(Interface::iid.data(), &answer) != kResultOk || answer == nullptr) {
        return {};
    }
    return Ref<Interface>::adopt(static_cast<Interface*>(answer));
}

}  // namespace tc::vst3::host
