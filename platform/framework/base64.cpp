#include "platform/framework/base64.h"

#include <array>

namespace tc::fw {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

void AppendBase64(std::string& out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.reserve(out.size() + Base64EncodedLength(size));
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = size - i;
  if (rest == 1) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += '=';
  }
}

std::string EncodeBase64(const void* data, std::size_t size) {
  std::string out;
  AppendBase64(out, data, size);
  return out;
}

std::size_t DecodeBase64Into(std::string_view text, std::uint8_t* out, std::size_t outSize) {
  std::uint32_t accumulator = 0;
  int pendingBits = 0;
  std::size_t written = 0;
  for (const char c : text) {
    if (written >= outSize) break;
    const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value == kInvalid) break;
    accumulator = ((accumulator << 6) | value) & 0xFFFFFF;
    pendingBits += 6;
    if (pendingBits >= 8) {
      pendingBits -= 8;
      out[written++] = static_cast<std::uint8_t>(accumulator >> pendingBits);
    }
  }
  return written;
}

std::vector<std::uint8_t> DecodeBase64Payload(std::string_view text) {
  std::vector<std::uint8_t> buffer(text.size() / 4 * 3 + (text.size() % 4) * 3 / 4, 0);
  DecodeBase64Into(text, buffer.data(), buffer.size());
  return buffer;
}

}  // namespace tc::fw
