/*
 * Decides whether the text of a PO file can be handled as UTF-8 and whether a target's header
 * stays within the supported plural forms. CheckTargetPOHeader looks at the declared charset, then
 * at the bytes through CheckPOTextIsUtf8, then at the plural count, and returns the first failure.
 * The two header readers work on the decoded msgstr of the header entry, one line at a time.
 */
#include "frameworks/gettext/target_checks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/strings.h"
#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::gettext {

namespace {

// The first byte of `text` that does not begin a valid UTF-8 character, as a 1-based line and
// column; none when the whole text is valid.
std::optional<std::pair<int64_t, int64_t>> FirstInvalidUtf8(std::string_view text) {
  if (platform::IsValidUtf8(text)) return std::nullopt;
  int64_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    if (platform::DecodeUtf8(text, i, len) < 0) {
      // The column counts bytes: after a two-byte é at the start of a line, a bad byte is reported
      // at column 3.
      return std::pair<int64_t, int64_t>(line, static_cast<int64_t>(i - line_start) + 1);
    }
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
    // Moves on by at least one byte, so the loop ends even if a length of 0 is reported.
    i += len == 0 ? 1 : len;
  }
  return std::nullopt;
}

// The value of "charset=" on the header's Content-Type line ("" when it names none).
std::string DeclaredCharset(std::string_view header) {
  for (const std::string& line : platform::Split(header, '\n')) {
    if (line.find("Content-Type:") == std::string::npos) continue;
    size_t at = line.find("charset=");
    if (at == std::string::npos) return "";
    // Skips the 8 characters of "charset=". The value runs to the next separator or, when there is
    // none, to the end of the line.
    std::string_view rest = std::string_view(line).substr(at + 8);
    size_t end = rest.find_first_of("; \t\r");
    return std::string(TrimPOSpace(rest.substr(0, end)));
  }
  return "";
}

// The "nplurals=" count of the header's Plural-Forms line as written (white space and a sign
// allowed before the digits), saturated above kMaxGettextPluralSlots; none when it names none.
std::optional<int64_t> DeclaredNPluralsLoosely(std::string_view header) {
  for (const std::string& line : platform::Split(header, '\n')) {
    if (line.find("Plural-Forms:") == std::string::npos) continue;
    size_t at = line.find("nplurals=");
    // A Plural-Forms line without a count does not end the search, unlike the first Content-Type
    // line in DeclaredCharset.
    if (at == std::string::npos) continue;
    std::string_view rest = TrimPOSpace(std::string_view(line).substr(at + 9));
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    int64_t value = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      // Stops growing once the value is above the limit, so a very long number cannot overflow and
      // still compares as too large. The remaining digits are only counted.
      if (value <= kMaxGettextPluralSlots) value = value * 10 + (rest[digits] - '0');
      ++digits;
    }
    if (digits > 0) return value;
  }
  return std::nullopt;
}

}  // namespace

clierror::Status CheckPOTextIsUtf8(std::string_view text) {
  auto invalid = FirstInvalidUtf8(text);
  if (!invalid) return {};
  return clierror::Fail(clierror::Plain(
      "line " + std::to_string(invalid->first) + ", column " + std::to_string(invalid->second) +
      ": invalid multibyte sequence (PO files are read as UTF-8)"));
}

clierror::Status CheckTargetPOHeader(const PoEntry* header, std::string_view text) {
  if (header != nullptr) {
    const std::string charset = DeclaredCharset(header->msgstr);
    // CHARSET in capitals is the placeholder that gettext templates carry before a charset is
    // filled in, so it is not taken as a declared encoding.
    if (!charset.empty() && !platform::EqualFoldAscii(charset, "UTF-8") &&
        !platform::EqualFoldAscii(charset, "UTF8") && charset != "CHARSET") {
      return clierror::Fail(PoLineError(
          header->line,
          "the file is encoded in " + charset +
              "; only UTF-8 catalogs can be updated (convert it first, e.g. with msgconv "
              "--to-code=UTF-8)"));
    }
  }
  // Runs after the charset test so that a file declaring another encoding gets the message naming
  // it, not one about an invalid byte. Without a header this is the only check made.
  if (auto st = CheckPOTextIsUtf8(text); !st) return st;
  if (header != nullptr) {
    if (auto n = DeclaredNPluralsLoosely(header->msgstr); n && *n > kMaxGettextPluralSlots) {
      return clierror::Fail(PoLineError(header->line, "the header's nplurals is above " +
                                                          std::to_string(kMaxGettextPluralSlots) +
                                                          ", the most plural forms supported"));
    }
  }
  return {};
}

}  // namespace velkorin::frameworks::gettext
