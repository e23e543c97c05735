#include "frameworks/gettext/update.h"

#include <algorithm>
#include <set>
#include <utility>

#include "frameworks/adapter_helpers.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/strings.h"
#include "frameworks/gettext/writer.h"
#include "frameworks/line_edits.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::frameworks::gettext {

namespace {

bool IsBlank(std::string_view s) { return TrimPOSpace(s).empty(); }

size_t CodePointCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    platform::DecodeUtf8(s, i, len);
    i += len == 0 ? 1 : len;
    ++count;
  }
  return count;
}

// `text` cut at every line feed (a text ending in one gives a last, empty line).
std::vector<std::string_view> SplitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t pos = 0;
  while (true) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

// Whether the first line of `text` ends in a carriage return and a line feed.
bool UsesCrlf(std::string_view text) {
  size_t nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r';
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLineViews(text)) lines.emplace_back(line);
  return lines;
}

// The lines of the file as views into its text, with the edits collected while the blocks are
// handled; applied once when the text is rendered, so the positions the blocks hold stay valid
// and the update stays linear in the size of the file.
using PoLineEdits = BasicLineEdits<std::string_view, InsertOrder::kInOrder>;

// The text of `edits`: every kept line with its insertions, then the appended entries (each
// after a blank line unless the text already ends with one), joined with line feeds. The lines
// given carry their own carriage returns in a CRLF file; the blank separator and the file's last
// line, when something follows it, get one here.
std::string RenderPO(const PoLineEdits& edits, bool crlf,
                     const std::vector<std::string>& appended_entries) {
  std::string out;
  size_t size = 0;
  for (std::string_view line : edits.lines()) size += line.size() + 1;
  for (const std::string& entry : appended_entries) size += entry.size() + 1;
  out.reserve(size);
  bool first = true;
  bool last_blank = false;
  auto emit = [&](std::string_view line) {
    if (!first) out += '\n';
    out += line;
    first = false;
    last_blank = IsBlank(line);
  };
  edits.ForEachLineBeforeEnd(emit);
  const bool more = edits.HasInsertedAtEnd() || !appended_entries.empty();
  if (crlf && more && !first && !out.ends_with('\r')) out += '\r';
  edits.ForEachLineAtEnd(emit);
  for (const std::string& entry : appended_entries) {
    if (!first && !last_blank) emit(crlf ? "\r" : "");
    // An empty last piece (after the entry's final line end) is the blank line before the
    // next entry, which needs its own carriage return in a CRLF file.
    if (crlf && last_blank && !out.ends_with('\r')) out += '\r';
    for (std::string_view line : SplitLineViews(entry)) emit(line);
  }
  return out;
}

// Writes `text` into the value lines at `positions` of `edits`, each ended by `cr`.
void ReplaceValueLines(PoLineEdits& edits, const std::vector<int64_t>& positions,
                       std::string_view text, std::string_view cr) {
  std::vector<std::string_view> old_lines;
  old_lines.reserve(positions.size());
  for (int64_t pos : positions) old_lines.push_back(edits.lines()[static_cast<size_t>(pos)]);
  std::vector<std::string> rewritten = RewritePOValueLines(old_lines, text);
  for (size_t k = 0; k < positions.size(); ++k) {
    edits.Set(positions[k], std::move(rewritten[k]) + std::string(cr));
  }
}

