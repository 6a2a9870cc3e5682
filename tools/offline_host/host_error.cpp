/*
 * Turns VST3 result codes into readable names and exceptions, and converts text between the UTF-16
 * the interfaces use and UTF-8. resultName supplies the wording of checkResult's messages. toUtf8
 * and toUtf16 are independent conversions in opposite directions, and both put U+FFFD in place of
 * anything they cannot decode. tuidHex formats identifiers for display.
 */
#include "tools/offline_host/host_error.h"

#include <cstdio>

namespace tc::vst3::host {

// Compares against each known code in turn; a code that matches none keeps the fallback name, so
// 42 gives "unknown result (42)".
std::string resultName(tresult result) {
  const char* name = "unknown result";
  // kResultOk and kResultTrue share a value, as do the POSIX codes with nothing else.
  if (result == kResultOk) {
    name = "kResultOk";
  } else if (result == kResultFalse) {
    name = "kResultFalse";
  } else if (result == kNoInterface) {
    name = "kNoInterface";
  } else if (result == kInvalidArgument) {
    name = "kInvalidArgument";
  } else if (result == kNotImplemented) {
    name = "kNotImplemented";
  } else if (result == kInternalError) {
    name = "kInternalError";
  } else if (result == kNotInitialized) {
    name = "kNotInitialized";
  } else if (result == kOutOfMemory) {
    name = "kOutOfMemory";
  }
  return std::string(name) + " (" + std::to_string(result) + ")";
}

// Any result other than kResultOk throws, kResultFalse included, so it suits only calls where
// false counts as failure.
void checkResult(tresult result, std::string_view what) {
  if (result != kResultOk) {
    throw HostError(std::string(what) + " failed: " + resultName(result));
  }
}

// Stops at the first zero unit or after maxUnits units, whichever comes first, so a full buffer
// with no terminator ends at maxUnits.
std::string toUtf8(const char16* text, std::size_t maxUnits) {
  std::string out;
  // Encodes one code point as 1 to 4 UTF-8 bytes: U+00E9 gives 0xC3 0xA9.
  auto append = [&out](char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
    const char16_t unit = text[i];
    // A high surrogate pairs with a following low one only if both lie within maxUnits; D800 DC00
    // gives U+10000.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      append(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      append(0xFFFD);
    } else {
      append(unit);
    }
  }
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte sets the number of continuation bytes; a byte from 0x80 to 0xBF cannot start a
    // sequence and gives -1.
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    bool valid = extra >= 0 && i + extra < utf8.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      // E2 82 AC builds 0x02, then 0x82, then 0x20AC.
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid || cp > 0x10FFFF) {
      out += u'\uFFFD';
      // Only the lead byte is skipped, so each byte after a bad one is tried again as a possible
      // start.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += extra + 1;
  }
  return out;
}

std::string tuidHex(const char* bytes16) {
  std::string hex;
  char digits[3];
  for (int i = 0; i < 16; ++i) {
    // Three chars hold two digits and the terminator; byte 0x0A prints as "0A".
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes16[i]));
    hex += digits;
  }
  return hex;
}

}  // namespace tc::vst3::host
