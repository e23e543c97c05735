/*
 * Checks that the credentials record is written in a fixed YAML byte layout and read back without
 * loss. One test compares whole encoded text, one encodes and decodes values that YAML could
 * misread, one feeds the decoder sparse input, and one checks that failures never repeat a token.
 * Each test builds its own records and shares no state with the others.
 */
#include "auth/record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorin::auth {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(CredentialsRecord, EncodesTheStoredByteLayout) {
  Credentials record;
  record.profiles["work"] = {"tok-1", "org-1", "Acme Inc.", "me@acme.test"};
  // The organization name "yes" must come out quoted, since YAML 1.1 readers take a bare yes for a
  // boolean. This profile is added second but is expected first, because the map orders "home"
  // before "work".
  record.profiles["home"] = {"tok-2", "", "yes", ""};
  record.selected_profile = "work";
  auto yaml = EncodeCredentials(record);
  ASSERT_TRUE(yaml) << yaml.error().Text();
  EXPECT_EQ(*yaml,
            "profiles:\n"
            "    home:\n"
            "        auth_token: tok-2\n"
            "        organization_id: \"\"\n"
            "        organization_name: \"yes\"\n"
            "        email: \"\"\n"
            "    work:\n"
            "        auth_token: tok-1\n"
            "        organization_id: org-1\n"
            "        organization_name: Acme Inc.\n"
            "        email: me@acme.test\n"
            "selected_profile: work\n");

  EXPECT_EQ(*EncodeCredentials(Credentials{}), "profiles: {}\nselected_profile: \"\"\n");
}

TEST(CredentialsRecord, RoundTripsAwkwardValues) {
  Credentials record;
  // Each value here changes meaning if written bare: ": " starts a mapping, " #" a comment, 0123
  // reads as a number and null as nothing. The profile name "no" puts a map key to the same test.
  record.profiles["no"] = {"a: b # c", "0123", "\"quoted\"\nline", "null"};
  record.profiles["日本"] = {"~", "1e3", " lead", "trail "};
  record.selected_profile = "no";
  auto yaml = EncodeCredentials(record);
  ASSERT_TRUE(yaml) << yaml.error().Text();
  auto back = DecodeCredentials(*yaml);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, record);
}

TEST(CredentialsRecord, DecodesMissingAndNullPartsAsEmpty) {
  struct Case {
    const char* yaml;
    size_t profiles;
    const char* selected;
  };
  // The inputs run from no document at all to unknown keys at both levels. A key with nothing
  // after it, as in "work:", holds null, yet the profile still counts, so the fourth case expects
  // 1.
  const std::vector<Case> cases = {
      {"", 0, ""},
      {"selected_profile: x\n", 0, "x"},
      {"profiles:\nselected_profile:\n", 0, ""},
      {"profiles:\n    work:\nselected_profile: work\n", 1, "work"},
      {"profiles:\n    work: ~\n    other: {}\n", 2, ""},
      {"profiles: {a: {auth_token: t, extra: [1, 2]}}\nunknown: 3\n", 1, ""},
  };
  for (const Case& c : cases) {
    auto record = DecodeCredentials(c.yaml);
    ASSERT_TRUE(record) << c.yaml << ": " << record.error().Text();
    EXPECT_EQ(record->profiles.size(), c.profiles) << c.yaml;
    EXPECT_EQ(record->selected_profile, c.selected) << c.yaml;
    for (const auto& [name, profile] : record->profiles) {
      // Only "a" is given a token; each other profile comes from a null or an empty mapping and
      // must equal a default one.
      if (name != "a") {
        EXPECT_EQ(profile, ProfileCredentials{}) << c.yaml;
      }
    }
  }
  EXPECT_EQ(DecodeCredentials("profiles: {a: {auth_token: t}}\n")->profiles["a"].auth_token, "t");
}

TEST(CredentialsRecord, ReportsBadShapesWithoutShowingValues) {
  const std::string token = "SECRET-TOKEN-42";
  const std::vector<std::string> cases = {
      "- " + token + "\n",
      "profiles: " + token + "\n",
      "profiles:\n    work: " + token + "\n",
      "profiles:\n    work:\n        auth_token: [" + token + "]\n",
      "profiles:\n    work:\n        auth_token: " + token + "\n        email: [x\n",
      "profiles:\n  work: {auth_token: " + token + "\n",
      "selected_profile: {a: " + token + "}\n",
  };
  // Two of the inputs leave a bracket or brace open and fail as syntax; the others parse but have
  // the wrong kind of node in some place.
  for (const std::string& yaml : cases) {
    auto record = DecodeCredentials(yaml);
    ASSERT_FALSE(record) << yaml;
    EXPECT_THAT(record.error().Text(), Not(HasSubstr(token))) << yaml;
    EXPECT_THAT(record.error().Text(), HasSubstr("yaml")) << yaml;
  }

  // The byte 0xff never occurs in valid UTF-8, so encoding must fail, naming the field and the
  // profile only.
  Credentials bad;
  bad.profiles["work"].auth_token = token + "\xff";
  auto encoded = EncodeCredentials(bad);
  ASSERT_FALSE(encoded);
  EXPECT_THAT(encoded.error().Text(), Not(HasSubstr(token)));
  EXPECT_THAT(encoded.error().Text(), HasSubstr("auth_token of profile \"work\""));
}

}  // namespace
}  // namespace velkorin::auth
