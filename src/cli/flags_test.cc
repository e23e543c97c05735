/*
 * Checks flags without a parser: the exact usage layout, the round trip from text to value and
 * back, and the abort on a repeated declaration. Each test builds its own FlagSet, but within the
 * value test one flag goes through several calls, so the order of those steps matters.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace velkorin::cli {
namespace {

TEST(FlagUsagesTest, TwoColumnsThreeBlanksAfterTheWidestWithDefaultsAndContinuations) {
  FlagSet fs;
  fs.Bool("yes", 'y', false, "Skip prompts");
  fs.String("target", '\0', "", "Target language");
  fs.String("shell", '\0', "auto", "Shell");
  fs.Uint("port", 'p', 8080, "Port");
  fs.Bool("color", '\0', true, "Colour");
  fs.StringList("tag", 't', {"a", "b"}, "Tags\nmore");
  // Hidden through the reference that the declaration returns; the expected text has no line for
  // it.
  fs.Bool("secret", '\0', false, "never shown").set_hidden(true);
  // The widest left part, "      --target string", has 21 characters, so help starts after 24, and
  // the continuation line is indented by 24 blanks.
  EXPECT_EQ(FlagUsages(fs.All()),
            "  -y, --yes             Skip prompts\n"
            "      --target string   Target language\n"
            "      --shell string    Shell (default \"auto\")\n"
            "  -p, --port uint       Port (default 8080)\n"
            "      --color           Colour (default true)\n"
            "  -t, --tag strings     Tags\n"
            "                        more (default [a,b])\n");
  EXPECT_EQ(FlagUsages({}), "");
}

TEST(FlagTest, ValuesParseFromTextAndReadBackAsText) {
  FlagSet fs;
  Flag& yes = fs.Bool("yes", 'y', false, "");
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    // Clears the mark and the value, so each spelling has to turn false into true itself.
    yes.Reset();
    ASSERT_TRUE(yes.Set(t)) << t;
    EXPECT_EQ(yes.ValueText(), "true");
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    ASSERT_TRUE(yes.Set(f)) << f;
    EXPECT_EQ(yes.ValueText(), "false");
  }
  EXPECT_EQ(yes.Set("yes").error().Text(), "parsing \"yes\": invalid syntax");
  // Still set by the earlier successful calls; the failed one did not clear it.
  EXPECT_TRUE(yes.changed());
  yes.Reset();
  EXPECT_FALSE(yes.changed());

  Flag& n = fs.Uint("max", '\0', 0, "");
  ASSERT_TRUE(n.Set("0"));
  EXPECT_TRUE(n.changed());  // an explicit 0 counts as given
  EXPECT_EQ(n.ValueText(), "0");
  for (const char* bad : {"0x1f", "0b1", "0o7", "1_000", " 1", "1 ", "-0", "1e3"}) {
    EXPECT_EQ(n.Set(bad).error().Text(), "parsing \"" + std::string(bad) + "\": invalid syntax");
  }

  Flag& list = fs.StringList("tag", '\0', {"x"}, "");
  EXPECT_EQ(list.ValueText(), "[x]");
  ASSERT_TRUE(list.Set("a,b"));
  // The second use appends, because the first has already replaced [x].
  ASSERT_TRUE(list.Set("c"));
  EXPECT_EQ(list.ValueText(), "[a,b,c]");
  EXPECT_EQ(list.DefaultText(), "[x]");
  EXPECT_EQ(list.TypeName(), "strings");

  Flag& s = fs.String("name", 'n', "d", "");
  EXPECT_FALSE(s.DefaultIsZero());
  ASSERT_TRUE(s.Set(""));
  EXPECT_EQ(s.ValueText(), "");
  EXPECT_EQ(fs.LookupShorthand('n'), &s);
  EXPECT_EQ(fs.Lookup("name"), &s);
  // Lookup needs the whole name; a prefix finds nothing.
  EXPECT_EQ(fs.Lookup("nam"), nullptr);
}

TEST(FlagDeathTest, DeclaringANameOrShorthandTwiceStops) {
  // The statement runs in a child process, so the abort does not end the test program.
  EXPECT_DEATH(
      {
        FlagSet fs;
        fs.Bool("yes", 'y', false, "");
        fs.String("yes", '\0', "", "");
      },
      "flag --yes declared twice");
  // The long names differ here, so only the shorthand check can stop the program.
  EXPECT_DEATH(
      {
        FlagSet fs;
        fs.Bool("yes", 'y', false, "");
        fs.String("year", 'y', "", "");
      },
      "flag -y declared twice");
}

}  // namespace
}  // namespace velkorin::cli
