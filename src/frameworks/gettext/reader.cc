#include "frameworks/gettext/reader.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/strings.h"
#include "frameworks/gettext/tables.h"
#include "frameworks/startup.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::frameworks::gettext {

namespace {

bool IsBlank(std::string_view s) { return TrimPOSpace(s).empty(); }

std::string_view WithoutPrefix(std::string_view line, std::string_view prefix) {
  return line.starts_with(prefix) ? line.substr(prefix.size()) : line;
}

// The flags of a "#," line: the text after "#," split at every comma, each piece trimmed, empty
// pieces left out (so "#, fuzzy,elixir-format" is fuzzy).
void AppendFlags(std::string_view line, std::vector<std::string>& flags) {
  std::string_view rest = TrimPOSpace(line.substr(2));
  while (true) {
    size_t comma = rest.find(',');
    std::string_view piece = TrimPOSpace(rest.substr(0, comma));
    if (!piece.empty()) flags.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
}

// "line N: what", the form of every fault found in a text; the callers name the file.
clierror::Error Located(int64_t line, std::string_view what) {
  return clierror::Plain("line " + std::to_string(line) + ": " + std::string(what));
}

// Whether the string that opens at `quoted[0]` (a double quote) closes on the same line.
bool StringIsClosed(std::string_view quoted) {
  for (size_t i = 1; i < quoted.size(); ++i) {
    if (quoted[i] == '\\') {
      ++i;
    } else if (quoted[i] == '"') {
      return true;
    }
  }
  return false;
}

// The first byte of `text` that does not begin a valid UTF-8 character, as a 1-based line and
// column; none when the whole text is valid.
std::optional<std::pair<int64_t, int64_t>> FirstInvalidUtf8(std::string_view text) {
  if (platform::IsValidUtf8(text)) return std::nullopt;
  int64_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    if (platform::DecodeUtf8(text, i, len) < 0) {
      return std::pair<int64_t, int64_t>(line, static_cast<int64_t>(i - line_start) + 1);
    }
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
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
    if (at == std::string::npos) continue;
    std::string_view rest = TrimPOSpace(std::string_view(line).substr(at + 9));
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    int64_t value = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      if (value <= kMaxGettextPluralSlots) value = value * 10 + (rest[digits] - '0');
      ++digits;
    }
    if (digits > 0) return value;
  }
  return std::nullopt;
}

// About how many strings `text` holds (its lines that begin with msgid or msgid_plural, so a
// plural message counts twice), to size result lists.
size_t EstimatedEntryCount(std::string_view text) {
  size_t count = text.starts_with("msgid") ? 1 : 0;
  for (size_t pos = text.find("\nmsgid"); pos != std::string_view::npos;
       pos = text.find("\nmsgid", pos + 6)) {
    ++count;
  }
  return count;
}

template <typename Fn>
void ForEachMatch(const RE2& re, std::string_view text, Fn&& fn) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    fn(std::string_view(groups[0].data(), groups[0].size()),
       std::string_view(groups[1].data(), groups[1].size()));
    size_t end = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
    pos = groups[0].empty() ? end + 1 : end;
  }
}

}  // namespace

clierror::Result<int64_t> ParseMsgstrIndex(std::string_view line, int64_t line_number) {
  std::string_view rest = line.substr(7);
  size_t close = rest.find(']');
  if (close == std::string_view::npos) return int64_t{0};
  std::string_view digits = rest.substr(0, close);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return int64_t{0};
  }
  int64_t value = 0;
  bool too_large = false;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value >= kMaxGettextPluralSlots) {
      too_large = true;
      break;
    }
  }
  if (negative && value == 0 && !too_large) return int64_t{0};
  if (negative || too_large) {
    std::string shown(rest.substr(0, std::min<size_t>(close, 24)));
    if (close > 24) shown += "...";
    return clierror::Fail(clierror::Plain("line " + std::to_string(line_number) + ": msgstr[" +
                                          shown + "] is outside the plural slots 0 to " +
                                          std::to_string(kMaxGettextPluralSlots - 1)));
  }
  return value;
}

bool PoEntry::IsFuzzy() const {
  for (const std::string& flag : flags) {
    if (flag == "fuzzy") return true;
  }
  return false;
}