void AppendTrimmedFlags(std::string_view rest, std::vector<std::string>& flags) {
  while (true) {
    size_t comma = rest.find(',');
    std::string_view piece = TrimPOSpace(rest.substr(0, comma));
    if (!piece.empty()) flags.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
}

bool HasFlag(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Sets the Plural-Forms field of the header to `value`: its own line is rewritten; a header
// without the field gets a line for it after its msgstr lines; a file without a header gets one
// at its top, declaring UTF-8 as well. A field inside a longer string line has its header
// msgstr written afresh.
void SetPluralFormsHeader(PoLineEdits& edits, const std::optional<PoEntryBlock>& header,
                          std::string_view value, std::string_view cr) {
  const std::string field = "Plural-Forms: " + std::string(value) + "\\n";
  auto line = [&](std::string text) { return text + std::string(cr); };
  if (!header) {
    edits.InsertFirst(0, {line("msgid \"\""), line("msgstr \"\""),
                          line("\"Content-Type: text/plain; charset=UTF-8\\n\""),
                          line("\"" + field + "\""), line("")});
    return;
  }
  const std::vector<std::string_view>& lines = edits.lines();
  if (header->msgstr_lines.empty()) {
    edits.InsertBefore(header->end, {line("msgstr \"\""), line("\"" + field + "\"")});
    return;
  }
  std::string decoded;
  for (int64_t pos : header->msgstr_lines) {
    std::string_view text = lines[static_cast<size_t>(pos)];
    if (TrimPOSpace(text).starts_with("\"Plural-Forms:")) {
      edits.Set(pos, line("\"" + field + "\""));
      return;
    }
    decoded += SplitPOLine(text).second;
  }
  if (decoded.find("Plural-Forms:") == std::string::npos) {
    const bool open = !decoded.empty() && !decoded.ends_with('\n');
    edits.InsertBefore(header->msgstr_lines.back() + 1,
                       {line("\"" + std::string(open ? "\\n" : "") + field + "\"")});
    return;
  }
  std::vector<std::string> fields;
  for (const std::string& piece : platform::Split(decoded, '\n')) {
    if (piece.empty()) continue;
    fields.push_back(piece.starts_with("Plural-Forms:") ? "Plural-Forms: " + std::string(value)
                                                        : piece);
  }
  const std::string prefix(
      SplitPOLine(lines[static_cast<size_t>(header->msgstr_lines.front())]).first);
  for (int64_t pos : header->msgstr_lines) edits.Remove(pos);
  std::vector<std::string> rewritten =
      BuildPOValueLines(prefix, platform::Join(fields, "\n") + "\n");
  for (std::string& l : rewritten) l += cr;
  edits.InsertBefore(header->msgstr_lines.front(), std::move(rewritten));
}

}  // namespace

clierror::Result<PoEntryBlocks> ParsePOEntryBlocks(const std::vector<std::string_view>& lines) {
  enum class Keyword { kNone, kMsgctxt, kMsgid, kMsgidPlural, kMsgstr, kMsgstrPlural };
  PoEntryBlocks blocks;
  size_t msgid_lines = 0;
  for (std::string_view line : lines) msgid_lines += line.starts_with("msgid ") ? 1 : 0;
  blocks.active.reserve(msgid_lines);
  PoEntryBlock block;
  Keyword keyword = Keyword::kNone;
  int64_t slot = 0;
  bool has_msgstr = false;
  bool active_seen = false;  // a msgctxt, msgid or msgstr line outside "#~"
  auto close = [&](int64_t end) {
    block.end = end;
    if (block.obsolete) {
      if (!IsBlank(block.msgid)) {
        std::string key = EncodePhoenixKey(block.msgctxt, block.msgid);
        blocks.obsolete.insert_or_assign(std::move(key), std::move(block));
      }
    } else if (!IsBlank(block.msgid)) {
      blocks.active.push_back(std::move(block));
    } else if (active_seen && block.msgctxt.empty() && !blocks.header) {
      blocks.header = std::move(block);
    }
    block = PoEntryBlock();
    keyword = Keyword::kNone;
    slot = 0;
    has_msgstr = false;
    active_seen = false;
  };
  for (int64_t i = 0; i < static_cast<int64_t>(lines.size()); ++i) {
    std::string_view line = lines[static_cast<size_t>(i)];
    std::string_view trimmed = TrimPOSpace(line);
    if (trimmed.empty()) {
      close(i);
      continue;
    }
    // A "#~" line after an entry's msgstr lines starts the next entry, an obsolete one.
    if (trimmed.starts_with("#~") && active_seen && has_msgstr) close(i);
    if (trimmed.starts_with("#~") && !active_seen) {
      // An obsolete entry: its "#~" lines read like an entry of their own.
      std::string_view content = trimmed.substr(2);
      const bool previous = content.starts_with('|');
      content = TrimPOSpace(content);
      const bool starts_entry =
          previous || content.starts_with("msgctxt ") || content.starts_with("msgid ");
      if (has_msgstr && starts_entry) close(i);
      if (block.start == -1) block.start = i;
      block.obsolete = true;
      block.obsolete_lines.push_back(i);
      if (previous) continue;
      if (content.starts_with("msgctxt ")) {
        block.msgctxt = ExtractQuotedString(content.substr(8));
        keyword = Keyword::kMsgctxt;
      } else if (content.starts_with("msgid ")) {
        block.msgid = ExtractQuotedString(content.substr(6));
        keyword = Keyword::kMsgid;
      } else if (content.starts_with("msgid_plural ")) {
        keyword = Keyword::kMsgidPlural;
      } else if (content.starts_with("msgstr")) {
        keyword = Keyword::kMsgstr;
        has_msgstr = true;
      } else if (content.starts_with('"')) {
        if (keyword == Keyword::kMsgctxt) block.msgctxt += ExtractQuotedString(content);
        if (keyword == Keyword::kMsgid) block.msgid += ExtractQuotedString(content);
      }
      continue;
    }
    const bool comment = trimmed.front() == '#';
    // A comment, msgctxt or msgid line after the msgstr lines starts the next entry, and so does
    // any line of an active entry after an obsolete one.
    if ((has_msgstr && (comment || line.starts_with("msgctxt ") || line.starts_with("msgid "))) ||
        (block.obsolete && !comment)) {
      close(i);
    }
    if (block.start == -1) block.start = i;
    if (comment) {
      if (trimmed.starts_with("#,")) {
        block.flag_line = i;
        block.flag_lines.push_back(i);
        AppendTrimmedFlags(trimmed.substr(2), block.flags);
      } else if (trimmed.starts_with("#|")) {
        block.previous_lines.push_back(i);
      } else if (trimmed.starts_with("#.")) {
        block.extracted_comment_lines.push_back(i);
      }
      continue;
    }
    if (line.starts_with("msgctxt ")) {
      block.msgctxt = ExtractQuotedString(line.substr(8));
      keyword = Keyword::kMsgctxt;
      active_seen = true;
    } else if (line.starts_with("msgid ")) {
      block.msgid = ExtractQuotedString(line.substr(6));
      keyword = Keyword::kMsgid;
      active_seen = true;
    } else if (line.starts_with("msgid_plural ")) {
      block.msgid_plural_lines = {i};
      keyword = Keyword::kMsgidPlural;
    } else if (line.starts_with("msgstr ")) {
      block.msgstr_lines = {i};
      keyword = Keyword::kMsgstr;
      has_msgstr = true;
      active_seen = true;
    } else if (line.starts_with("msgstr[")) {
      auto n = ParseMsgstrIndex(line, i + 1);
      if (!n) return clierror::Fail(n.error());
      slot = *n;
      block.msgstr_plural_lines[slot] = {i};
      keyword = Keyword::kMsgstrPlural;
      has_msgstr = true;
      active_seen = true;
    } else if (trimmed.front() == '"') {
      size_t quote = line.find('"');
      switch (keyword) {
        case Keyword::kMsgctxt:
          block.msgctxt += ExtractQuotedString(line.substr(quote));
          break;
        case Keyword::kMsgid:
          block.msgid += ExtractQuotedString(line.substr(quote));
          break;
        case Keyword::kMsgidPlural:
          block.msgid_plural_lines.push_back(i);
          break;
        case Keyword::kMsgstr:
          block.msgstr_lines.push_back(i);
          break;
        case Keyword::kMsgstrPlural:
          block.msgstr_plural_lines[slot].push_back(i);
          break;
        case Keyword::kNone:
          break;
      }
    }
  }
  close(static_cast<int64_t>(lines.size()));
  // The index, once the entries no longer move.
  blocks.active_index.reserve(blocks.active.size());
  for (size_t k = 0; k < blocks.active.size(); ++k) {
    const PoEntryBlock& active = blocks.active[k];
    std::string_view key = active.msgid;
    if (!active.msgctxt.empty()) {
      key = blocks.context_keys.emplace_back(EncodePhoenixKey(active.msgctxt, active.msgid));
    }
    if (!blocks.active_index.try_emplace(key, k).second) {
      return clierror::Fail(
          clierror::Plain("duplicate message definition: msgid " + platform::Quote(active.msgid)));
    }
  }
  return blocks;
}

std::vector<std::string> SplitByLengths(std::string_view text, const std::vector<size_t>& lengths) {
  std::vector<std::string> pieces;
  if (lengths.empty()) return pieces;
  pieces.reserve(lengths.size());
  size_t pos = 0;
  for (size_t k = 0; k + 1 < lengths.size(); ++k) {
    size_t start = pos;
    for (size_t taken = 0; taken < lengths[k] && pos < text.size(); ++taken) {
      size_t len = 1;
      platform::DecodeUtf8(text, pos, len);
      pos += len == 0 ? 1 : len;
    }
    pieces.emplace_back(text.substr(start, pos - start));
  }
  pieces.emplace_back(text.substr(pos));
  return pieces;
}

std::vector<std::string> RewritePOValueLines(const std::vector<std::string_view>& old_lines,
                                             std::string_view text) {
  if (old_lines.size() == 1) {
    // One line takes the whole text: no old lengths to measure.
    std::string_view line = old_lines.front();
    std::string out(line.substr(0, line.find('"')));
    out.reserve(out.size() + text.size() + text.size() / 16 + 2);
    out += '"';
    AppendEscapedPOContent(out, text);
    out += '"';
    std::vector<std::string> lines;
    lines.push_back(std::move(out));
    return lines;
  }
  std::vector<std::string> prefixes;
  std::vector<size_t> lengths;
  prefixes.reserve(old_lines.size());
  lengths.reserve(old_lines.size());
  for (std::string_view line : old_lines) {
    auto [prefix, old_value] = SplitPOLine(line);
    prefixes.emplace_back(prefix);
    lengths.push_back(CodePointCount(old_value));
  }
  std::vector<std::string> pieces = SplitByLengths(text, lengths);
  std::vector<std::string> lines;
  lines.reserve(old_lines.size());
  for (size_t k = 0; k < old_lines.size(); ++k) {
    std::string line = std::move(prefixes[k]);
    line += '"';
    line += EscapePOContent(pieces[k]);
    line += '"';
    lines.push_back(std::move(line));
  }
  return lines;
}

void ReplacePOValueLines(std::vector<std::string>& lines, const std::vector<int64_t>& positions,
                         std::string_view text) {
  if (positions.empty()) return;
  std::vector<std::string_view> old_lines;
  for (int64_t pos : positions) old_lines.push_back(lines[static_cast<size_t>(pos)]);
  std::vector<std::string> rewritten = RewritePOValueLines(old_lines, text);
  for (size_t k = 0; k < positions.size(); ++k) {
    lines[static_cast<size_t>(positions[k])] = std::move(rewritten[k]);
  }
}

std::vector<std::string> BuildPOValueLines(std::string_view prefix, std::string_view text) {
  std::vector<std::string> lines = SplitLines(FormatPOString(text));
  lines.front().insert(0, prefix);
  return lines;
}

std::optional<std::string> StripFuzzyFromFlagLine(std::string_view line) {
  std::string_view trimmed = TrimPOSpace(line);
  if (!trimmed.starts_with("#,")) return std::nullopt;
  std::vector<std::string> pieces;
  AppendTrimmedFlags(TrimPOSpace(trimmed.substr(2)), pieces);
  std::vector<std::string> kept;
  bool fuzzy = false;
  for (std::string& piece : pieces) {
    if (piece == "fuzzy") {
      fuzzy = true;
    } else {
      kept.push_back(std::move(piece));
    }
  }
  if (!fuzzy) return std::nullopt;
  if (kept.empty()) return std::string();
  return "#, " + platform::Join(kept, ", ");
}

std::optional<std::string> FileHeaderPluralForms(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    std::string_view trimmed = TrimPOSpace(line);
    if (!trimmed.starts_with("\"Plural-Forms:")) continue;
    std::string_view value = trimmed.substr(1);
    if (size_t quote = value.rfind('"'); quote != std::string_view::npos) {
      value = value.substr(0, quote);
    }
    if (value.ends_with("\\n")) value.remove_suffix(2);
    value.remove_prefix(std::string_view("Plural-Forms:").size());
    return std::string(TrimPOSpace(value));
  }
  return std::nullopt;
}

