/*
 * Checks which version strings are accepted, how they are ordered and which stable version a text
 * names. The last test covers reading and writing RFC 3339 timestamps. Each test runs through a
 * table or list and prints the input of a failing entry.
 */
#include "updatecheck/semver.h"

#include <gtest/gtest.h>

#include "updatecheck/cache.h"

namespace velkorin::updatecheck {
namespace {

TEST(SemverTest, Validity) {
  for (const char* ok : {"v1", "v1.2", "v1.2.3", "v0.0.0", "v10.20.30", "v1.2.3-rc.1",
                         "v1.2.3-0.a-b", "v1.2.3+build.5", "v1.2.3-rc.1+007", "v1.2.3+01"}) {
    EXPECT_TRUE(IsValidSemver(ok)) << ok;
  }
  // "v1.2.3-01" fails here while "v1.2.3+01" passes above: the rule on leading zeros covers
  // pre-releases, not build metadata.
  for (const char* bad : {"", "1.2.3", "v", "v1.", "v1.2.", "v01.2.3", "v1.02.3", "v1.2.3-",
                          "v1.2.3-rc..1", "v1.2.3-01", "v1.2-rc.1", "v1+build", "v1.2.3+",
                          "v1.2.3.4", "V1.2.3", "v1.2.3-r_c", " v1.2.3"}) {
    EXPECT_FALSE(IsValidSemver(bad)) << bad;
  }
}

TEST(SemverTest, Precedence) {
  struct Case {
    const char* a;
    const char* b;
    // Compared exactly, so the result must be -1, 0 or 1, which is stricter than the sign the
    // header promises.
    int want;
  } cases[] = {
      {"v1.0.0", "v1.0.1", -1},
      {"v1.10.0", "v1.9.0", 1},
      {"v1", "v1.0.0", 0},
      {"v1.2", "v1.2.0", 0},
      {"v1.2.3+a", "v1.2.3+b", 0},
      {"v1.0.0-rc.1", "v1.0.0", -1},
      {"v1.0.0-alpha", "v1.0.0-alpha.1", -1},
      {"v1.0.0-alpha.1", "v1.0.0-alpha.beta", -1},
      {"v1.0.0-beta.2", "v1.0.0-beta.11", -1},
      {"v1.0.0-rc.1", "v1.0.0-beta", 1},
      {"v99999999999999999999.0.0", "v9.0.0", 1},
      {"junk", "v0.0.1", -1},
      {"junk", "other junk", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareSemver(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; a tie stays 0.
    EXPECT_EQ(CompareSemver(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(SemverTest, StableVersions) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"1.4.0", "v1.4.0"},
      {" v1.4.0 \n", "v1.4.0"},
      {"v1.4.0+build5", "v1.4.0+build5"},
      {"1.2", "v1.2"},
      {"dev", std::nullopt},
      {"", std::nullopt},
      {"1.2.0-beta.1", std::nullopt},
      {"banana", std::nullopt},
      {"vdev", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeStableVersion(c.text), c.want) << c.text;
}

TEST(RFC3339Test, FormatsAndReads) {
  // A default Timestamp stands for the start of year 1, not for 1970, which is Timestamp{0, 0}.
  Timestamp zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatRFC3339(zero), "0001-01-01T00:00:00Z");
  EXPECT_EQ(ParseRFC3339("0001-01-01T00:00:00Z"), zero);
  Timestamp t{1714557600, 500000000};
  EXPECT_EQ(FormatRFC3339(t), "2024-05-01T10:00:00.5Z");
  EXPECT_EQ(ParseRFC3339("2024-05-01T10:00:00.5Z"), t);
  // 12:00 at +02:00 and, below, 09:30 at -00:30 are both 10:00 UTC, and zeros at the end of the
  // fraction change nothing.
  EXPECT_EQ(ParseRFC3339("2024-05-01T12:00:00.500000000+02:00"), t);
  EXPECT_EQ(ParseRFC3339("2024-05-01T09:30:00.5-00:30"), t);
  EXPECT_EQ(FormatRFC3339(Timestamp{0, 123}), "1970-01-01T00:00:00.000000123Z");
  EXPECT_EQ(FormatRFC3339(Timestamp{-1, 0}), "1969-12-31T23:59:59Z");
  for (const char* bad : {"", "2024-05-01", "2024-05-01T10:00:00", "2024-13-01T10:00:00Z",
                          "2024-02-30T10:00:00Z", "2024-05-01T10:00:00.Z", "2024-05-01 10:00:00Z",
                          "2024-05-01T10:00:00Zjunk", "2024-05-01T10:00:00+2:00"}) {
    EXPECT_EQ(ParseRFC3339(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace velkorin::updatecheck