namespace {

// What ForEachRawEntry keeps of the entries. The sink may change it while the text is read.
struct RawReadOptions {
  /// Keep the translator comments and references (else they are left empty).
  bool all_comments = true;
  /// Decode the texts, comments and flags (else the entries are left empty: only the faults
  /// of the text are found).
  bool decode = true;
};

// Appends the value of the PO string token `token` to `out`, as ExtractQuotedString reads it.
void AppendQuotedString(std::string_view token, std::string& out) {
  std::string_view trimmed = TrimPOSpace(token);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    std::string_view content = trimmed.substr(1, trimmed.size() - 2);
    if (content.find('\\') == std::string_view::npos) {
      out += content;
    } else {
      out += DecodePOEscapes(content);
    }
    return;
  }
  out += trimmed;
}

// Gives `s` the value of `token` (see AppendQuotedString), reusing its buffer.
void AssignQuotedString(std::string_view token, std::string& s) {
  s.clear();
  AppendQuotedString(token, s);
}

// Empties `entry` and keeps the buffers that its sink left it.
void ResetEntry(PoEntry& entry) {
  entry.translator_comments.clear();
  entry.extracted_comments.clear();
  entry.references.clear();
  entry.flags.clear();
  entry.msgctxt.clear();
  entry.msgid.clear();
  entry.msgid_plural.clear();
  entry.msgstr.clear();
  entry.msgstr_plural.clear();
  entry.line = 0;
}

// Reads the entries of `text` in file order and hands each to `sink` as soon as it ends.
// Fails, naming the line, on a NUL byte, on a string that does not close
// on its line and on a msgstr[n] index outside the plural slots.
template <typename Sink>
clierror::Status ForEachRawEntry(std::string_view text, RawReadOptions& options, Sink&& sink) {
  enum class Keyword { kNone, kMsgctxt, kMsgid, kMsgidPlural, kMsgstr, kMsgstrPlural };
  PoEntry current;
  bool has_msgid = false;
  bool has_msgstr = false;
  Keyword keyword = Keyword::kNone;
  int64_t slot = 0;
  auto finish = [&] {
    if (has_msgid) sink(std::move(current));
    ResetEntry(current);
    has_msgid = false;
    has_msgstr = false;
    keyword = Keyword::kNone;
    slot = 0;
  };
  // A comment, msgctxt or msgid line after the msgstr lines belongs to the next entry.
  auto start_if_done = [&] {
    if (has_msgstr) finish();
  };
  auto mark_line = [&](int64_t number) {
    if (current.line == 0) current.line = number;
  };

  int64_t number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
      return clierror::Fail(Located(number, "NUL byte: this is no PO file"));
    }
    if (!line.starts_with('#')) {
      const size_t quote = line.find('"');
      const bool string_line = quote != std::string_view::npos &&
                               (line.find_first_not_of(" \t") == quote || line.starts_with("msg"));
      if (string_line && !StringIsClosed(line.substr(quote))) {
        return clierror::Fail(Located(number, "end-of-line within string"));
      }
    }

    if (line.starts_with('#')) {
      start_if_done();
      if (!options.decode) continue;
      if (line.starts_with("#.")) {
        current.extracted_comments.emplace_back(WithoutPrefix(line, "#. "));
      } else if (line.starts_with("#:")) {
        if (options.all_comments) current.references.emplace_back(WithoutPrefix(line, "#: "));
      } else if (line.starts_with("#,")) {
        AppendFlags(line, current.flags);
      } else if (line.starts_with("# ") || line == "#") {
        if (options.all_comments) {
          current.translator_comments.emplace_back(WithoutPrefix(line, "# "));
        }
      }
      // Any other "#" line (obsolete "#~", previous "#|", "##") contributes nothing.
      continue;
    }
    if (IsBlank(line)) {
      finish();
      continue;
    }
    const bool decode = options.decode;
    if (line.starts_with("msgctxt ")) {
      start_if_done();
      if (decode) AssignQuotedString(line.substr(8), current.msgctxt);
      keyword = Keyword::kMsgctxt;
      mark_line(number);
    } else if (line.starts_with("msgid ")) {
      start_if_done();
      if (decode) AssignQuotedString(line.substr(6), current.msgid);
      has_msgid = true;
      keyword = Keyword::kMsgid;
      mark_line(number);
    } else if (line.starts_with("msgid_plural ")) {
      if (decode) AssignQuotedString(line.substr(13), current.msgid_plural);
      keyword = Keyword::kMsgidPlural;
    } else if (line.starts_with("msgstr ")) {
      if (decode) AssignQuotedString(line.substr(7), current.msgstr);
      has_msgstr = true;
      keyword = Keyword::kMsgstr;
    } else if (line.starts_with("msgstr[")) {
      auto n = ParseMsgstrIndex(line, number);
      if (!n) return clierror::Fail(n.error());
      slot = *n;
      size_t quote = line.find('"');
      if (decode && quote != std::string_view::npos) {
        auto& slots = current.msgstr_plural;
        if (static_cast<int64_t>(slots.size()) <= slot) slots.resize(static_cast<size_t>(slot) + 1);
        AssignQuotedString(line.substr(quote), slots[static_cast<size_t>(slot)]);
      }
      has_msgstr = true;
      keyword = Keyword::kMsgstrPlural;
    } else if (decode && line.front() == '"') {
      switch (keyword) {
        case Keyword::kMsgctxt:
          AppendQuotedString(line, current.msgctxt);
          break;
        case Keyword::kMsgid:
          AppendQuotedString(line, current.msgid);
          break;
        case Keyword::kMsgidPlural:
          AppendQuotedString(line, current.msgid_plural);
          break;
        case Keyword::kMsgstr:
          AppendQuotedString(line, current.msgstr);
          break;
        case Keyword::kMsgstrPlural:
          if (slot < static_cast<int64_t>(current.msgstr_plural.size())) {
            AppendQuotedString(line, current.msgstr_plural[static_cast<size_t>(slot)]);
          }
          break;
        case Keyword::kNone:
          break;
      }
    }
  }
  finish();
  return {};
}

}  // namespace

