/*
 * Builds the rules that decide whether a command's positional arguments are acceptable. Each
 * function returns a closure that holds its limits by value, so a rule can be stored in a
 * command's definition and run later, after flags have been parsed out. A rule returns an empty
 * status to accept or an error to refuse.
 */
#include "cli/args.h"

#include <algorithm>
#include <string>

#include "platform/strings.h"

namespace velkorin::cli {

namespace {

using clierror::Fail;
using clierror::Plain;
using Args = std::vector<std::string>;

}  // namespace

ArgsRule NoArgs() {
  return [](const Command& cmd, const Args& args) -> clierror::Status {
    // Only the first extra word is reported, as if it were a mistyped sub-command.
    if (!args.empty()) return Fail(UnknownCommandError(cmd, args[0]));
    return {};
  };
}

ArgsRule ArbitraryArgs() {
  return [](const Command&, const Args&) -> clierror::Status { return {}; };
}

ArgsRule ExactArgs(size_t n) {
  return [n](const Command&, const Args& args) -> clierror::Status {
    if (args.size() != n) {
      return Fail(Plain("accepts " + std::to_string(n) + " arg(s), received " +
                        std::to_string(args.size())));
    }
    return {};
  };
}

// Both ends are included: RangeArgs(1, 2) accepts one or two arguments and refuses none or three.
// A min above max would refuse every count.
ArgsRule RangeArgs(size_t min, size_t max) {
  return [min, max](const Command&, const Args& args) -> clierror::Status {
    if (args.size() < min || args.size() > max) {
      return Fail(Plain("accepts between " + std::to_string(min) + " and " + std::to_string(max) +
                        " arg(s), received " + std::to_string(args.size())));
    }
    return {};
  };
}

ArgsRule MinimumNArgs(size_t n) {
  return [n](const Command&, const Args& args) -> clierror::Status {
    if (args.size() < n) {
      return Fail(Plain("requires at least " + std::to_string(n) + " arg(s), only received " +
                        std::to_string(args.size())));
    }
    return {};
  };
}

ArgsRule MaximumNArgs(size_t n) {
  return [n](const Command&, const Args& args) -> clierror::Status {
    if (args.size() > n) {
      return Fail(Plain("accepts at most " + std::to_string(n) + " arg(s), received " +
                        std::to_string(args.size())));
    }
    return {};
  };
}

ArgsRule OnlyValidArgs() {
  return [](const Command& cmd, const Args& args) -> clierror::Status {
    // The list is read from the command when the rule runs, so one rule serves any command. No
    // arguments at all pass, and the comparison is exact, including case.
    const auto& valid = cmd.def().valid_args;
    for (const std::string& a : args) {
      if (std::find(valid.begin(), valid.end(), a) == valid.end()) {
        return Fail(Plain("invalid argument " + platform::Quote(a) + " for " +
                          platform::Quote(cmd.CommandPath())));
      }
    }
    return {};
  };
}

}  // namespace velkorin::cli
