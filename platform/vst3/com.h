#pragma once
// The COM plumbing of VST3 objects, written once for the plug-in's side and the host's side:
//
//   SameIid(queried, I::iid)        compares an identifier a caller passed with an interface's
//   ComObject<Self, I1, I2...>      FUnknown for a class made with new: queryInterface over its
//                                   interfaces, one reference count, delete with the last release
//   AnswerQuery(object, iid, ...)   queryInterface's contract, for an object that counts its
//                                   references in its own way (a test's object on the stack)
//   Ref<I>                          holds one reference to an interface
//   Query<I>(object)                asks an object for I; an empty Ref when it has none
//
// Header-only: a host (tools/offline_host) uses it without the plug-in's adapter.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

// True when `queried`, 16 bytes as a caller passes them, names `iid`; false for a null pointer.
inline bool SameIid(const TUID queried, const TuidBytes& iid) {
  return queried != nullptr && std::memcmp(queried, iid.data(), iid.size()) == 0;
}

// queryInterface's contract for `object`: refuses a null `obj` or `queriedIid`
// (kInvalidArgument); else stores `found`, the subobject that answers the query (nullptr for none),
// in *obj with one reference added, and returns kResultOk, or stores nullptr and returns
// kNoInterface.
inline tresult AnswerQuery(FUnknown& object, const TUID queriedIid, void** obj, void* found) {
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  *obj = nullptr;
  if (queriedIid == nullptr) {
    return kInvalidArgument;
  }
  if (found == nullptr) {
    return kNoInterface;
  }
  object.addRef();
  *obj = found;
  return kResultOk;
}

// The interfaces an object's first interface derives from, listed by the object as
//   using InheritedInterfaces = InterfaceList<IPluginBase>;
// for queryInterface to answer them too (with the first interface, as their vtables begin its).
template <typename... Interfaces>
struct InterfaceList {};

// FUnknown for a class Self made with new that implements Interfaces (a base class that derives
// from an interface counts as that interface, e.g. EditorView for IPlugView):
//  - queryInterface answers FUnknown and the identifiers in Self::InheritedInterfaces (if Self
//    declares it) with the first interface, and each interface's own identifier with that
//    interface. FUnknown always names the same subobject, so identity checks hold.
//  - One reference count for every interface, atomic (hosts release on any thread). The creator
//    holds the first reference; the last release deletes the object.
// Self is final, keeps its destructor private and names `friend ComObject;`.
template <typename Self, typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  tresult TC_VST3_API queryInterface(const TUID queriedIid, void** obj) override {
    return AnswerQuery(static_cast<First&>(*this), queriedIid, obj, find(queriedIid));
  }
  uint32 TC_VST3_API addRef() override { return ++mRefs; }
  uint32 TC_VST3_API release() override {
    const uint32 remaining = --mRefs;
    if (remaining == 0) {
      delete static_cast<Self*>(this);
    }
    return remaining;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  template <typename Interface, typename... Rest>
  struct FirstOf {
    using type = Interface;
  };
  using First = typename FirstOf<Interfaces...>::type;

  template <typename... Inherited>
  static bool AnyOf(const TUID queriedIid, InterfaceList<Inherited...>) {
    return (SameIid(queriedIid, Inherited::iid) || ...);
  }

  void* find(const TUID queriedIid) {
    bool inherited = false;
    if constexpr (requires { typename Self::InheritedInterfaces; }) {
      inherited = AnyOf(queriedIid, typename Self::InheritedInterfaces{});
    }
    if (inherited || SameIid(queriedIid, FUnknown::iid)) {
      return static_cast<First*>(this);
    }
    void* found = nullptr;
    (answers<Interfaces>(queriedIid, found) || ...);
    return found;
  }

  template <typename Interface>
  bool answers(const TUID queriedIid, void*& found) {
    if (!SameIid(queriedIid, Interface::iid)) {
      return false;
    }
    found = static_cast<Interface*>(this);
    return true;
  }

  std::atomic<uint32> mRefs{1};
};

// An owning pointer to an interface that holds one reference (addRef/release).
template <typename Interface>
class Ref {
 public:
  Ref() = default;
  ~Ref() { reset(); }

  // Takes over a reference the caller already holds (what new, createInstance and
  // queryInterface hand out).
  static Ref adopt(Interface* pointer) {
    Ref ref;
    ref.mPointer = pointer;
    return ref;
  }
  // Adds a reference of its own.
  static Ref share(Interface* pointer) {
    if (pointer != nullptr) {
      pointer->addRef();
    }
    return adopt(pointer);
  }

  Ref(const Ref& other) : mPointer(other.mPointer) {
    if (mPointer != nullptr) {
      mPointer->addRef();
    }
  }
  Ref(Ref&& other) noexcept : mPointer(std::exchange(other.mPointer, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(mPointer, other.mPointer);
    return *this;
  }

  void reset() {
    if (auto* pointer = std::exchange(mPointer, nullptr)) {
      pointer->release();
    }
  }

  Interface* get() const { return mPointer; }
  Interface* operator->() const { return mPointer; }
  Interface& operator*() const { return *mPointer; }
  explicit operator bool() const { return mPointer != nullptr; }
  friend bool operator==(const Ref& ref, std::nullptr_t) { return ref.mPointer == nullptr; }

 private:
  Interface* mPointer = nullptr;
};

// Asks `object` for Interface; an empty Ref when it is null or answers anything but kResultOk.
template <typename Interface>
Ref<Interface> Query(FUnknown* object) {
  if (object == nullptr) {
    return {};
  }
  void* answer = nullptr;
  if (object->queryInterface(Interface::iid.data(), &answer) != kResultOk || answer == nullptr) {
    return {};
  }
  return Ref<Interface>::adopt(static_cast<Interface*>(answer));
}

}  // namespace tc::vst3
