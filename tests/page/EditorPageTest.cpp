// The embedded editor page: decoding the stored text gives the built page byte for byte, followed
// by a zero, and the decoder stops where the loader relies on it stopping.

#include "page/EditorPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> Decode(const char* text, std::size_t blockSize, std::size_t* written = nullptr) {
  std::vector<unsigned char> block(blockSize, 0);
  const std::size_t n = DecodeBase64Into(text, block.data(), block.size());
  if (written != nullptr) *written = n;
  return block;
}

TEST(EditorPage, DecodesToTheBuiltPageFollowedByZero) {
  const std::string page = ReadFile(TC_EDITOR_PAGE_HTML);
  ASSERT_FALSE(page.empty()) << "built page not found at " << TC_EDITOR_PAGE_HTML;

  const std::unique_ptr<char[]> decoded = DecodeEditorPage();
  ASSERT_GT(kEditorPageBufferSize, page.size());
  EXPECT_EQ(0, std::memcmp(decoded.get(), page.data(), page.size()));
  for (std::size_t i = page.size(); i < kEditorPageBufferSize; ++i) {
    EXPECT_EQ(0, decoded[i]) << "byte " << i << " after the page";
  }
  EXPECT_EQ(page.size(), std::strlen(decoded.get()));
}

TEST(EditorPage, StoredTextIsOneLineOfStandardBase64) {
  const std::size_t length = std::strlen(kEditorPageBase64);
  ASSERT_EQ(0u, length % 4);
  const std::size_t firstPad = std::strcspn(kEditorPageBase64, "=");
  EXPECT_GE(firstPad, length - 2) << "padding only at the end";
  for (std::size_t i = 0; i < firstPad; ++i) {
    const char c = kEditorPageBase64[i];
    const bool inAlphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    ASSERT_TRUE(inAlphabet) << "character " << int(c) << " at " << i;
  }
  // Three quarters of the text, one more when there is no padding.
  const std::size_t threeQuarters = length / 4 * 3;
  EXPECT_EQ(firstPad == length ? threeQuarters + 1 : threeQuarters, kEditorPageBufferSize);
}

TEST(EditorPage, BuiltPageIsAsciiWithLineFeedsOnly) {
  const std::string page = ReadFile(TC_EDITOR_PAGE_HTML);
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(0u, page.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"", 0));
  EXPECT_EQ(page.size() - 8, page.rfind("</html>\n"));
  for (std::size_t i = 0; i < page.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(page[i]);
    ASSERT_TRUE(c < 0x80 && c != '\r' && c != 0) << "byte " << int(c) << " at " << i;
  }
}

// Decoder cases: text, block size, expected bytes (the rest of the block stays zero).
struct DecodeCase {
  const char* name;
  const char* text;
  std::size_t blockSize;
  std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeBase64 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBase64, WritesTheBytesAndLeavesTheRestZero) {
  const DecodeCase& c = GetParam();
  std::size_t written = 0;
  const std::vector<unsigned char> block = Decode(c.text, c.blockSize, &written);
  ASSERT_EQ(c.expected.size(), written);
  EXPECT_EQ(c.expected, std::string(block.begin(), block.begin() + written));
  for (std::size_t i = written; i < block.size(); ++i) EXPECT_EQ(0, block[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeBase64,
                         ::testing::Values(
                             // RFC 4648 section 10 vectors, each in the block size that the build step gives it.
                             DecodeCase{"Empty", "", 1, ""}, DecodeCase{"OneByte", "Zg==", 3, "f"},
                             DecodeCase{"TwoBytes", "Zm8=", 3, "fo"},
                             DecodeCase{"ThreeBytesNoPadding", "Zm9v", 4, "foo"},
                             DecodeCase{"SixBytesNoPadding", "Zm9vYmFy", 7, "foobar"},
                             // "Empty" as the page sends it for a factory preset.
                             DecodeCase{"PresetName", "RW1wdHk=", 6, "Empty"},
                             // Decoding stops at the first "=", whatever follows.
                             DecodeCase{"StopsAtFirstPad", "Zg==Zm9v", 6, "f"},
                             // A line break (any character outside the alphabet) ends the text there.
                             DecodeCase{"StopsAtLineBreak", "Zm9v\nYmFy", 7, "foo"},
                             // A block that is full ends decoding even though text remains.
                             DecodeCase{"StopsWhenBlockFull", "Zm9vYmFy", 4, "foob"},
                             // All 256 byte values survive: "+" and "/" are the last two alphabet entries.
                             DecodeCase{"HighBytes", "+/8=", 3, std::string("\xfb\xff", 2)}),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

}  // namespace

// The page loader writes the colour scheme the page starts in into the html element's mark, and
// nothing else; a text without the mark stays as it is.
TEST(EditorPage, ColourSchemeGoesIntoTheHtmlElementsMark) {
  using Scheme = tc::fw::EditorColourScheme;
  for (const auto& [scheme, mark] :
       std::vector<std::pair<Scheme, std::string>>{{Scheme::kSystem, R"(data-ui-mode="0")"},
                                                   {Scheme::kLight, R"(data-ui-mode="1")"},
                                                   {Scheme::kDark, R"(data-ui-mode="2")"}}) {
    const std::unique_ptr<char[]> page = DecodeEditorPage();
    const std::string before(page.get());
    ASSERT_TRUE(SetEditorPageColourScheme(page.get(), scheme));
    const std::string after(page.get());
    ASSERT_EQ(after.size(), before.size());
    const std::size_t at = after.find(mark);
    ASSERT_LT(at, after.find("<head>")) << mark;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < after.size(); ++i) differences += after[i] != before[i] ? 1 : 0;
    EXPECT_EQ(differences, scheme == Scheme::kSystem ? 0u : 1u);
  }
  char other[] = "<html lang=\"en\"><body>data-ui-mode</body></html>";
  EXPECT_FALSE(SetEditorPageColourScheme(other, Scheme::kDark));
  EXPECT_STREQ(other, "<html lang=\"en\"><body>data-ui-mode</body></html>");
}
