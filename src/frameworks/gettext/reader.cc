#include "frameworks/gettext/reader.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "collections/position_table.h"
#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/gettext/entry_blocks.h"
#include "frameworks/gettext/placeholders.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/strings.h"
#include "frameworks/gettext/target_checks.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::frameworks::gettext {

namespace {

bool IsBlank(std::string_view s) { return TrimPOSpace(s).empty(); }

std::string_view WithoutPrefix(std::string_view line, std::string_view prefix) {
  return line.starts_with(prefix) ? line.substr(prefix.size()) : line;
}

// The text of a translator comment ("# ...", or "#" alone) or reference ("#: ..."): the line
// after its marker and the one blank that follows it.
std::string_view CommentText(std::string_view line) {
  std::string_view rest = line.substr(line.starts_with("#:") ? 2 : 1);
  return rest.starts_with(' ') ? rest.substr(1) : rest;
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

}  // namespace

clierror::Error PoLineError(int64_t line, std::string_view what) {
  return clierror::Plain("line " + std::to_string(line) + ": " + std::string(what));
}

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
      return clierror::Fail(PoLineError(number, "NUL byte: this is no PO file"));
    }
    if (!line.starts_with('#')) {
      const size_t quote = line.find('"');
      const bool string_line = quote != std::string_view::npos &&
                               (line.find_first_not_of(" \t") == quote || line.starts_with("msg"));
      if (string_line && !StringIsClosed(line.substr(quote))) {
        return clierror::Fail(PoLineError(number, "end-of-line within string"));
      }
    }

    if (line.starts_with('#')) {
      start_if_done();
      if (!options.decode) continue;
      if (line.starts_with("#.")) {
        current.extracted_comments.emplace_back(WithoutPrefix(line, "#. "));
      } else if (line.starts_with("#:")) {
        if (options.all_comments) current.references.emplace_back(CommentText(line));
      } else if (line.starts_with("#,")) {
        AppendPOFlags(line.substr(2), current.flags);
      } else if (line.starts_with("# ") || line == "#") {
        if (options.all_comments) current.translator_comments.emplace_back(CommentText(line));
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

namespace {

// Whether the key of a message is its msgid itself: it has no context, and the msgid cannot be
// read as a key of the marker form (it neither begins with the marker nor holds a NUL byte).
bool KeyIsTheMsgid(std::string_view context, std::string_view msgid) {
  return context.empty() && !msgid.starts_with(kPhoenixContextMarker) &&
         msgid.find('\0') == std::string_view::npos;
}

}  // namespace

std::string EncodePhoenixKey(std::string_view context, std::string_view msgid) {
  if (KeyIsTheMsgid(context, msgid)) return std::string(msgid);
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

// PoEntryToStringEntries appending to `strings` under `key` (the entry's), taking the texts of
// `entry` where it can.
void AppendStringEntries(const model::SparseText& path, std::string key, PoEntry&& entry,
                         std::vector<StringEntry>& strings) {
  StringEntry base;
  base.key = std::move(key);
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
  if (IsBlank(entry.msgid)) return strings;
  AppendStringEntries(model::SparseText(path), EncodePhoenixKey(entry.msgctxt, entry.msgid),
                      PoEntry(entry), strings);
  return strings;
}

clierror::Error DuplicateMessageError(int64_t line, int64_t first_line, std::string_view msgctxt,
                                      std::string_view msgid) {
  std::string what = "duplicate message definition: ";
  if (!msgctxt.empty()) what += "msgctxt " + platform::Quote(msgctxt) + " ";
  what += "msgid " + platform::Quote(msgid) + " (first defined at line " +
          std::to_string(first_line) + ")";
  return PoLineError(line, what);
}

namespace {

// The first message of `strings` (in file order) defined a second time, with its first
// definition: the one msgfmt names. A plural message's "other" string is passed over (its "one"
// stands for it).
std::optional<std::pair<const StringEntry*, const StringEntry*>> FirstRedefinition(
    const std::vector<StringEntry>& strings) {
  using collections::PositionTable;
  std::vector<const StringEntry*> seen;
  PositionTable table;
  table.Reserve(strings.size());
  for (const StringEntry& e : strings) {
    if (e.plural_form == "other") continue;
    const uint64_t hash = PositionTable::Hash(e.key);
    const uint32_t first = table.Find(hash, [&](uint32_t i) { return seen[i]->key == e.key; });
    if (first != PositionTable::kNone) return std::pair(seen[first], &e);
    table.Add(hash);
    seen.push_back(&e);
  }
  return std::nullopt;
}

}  // namespace

clierror::Result<std::vector<StringEntry>> ParsePOFile(std::string_view text,
                                                       const std::string& path) {
  std::vector<StringEntry> strings;
  strings.reserve(EstimatedEntryCount(text));
  const model::SparseText file(path);  // one copy of the path for every entry
  RawReadOptions options{.all_comments = false};
  auto st = ForEachRawEntry(text, options, [&](PoEntry&& entry) {
    if (IsBlank(entry.msgid)) return;
    AppendStringEntries(file, EncodePhoenixKey(entry.msgctxt, entry.msgid), std::move(entry),
                        strings);
  });
  if (!st) return clierror::Fail(st.error());
  // msgfmt refuses a message defined twice.
  if (auto twice = FirstRedefinition(strings)) {
    const auto [context, msgid] = DecodePhoenixKey(twice->second->key);
    return clierror::Fail(
        DuplicateMessageError(twice->second->line, twice->first->line, context, msgid));
  }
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
  return CheckTargetPOHeader(header ? &*header : nullptr, text);
}

namespace {

// Calls `fn(key, value, form, plural_source)` for each translated string of the target text
// `text` (the file `path`) for `language`, as ExtractTargetTranslations gives them (`form` and
// `plural_source` empty for a singular), then checks the text and warns as it does.
template <typename Fn>
clierror::Status ForEachTargetTranslation(std::string_view text, const std::string& path,
                                          std::string_view language, OnceWarnings* once, Fn fn) {
  std::optional<PoEntry> header;
  bool unknown_slot = false;
  RawReadOptions options{.all_comments = false};
  auto st = ForEachRawEntry(text, options, [&](PoEntry&& entry) {
    if (IsBlank(entry.msgid)) {
      if (!header) header = std::move(entry);
      return;
    }
    if (entry.IsFuzzy()) return;
    std::string key = EncodePhoenixKey(entry.msgctxt, entry.msgid);
    if (entry.msgid_plural.empty()) {
      if (IsBlank(entry.msgstr)) return;
      fn(std::move(key), std::move(entry.msgstr), std::string(), std::string_view());
      return;
    }
    for (size_t j = 0; j < entry.msgstr_plural.size(); ++j) {
      if (IsBlank(entry.msgstr_plural[j])) continue;
      std::optional<std::string> form = GettextIndexToCLDRForm(language, static_cast<int64_t>(j));
      if (!form) {
        form = "_unknown_slot_" + std::to_string(j);
        unknown_slot = true;
      }
      fn(std::string(key), std::move(entry.msgstr_plural[j]), std::move(*form),
         std::string_view(entry.msgid_plural));
    }
  });
  if (!st) return clierror::Fail(st.error());
  // Whatever the update would refuse is refused here already, while the scan reads the keys.
  if (auto checked = CheckTargetPOHeader(header ? &*header : nullptr, text); !checked) {
    return clierror::Fail(checked.error());
  }
  if (!header || !NPluralsFromHeaderText(header->msgstr)) {
    WarnThrough(once, "Warning: " + path +
                          " has no Plural-Forms header; assuming GNU default (nplurals=2)\n");
  }
  if (unknown_slot) {
    WarnThrough(once, "Warning: " + path + " has msgstr slot(s) outside the canonical table for " +
                          platform::Quote(language) + "; preserving under synthetic tags\n");
  }
  return {};
}

}  // namespace

clierror::Result<std::vector<StringEntry>> ExtractTargetTranslations(const std::string& path,
                                                                     std::string_view language,
                                                                     OnceWarnings* once) {
  auto text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  std::vector<StringEntry> strings;
  strings.reserve(EstimatedEntryCount(*text));
  auto st = ForEachTargetTranslation(
      *text, path, language, once,
      [&](std::string key, std::string value, std::string form, std::string_view plural_source) {
        strings.push_back(StringEntry{.key = std::move(key),
                                      .value = std::move(value),
                                      .plural_form = std::move(form),
                                      .plural_source = plural_source});
      });
  if (!st) return clierror::Fail(st.error());
  return strings;
}

clierror::Status AddTargetTranslationKeys(std::string_view text, const std::string& path,
                                          std::string_view language, OnceWarnings* once,
                                          ExistingKeys& keys) {
  keys.reserve(keys.size() + EstimatedEntryCount(text));
  std::string id;
  return ForEachTargetTranslation(
      text, path, language, once,
      [&](std::string_view key, std::string_view value, std::string_view form, std::string_view) {
        if (TrimUnicodeSpace(value).empty()) return;
        AssignUniqueID(id, key, "", form, -1);
        keys.insert(id);
      });
}

clierror::Result<PoNotesByKey> ReadPONotes(std::string_view text,
                                           const std::unordered_set<std::string_view>& keys) {
  PoNotesByKey notes;
  notes.reserve(keys.size());
  RawReadOptions options;
  auto st = ForEachRawEntry(text, options, [&](PoEntry&& entry) {
    if (IsBlank(entry.msgid)) return;
    std::string encoded;
    if (!KeyIsTheMsgid(entry.msgctxt, entry.msgid)) {
      encoded = EncodePhoenixKey(entry.msgctxt, entry.msgid);
    }
    auto wanted = keys.find(encoded.empty() ? std::string_view(entry.msgid) : encoded);
    if (wanted == keys.end()) return;
    std::erase(entry.flags, "fuzzy");
    notes.insert_or_assign(*wanted,
                           PoEntryNotes{.translator_comments = std::move(entry.translator_comments),
                                        .extracted_comments = std::move(entry.extracted_comments),
                                        .references = std::move(entry.references),
                                        .flags = std::move(entry.flags)});
  });
  if (!st) return clierror::Fail(st.error());
  return notes;
}

}  // namespace velkorin::frameworks::gettext
