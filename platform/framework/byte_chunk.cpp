#include "platform/framework/byte_chunk.h"

#include <bit>
#include <cstring>

namespace tc::fw {

ByteChunk::ByteChunk(std::span<const std::uint8_t> bytes) {
  if (static_cast<std::int64_t>(bytes.size()) <= kMaxSize) mBytes.assign(bytes.begin(), bytes.end());
}

bool ByteChunk::Holds(std::int64_t startPos, std::int64_t size) const {
  if (startPos < 0 || size < 0) return false;
  const auto available = static_cast<std::int64_t>(mBytes.size());
  // startPos and size are each below 2^63; compare without forming their sum.
  return startPos <= available && size <= available - startPos;
}

int ByteChunk::PutBytes(const void* data, std::int64_t size) {
  if (size < 0 || size > kMaxSize - static_cast<std::int64_t>(mBytes.size())) return -1;
  if (size > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    mBytes.insert(mBytes.end(), bytes, bytes + size);
  }
  return Size();
}

int ByteChunk::PutInt32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  return PutBytes(bytes, 4);
}

int ByteChunk::PutDouble(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return PutBytes(bytes, 8);
}

int ByteChunk::PutStr(std::string_view text) {
  const auto length = static_cast<std::int64_t>(text.size());
  if (length > kMaxSize - 4 - static_cast<std::int64_t>(mBytes.size())) return -1;
  PutInt32(static_cast<std::int32_t>(length));
  return PutBytes(text.data(), length);
}

int ByteChunk::PutChunk(const ByteChunk& other) {
  // A copy first: `other` may be this chunk.
  const std::vector<std::uint8_t> bytes = other.mBytes;
  return PutBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

int ByteChunk::GetBytes(void* out, std::int64_t size, std::int64_t startPos) const {
  if (!Holds(startPos, size)) return -1;
  if (size > 0) std::memcpy(out, mBytes.data() + startPos, static_cast<std::size_t>(size));
  return static_cast<int>(startPos + size);
}

int ByteChunk::GetInt32(std::int32_t& value, std::int64_t startPos) const {
  std::uint8_t bytes[4];
  const int pos = GetBytes(bytes, 4, startPos);
  if (pos < 0) return -1;
  const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                             (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
  value = static_cast<std::int32_t>(bits);
  return pos;
}

int ByteChunk::GetDouble(double& value, std::int64_t startPos) const {
  std::uint8_t bytes[8];
  const int pos = GetBytes(bytes, 8, startPos);
  if (pos < 0) return -1;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
  value = std::bit_cast<double>(bits);
  return pos;
}

int ByteChunk::GetStr(std::string& text, std::int64_t startPos) const {
  std::int32_t length = 0;
  const int pos = GetInt32(length, startPos);
  if (pos < 0 || length < 0 || !Holds(pos, length)) return -1;
  text.assign(reinterpret_cast<const char*>(mBytes.data()) + pos, static_cast<std::size_t>(length));
  return pos + length;
}

}  // namespace tc::fw
