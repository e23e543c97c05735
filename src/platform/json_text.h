// JSON text pieces shared by every JSON writer of the program: string literals with our own
// escaping and numbers in their shortest exact form.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::platform {

/// Appends `s` to `out` as a JSON string literal, quotes included: `"` and `\` get a backslash;
/// \b \f \n \r \t as such; other bytes below 0x20 as \u00XX (lower-case hex); every byte that
/// is not part of valid UTF-8 as \ufffd; U+2028 and U+2029 (line ends in JavaScript) as \u2028
/// and \u2029; with `escape_html` also "<", ">" and "&" as \u003c, \u003e, \u0026. Everything
/// else, DEL and non-ASCII included, is written unchanged.
void AppendJSONString(std::string& out, std::string_view s, bool escape_html);

/// Appends the shortest text that reads back as `value`: plain decimal for magnitudes from 1e-6
/// up to 1e21, else exponent form with at least one exponent digit ("1e-7", "1e+21"). NaN and
/// the infinities, which JSON cannot hold, append nothing and give false.
bool AppendJSONNumber(std::string& out, double value);

}  // namespace velkorin::platform
