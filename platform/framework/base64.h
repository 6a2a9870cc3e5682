#pragma once
// Standard base64 (RFC 4648 alphabet "A-Z a-z 0-9 + /", padded with "="), as the page protocol
// carries byte payloads in both directions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tc::fw {

// Length of the padded encoding of `byteCount` bytes: 4 * ceil(n / 3).
constexpr std::uint64_t Base64EncodedLength(std::uint64_t byteCount) { return 4 * ((byteCount + 2) / 3); }

// Appends the padded encoding of `size` bytes to `out`.
void AppendBase64(std::string& out, const void* data, std::size_t size);
std::string EncodeBase64(const void* data, std::size_t size);

// Decodes `text` into `out` (capacity `outSize`): each alphabet character adds 6 bits, every full
// byte is written in order; decoding stops at the first character outside the alphabet (the first
// "=", a blank, a terminator) or once the buffer is full, and leftover bits are dropped.
// Returns the number of bytes written. Bytes of `out` beyond that are left as they were.
std::size_t DecodeBase64Into(std::string_view text, std::uint8_t* out, std::size_t outSize);

// The page's payload rule: a zero-filled buffer of floor(3 * L / 4) bytes for a text of length L,
// with the decoded bytes at its start. A text that ended in "=" thus leaves one or two zero bytes
// behind the data; an unpadded text fills the buffer exactly.
std::vector<std::uint8_t> DecodeBase64Payload(std::string_view text);

}  // namespace tc::fw
