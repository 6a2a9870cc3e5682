// The built Windows module's resources, read back as Windows reads them (the version API that
// Explorer's Details page and hosts use, and the resource loader): the version block carries the
// project's version as numbers and as text, with the product, company, description and copyright,
// and the module holds an icon. TC_MODULE names the built module; TC_VERSION_MAJOR/MINOR/PATCH
// come from the project() line, as the module's do.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/framework/win/utf16.h"

namespace {

std::wstring ModulePath() { return tc::fw::win::WideFromUtf8(TC_MODULE).value(); }

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(ModulePath().c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block in " << TC_MODULE;
    block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(ModulePath().c_str(), 0, size, block.data()));
  }

  // A string of the US English, Unicode table, as UTF-8.
  std::string Text(const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr) return "(missing)";
    return tc::fw::win::Utf8FromWide(static_cast<const wchar_t*>(value)).value_or("(not UTF-16)");
  }

  std::vector<unsigned char> block;
};

TEST_F(VersionResource, NumbersAreTheProjectVersion) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD mostSignificant = MAKELONG(TC_VERSION_MINOR, TC_VERSION_MAJOR);
  const DWORD leastSignificant = MAKELONG(0, TC_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, mostSignificant);
  EXPECT_EQ(fixed->dwFileVersionLS, leastSignificant);
  EXPECT_EQ(fixed->dwProductVersionMS, mostSignificant);
  EXPECT_EQ(fixed->dwProductVersionLS, leastSignificant);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug or pre-release flag";
}

TEST_F(VersionResource, TextsNameTheProduct) {
  const std::string version = std::to_string(TC_VERSION_MAJOR) + "." + std::to_string(TC_VERSION_MINOR) + "." +
                              std::to_string(TC_VERSION_PATCH);
  EXPECT_EQ(Text(L"FileVersion"), version);
  EXPECT_EQ(Text(L"ProductVersion"), version);
  EXPECT_EQ(Text(L"ProductName"), "TavrikCorvel");
  EXPECT_EQ(Text(L"CompanyName"), "Tavrik");
  EXPECT_EQ(Text(L"OriginalFilename"), "TavrikCorvel.vst3");
  EXPECT_EQ(Text(L"LegalCopyright"), "Copyright \u00A9 2024 Tavrik. All rights reserved.");
  EXPECT_NE(Text(L"FileDescription").find("TavrikCorvel"), std::string::npos) << Text(L"FileDescription");
}

TEST(ModuleIcon, TheModuleCarriesItsIcon) {
  HMODULE module =
      LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
  ASSERT_NE(group, nullptr) << "no icon group 1";
  // Three sizes: 16, 32 and 48 pixels.
  const auto* directory = static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory[4] | (directory[5] << 8), 3);
  // The icon a 32-pixel shell view would pick is one of ours.
  const int id = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(directory), TRUE, 32, 32, LR_DEFAULTCOLOR);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_ICON)), nullptr);
  FreeLibrary(module);
}

}  // namespace
