// UTF-8 repair and truncation, base64, locale-free number formatting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/base64.h"
#include "platform/framework/text.h"

namespace tc::fw {
namespace {

TEST(Utf8Test, InvalidSequencesAreReplaced) {
  // Each rejected byte becomes one r, as the cases show: the overlong pair gives two, the
  // surrogate three, and the value above the range four.
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8"},  // 2-, 3-, 4-byte
      {"\xFF", r},
      {"a\xC3", "a" + r},                   // cut sequence
      {"\xC0\xAF", r + r},                  // overlong "/"
      {"\xED\xA0\x80", r + r + r},          // UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.in), c.out);
    EXPECT_TRUE(IsValidUtf8(ToValidUtf8(c.in)));
    // Validity holds exactly for inputs that the repair leaves unchanged; the embedded NUL case
    // shows that a zero byte counts as valid and is kept.
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
  }
}

TEST(Utf8Test, TruncationNeverSplitsASequence) {
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC";  // a b é €  (2 + 2 + 3 bytes)
  // expected[n] is the result for a budget of n bytes: 3 would split é, so it stays "ab"; 5 and 6
  // would split €, so it stays at 4 bytes; 7 and 8 keep the whole text.
  const std::vector<std::string> expected = {"", "a", "ab", "ab", "ab\xC3\xA9", "ab\xC3\xA9", "ab\xC3\xA9", text, text};
  for (std::size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(TruncateUtf8(text, n), expected[n]) << n;
  // Continuation bytes without a lead byte start no sequence, so the cut falls exactly at 3.
  EXPECT_EQ(TruncateUtf8("ab\x80\x80\x80\x80", 3), "ab\x80");  // stray continuation bytes: cut as asked
}

TEST(Base64Test, StandardAlphabetWithPadding) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},       {"f", "Zg=="},         {"fo", "Zm8="},      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"[]", "W10="}, {"Empty", "RW1wdHk="}, {"\xFB\xFF", "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes.data(), c.bytes.size()), c.text);
    const auto decoded = DecodeBase64Payload(c.text);
    // Only the first bytes.size() bytes are compared, because the decoded size counts padding:
    // "Zg==" gives 4*3/4 = 3 bytes, of which one is data.
    EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(c.bytes.size())), c.bytes);
    EXPECT_EQ(decoded.size(), c.text.size() * 3 / 4);
  }
}

TEST(Base64Test, DecodingStopsWhenTheBufferIsFull) {
  std::uint8_t out[2] = {9, 9};
  // At most the capacity is written and the count is returned: "Zm9vYmFy" holds 6 bytes, but only
  // 2 land; a null buffer with capacity 0 yields 0.
  EXPECT_EQ(DecodeBase64Into("Zm9vYmFy", out, 2), 2u);
  EXPECT_EQ(out[0], 'f');
  EXPECT_EQ(out[1], 'o');
  EXPECT_EQ(DecodeBase64Into("Zm9v", nullptr, 0), 0u);
}

TEST(NumberFormatTest, FixedSixDecimalsLikePrintf) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.0, "0.000000"},       {-0.0, "-0.000000"},     {1.0, "1.000000"},
               {0.1234565, "0.123456"}, {0.1234575, "0.123457"}, {16000.0, "16000.000000"},
               {-18.0, "-18.000000"},   {1e-7, "0.000000"},      {123456789.125, "123456789.125000"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFixed6(c.value), c.text) << c.value;
}

TEST(JsonEscapeTest, EscapesWhatJsonRequires) {
  std::string out;
  AppendJsonEscaped(out, std::string("a\"b\\c\n\x01\x1F/\xC3\xA9", 11));
  EXPECT_EQ(out, "a\\\"b\\\\c\\n\\u0001\\u001f/\xC3\xA9");
}

}  // namespace
}  // namespace tc::fw
