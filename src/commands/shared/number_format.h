// How a count is written for people where its digits are grouped ("1,234"): the word counts of
// translate's usage and quota.
#pragma once

#include <cstdint>
#include <string>

namespace velkorin::commands {

/// `n` with "," between groups of three digits: "1,234,567", "-12,345".
std::string FormatIntWithCommas(int64_t n);

}  // namespace velkorin::commands
