// Our WebView2 declarations (platform/webview/win/webview2.h) against Microsoft's published
// interface: every declared method in its published vtable slot, every identifier equal to the
// published one, and the by-value arguments (RECT, EventRegistrationToken) passed as a caller
// written in C passes them through the vtable.
//
// Reference: the WebView2 reference (learn.microsoft.com/microsoft-edge/webview2/reference/win32)
// and its IDL, WebView2.idl: slots count from 0 with IUnknown's QueryInterface, AddRef, Release,
// then the interface's methods in IDL order; identifiers as the IDL's uuid() attributes.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstddef>
#include <string>

#include "platform/webview/win/webview2.h"
#include "tests/support/vtable_slot.h"

namespace tc::webview2 {
namespace {

using testsupport::VtableSlotOf;

// One row per declared method, pairing the slot the compiler gave it with the published slot, so a
// failure names the method.
struct SlotRow {
  const char* method;
  // The slot is read from the member-function pointer. Reading it depends on the Itanium ABI,
  // which the test below asserts.
  std::ptrdiff_t actual;
  // Slots 0 to 2 belong to `IUnknown`, so an interface's first method is 3.
  std::ptrdiff_t published;
};

// `#Interface "::" #method` pastes the names into one literal such as `"ICoreWebView2::Navigate"`.
// A derived interface continues its base's numbering: `ICoreWebView2Controller2` starts at 26,
// right after `ICoreWebView2Controller`'s last slot, 25.
#define SLOT(Interface, method, index) \
  SlotRow { #Interface "::" #method, VtableSlotOf(&Interface::method), index }

// clang-format off
const SlotRow kSlots[] = {
    SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
    SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2ScriptDialogOpeningEventHandler, Invoke, 3),
    SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),

    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 4),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, 5),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders, 6),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel, 7),
    SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),
    SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, 5),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, 7),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 8),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 9),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10),

    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Uri, 3),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Kind, 4),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Message, 5),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, Accept, 6),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_DefaultText, 7),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_ResultText, 8),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, put_ResultText, 9),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, GetDeferral, 10),
    SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
    SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
    SLOT(ICoreWebView2Environment, get_BrowserVersionString, 5),
    SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable, 6),
    SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7),

    SLOT(ICoreWebView2Controller, get_IsVisible, 3),
    SLOT(ICoreWebView2Controller, put_IsVisible, 4),
    SLOT(ICoreWebView2Controller, get_Bounds, 5),
    SLOT(ICoreWebView2Controller, put_Bounds, 6),
    SLOT(ICoreWebView2Controller, get_ZoomFactor, 7),
    SLOT(ICoreWebView2Controller, put_ZoomFactor, 8),
    SLOT(ICoreWebView2Controller, add_ZoomFactorChanged, 9),
    SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged, 10),
    SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11),
    SLOT(ICoreWebView2Controller, MoveFocus, 12),
    SLOT(ICoreWebView2Controller, add_MoveFocusRequested, 13),
    SLOT(ICoreWebView2Controller, remove_MoveFocusRequested, 14),
    SLOT(ICoreWebView2Controller, add_GotFocus, 15),
    SLOT(ICoreWebView2Controller, remove_GotFocus, 16),
    SLOT(ICoreWebView2Controller, add_LostFocus, 17),
    SLOT(ICoreWebView2Controller, remove_LostFocus, 18),
    SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19),
    SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20),
    SLOT(ICoreWebView2Controller, get_ParentWindow, 21),
    SLOT(ICoreWebView2Controller, put_ParentWindow, 22),
    SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
    SLOT(ICoreWebView2Controller, Close, 24),
    SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),

    SLOT(ICoreWebView2Controller2, get_DefaultBackgroundColor, 26),
    SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
    SLOT(ICoreWebView2Settings, get_IsScriptEnabled, 3),
    SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
    SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled, 5),
    SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
    SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled, 7),
    SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8),
    SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled, 9),
    SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
    SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled, 11),
    SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
    SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled, 13),
    SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
    SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed, 15),
    SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
    SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled, 17),
    SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
    SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled, 19),
    SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),

    SLOT(ICoreWebView2, get_Settings, 3),
    SLOT(ICoreWebView2, get_Source, 4),
    SLOT(ICoreWebView2, Navigate, 5),
    SLOT(ICoreWebView2, NavigateToString, 6),
    SLOT(ICoreWebView2, add_NavigationStarting, 7),
    SLOT(ICoreWebView2, remove_NavigationStarting, 8),
    SLOT(ICoreWebView2, add_ContentLoading, 9),
    SLOT(ICoreWebView2, remove_ContentLoading, 10),
    SLOT(ICoreWebView2, add_SourceChanged, 11),
    SLOT(ICoreWebView2, remove_SourceChanged, 12),
    SLOT(ICoreWebView2, add_HistoryChanged, 13),
    SLOT(ICoreWebView2, remove_HistoryChanged, 14),
    SLOT(ICoreWebView2, add_NavigationCompleted, 15),
    SLOT(ICoreWebView2, remove_NavigationCompleted, 16),
    SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
    SLOT(ICoreWebView2, remove_FrameNavigationStarting, 18),
    SLOT(ICoreWebView2, add_FrameNavigationCompleted, 19),
    SLOT(ICoreWebView2, remove_FrameNavigationCompleted, 20),
    SLOT(ICoreWebView2, add_ScriptDialogOpening, 21),
    SLOT(ICoreWebView2, remove_ScriptDialogOpening, 22),
    SLOT(ICoreWebView2, add_PermissionRequested, 23),
    SLOT(ICoreWebView2, remove_PermissionRequested, 24),
    SLOT(ICoreWebView2, add_ProcessFailed, 25),
    SLOT(ICoreWebView2, remove_ProcessFailed, 26),
    SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
    SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28),
    SLOT(ICoreWebView2, ExecuteScript, 29),
    SLOT(ICoreWebView2, CapturePreview, 30),
    SLOT(ICoreWebView2, Reload, 31),
    SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
    SLOT(ICoreWebView2, PostWebMessageAsString, 33),
    SLOT(ICoreWebView2, add_WebMessageReceived, 34),
    SLOT(ICoreWebView2, remove_WebMessageReceived, 35),
    SLOT(ICoreWebView2, CallDevToolsProtocolMethod, 36),
    SLOT(ICoreWebView2, get_BrowserProcessId, 37),
    SLOT(ICoreWebView2, get_CanGoBack, 38),
    SLOT(ICoreWebView2, get_CanGoForward, 39),
    SLOT(ICoreWebView2, GoBack, 40),
    SLOT(ICoreWebView2, GoForward, 41),
    SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver, 42),
    SLOT(ICoreWebView2, Stop, 43),
    SLOT(ICoreWebView2, add_NewWindowRequested, 44),
    SLOT(ICoreWebView2, remove_NewWindowRequested, 45),
};
// clang-format on
#undef SLOT

