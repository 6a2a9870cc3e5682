// The VST3 interfaces on Windows against the system's own definitions: identifiers are COM GUIDs
// (the same 16 bytes as the Windows SDK's IID_IUnknown, and the text COM prints for them), result
// codes are the HRESULTs of winerror.h, and strings are UTF-16 like wchar_t.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <cstring>
#include <string>

#include "platform/vst3/interfaces/all.h"

namespace tc::vst3 {
namespace {

std::wstring guidText(const TuidBytes& bytes) {
  GUID guid;
  std::memcpy(&guid, bytes.data(), sizeof guid);
  wchar_t text[40] = {};
  EXPECT_EQ(StringFromGUID2(guid, text, 40), 39);
  return text;
}

TEST(WindowsVst3Abi, FUnknownIsComsIUnknown) {
  static_assert(sizeof(GUID) == sizeof(TuidBytes));
  EXPECT_EQ(std::memcmp(FUnknown::iid.data(), &IID_IUnknown, 16), 0);
}

// COM prints a GUID as {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}: for our identifiers the
// published words, in order, with the second split in halves.
TEST(WindowsVst3Abi, ComReadsTheIdentifiersAsThePublishedWords) {
  const struct {
    const char* name;
    TuidBytes iid;
    const wchar_t* text;
  } rows[] = {
      {"IAudioProcessor", IAudioProcessor::iid, L"{42043F99-B7DA-453C-A569-E79D9AAEC33D}"},
      {"IComponent", IComponent::iid, L"{E831FF31-F2D5-4301-928E-BBEE25697802}"},
      {"IEditController", IEditController::iid, L"{DCD7BBE3-7742-448D-A874-AACC979C759E}"},
      {"IPluginFactory3", IPluginFactory3::iid, L"{4555A2AB-C123-4E57-9B12-291036878931}"},
      // The plug-in's class: 0xF2AEE70D, 0x00DE4F4E, "Tvrk", "kP3x".
      {"TavrikCorvel", makeTuid(0xF2AEE70D, 0x00DE4F4E, 0x5476726B, 0x6B503378),
       L"{F2AEE70D-00DE-4F4E-5476-726B6B503378}"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(guidText(row.iid), row.text) << row.name;
  }
}

TEST(WindowsVst3Abi, ResultCodesAreTheWinerrorHresults) {
  EXPECT_EQ(kNoInterface, E_NOINTERFACE);
  EXPECT_EQ(kResultOk, S_OK);
  EXPECT_EQ(kResultTrue, S_OK);
  EXPECT_EQ(kResultFalse, S_FALSE);
  EXPECT_EQ(kInvalidArgument, E_INVALIDARG);
  EXPECT_EQ(kNotImplemented, E_NOTIMPL);
  EXPECT_EQ(kInternalError, E_FAIL);
  EXPECT_EQ(kNotInitialized, E_UNEXPECTED);
  EXPECT_EQ(kOutOfMemory, E_OUTOFMEMORY);
}

// String128 fields hold UTF-16 that a Windows host reads as wchar_t text.
TEST(WindowsVst3Abi, StringsAreWideCharacters) {
  static_assert(sizeof(TChar) == sizeof(wchar_t));
  String128 field = {u'S', u'\u00e9', u'r', u'i', u'e', 0};
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(field)), L"S\u00e9rie");
  static_assert(sizeof(String128) == 256);
}

}  // namespace
}  // namespace tc::vst3
