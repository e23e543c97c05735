/*
 * Writes an integer in decimal with commas between groups of three digits.
 */
#include "commands/shared/number_format.h"

namespace velkorin::commands {

std::string FormatIntWithCommas(int64_t n) {
  if (n == 0) return "0";
  const bool negative = n < 0;
  // Negating the smallest int64_t would overflow, so one is added before negating and again
  // afterwards as unsigned.
  const uint64_t magnitude =
      negative ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (negative) out.push_back('-');
  // For 1234567, lead is 1 and commas go before indexes 1 and 4.
  const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && i >= lead && (i - lead) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace velkorin::commands
