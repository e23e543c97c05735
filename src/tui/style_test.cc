/*
 * Tests profile detection against a made-up environment, passed in as a lookup function instead of
 * the process's own variables, and checks the exact bytes that styles render under each profile.
 */
#include "tui/style.h"

#include <gtest/gtest.h>

#include <map>

namespace velkorin::tui {
namespace {

// The lambda keeps its own copy of the map, so the lookup stays valid after the argument is gone.
// A missing name gives nullopt, which differs from a variable set to "".
EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(StyleTest, ProfileFollowsTheOutputAndNoColor) {
  struct Case {
    bool terminal;
    std::map<std::string, std::string> env;
    ColorProfile want;
  } cases[] = {
      {false, {{"TERM", "xterm-256color"}}, ColorProfile::kNone},
      {true, {{"TERM", "dumb"}}, ColorProfile::kNone},
      {true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, ColorProfile::kNoColor},
      {true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, ColorProfile::kAnsi},  // empty: not set
      {true, {{"TERM", "xterm"}}, ColorProfile::kAnsi},
      {true, {{"TERM", "xterm-256color"}}, ColorProfile::kAnsi256},
      {true, {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, ColorProfile::kAnsi256},
      {true, {}, ColorProfile::kAnsi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectColorProfile(c.terminal, Env(c.env)), c.want);
  }
}

TEST(StyleTest, RenderDegradesWithTheProfile) {
  // Two attributes share one sequence: bold is 1 and red is 31, giving 1;31. Without colour only
  // the 1 remains.
  Style s = Style().Bold().Foreground(Color::Red());
  EXPECT_EQ(s.Render("hi", ColorProfile::kAnsi), "\x1b[1;31mhi\x1b[0m");
  EXPECT_EQ(s.Render("hi", ColorProfile::kNoColor), "\x1b[1mhi\x1b[0m");
  EXPECT_EQ(s.Render("hi", ColorProfile::kNone), "hi");
  // A style left with nothing to say writes no codes at all, not even the reset.
  EXPECT_EQ(Style().Foreground(Color::Red()).Render("hi", ColorProfile::kNoColor), "hi");
  EXPECT_EQ(Style().Foreground(Color{196}).Render("x", ColorProfile::kAnsi256),
            "\x1b[38;5;196mx\x1b[0m");
  // Palette entry 196 has no 16-colour code of its own, so bright red, 91, is expected.
  EXPECT_EQ(Style().Foreground(Color{196}).Render("x", ColorProfile::kAnsi), "\x1b[91mx\x1b[0m");
  // Each line carries its own codes, so a style never bleeds into what follows.
  EXPECT_EQ(Style().Reverse().Render("a\n\nb", ColorProfile::kNoColor),
            "\x1b[7ma\x1b[0m\n\n\x1b[7mb\x1b[0m");
}

}  // namespace
}  // namespace velkorin::tui
