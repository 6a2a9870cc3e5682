#pragma once
// JSON that comes from outside the plug-in (state chunks, program files, the preferences file,
// page messages) is read through ParseJson only.

#include <string_view>

#include <nlohmann/json.hpp>

namespace tc::fw {

// Arrays and objects nested deeper than this are refused. The plug-in's own documents nest three
// deep; without a bound a text of millions of "[" costs a value and an allocation per level, about
// 1 GB for 16 MiB of text, before the parser gets to its end.
inline constexpr int kMaxJsonNesting = 32;

// Strict JSON: no comments, nothing but whitespace after the value, no NUL byte anywhere. A
// discarded value (is_discarded()) for text that does not parse, holds invalid UTF-8 in a string,
// or nests arrays and objects deeper than kMaxJsonNesting. Never throws.
nlohmann::json ParseJson(std::string_view text);

}  // namespace tc::fw
