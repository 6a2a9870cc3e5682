#include "platform/vst3/utf16.h"

#include "platform/framework/text.h"

namespace tc::vst3 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the next code point of well-formed UTF-8 (the callers repair the text first).
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  int length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1F;
  }
  if (pos + static_cast<std::size_t>(length) > text.size()) {
    pos = text.size();
    return kReplacement;
  }
  for (int k = 1; k < length; ++k) {
    value = (value << 6) | (static_cast<unsigned char>(text[pos + static_cast<std::size_t>(k)]) & 0x3F);
  }
  pos += static_cast<std::size_t>(length);
  return value;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

void CopyToUtf16Field(std::string_view text, char16* field, std::size_t capacity) {
  if (field == nullptr || capacity == 0) {
    return;
  }
  const std::string valid = fw::ToValidUtf8(text);
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const char32_t c = NextCodePoint(valid, pos);
    const std::size_t units = c >= 0x10000 ? 2 : 1;
    if (used + units + 1 > capacity) {
      break;
    }
    if (units == 2) {
      const char32_t v = c - 0x10000;
      field[used++] = static_cast<char16>(0xD800 + (v >> 10));
      field[used++] = static_cast<char16>(0xDC00 + (v & 0x3FF));
    } else {
      field[used++] = static_cast<char16>(c);
    }
  }
  field[used] = 0;
}

void CopyToCharField(std::string_view text, char8* field, std::size_t capacity) {
  if (field == nullptr || capacity == 0) {
    return;
  }
  const std::string cut = fw::TruncateUtf8(fw::ToValidUtf8(text), capacity - 1);
  cut.copy(field, cut.size());
  field[cut.size()] = '\0';
}

std::string Utf16ToUtf8(const char16* text, std::size_t maxUnits) {
  std::string out;
  if (text == nullptr) {
    return out;
  }
  for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00) {
      const char32_t low = i + 1 < maxUnits ? text[i + 1] : 0;
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
      } else {
        AppendUtf8(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace tc::vst3
