#pragma once
// Small text helpers shared by the framework: UTF-8 repair and truncation, JSON string escaping,
// and number formatting that never depends on the process or C++ global locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace tc::fw {

// Returns `text` with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD.
// Names and texts that come from outside (files, hosts, the page) pass through here before they
// can reach a JSON writer, which would otherwise reject them.
std::string ToValidUtf8(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 sequence.
std::string TruncateUtf8(std::string_view text, std::size_t maxBytes);

// Appends `text` with the characters that JSON requires escaped (quote, backslash, controls).
void AppendJsonEscaped(std::string& out, std::string_view text);

// printf's "%f": fixed notation, six decimals, '.' as decimal point whatever the locale.
void AppendFixed6(std::string& out, double value);
std::string FormatFixed6(double value);

// Fixed notation with `decimals` digits after the point (0 to 17), '.' as decimal point.
std::string FormatFixed(double value, int decimals);

// Decimal integer, as printf's "%i" / "%lu".
void AppendInt(std::string& out, long long value);
void AppendUnsigned(std::string& out, unsigned long long value);

}  // namespace tc::fw
