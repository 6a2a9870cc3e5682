#pragma once
// IUnknown, once, for the COM objects the Windows editor hands to WebView2 (its completion and
// event handlers), and for the test stand-in of the runtime that plays WebView2's side.
//
// These are Windows COM objects (IUnknown, GUID identifiers, HRESULT), not VST3's FUnknown, whose
// helper is platform/vst3/com.h: the two binary interfaces differ in their method names and in
// how an identifier is laid out, so each has its own few lines, and the web-view layer knows no
// plug-in format.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstring>

namespace tc::webview2 {

inline constexpr GUID kIidIUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline bool SameGuid(REFIID a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// IUnknown for a class made with new that implements one COM interface (with a static `iid`, as
// webview2.h declares them): QueryInterface answers IUnknown and Interface; one reference count,
// at first the creator's; the last Release deletes the object (through the virtual destructor).
template <typename Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (SameGuid(iid, kIidIUnknown) || SameGuid(iid, Interface::iid)) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++mReferences; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --mReferences;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  std::atomic<ULONG> mReferences{1};
};

}  // namespace tc::webview2
