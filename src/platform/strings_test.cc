#include "platform/strings.h"

#include <gtest/gtest.h>

namespace velkorin::platform {
namespace {

TEST(StringsTest, Quote) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"é€", "\"é€\""},
      {"\xff", "\"\\xff\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// The one-byte test is the full one below 0x80.
TEST(StringsTest, AsciiSpace) {
  for (int c = 0; c < 0x80; ++c) {
    EXPECT_EQ(IsAsciiSpace(static_cast<unsigned char>(c)), IsUnicodeSpace(c)) << c;
  }
}

TEST(StringsTest, EqualFoldAscii) {
  EXPECT_TRUE(EqualFoldAscii("TransLation", "translation"));
  EXPECT_TRUE(EqualFoldAscii("", ""));
  EXPECT_FALSE(EqualFoldAscii("id", "ids"));
  EXPECT_FALSE(EqualFoldAscii("[d", "{d"));  // 0x5B and 0x7B differ in the case bit only
  EXPECT_FALSE(EqualFoldAscii("\xc3\x89", "\xc3\xa9"));  // É and é: only ASCII folds
}

TEST(StringsTest, Base64URL) {
  const struct {
    std::string bytes, text;
  } cases[] = {{"", ""},        {"f", "Zg"},         {"fo", "Zm8"},
               {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64URLEncode(c.bytes), c.text);
    EXPECT_EQ(Base64URLSize(c.bytes.size()), c.text.size()) << c.text;
    EXPECT_EQ(Base64URLDecode(c.text), c.bytes) << c.text;
  }
  // Every byte value, in every place of a group of three, after text already there.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (size_t cut = 0; cut < 3; ++cut) {
    std::string out = "b64:";
    AppendBase64URL(out, std::string_view(all).substr(cut));
    ASSERT_TRUE(out.starts_with("b64:"));
    EXPECT_EQ(Base64URLDecode(std::string_view(out).substr(4)), all.substr(cut)) << cut;
  }
  // A text that grows by less than it holds.
  std::string grown;
  for (size_t n = 0; n < 40; ++n) {
    const size_t before = grown.size();
    AppendBase64URL(grown, std::string_view(all).substr(0, n));
    ASSERT_EQ(grown.size(), before + Base64URLSize(n)) << n;
    EXPECT_EQ(Base64URLDecode(std::string_view(grown).substr(before)), all.substr(0, n)) << n;
  }
  for (const char* bad : {"Z", "Zm9vY", "Zm+v", "Zm/v", "Zg==", "Zm\n8"}) {
    EXPECT_EQ(Base64URLDecode(bad), std::nullopt) << bad;
  }
}

TEST(StringsTest, TrimSplitJoin) {
  EXPECT_EQ(TrimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Join({"a", "b"}, ", "), "a, b");
}

}  // namespace
}  // namespace velkorin::platform
