#pragma once
// What the hosting library throws when a module cannot be loaded or a plug-in refuses a call, and
// the text helpers its messages need.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/vst3/interfaces/base_types.h"

namespace tc::vst3::host {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "kResultFalse (1)" and the like, for messages.
std::string resultName(tresult result);

// Throws HostError("<what> failed: <result name>") unless result is kResultOk.
void checkResult(tresult result, std::string_view what);

// UTF-16 (String128 and the like, zero-terminated or ending at maxUnits) to UTF-8 and back.
// Unpaired surrogates become U+FFFD.
std::string toUtf8(const char16* text, std::size_t maxUnits);
std::u16string toUtf16(std::string_view utf8);

// A fixed-size char field, read up to its first NUL.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0') {
    ++length;
  }
  return std::string(field, length);
}

// The 16 bytes of a class or interface identifier as 32 upper-case hex digits, in byte order.
std::string tuidHex(const char* bytes16);

}  // namespace tc::vst3::host
