#pragma once
// UTF-8 and the UTF-16 strings of the VST3 interfaces. Every conversion here is bounded and never
// fails: what is not well-formed becomes U+FFFD, and a fixed field is cut before a character that
// would not fit, never inside a surrogate pair.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/vst3/interfaces/base_types.h"

namespace tc::vst3 {

// Writes `text` into a UTF-16 field of `capacity` units (String128: 128), zero-terminated.
void CopyToUtf16Field(std::string_view text, char16* field, std::size_t capacity);

// Writes `text` into a char field of `capacity` bytes, zero-terminated, cut at a whole character.
void CopyToCharField(std::string_view text, char8* field, std::size_t capacity);

// Reads a zero-terminated UTF-16 string of at most `maxUnits` units as UTF-8.
std::string Utf16ToUtf8(const char16* text, std::size_t maxUnits);

}  // namespace tc::vst3
