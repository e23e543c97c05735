#include "frameworks/apple/encoding.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks::apple {
namespace {

struct EncodingCase {
  const char* name;
  std::string bytes;
  std::string text;
  TextEncoding encoding;
};

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, DecodesAndEncodesBackByteForByte) {
  const EncodingCase& c = GetParam();
  DecodedText decoded = DecodeLocalizationData(c.bytes);
  EXPECT_EQ(decoded.text, c.text);
  EXPECT_EQ(decoded.encoding, c.encoding);
  EXPECT_EQ(EncodeLocalizationData(decoded.text, decoded.encoding), c.bytes);
}

using namespace std::string_literals;

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Encodings, EncodingTest,
    ::testing::Values(EncodingCase{"Raw", "\"k\" = \"é\";", "\"k\" = \"é\";", TextEncoding::kRaw},
                      EncodingCase{"Empty", "", "", TextEncoding::kRaw},
                      EncodingCase{"OneByte", "x", "x", TextEncoding::kRaw},
                      EncodingCase{"UTF8BOM", "\xEF\xBB\xBFk", "k", TextEncoding::kUTF8WithBOM},
                      EncodingCase{"UTF16LE", "\xFF\xFE\"\0=\0\xE9\0\n\0"s, "\"=é\n",
                                   TextEncoding::kUTF16LittleEndian},
                      EncodingCase{"UTF16BE", "\xFE\xFF\0\"\0=\0\xE9\0\n"s, "\"=é\n",
                                   TextEncoding::kUTF16BigEndian},
                      // U+1F600 as a surrogate pair.
                      EncodingCase{"UTF16LESurrogates", "\xFF\xFE\x3D\xD8\x00\xDE"s,
                                   "\xF0\x9F\x98\x80", TextEncoding::kUTF16LittleEndian},
                      EncodingCase{"UTF16LENoBOM", "\"\0k\0\"\0"s, "\"k\"",
                                   TextEncoding::kUTF16LittleEndianNoBOM},
                      EncodingCase{"UTF16BENoBOM", "\0/\0*"s, "/*",
                                   TextEncoding::kUTF16BigEndianNoBOM}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

TEST(EncodingTest, BrokenUnitsReadAsReplacementCharacters) {
  // An odd last byte and an unpaired surrogate.
  EXPECT_EQ(DecodeLocalizationData("\xFF\xFE"
                                   "a\0b"s)
                .text,
            "a\xEF\xBF\xBD");
  EXPECT_EQ(DecodeLocalizationData("\xFF\xFE\x00\xD8"
                                   "a\0"s)
                .text,
            "\xEF\xBF\xBD"
            "a");
  // Bytes that are no UTF-8 become U+FFFD when written as UTF-16.
  EXPECT_EQ(EncodeLocalizationData("a\xFF", TextEncoding::kUTF16LittleEndian),
            "\xFF\xFE"
            "a\0\xFD\xFF"s);
}

}  // namespace
}  // namespace velkorin::frameworks::apple
