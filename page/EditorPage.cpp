#include "page/EditorPage.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::uint8_t kInvalidBase64 = 0xFF;

// 6-bit value of each base64 alphabet character (RFC 4648); every other byte value is invalid.
constexpr std::array<std::uint8_t, 256> MakeBase64Table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalidBase64;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t value = 0; value < 64; ++value) {
    table[static_cast<unsigned char>(alphabet[value])] = value;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kBase64Table = MakeBase64Table();

}  // namespace

std::size_t DecodeBase64Into(const char* text, unsigned char* block, std::size_t blockSize) {
  std::uint32_t accumulator = 0;
  int pendingBits = 0;
  std::size_t written = 0;
  if (text == nullptr || block == nullptr) return 0;
  for (const char* p = text; written < blockSize; ++p) {
    const std::uint8_t value = kBase64Table[static_cast<unsigned char>(*p)];
    if (value == kInvalidBase64) break;
    // Only the pending bits matter; masking keeps the accumulator from overflowing.
    accumulator = ((accumulator << 6) | value) & 0xFFFFu;
    pendingBits += 6;
    if (pendingBits >= 8) {
      pendingBits -= 8;
      block[written++] = static_cast<unsigned char>((accumulator >> pendingBits) & 0xFFu);
    }
  }
  return written;
}

std::unique_ptr<char[]> DecodeEditorPage() {
  std::unique_ptr<char[]> block(new char[kEditorPageBufferSize]());
  DecodeBase64Into(kEditorPageBase64, reinterpret_cast<unsigned char*>(block.get()), kEditorPageBufferSize);
  return block;
}

bool SetEditorPageColourScheme(char* page, tc::fw::EditorColourScheme scheme) {
  // The mark stands in the html element, at the top of the page.
  constexpr std::string_view kMark = "data-ui-mode=\"0\"";
  constexpr std::size_t kSearchedBytes = 4096;
  if (page == nullptr) return false;
  std::size_t length = 0;
  while (length < kSearchedBytes && page[length] != '\0') ++length;
  const std::string_view head(page, length);
  const std::size_t at = head.find(kMark);
  if (at == std::string_view::npos) return false;
  char digit = '0';  // the page's own default: the system's colours
  if (scheme == tc::fw::EditorColourScheme::kLight) digit = '1';
  if (scheme == tc::fw::EditorColourScheme::kDark) digit = '2';
  page[at + kMark.size() - 2] = digit;
  return true;
}