// One failure is reported per misplaced method. An inserted, missing or reordered declaration
// shifts every later slot of that interface, so such a change shows up as a run of failures.
TEST(WebView2Layout, EveryMethodSitsInItsPublishedSlot) {
  // Under another ABI, member-function pointers encode slots differently, so the build stops here
  // rather than reporting wrong slots.
  static_assert(testsupport::ItaniumAbi(), "slot reading assumes GCC's C++ ABI on x86_64");
  // Every row is checked, so a wrong slot anywhere in the table fails the test.
  for (const SlotRow& row : kSlots) EXPECT_EQ(row.actual, row.published) << row.method;
}

// `StringFromGUID2` returns the characters written including the terminating null, so 38
// characters of `{8-4-4-4-12}` text plus the null give 39. 40 leaves room.
std::string GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  EXPECT_EQ(StringFromGUID2(guid, text, 40), 39);
  // Copies the 38 characters without the null. The text is hexadecimal digits, braces and hyphens,
  // so narrowing each `wchar_t` to `char` keeps it unchanged.
  return std::string(text, text + 38);
}

// Each identifier as COM prints it, against the published uuid().
TEST(WebView2Layout, IdentifiersAreThePublishedOnes) {
  // One row per interface: its declared identifier and the text of its published `uuid()`.
  const struct {
    const char* name;
    GUID iid;
    const char* published;
  } rows[] = {
      {"ICoreWebView2Environment", ICoreWebView2Environment::iid, "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
      {"ICoreWebView2Controller", ICoreWebView2Controller::iid, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
      {"ICoreWebView2", ICoreWebView2::iid, "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
      {"ICoreWebView2Controller2", ICoreWebView2Controller2::iid, "{C979903E-D4CA-4228-92EB-47EE3FA96EAB}"},
      {"ICoreWebView2Settings", ICoreWebView2Settings::iid, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
      {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid, "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
      {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::iid, "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
      {"ICoreWebView2WebMessageReceivedEventHandler", ICoreWebView2WebMessageReceivedEventHandler::iid,
       "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
      {"ICoreWebView2WebMessageReceivedEventArgs", ICoreWebView2WebMessageReceivedEventArgs::iid,
       "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
      {"ICoreWebView2NavigationStartingEventHandler", ICoreWebView2NavigationStartingEventHandler::iid,
       "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
      {"ICoreWebView2NavigationStartingEventArgs", ICoreWebView2NavigationStartingEventArgs::iid,
       "{5B495469-E119-438A-9B18-7604F25F2E49}"},
      {"ICoreWebView2NavigationCompletedEventHandler", ICoreWebView2NavigationCompletedEventHandler::iid,
       "{D33A35BF-1C49-4F98-93AB-006E0533FE1C}"},
      {"ICoreWebView2NavigationCompletedEventArgs", ICoreWebView2NavigationCompletedEventArgs::iid,
       "{30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}"},
      {"ICoreWebView2ProcessFailedEventHandler", ICoreWebView2ProcessFailedEventHandler::iid,
       "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
      {"ICoreWebView2ProcessFailedEventArgs", ICoreWebView2ProcessFailedEventArgs::iid,
       "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
      {"ICoreWebView2NewWindowRequestedEventHandler", ICoreWebView2NewWindowRequestedEventHandler::iid,
       "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
      {"ICoreWebView2NewWindowRequestedEventArgs", ICoreWebView2NewWindowRequestedEventArgs::iid,
       "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"},
      {"ICoreWebView2ScriptDialogOpeningEventHandler", ICoreWebView2ScriptDialogOpeningEventHandler::iid,
       "{EF381BF9-AFA8-4E37-91C4-8AC48524BDFB}"},
      {"ICoreWebView2ScriptDialogOpeningEventArgs", ICoreWebView2ScriptDialogOpeningEventArgs::iid,
       "{7390BB70-ABE0-4843-9529-F143B31B03D6}"},
      {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler",
       ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::iid, "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
      {"ICoreWebView2ExecuteScriptCompletedHandler", ICoreWebView2ExecuteScriptCompletedHandler::iid,
       "{49511172-CC67-4BCA-9923-137112F4C4CC}"},
  };
  // `GUID` fields are printed as numbers, so this compares values independent of byte order in
  // memory, unlike a raw byte comparison.
  for (const auto& row : rows) EXPECT_EQ(GuidText(row.iid), row.published) << row.name;
}

// Interfaces carry no data: a pointer to one points at its vtable pointer, as COM requires.
static_assert(sizeof(ICoreWebView2) == sizeof(void*));
// With no data members, the object is only its vtable pointer, which the C-style call below reads
// as the object's first word.
static_assert(sizeof(ICoreWebView2Controller) == sizeof(void*));
// The token is a single 64-bit value, which lets it travel by value in one register. The C-style
// call below passes it as a plain `std::int64_t`.
static_assert(sizeof(EventRegistrationToken) == 8 && alignof(EventRegistrationToken) == 8);

// A controller that records what arrives, called as a C client calls it: through the vtable slot,
// the object first, a RECT argument by address of a copy (the x64 convention for a 16-byte value),
// an EventRegistrationToken and a COREWEBVIEW2_COLOR in a register.
class RecordingController final : public ICoreWebView2Controller2 {
 public:
  // What `put_Bounds` last received, zero until then.
  RECT bounds{};
  // The token `remove_ZoomFactorChanged` last received.
  std::int64_t removedToken = 0;
  // The colour `put_DefaultBackgroundColor` last received.
  Color background{};
  // `QueryInterface` refuses every identifier.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  // The object lives on the stack and is never freed through `Release`, so both counts return a
  // constant 1.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Methods outside the test return `E_NOTIMPL`. They exist so that every slot up to 27 holds an
  // entry of the right signature.
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  // Declared to take the `RECT` by value. On x64, a 16-byte struct travels as the address of a
  // caller's copy, which the test passes directly.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  // Records the token's 64-bit value, which arrived in a register.
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override {
    removedToken = token.value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color*) override { return E_NOTIMPL; }
  // Records the 4-byte colour, which the caller passes as one 32-bit integer.
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color value) override {
    background = value;
    return S_OK;
  }
};

// Each call goes through a raw vtable entry with a C-style function type. The recorded values only
// match if the C++ declarations agree with that convention.
TEST(WebView2Layout, ByValueArgumentsArriveAsACallerInCPassesThem) {
  RecordingController controller;
  // The object as a C client holds it: an opaque pointer (hidden from the optimiser, which would
  // otherwise call the known method directly).
  void* object = &controller;
  // The empty `asm` claims to modify `object`, so the compiler can no longer know it points at a
  // `RecordingController`. The calls below must then really go through the vtable.
  asm volatile("" : "+r"(object));
  // The object's first word is its vtable pointer, which is an array of function pointers indexed
  // by slot.
  void** vtable = *static_cast<void***>(object);
  using PutBounds = HRESULT(STDMETHODCALLTYPE*)(void*, const RECT*);
  using RemoveHandler = HRESULT(STDMETHODCALLTYPE*)(void*, std::int64_t);
  // `RECT` fields in order: left, top, right, bottom.
  const RECT rect{1, 2, 903, 604};
  // Slot 6 is `put_Bounds` according to the table above. The callee must find the four fields at
  // the address passed.
  EXPECT_EQ(reinterpret_cast<PutBounds>(vtable[6])(object, &rect), S_OK);
  EXPECT_EQ(controller.bounds.left, 1);
  EXPECT_EQ(controller.bounds.top, 2);
  EXPECT_EQ(controller.bounds.right, 903);
  EXPECT_EQ(controller.bounds.bottom, 604);
  // Slot 10 is `remove_ZoomFactorChanged`. The value uses more than 32 bits, so a callee reading
  // only half the register would fail the check.
  EXPECT_EQ(reinterpret_cast<RemoveHandler>(vtable[10])(object, 0x123456789ABCLL), S_OK);
  EXPECT_EQ(controller.removedToken, 0x123456789ABCLL);
  // A COREWEBVIEW2_COLOR (4 bytes, A R G B in memory order) travels in a register.
  using PutColor = HRESULT(STDMETHODCALLTYPE*)(void*, std::uint32_t);
  // Slot 27 is `put_DefaultBackgroundColor`. 0x292521FF is stored little-endian as the bytes FF 21
  // 25 29, so A = 0xFF, R = 0x21, G = 0x25, B = 0x29.
  EXPECT_EQ(reinterpret_cast<PutColor>(vtable[27])(object, 0x292521FFu), S_OK);
  EXPECT_EQ(controller.background.A, 0xFF);
  EXPECT_EQ(controller.background.R, 0x21);
  EXPECT_EQ(controller.background.G, 0x25);
  EXPECT_EQ(controller.background.B, 0x29);
}

}  // namespace
}  // namespace tc::webview2
