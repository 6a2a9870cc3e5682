/*
 * Checks, repairs and cuts UTF-8 text, escapes text for JSON strings, and formats numbers through
 * std::to_chars, which ignores the locale. IsValidUtf8, ToValidUtf8 and TruncateUtf8 all walk the
 * text sequence by sequence with SequenceLength's well-formedness test. The formatting helpers
 * write into fixed stack buffers and append only the characters produced.
 */
#include "platform/framework/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tc::fw {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence that starts at `pos`, or 0 when the bytes there are not
// one (Unicode 15, table 3-7).
std::size_t SequenceLength(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  // lo and hi limit only the second byte; the later bytes must lie in 80..BF. For example, E0 A0
  // 80 is accepted and E0 80 80 is refused.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // The bytes 80..C1 and F5..FF never start a sequence.
    return 0;
  }
  // A sequence that would run past the end counts as malformed.
  if (pos + len > s.size()) return 0;
  if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = SequenceLength(text, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = SequenceLength(text, pos);
    if (len == 0) {
      // Each rejected byte becomes one replacement, and the scan goes on at the next byte; a
      // trailing "E2 82" turns into two replacements.
      out += kReplacement;
      ++pos;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string TruncateUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  const auto isContinuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  std::size_t end = maxBytes;
  // Here end equals maxBytes, which is below the size, so text[end] exists.
  if (isContinuation(end)) {
    // The cut falls inside a sequence: move it back to the sequence's lead byte, provided that
    // lead byte really starts a well-formed sequence reaching past the cut.
    std::size_t lead = end;
    while (lead > 0 && end - lead < 3 && isContinuation(lead)) --lead;
    const std::size_t len = SequenceLength(text, lead);
    // For example, with 61 C3 A9 and maxBytes 2, the lead C3 starts a 2-byte sequence ending past
    // the cut, so only "a" is kept; a malformed lead leaves the cut at maxBytes.
    if (!isContinuation(lead) && len > 0 && lead + len > maxBytes) end = lead;
  }
  return std::string(text.substr(0, end));
}

void AppendJsonEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else {
          out += c;
        }
    }
  }
}

std::string FormatFixed(double value, int decimals) {
  // The number of decimals is clamped to 0..17.
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double printed in fixed notation has 309 integer digits.
  std::array<char, 400> buffer{};
  // 400 characters hold 309 integer digits plus the sign, the point and 17 decimals.
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  return std::string(buffer.data(), result.ptr);
}

void AppendFixed6(std::string& out, double value) { out += FormatFixed(value, 6); }

std::string FormatFixed6(double value) { return FormatFixed(value, 6); }

void AppendInt(std::string& out, long long value) {
  // A 64-bit value needs at most 20 characters, sign included, so 24 is enough.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void AppendUnsigned(std::string& out, unsigned long long value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

}  // namespace tc::fw