clierror::Result<std::optional<int64_t>> FileHeaderNPlurals(
    const std::vector<std::string_view>& lines) {
  std::optional<std::string> value = FileHeaderPluralForms(lines);
  if (!value) return std::optional<int64_t>();
  for (const std::string& piece : platform::Split(*value, ';')) {
    std::string_view trimmed = TrimPOSpace(piece);
    if (!trimmed.starts_with("nplurals=")) continue;
    std::string_view number = TrimPOSpace(trimmed.substr(9));
    std::string_view digits = number;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::optional<int64_t>();
    }
    int64_t count = 0;
    for (char c : digits) {
      count = count * 10 + (c - '0');
      if (count > kMaxGettextPluralSlots) break;
    }
    if (negative || count < 1) return std::optional<int64_t>();
    if (count > kMaxGettextPluralSlots) {
      std::string shown(number.substr(0, 24));
      if (number.size() > 24) shown += "...";
      return clierror::Fail(clierror::Plain("the header declares nplurals=" + shown + "; at most " +
                                            std::to_string(kMaxGettextPluralSlots) +
                                            " plural forms are supported"));
    }
    return std::optional<int64_t>(count);
  }
  return std::optional<int64_t>();
}

namespace {

// What UpdateOrCheckPOText does: the whole update, or only what decides whether the update
// would succeed, with the warnings it would give, and no text.
enum class UpdateMode { kWrite, kCheck };

// `entries` (only those of a plural form when `plural_only`) sorted by key (byte order), each
// key's entries in the given order. The sort runs over compact records (the key's first bytes
// as two numbers, the key, the position) so that most comparisons need no reach into the entries.
std::vector<const StringEntry*> SortedByKey(const std::vector<StringEntry>& entries,
                                            bool plural_only = false) {
  struct Record {
    uint64_t prefix[2];
    std::string_view key;
    size_t index;
  };
  std::vector<Record> records;
  records.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (plural_only && entries[i].plural_form.empty()) continue;
    std::string_view key = entries[i].key;
    Record r{.prefix = {0, 0}, .key = key, .index = i};
    for (size_t k = 0; k < 16; ++k) {
      uint64_t& word = r.prefix[k / 8];
      word = (word << 8) | (k < key.size() ? static_cast<unsigned char>(key[k]) : 0u);
    }
    records.push_back(r);
  }
  // Equal prefixes compare the whole keys (a key shorter than 16 bytes is padded with NULs, so
  // "a" and "a\0" share a prefix and are told apart there); equal keys keep their order.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
    if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
    if (int c = a.key.compare(b.key); c != 0) return c < 0;
    return a.index < b.index;
  });
  std::vector<const StringEntry*> sorted;
  sorted.reserve(records.size());
  for (const Record& r : records) sorted.push_back(&entries[r.index]);
  return sorted;
}