clierror::Result<std::vector<PoEntry>> ParseRawPOEntries(std::string_view text) {
  std::vector<PoEntry> entries;
  RawReadOptions options;
  auto st =
      ForEachRawEntry(text, options, [&](PoEntry&& entry) { entries.push_back(std::move(entry)); });
  if (!st) return clierror::Fail(st.error());
  return entries;
}

std::string EncodePhoenixKey(std::string_view context, std::string_view msgid) {
  if (context.empty()) return std::string(msgid);
  std::string key(kPhoenixContextMarker);
  key += platform::Base64URLEncode(context);
  key += ':';
  key += platform::Base64URLEncode(msgid);
  return key;
}

std::pair<std::string, std::string> DecodePhoenixKey(std::string_view key) {
  if (size_t nul = key.find('\0'); nul != std::string_view::npos) {
    return {std::string(key.substr(0, nul)), std::string(key.substr(nul + 1))};
  }
  if (key.starts_with(kPhoenixContextMarker)) {
    std::string_view rest = key.substr(kPhoenixContextMarker.size());
    if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
      auto context = platform::Base64URLDecode(rest.substr(0, colon));
      auto msgid = platform::Base64URLDecode(rest.substr(colon + 1));
      if (context && msgid) return {std::move(*context), std::move(*msgid)};
    }
  }
  return {std::string(), std::string(key)};
}

namespace {

// The named placeholder that begins at `text[at]` ("%{" up to the first "}", with at least one
// character between; the length of the whole), or 0.
size_t NamedPlaceholderAt(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || text[at + 1] != '{') return 0;
  size_t close = text.find('}', at + 2);
  if (close == std::string_view::npos || close == at + 2) return 0;
  return close + 1 - at;
}

// The printf placeholder that begins at `text[at]` (a "%", flags among "-+# 0", digits, an
// optional "." and digits, then one of "diouxXeEfgGscp"; the length of the whole), or 0. Flags,
// digits and the dot are never conversion letters, so the placeholder ends at the first byte
// that is none of them, and the greedy reading of each part is the only one that can match.
size_t PrintfPlaceholderAt(std::string_view text, size_t at) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = at + 1;
  while (i < text.size() && std::string_view("-+# 0").find(text[i]) != std::string_view::npos) {
    ++i;
  }
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i >= text.size() ||
      std::string_view("diouxXeEfgGscp").find(text[i]) == std::string_view::npos) {
    return 0;
  }
  return i + 1 - at;
}

// Calls `fn(whole)` for each placeholder `length_at` finds, left to right, none overlapping.
template <typename LengthAt, typename Fn>
void ForEachPlaceholder(std::string_view text, LengthAt&& length_at, Fn&& fn) {
  for (size_t pos = text.find('%'); pos != std::string_view::npos;) {
    if (size_t length = length_at(text, pos); length > 0) {
      fn(text.substr(pos, length));
      pos = text.find('%', pos + length);
    } else {
      pos = text.find('%', pos + 1);
    }
  }
}

}  // namespace

