#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorin::platform {
namespace {

TEST(BytesTest, NamedSets) {
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_EQ(kControlBytes[b], c < 0x20 || c == 0x7f) << c;
    EXPECT_EQ(kPlainJSONStringBytes[b], c >= 0x20 && c < 0x80 && c != '"' && c != '\\') << c;
    EXPECT_EQ(kVisibleAscii[b], c > 0x20 && c < 0x7f) << c;
  }
  constexpr ByteSet kDigitsButSeven = Without(BytesFrom('0', '9'), "7");
  EXPECT_TRUE(kDigitsButSeven['0'] && kDigitsButSeven['9']);
  EXPECT_FALSE(kDigitsButSeven['7'] || kDigitsButSeven['a']);
  EXPECT_TRUE(Union(BytesOf("ab"), BytesOf("c"))['c']);
}

// The first byte outside the set is found wherever it stands: inside a step of eight, on either
// edge of one, in the bytes after the last whole step, or nowhere; from any start.
TEST(BytesTest, SkipBytesIn) {
  const ByteSet letters = BytesFrom('a', 'z');
  for (size_t size = 0; size <= 20; ++size) {
    for (size_t stop = 0; stop <= size; ++stop) {
      std::string text(size, 'x');
      if (stop < size) text[stop] = stop % 2 == 0 ? '-' : '\xC3';  // ASCII and not
      for (size_t from = 0; from <= size; ++from) {
        SCOPED_TRACE(text + " from " + std::to_string(from));
        EXPECT_EQ(SkipBytesIn(letters, text, from), from <= stop ? stop : size);
      }
    }
  }
}

TEST(BytesTest, Utf8) {
  EXPECT_TRUE(IsValidUtf8("héllo €𝄞"));
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xe2\x82"));          // cut short
  EXPECT_FALSE(IsValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  // A bad byte is found at every place of a run of ASCII, also where runs are stepped over.
  for (size_t at = 0; at < 20; ++at) {
    std::string text(20, 'a');
    text[at] = '\xff';
    EXPECT_FALSE(IsValidUtf8(text)) << at;
    text.replace(at, 1, "é");
    EXPECT_TRUE(IsValidUtf8(text)) << at;
  }
  std::string out;
  AppendUtf8(out, U'𝄞');
  EXPECT_EQ(out, "𝄞");
}

}  // namespace
}  // namespace velkorin::platform
