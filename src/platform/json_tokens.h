// The tokens of strict JSON read at a position of a text, for the readers that go over a text
// once without building a document (the flat view of i18next files, the quick reader of go-i18n
// keys, the decoding of the service's replies into records). What they accept is what
// nlohmann's strict reader accepts token by token: white space is space, tab, line feed and
// carriage return; strings hold no control character and only valid UTF-8; numbers follow the
// JSON grammar. One difference: a number too large for a double is a number here, which
// nlohmann refuses; a reader that needs its value decides.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::platform {

/// A position in a JSON text and the reading of one token there. Each Read* starts at the
/// token's first byte; on success the position is just after the token, on failure it is at the
/// offending byte and `failure()` tells why. No Read* allocates.
class JSONTokens {
 public:
  explicit JSONTokens(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  size_t pos() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  bool AtEnd() const { return pos_ >= text_.size(); }

  /// Steps over the byte at the position when it is `c`.
  bool Take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  /// Whether the byte at the position is `c`.
  bool At(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  /// Steps over JSON white space.
  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  /// Reads the string token at the position (its opening quote): `raw` is its text between the
  /// quotes as written and `escaped` tells whether that text holds a backslash escape. The
  /// escapes are checked for form (\uXXXX with four hex digits), not for surrogate pairs.
  bool ReadString(std::string_view& raw, bool& escaped);
  /// Reads the number token at the position; `has_exponent` tells whether it has an exponent.
  bool ReadNumber(bool* has_exponent = nullptr);
  /// Reads `word` ("true", "false" or "null") at the position.
  bool ReadLiteral(std::string_view word);

  /// Why the last Read* failed, for error messages ("unterminated string", ...).
  const char* failure() const { return failure_; }

 private:
  bool Fail(const char* reason) {
    failure_ = reason;
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  const char* failure_ = "";
};

/// Appends to `out` the text of a string token whose `raw` content ReadString accepted, escapes
/// decoded. A \u escape of a lone surrogate, which names no character, appends U+FFFD; the
/// result is false when there was one.
bool DecodeJSONString(std::string_view raw, std::string& out);

}  // namespace velkorin::platform
