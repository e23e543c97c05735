// Terminal text styling (bold, reverse, colours) that degrades to plain text: no colour when
// NO_COLOR is set, no escape codes at all when the output is not a terminal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkorin::tui {

/// How much styling an output takes.
enum class ColorProfile {
  kNone,     // no escape codes (a file, a pipe, TERM=dumb)
  kNoColor,  // text attributes (bold, reverse, ...) but no colours (NO_COLOR)
  kAnsi,     // the 16 basic colours
  kAnsi256,  // the 256-colour palette
};

/// Looks up an environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

/// The process environment (getenv).
std::optional<std::string> GetEnv(std::string_view name);

/// The profile for an output: kNone when it is no terminal or TERM is "dumb"; kNoColor when
/// NO_COLOR is set to a non-empty value; kAnsi256 when TERM or COLORTERM says 256 colours or
/// more; kAnsi otherwise.
ColorProfile DetectColorProfile(bool output_is_terminal, const EnvLookup& env = GetEnv);

/// A colour of the 256-colour palette; 0 to 15 are the basic ANSI colours.
struct Color {
  int index = 0;
  /// The basic colours by name.
  static constexpr Color Black() { return {0}; }
  static constexpr Color Red() { return {1}; }
  static constexpr Color Green() { return {2}; }
  static constexpr Color Yellow() { return {3}; }
  static constexpr Color Blue() { return {4}; }
  static constexpr Color Magenta() { return {5}; }
  static constexpr Color Cyan() { return {6}; }
  static constexpr Color White() { return {7}; }
  static constexpr Color BrightBlack() { return {8}; }
};

/// A set of attributes and colours applied to text by Render.
class Style {
 public:
  /// Setters of the attributes and colours; each returns the style, for chaining.
  Style& Bold(bool on = true) {
    bold_ = on;
    return *this;
  }
  Style& Faint(bool on = true) {
    faint_ = on;
    return *this;
  }
  Style& Italic(bool on = true) {
    italic_ = on;
    return *this;
  }
  Style& Underline(bool on = true) {
    underline_ = on;
    return *this;
  }
  Style& Reverse(bool on = true) {
    reverse_ = on;
    return *this;
  }
  Style& Foreground(Color c) {
    fg_ = c;
    return *this;
  }
  Style& Background(Color c) {
    bg_ = c;
    return *this;
  }

  /// `text` styled for `profile`: each line is wrapped in its own start and reset codes, so a
  /// style never runs into the next line; with kNone the text comes back unchanged.
  std::string Render(std::string_view text, ColorProfile profile) const;

 private:
  std::string Codes(ColorProfile profile) const;

  bool bold_ = false;
  bool faint_ = false;
  bool italic_ = false;
  bool underline_ = false;
  bool reverse_ = false;
  std::optional<Color> fg_;
  std::optional<Color> bg_;
};

}  // namespace velkorin::tui
