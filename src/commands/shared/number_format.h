// How every command writes a count for people: digits grouped the same way everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace velkorin::commands {

/// `n` with "," between groups of three digits: "1,234,567", "-12,345".
std::string FormatIntWithCommas(int64_t n);

}  // namespace velkorin::commands
