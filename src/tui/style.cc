/*
 * Turns a style into escape codes in steps: DetectColorProfile settles what the output takes,
 * Codes joins the matching numbers with semicolons, and Render puts them around the text line by
 * line. Colours the profile cannot show are mapped to one of the 16 basic ones or left out. The
 * lookup is passed in, so the profile can be worked out without the real environment.
 */
#include "tui/style.h"

#include <cstdlib>
#include <string>

namespace velkorin::tui {
namespace {

// The nearest basic colour (0-15) of a 256-palette entry, for 16-colour terminals.
int ToBasic(int index) {
  if (index < 16) return index;
  if (index >= 232) {  // grey ramp
    // The 24 greys fall into four groups of six: black, bright black, white, bright white.
    int level = index - 232;
    return level < 6 ? 0 : level < 12 ? 8 : level < 18 ? 7 : 15;
  }
  // The colour cube holds 36r + 6g + b with channels 0 to 5. A channel counts when it is over half
  // the largest: 208 gives r=5, g=2, b=0, so just red, made bright by the 5, which is 9.
  int v = index - 16;
  int r = v / 36, g = (v / 6) % 6, b = v % 6;
  int max = std::max({r, g, b});
  if (max == 0) return 0;
  int bits = (r * 2 > max ? 1 : 0) | (g * 2 > max ? 2 : 0) | (b * 2 > max ? 4 : 0);
  return bits + (max >= 4 ? 8 : 0);
}

void AppendColor(std::string& codes, Color c, bool background, ColorProfile profile) {
  if (!codes.empty()) codes += ';';
  if (profile == ColorProfile::kAnsi256 && c.index >= 16) {
    codes += background ? "48;5;" : "38;5;";
    codes += std::to_string(c.index);
    return;
  }
  int basic = ToBasic(c.index);
  // Basic 9 as a background gives 100 + 1 = 101; as a foreground, 91.
  int base = background ? (basic < 8 ? 40 : 100) : (basic < 8 ? 30 : 90);
  codes += std::to_string(base + basic % 8);
}

}  // namespace

std::optional<std::string> GetEnv(std::string_view name) {
  // The copy adds the ending null that getenv needs and a string_view may lack.
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

ColorProfile DetectColorProfile(bool output_is_terminal, const EnvLookup& env) {
  if (!output_is_terminal) return ColorProfile::kNone;
  std::string term = env("TERM").value_or("");
  // Tested before NO_COLOR, so a dumb terminal gets no attributes either.
  if (term == "dumb") return ColorProfile::kNone;
  if (!env("NO_COLOR").value_or("").empty()) return ColorProfile::kNoColor;
  std::string colorterm = env("COLORTERM").value_or("");
  if (colorterm == "truecolor" || colorterm == "24bit" ||
      term.find("256color") != std::string::npos || term.find("direct") != std::string::npos) {
    return ColorProfile::kAnsi256;
  }
  return ColorProfile::kAnsi;
}

std::string Style::Codes(ColorProfile profile) const {
  std::string codes;
  auto add = [&](bool on, const char* code) {
    if (!on) return;
    if (!codes.empty()) codes += ';';
    codes += code;
  };
  add(bold_, "1");
  add(faint_, "2");
  add(italic_, "3");
  add(underline_, "4");
  add(reverse_, "7");
  if (profile == ColorProfile::kAnsi || profile == ColorProfile::kAnsi256) {
    if (fg_) AppendColor(codes, *fg_, false, profile);
    if (bg_) AppendColor(codes, *bg_, true, profile);
  }
  return codes;
}

std::string Style::Render(std::string_view text, ColorProfile profile) const {
  if (profile == ColorProfile::kNone) return std::string(text);
  std::string codes = Codes(profile);
  // Without this, an empty style would send a bare reset before each line.
  if (codes.empty()) return std::string(text);
  std::string start = "\x1b[" + codes + "m";
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    // Empty lines get no codes, so "a\n\nb" is wrapped twice, not three times.
    if (!line.empty()) {
      out += start;
      out += line;
      out += "\x1b[0m";
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    pos = nl + 1;
  }
  return out;
}

}  // namespace velkorin::tui