std::vector<PlaceholderInfo> ExtractPOPlaceholders(std::string_view text) {
  std::vector<PlaceholderInfo> placeholders;
  if (text.find('%') == std::string_view::npos) return placeholders;
  // Whether a pattern was met before (and if not, note it): a look through the few found so
  // far, or through an index once there are many. The views point into `text`.
  std::vector<std::string_view> found;
  std::unordered_set<std::string_view> index;
  auto seen = [&](std::string_view whole) {
    if (found.size() < 16) {
      if (std::find(found.begin(), found.end(), whole) != found.end()) return true;
    } else {
      if (index.empty()) index.insert(found.begin(), found.end());
      if (!index.insert(whole).second) return true;
    }
    found.push_back(whole);
    return false;
  };
  if (!platform::IsValidUtf8(text)) {
    // The patterns read UTF-8 characters; bytes that are none are left to them.
    ForEachMatch(Tables().po_named_placeholder_pattern, text,
                 [&](std::string_view whole, std::string_view name) {
                   if (seen(whole)) return;
                   placeholders.push_back({.pattern = std::string(whole), .id = std::string(name)});
                 });
    ForEachMatch(frameworks::Tables().printf_placeholder_pattern, text,
                 [&](std::string_view whole, std::string_view) {
                   if (seen(whole)) return;
                   placeholders.push_back({.pattern = std::string(whole)});
                 });
    return placeholders;
  }
  ForEachPlaceholder(text, NamedPlaceholderAt, [&](std::string_view whole) {
    if (seen(whole)) return;
    placeholders.push_back(
        {.pattern = std::string(whole), .id = std::string(whole.substr(2, whole.size() - 3))});
  });
  ForEachPlaceholder(text, PrintfPlaceholderAt, [&](std::string_view whole) {
    if (seen(whole)) return;
    placeholders.push_back({.pattern = std::string(whole)});
  });
  return placeholders;
}

namespace {

// PoEntryToStringEntries appending to `strings`, taking the texts of `entry` where it can.
void AppendStringEntries(const std::string& path, PoEntry&& entry,
                         std::vector<StringEntry>& strings) {
  if (IsBlank(entry.msgid)) return;
  StringEntry base;
  base.key = EncodePhoenixKey(entry.msgctxt, entry.msgid);
  base.file = path;
  base.line = entry.line;
  if (entry.extracted_comments.size() == 1) {
    base.comment = std::move(entry.extracted_comments.front());
  } else {
    base.comment = platform::Join(entry.extracted_comments, "\n");
  }
  if (entry.msgid_plural.empty()) {
    base.placeholders = ExtractPOPlaceholders(entry.msgid);
    base.value = std::move(entry.msgid);
    strings.push_back(std::move(base));
    return;
  }
  base.plural_source = entry.msgid_plural;
  StringEntry one = base;
  one.placeholders = ExtractPOPlaceholders(entry.msgid);
  one.value = std::move(entry.msgid);
  one.plural_form = "one";
  strings.push_back(std::move(one));
  base.placeholders = ExtractPOPlaceholders(entry.msgid_plural);
  base.value = std::move(entry.msgid_plural);
  base.plural_form = "other";
  strings.push_back(std::move(base));
}

}  // namespace

std::vector<StringEntry> PoEntryToStringEntries(const std::string& path, const PoEntry& entry) {
  std::vector<StringEntry> strings;
  AppendStringEntries(path, PoEntry(entry), strings);
  return strings;
}

clierror::Result<std::vector<StringEntry>> ParsePOFile(std::string_view text,
                                                       const std::string& path) {
  std::vector<StringEntry> strings;
  strings.reserve(EstimatedEntryCount(text));
  RawReadOptions options{.all_comments = false};
  auto st = ForEachRawEntry(text, options, [&](PoEntry&& entry) {
    AppendStringEntries(path, std::move(entry), strings);
  });
  if (!st) return clierror::Fail(st.error());
  if (auto st = CheckPOTextIsUtf8(text); !st) return clierror::Fail(st.error());
  return strings;
}

std::optional<int64_t> NPluralsFromHeaderText(std::string_view header) {
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t nl = header.find('\n', pos);
    std::string_view line = header.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? header.size() + 1 : nl + 1;
    if (line.find("Plural-Forms:") == std::string_view::npos) continue;
    size_t at = line.find("nplurals=");
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at + 9);
    size_t digits = 0;
    int64_t value = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      // Saturate: a count this large is refused by every caller that uses it.
      if (value < (int64_t{1} << 40)) value = value * 10 + (rest[digits] - '0');
      ++digits;
    }
    if (digits > 0 && value > 0) return value;
  }
  return std::nullopt;
}

