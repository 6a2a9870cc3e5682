#include "platform/framework/json_reader.h"

namespace tc::fw {
namespace {

// True when no array or object of `text` opens deeper than maxDepth. Brackets inside strings do
// not count. Text that is not JSON may be counted wrongly, but the parser refuses it anyway: up to
// its first error the parser sees the same brackets and strings as this count.
bool NestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

nlohmann::json ParseJson(std::string_view text) {
  // The parser would take a NUL byte for the end of the text and pass over what follows it; no
  // JSON text holds one.
  if (text.find('\0') != std::string_view::npos || !NestingWithin(text, kMaxJsonNesting)) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                               /*ignore_comments=*/false);
}

}  // namespace tc::fw
