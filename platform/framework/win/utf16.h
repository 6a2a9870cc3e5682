#pragma once
// UTF-8 <-> UTF-16 for the Windows system calls: the one conversion that every file, folder and
// listing call of the framework and the plug-in uses on Windows (MultiByteToWideChar and
// WideCharToMultiByte with CP_UTF8, invalid input refused rather than replaced, so that a name
// never silently turns into another one).

#include <optional>
#include <string>
#include <string_view>

namespace tc::fw::win {

// nullopt when `utf8` is not well-formed UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// nullopt when `wide` holds an unpaired surrogate.
std::optional<std::string> Utf8FromWide(std::wstring_view wide);

}  // namespace tc::fw::win