std::optional<int64_t> ParseFileNPlurals(const std::vector<PoEntry>& entries) {
  for (const PoEntry& entry : entries) {
    if (IsBlank(entry.msgid)) return NPluralsFromHeaderText(entry.msgstr);
  }
  return std::nullopt;
}

clierror::Status CheckPOTextIsUtf8(std::string_view text) {
  auto invalid = FirstInvalidUtf8(text);
  if (!invalid) return {};
  return clierror::Fail(clierror::Plain(
      "line " + std::to_string(invalid->first) + ", column " + std::to_string(invalid->second) +
      ": invalid multibyte sequence (PO files are read as UTF-8)"));
}

namespace {

// The refusals of a target beyond its syntax: a charset other than UTF-8 (checked first, so a
// Latin-1 file is named as such), bytes that are not UTF-8, an absurd nplurals count.
clierror::Status CheckTargetHeader(const PoEntry* header, std::string_view text) {
  if (header != nullptr) {
    const std::string charset = DeclaredCharset(header->msgstr);
    if (!charset.empty() && !platform::EqualFoldAscii(charset, "UTF-8") &&
        !platform::EqualFoldAscii(charset, "UTF8") && charset != "CHARSET") {
      return clierror::Fail(
          Located(header->line,
                  "the file is encoded in " + charset +
                      "; only UTF-8 catalogs can be updated (convert it first, e.g. with msgconv "
                      "--to-code=UTF-8)"));
    }
  }
  if (auto st = CheckPOTextIsUtf8(text); !st) return st;
  if (header != nullptr) {
    if (auto n = DeclaredNPluralsLoosely(header->msgstr); n && *n > kMaxGettextPluralSlots) {
      return clierror::Fail(Located(header->line, "the header's nplurals is above " +
                                                      std::to_string(kMaxGettextPluralSlots) +
                                                      ", the most plural forms supported"));
    }
  }
  return {};
}

}  // namespace

clierror::Status CheckTargetPOText(std::string_view text) {
  std::optional<PoEntry> header;
  RawReadOptions options{.all_comments = false};
  auto st = ForEachRawEntry(text, options, [&](PoEntry&& entry) {
    if (!header && IsBlank(entry.msgid)) {
      header = std::move(entry);
      // Past the header only the faults of the text matter.
      options.decode = false;
    }
  });
  if (!st) return st;
  return CheckTargetHeader(header ? &*header : nullptr, text);
}

clierror::Result<std::vector<StringEntry>> ExtractTargetTranslations(const std::string& path,
                                                                     std::string_view language) {
  auto text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  std::vector<StringEntry> strings;
  strings.reserve(EstimatedEntryCount(*text));
  std::optional<PoEntry> header;
  bool unknown_slot = false;
  RawReadOptions options{.all_comments = false};
  auto st = ForEachRawEntry(*text, options, [&](PoEntry&& entry) {
    if (IsBlank(entry.msgid)) {
      if (!header) header = std::move(entry);
      return;
    }
    if (entry.IsFuzzy()) return;
    std::string key = EncodePhoenixKey(entry.msgctxt, entry.msgid);
    if (entry.msgid_plural.empty()) {
      if (IsBlank(entry.msgstr)) return;
      strings.push_back(StringEntry{.key = std::move(key), .value = std::move(entry.msgstr)});
      return;
    }
    for (size_t j = 0; j < entry.msgstr_plural.size(); ++j) {
      if (IsBlank(entry.msgstr_plural[j])) continue;
      std::optional<std::string> form = GettextIndexToCLDRForm(language, static_cast<int64_t>(j));
      if (!form) {
        form = "_unknown_slot_" + std::to_string(j);
        unknown_slot = true;
      }
      strings.push_back(StringEntry{.key = key,
                                    .value = std::move(entry.msgstr_plural[j]),
                                    .plural_form = std::move(*form),
                                    .plural_source = entry.msgid_plural});
    }
  });
  if (!st) return clierror::Fail(st.error());
  // Whatever the update would refuse is refused here already, while the scan reads the keys.
  if (auto checked = CheckTargetHeader(header ? &*header : nullptr, *text); !checked) {
    return clierror::Fail(checked.error());
  }
  if (!header || !NPluralsFromHeaderText(header->msgstr)) {
    platform::Warn("Warning: " + path +
                   " has no Plural-Forms header; assuming GNU default (nplurals=2)\n");
  }
  if (unknown_slot) {
    platform::Warn("Warning: " + path + " has msgstr slot(s) outside the canonical table for " +
                   platform::Quote(language) + "; preserving under synthetic tags\n");
  }
  return strings;
}

}  // namespace velkorin::frameworks::gettext
