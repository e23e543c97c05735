// The common rules for the number of positional arguments a command accepts. Their error texts
// are the conventional English ones of command-line parsers, so scripts and users recognise them.
#pragma once

#include <cstddef>

#include "cli/command.h"

namespace velkorin::cli {

/// No arguments: `unknown command "x" for "<path>"` (with suggestions when the command has
/// sub-commands).
ArgsRule NoArgs();
/// Any arguments.
ArgsRule ArbitraryArgs();
/// Exactly n: "accepts n arg(s), received m".
ArgsRule ExactArgs(size_t n);
/// Between min and max: "accepts between min and max arg(s), received m".
ArgsRule RangeArgs(size_t min, size_t max);
/// At least n: "requires at least n arg(s), only received m".
ArgsRule MinimumNArgs(size_t n);
/// At most n: "accepts at most n arg(s), received m".
ArgsRule MaximumNArgs(size_t n);
/// Only the command's valid_args: `invalid argument "x" for "<path>"`.
ArgsRule OnlyValidArgs();

}  // namespace velkorin::cli
