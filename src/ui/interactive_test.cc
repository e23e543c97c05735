/*
 * Checks the interactivity decision against a table of environments and stream flags, with a map
 * standing in for the process environment, and checks terminal detection on real descriptors.
 */
#include "ui/interactive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <map>

namespace velkorin::ui {
namespace {

tui::EnvLookup Env(std::map<std::string, std::string> vars) {
  // The map is captured by value, so the lookup stays usable after the caller's map is gone.
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SupportsInteractiveUITest, EnvironmentAndTerminals) {
  struct Case {
    std::map<std::string, std::string> env;
    bool in_terminal;
    bool out_terminal;
    bool want;
  } cases[] = {
      {{}, true, true, true},
      {{{"CI", "1"}}, true, true, false},
      {{{"CI", "false"}}, true, true, false},  // any non-empty value
      {{{"CI", ""}}, true, true, true},
      {{{"GITHUB_ACTIONS", "true"}}, true, true, false},
      {{{"GITHUB_ACTIONS", "TRUE"}}, true, true, true},  // exactly "true"
      {{}, false, true, false},
      {{}, true, false, false},
  };
  for (const Case& c : cases) {
    platform::IOStreams io;
    io.in_is_terminal = c.in_terminal;
    io.out_is_terminal = c.out_terminal;
    EXPECT_EQ(SupportsInteractiveUI(io, Env(c.env)), c.want);
  }
}

TEST(IsTerminalTest, DevNullIsNoTerminal) {
  int null_fd = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(IsTerminal(null_fd));
  close(null_fd);
  // No descriptor is -1, as after a failed open, and the answer must still be false.
  EXPECT_FALSE(IsTerminal(-1));
  int master = -1;
  int slave = -1;
  // A pseudo-terminal gives a real terminal even when the tests run without one.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(IsTerminal(slave));
  close(master);
  close(slave);
}

}  // namespace
}  // namespace velkorin::ui
