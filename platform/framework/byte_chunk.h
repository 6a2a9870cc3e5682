#pragma once
// ByteChunk: the growable byte array that carries plug-in state (host state, preset slots, program
// files). Numbers are stored little-endian whatever the machine; a text is an int32 byte count
// followed by its bytes. Every read checks its position and length in 64-bit arithmetic and fails
// (returns -1) rather than read past the end.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tc::fw {

// The largest state taken from outside, in bytes: a host's state stream (the chunk and what the
// format adds to it) and a program file, each as a whole. A plug-in's state is a few kilobytes;
// this bound keeps a damaged or hostile one from holding the host's thread and memory (reading a
// 60 MB document takes seconds and over a gigabyte).
inline constexpr std::int64_t kMaxStateBytes = std::int64_t{1} << 20;

class ByteChunk {
 public:
  // Positions are ints, so a chunk never grows past the largest int32.
  static constexpr std::int64_t kMaxSize = 0x7FFFFFFF;

  ByteChunk() = default;
  explicit ByteChunk(std::span<const std::uint8_t> bytes);

  int Size() const { return static_cast<int>(mBytes.size()); }
  bool Empty() const { return mBytes.empty(); }
  const std::uint8_t* GetData() const { return mBytes.data(); }
  std::uint8_t* GetData() { return mBytes.data(); }
  std::span<const std::uint8_t> Bytes() const { return mBytes; }
  void Clear() { mBytes.clear(); }

  // Appends; each returns the new size, or -1 (nothing appended) when the chunk would pass kMaxSize.
  int PutBytes(const void* data, std::int64_t size);
  int PutInt32(std::int32_t value);
  int PutDouble(double value);
  int PutStr(std::string_view text);  // int32 count, then the bytes (no terminator)
  int PutChunk(const ByteChunk& other);

  // Reads at `startPos`; each returns the position behind what it read, or -1 (output untouched)
  // when `startPos` is negative or the bytes are not all there.
  int GetBytes(void* out, std::int64_t size, std::int64_t startPos) const;
  int GetInt32(std::int32_t& value, std::int64_t startPos) const;
  int GetDouble(double& value, std::int64_t startPos) const;
  int GetStr(std::string& text, std::int64_t startPos) const;

  // True when `size` bytes from `startPos` lie inside the chunk.
  bool Holds(std::int64_t startPos, std::int64_t size) const;

  bool operator==(const ByteChunk& other) const = default;

 private:
  std::vector<std::uint8_t> mBytes;
};

}  // namespace tc::fw