// Calls `fn(PoGroupView)` for each key's entries of `sorted`, in key order.
template <typename Fn>
void ForEachKeyGroup(const std::vector<const StringEntry*>& sorted, Fn&& fn) {
  for (size_t first = 0; first < sorted.size();) {
    size_t last = first + 1;
    while (last < sorted.size() && sorted[last]->key == sorted[first]->key) ++last;
    fn(PoGroupView(sorted.data() + first, last - first));
    first = last;
  }
}

bool HasPluralForm(PoGroupView group) {
  return std::any_of(group.begin(), group.end(),
                     [](const StringEntry* e) { return !e->plural_form.empty(); });
}

clierror::Result<PoTextUpdate> UpdateOrCheckPOText(std::string_view text, std::string_view language,
                                                   const std::vector<StringEntry>& entries,
                                                   const std::string& path, UpdateMode mode,
                                                   const PoClockReading& revision_date) {
  const bool check = mode == UpdateMode::kCheck;
  PoTextUpdate result;
  if (auto st = CheckTargetPOText(text); !st) {
    return clierror::Fail(clierror::Prefix(path, st.error()));
  }
  if (IsBlank(text)) {
    if (check) {
      // The fresh file would be generated entry by entry: the same warnings, in key order.
      ForEachKeyGroup(SortedByKey(entries, /*plural_only=*/true),
                      [&](PoGroupView group) { BuildPluralSlotPlan(group, language); });
      return result;
    }
    // An empty target is written like a new one, with its header.
    result.text = GeneratePO(GroupGettextEntriesByKey(entries), language, revision_date);
    result.added = static_cast<int64_t>(entries.size());
    return result;
  }
  const bool ended_with_newline = text.ends_with('\n');
  PoLineEdits edits(SplitLineViews(text));
  const std::vector<std::string_view>& lines = edits.lines();
  // Every line written here takes the file's line end.
  const bool crlf = UsesCrlf(text);
  const std::string_view cr = crlf ? "\r" : "";
  auto ended = [cr](std::vector<std::string> block) {
    for (std::string& line : block) line += cr;
    return block;
  };
  auto value_lines = [&](std::string_view prefix, std::string_view value) {
    return ended(BuildPOValueLines(prefix, value));
  };

  const std::string canonical = GettextPluralFormsHeader(language);
  const std::optional<std::string> declared = FileHeaderPluralForms(lines);
  auto header_nplurals = FileHeaderNPlurals(lines);
  if (!header_nplurals) return clierror::Fail(clierror::Prefix(path, header_nplurals.error()));
  const int64_t file_nplurals = header_nplurals->value_or(0);

  auto parsed = ParsePOEntryBlocks(lines);
  if (!parsed) return clierror::Fail(clierror::Prefix(path, parsed.error()));
  const PoEntryBlocks& blocks = *parsed;

  // The entries by key (byte order), each key's entries in the given order. A check needs only
  // the plural groups: a singular one changes neither the header nor the warnings, and the
  // entries of a plural form alone give a plural group's slots and warnings.
  const std::vector<const StringEntry*> sorted = SortedByKey(entries, check);

  const int64_t rule_nplurals = GetGettextLocaleSpec(language).nplurals;
  auto slot_count = [](const PoEntryBlock& block) {
    return block.msgstr_plural_lines.empty() ? int64_t{0}
                                             : block.msgstr_plural_lines.rbegin()->first + 1;
  };
  auto is_plural_block = [](const PoEntryBlock& block) {
    return !block.msgid_plural_lines.empty() || !block.msgstr_plural_lines.empty();
  };

  // First what each key gets, so that the slot count every plural entry needs is known before
  // anything is written: the header must declare at least that many.
  struct Planned {
    PoGroupView group;
    bool plural = false;
    const PoEntryBlock* block = nullptr;     // the active entry of the key
    const PoEntryBlock* obsolete = nullptr;  // else its obsolete entry
    PluralSlotPlan plan;                     // for a plural group written into `block`
  };
  std::vector<Planned> planned;
  planned.reserve(sorted.size());
  int64_t needed_slots = 0;
  ForEachKeyGroup(sorted, [&](PoGroupView group) {
    Planned p;
    p.group = group;
    p.plural = HasPluralForm(group);
    const std::string& key = group.front()->key;
    if (const PoEntryBlock* found = blocks.FindActive(key)) {
      p.block = found;
    } else if (auto old = blocks.obsolete.find(key); old != blocks.obsolete.end()) {
      p.obsolete = &old->second;
    }
    if (p.plural && p.block != nullptr) {
      p.plan = BuildPluralSlotPlan(p.group, language);
      if (is_plural_block(*p.block)) {
        needed_slots = std::max({needed_slots, slot_count(*p.block), p.plan.highest + 1});
      } else if (!p.plan.slots.empty()) {
        needed_slots = std::max({needed_slots, rule_nplurals, p.plan.highest + 1});
      }
    } else if (p.plural) {
      // A new entry gets the rule's slots and those of "_unknown_slot_" forms.
      needed_slots = std::max(needed_slots, rule_nplurals);
      for (const StringEntry* e : p.group) {
        if (auto n = ParseUnknownSlotTag(e->plural_form))
          needed_slots = std::max(needed_slots, *n + 1);
      }
    }
    planned.push_back(std::move(p));
  });
  const bool set_header = needed_slots > file_nplurals && rule_nplurals >= needed_slots;
  const int64_t nplurals = set_header ? rule_nplurals : file_nplurals;

  // The warnings the header gives, after those of the entries.
  auto warn_header = [&] {
    if (set_header) {
      platform::Warn("Warning: " + path +
                     (declared ? " declares Plural-Forms " + platform::Quote(*declared)
                               : std::string(" has no Plural-Forms header")) +
                     ", too few for the msgstr slots of " + platform::Quote(language) +
                     "; setting it to " + platform::Quote(canonical) + "\n");
    } else if (declared && *declared != canonical) {
      platform::Warn("Warning: " + path + " declares Plural-Forms " + platform::Quote(*declared) +
                     " but canonical for " + platform::Quote(language) + " is " +
                     platform::Quote(canonical) + "; leaving header unchanged\n");
    }
  };
  if (check) {
    // Nothing more can fail: what is left are the warnings of the plural entries written
    // afresh (appended or revived), in key order, then the header's.
    for (const Planned& p : planned) {
      if (p.block == nullptr && p.plural) BuildPluralSlotPlan(p.group, language);
    }
    warn_header();
    return result;
  }

  // Writes `value` into value lines: in their own split, or afresh for a fuzzy entry, whose
  // stale split may cut the new text anywhere.
  auto write_value = [&](const std::vector<int64_t>& positions, std::string_view value,
                         bool afresh) {
    if (!afresh) {
      ReplaceValueLines(edits, positions, value, cr);
      return;
    }
    const std::string prefix(SplitPOLine(lines[static_cast<size_t>(positions.front())]).first);
    for (int64_t pos : positions) edits.Remove(pos);
    edits.InsertBefore(positions.front(), value_lines(prefix, value));
  };
  // Gives a plural block the slots 0 to count - 1: planned texts where the plan has them, empty
  // strings in the slots it lacks; returns the values written from the plan.
  auto fill_slots = [&](const PoEntryBlock& block, const PluralSlotPlan& plan, int64_t count,
                        bool afresh) {
    int64_t written = 0;
    count = std::max({count, slot_count(block), plan.highest + 1});
    for (int64_t n = 0; n < count; ++n) {
      auto planned_text = plan.slots.find(n);
      auto existing = block.msgstr_plural_lines.find(n);
      if (existing != block.msgstr_plural_lines.end()) {
        if (planned_text != plan.slots.end()) {
          write_value(existing->second, planned_text->second, afresh);
          ++written;
        }
        continue;
      }
      auto next = block.msgstr_plural_lines.upper_bound(n);
      const int64_t at = next == block.msgstr_plural_lines.end() ? block.end : next->second.front();
      edits.InsertBefore(at, value_lines("msgstr[" + std::to_string(n) + "] ",
                                         planned_text == plan.slots.end() ? std::string_view()
                                                                          : planned_text->second));
      if (planned_text != plan.slots.end()) ++written;
    }
    return written;
  };
  // An unreviewed translation must not go live: the entry loses its fuzzy flags, wherever they
  // stand, and the previous msgid that went with them.
  auto clear_fuzzy = [&](const PoEntryBlock& block) {
    if (!HasFlag(block.flags, "fuzzy")) return;
    for (int64_t pos : block.flag_lines) {
      if (std::optional<std::string> stripped =
              StripFuzzyFromFlagLine(lines[static_cast<size_t>(pos)])) {
        if (stripped->empty()) {
          edits.Remove(pos);
        } else {
          edits.Set(pos, std::move(*stripped) + std::string(cr));
        }
      }
    }
    for (int64_t pos : block.previous_lines) edits.Remove(pos);
  };
  auto entry_text = [&](PoGroupView group) {
    std::string out = GeneratePOEntry(group, language, nplurals);
    if (!cr.empty()) {
      std::string with_cr;
      for (char c : out) {
        if (c == '\n') with_cr += '\r';
        with_cr += c;
      }
      out = std::move(with_cr);
    }
    return out;
  };

  std::vector<std::string> appended;
  // Per active entry, whether a value was written into it (only needed for a new header).
  std::vector<bool> written_blocks(set_header ? blocks.active.size() : 0);
  for (const Planned& p : planned) {
    const int64_t group_size = static_cast<int64_t>(p.group.size());
    if (p.obsolete != nullptr) {
      // The key's obsolete entry comes back to life in its place (as msgmerge does), rather
      // than a second definition of the message being appended.
      const PoEntryBlock& old = *p.obsolete;
      std::string revived = entry_text(p.group);
      if (!p.group.front()->comment.empty()) {
        for (int64_t pos : old.extracted_comment_lines) edits.Remove(pos);
      }
      for (int64_t pos : old.obsolete_lines) edits.Remove(pos);
      clear_fuzzy(old);
      std::vector<std::string> revived_lines = SplitLines(revived);
      revived_lines.pop_back();  // the text ends with a line feed
      edits.InsertBefore(old.obsolete_lines.front(), std::move(revived_lines));
      result.added += group_size;
      continue;
    }
    if (p.block == nullptr) {
      appended.push_back(entry_text(p.group));
      result.added += group_size;
      continue;
    }
    const PoEntryBlock& block = *p.block;
    if (set_header) written_blocks[static_cast<size_t>(&block - blocks.active.data())] = true;
    const bool fuzzy = HasFlag(block.flags, "fuzzy");
    const bool plural_block = is_plural_block(block);
    int64_t written = 0;

    if (!p.plural) {
      const StringEntry& singular = *p.group.back();
      if (plural_block) {
        // The message became singular: its plural lines give way to one msgstr.
        int64_t at = block.end;
        for (int64_t pos : block.msgid_plural_lines) edits.Remove(pos);
        for (const auto& [n, positions] : block.msgstr_plural_lines) {
          at = std::min(at, positions.front());
          for (int64_t pos : positions) edits.Remove(pos);
        }
        for (int64_t pos : block.msgstr_lines) edits.Remove(pos);
        edits.InsertBefore(at, value_lines("msgstr ", singular.value));
      } else if (block.msgstr_lines.empty()) {
        edits.InsertBefore(block.end, value_lines("msgstr ", singular.value));
      } else {
        write_value(block.msgstr_lines, singular.value, fuzzy);
      }
      ++written;
    } else if (!plural_block && !p.plan.slots.empty()) {
      // The message became plural: its msgstr gives way to msgid_plural and the slots.
      int64_t at = block.msgstr_lines.empty() ? block.end : block.msgstr_lines.front();
      for (int64_t pos : block.msgstr_lines) edits.Remove(pos);
      std::string source = PluralSourceFromEntries(p.group);
      std::vector<std::string> added =
          value_lines("msgid_plural ", source.empty() ? block.msgid : source);
      const int64_t count = std::max({rule_nplurals, p.plan.highest + 1, nplurals});
      for (int64_t n = 0; n < count; ++n) {
        auto it = p.plan.slots.find(n);
        for (std::string& line :
             value_lines("msgstr[" + std::to_string(n) + "] ",
                         it == p.plan.slots.end() ? std::string_view() : it->second)) {
          added.push_back(std::move(line));
        }
      }
      edits.InsertBefore(at, std::move(added));
      written += static_cast<int64_t>(p.plan.slots.size());
    } else if (plural_block) {
      written += fill_slots(block, p.plan, nplurals, fuzzy);
    }
    result.updated += written;
    if (written > 0) clear_fuzzy(block);
  }

  if (set_header) {
    // Every plural entry of the file gets the slots the new header declares.
    for (const PoEntryBlock& block : blocks.active) {
      if (!written_blocks[static_cast<size_t>(&block - blocks.active.data())] &&
          !block.msgstr_plural_lines.empty()) {
        fill_slots(block, PluralSlotPlan{}, nplurals, false);
      }
    }
    SetPluralFormsHeader(edits, blocks.header, canonical, cr);
  }
  warn_header();

  result.text = RenderPO(edits, crlf, appended);
  if (ended_with_newline && !result.text.ends_with('\n')) {
    result.text += cr;
    result.text += '\n';
  }
  return result;
}

}  // namespace

clierror::Result<PoTextUpdate> UpdatePOText(std::string_view text, std::string_view language,
                                            const std::vector<StringEntry>& entries,
                                            const std::string& path,
                                            const PoClockReading& revision_date) {
  return UpdateOrCheckPOText(text, language, entries, path, UpdateMode::kWrite, revision_date);
}

clierror::Status CheckPOTextUpdate(std::string_view text, std::string_view language,
                                   const std::vector<StringEntry>& entries,
                                   const std::string& path) {
  // A check builds no text, so it reads no date.
  auto checked =
      UpdateOrCheckPOText(text, language, entries, path, UpdateMode::kCheck, PoClockReading{});
  if (!checked) return clierror::Fail(checked.error());
  return {};
}

}  // namespace velkorin::frameworks::gettext
