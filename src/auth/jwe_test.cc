/*
 * Exercises the Base64url helpers and the token functions through their public interface. The
 * token tests make a real token with Encrypt, split it at the dots, change one piece and pass the
 * result to Decrypt. Expected refusals are told apart by fragments of the error text, so rewording
 * a message in the implementation can break a test here.
 */
#include "auth/jwe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velkorin::auth::jwe {
namespace {

using ::testing::HasSubstr;

// Few iterations keep the tests quick; the count is read back from each token.
constexpr int kFast = kMinIterations;

// Splits as Decrypt does, keeping empty parts, so that a test can change one part and join the
// token again.
std::vector<std::string> Parts(const std::string& token) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = token.find('.', start);
    out.push_back(token.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

TEST(Base64Url, EncodesAndDecodesWithoutPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The last case encodes to both characters in which the URL-safe alphabet differs from the
  // standard one: fb ff fe splits into the 6-bit values 62, 63, 63, 62.
  const std::vector<Case> cases = {
      {"", ""},        {"f", "Zg"},        {"fo", "Zm8"},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {std::string("\xfb\xff\xfe", 3), "-__-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64UrlEncode(c.bytes), c.text);
    auto back = Base64UrlDecode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.bytes);
  }
  // "Zg==" carries padding, "Z" and "Zm9v+" have a length of 1 modulo 4, "Zm/v" uses the standard
  // alphabet, and "Zh" has non-zero leftover bits.
  for (const char* bad : {"Zg==", "Z", "Zm9v+", "Zm/v", "Zh"}) {
    EXPECT_FALSE(Base64UrlDecode(bad)) << bad;
  }
}

TEST(Jwe, RoundTripsWithTheStandardHeader) {
  const std::string plaintext = "profiles: {}\nselected_profile: \"\"\n";
  auto token = Encrypt(plaintext, "correct horse", kFast);
  ASSERT_TRUE(token) << token.error().Text();
  auto parts = Parts(*token);
  ASSERT_EQ(parts.size(), 5u);
  auto header = nlohmann::json::parse(*Base64UrlDecode(parts[0]));
  EXPECT_EQ(header["alg"], "PBES2-HS256+A128KW");
  EXPECT_EQ(header["enc"], "A256GCM");
  EXPECT_EQ(header["p2c"], kFast);
  EXPECT_EQ(Base64UrlDecode(header["p2s"].get<std::string>())->size(), 16u);
  EXPECT_EQ(Base64UrlDecode(parts[1])->size(), 40u);  // a wrapped 256-bit key
  EXPECT_EQ(Base64UrlDecode(parts[2])->size(), 12u);
  EXPECT_EQ(Base64UrlDecode(parts[4])->size(), 16u);
  // The first 8 characters, "profiles", must not be readable in the ciphertext part.
  EXPECT_EQ(parts[3].find(plaintext.substr(0, 8)), std::string::npos);

  auto back = Decrypt(*token, "correct horse");
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, plaintext);
  // Fresh salt, key and nonce every time.
  EXPECT_NE(*Encrypt(plaintext, "correct horse", kFast), *token);
}

TEST(Jwe, WrongPasswordAndTamperingFailWithoutThePlaintext) {
  auto token = Encrypt("secret-token-value", "pw", kFast);
  ASSERT_TRUE(token);
  auto wrong = Decrypt(*token, "other");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().Text(), HasSubstr("wrong keyring password"));

  auto parts = Parts(*token);
  auto join = [](const std::vector<std::string>& p) {
    return p[0] + "." + p[1] + "." + p[2] + "." + p[3] + "." + p[4];
  };
  std::vector<std::string> tampered_body = parts;
  // Changes the first character because all six of its bits are data. The last of the 22
  // characters of a tag carries only two, so changing it could fail in decoding and never reach
  // the tag check.
  tampered_body[3][0] = tampered_body[3][0] == 'A' ? 'B' : 'A';
  std::vector<std::string> tampered_tag = parts;
  tampered_tag[4][0] = tampered_tag[4][0] == 'A' ? 'B' : 'A';
  // A header re-encoded with other members breaks the authenticated data.
  std::vector<std::string> other_header = parts;
  auto header = nlohmann::json::parse(*Base64UrlDecode(parts[0]));
  header["kid"] = "x";
  // alg, enc, p2c and p2s keep their values, so the header checks pass and the key still unwraps.
  // Only the tag check can refuse this token.
  other_header[0] = Base64UrlEncode(header.dump());
  // The last two inputs have six and three parts, so they fail at the part count.
  for (const auto& bad : {join(tampered_body), join(tampered_tag), join(other_header),
                          *token + ".x", std::string("a.b.c")}) {
    auto result = Decrypt(bad, "pw");
    ASSERT_FALSE(result) << bad;
    EXPECT_THAT(result.error().Text(), ::testing::Not(HasSubstr("secret-token-value")));
  }
}

TEST(Jwe, RefusesOtherAlgorithmsAndUnboundedWork) {
  auto token = Encrypt("x", "pw", kFast);
  ASSERT_TRUE(token);
  auto parts = Parts(*token);
  // Replaces the header and keeps the other four parts. Decrypt checks the header before it
  // derives a key, so each case gets its own message and not the general one about the password.
  auto with_header = [&](nlohmann::json h) {
    return Base64UrlEncode(h.dump()) + "." + parts[1] + "." + parts[2] + "." + parts[3] + "." +
           parts[4];
  };
  auto header = nlohmann::json::parse(*Base64UrlDecode(parts[0]));
  struct Case {
    const char* member;
    nlohmann::json value;
    const char* why;
  };
  // The p2c values lie just above the upper bound and below the lower bound of 1000. "AAAA" is
  // valid Base64url but decodes to 3 bytes, short of the 8 required.
  const std::vector<Case> cases = {
      {"alg", "dir", "key management"},
      {"enc", "A128GCM", "content encryption"},
      {"p2c", kMaxIterations + 1, "p2c"},
      {"p2c", 10, "p2c"},
      {"p2s", "AAAA", "p2s"},
      {"zip", "DEF", "zip"},
  };
  for (const Case& c : cases) {
    nlohmann::json h = header;
    h[c.member] = c.value;
    auto result = Decrypt(with_header(h), "pw");
    ASSERT_FALSE(result) << c.member;
    EXPECT_THAT(result.error().Text(), HasSubstr(c.why));
  }
}

}  // namespace
}  // namespace velkorin::auth::jwe
