#include "frameworks/gettext/update.h"

#include <algorithm>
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

bool IsBlank(std::string_view s) { return TrimUnicodeSpace(s).empty(); }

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

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLineViews(text)) lines.emplace_back(line);
  return lines;
}

// The lines of the file as views into its text, with the edits collected while the blocks are
// handled (line_edits.h); blocks put before one line come out in the order given.
using LineEdits = BasicLineEdits<std::string_view, InsertOrder::kInOrder>;

// The text: every kept line with its insertions, then the appended entries (each after a blank
// line unless the text already ends with one), joined with line feeds.
std::string RenderWithAppended(const LineEdits& edits,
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
  edits.ForEachLine(emit);
  for (const std::string& entry : appended_entries) {
    if (!first && !last_blank) emit("");
    for (std::string_view line : SplitLineViews(entry)) emit(line);
  }
  return out;
}

// Writes `text` into the value lines at `positions` of `edits`.
void ReplaceValueLines(LineEdits& edits, const std::vector<int64_t>& positions,
                       std::string_view text) {
  std::vector<std::string_view> old_lines;
  old_lines.reserve(positions.size());
  for (int64_t pos : positions) old_lines.push_back(edits.lines()[static_cast<size_t>(pos)]);
  std::vector<std::string> rewritten = RewritePOValueLines(old_lines, text);
  for (size_t k = 0; k < positions.size(); ++k) edits.Set(positions[k], std::move(rewritten[k]));
}

void AppendTrimmedFlags(std::string_view rest, std::vector<std::string>& flags) {
  while (true) {
    size_t comma = rest.find(',');
    std::string_view piece = TrimUnicodeSpace(rest.substr(0, comma));
    if (!piece.empty()) flags.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
}

bool HasFlag(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

}  // namespace

clierror::Result<std::unordered_map<std::string, PoEntryBlock>> ParsePOEntryBlocks(
    const std::vector<std::string_view>& lines) {
  enum class Keyword { kNone, kMsgctxt, kMsgid, kMsgidPlural, kMsgstr, kMsgstrPlural };
  std::unordered_map<std::string, PoEntryBlock> blocks;
  blocks.reserve(lines.size() / 3);
  PoEntryBlock block;
  Keyword keyword = Keyword::kNone;
  int64_t slot = 0;
  bool has_msgstr = false;
  auto close = [&](int64_t end) {
    if (!IsBlank(block.msgid)) {
      block.end = end;
      std::string key = EncodePhoenixKey(block.msgctxt, block.msgid);
      blocks.insert_or_assign(std::move(key), std::move(block));
    }
    block = PoEntryBlock();
    keyword = Keyword::kNone;
    slot = 0;
    has_msgstr = false;
  };
  for (int64_t i = 0; i < static_cast<int64_t>(lines.size()); ++i) {
    std::string_view line = lines[static_cast<size_t>(i)];
    std::string_view trimmed = TrimUnicodeSpace(line);
    if (trimmed.empty()) {
      close(i);
      continue;
    }
    const bool comment = trimmed.front() == '#';
    // A comment, msgctxt or msgid line after the msgstr lines starts the next entry.
    if (has_msgstr && (comment || line.starts_with("msgctxt ") || line.starts_with("msgid "))) {
      close(i);
    }
    if (block.start == -1) block.start = i;
    if (comment) {
      if (trimmed.starts_with("#,")) {
        block.flag_line = i;
        AppendTrimmedFlags(trimmed.substr(2), block.flags);
      }
      continue;
    }
    if (line.starts_with("msgctxt ")) {
      block.msgctxt = ExtractQuotedString(line.substr(8));
      keyword = Keyword::kMsgctxt;
    } else if (line.starts_with("msgid ")) {
      block.msgid = ExtractQuotedString(line.substr(6));
      keyword = Keyword::kMsgid;
    } else if (line.starts_with("msgid_plural ")) {
      block.msgid_plural_lines = {i};
      keyword = Keyword::kMsgidPlural;
    } else if (line.starts_with("msgstr ")) {
      block.msgstr_lines = {i};
      keyword = Keyword::kMsgstr;
      has_msgstr = true;
    } else if (line.starts_with("msgstr[")) {
      auto n = ParseMsgstrIndex(line, i + 1);
      if (!n) return clierror::Fail(n.error());
      slot = *n;
      block.msgstr_plural_lines[slot] = {i};
      keyword = Keyword::kMsgstrPlural;
      has_msgstr = true;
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
  std::string_view trimmed = TrimUnicodeSpace(line);
  if (!trimmed.starts_with("#,")) return std::nullopt;
  std::vector<std::string> pieces;
  AppendTrimmedFlags(TrimUnicodeSpace(trimmed.substr(2)), pieces);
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
    std::string_view trimmed = TrimUnicodeSpace(line);
    if (!trimmed.starts_with("\"Plural-Forms:")) continue;
    std::string_view value = trimmed.substr(1);
    if (size_t quote = value.rfind('"'); quote != std::string_view::npos) {
      value = value.substr(0, quote);
    }
    if (value.ends_with("\\n")) value.remove_suffix(2);
    value.remove_prefix(std::string_view("Plural-Forms:").size());
    return std::string(TrimUnicodeSpace(value));
  }
  return std::nullopt;
}

clierror::Result<std::optional<int64_t>> FileHeaderNPlurals(
    const std::vector<std::string_view>& lines) {
  std::optional<std::string> value = FileHeaderPluralForms(lines);
  if (!value) return std::optional<int64_t>();
  for (const std::string& piece : platform::Split(*value, ';')) {
    std::string_view trimmed = TrimUnicodeSpace(piece);
    if (!trimmed.starts_with("nplurals=")) continue;
    std::string_view number = TrimUnicodeSpace(trimmed.substr(9));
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

clierror::Result<PoTextUpdate> UpdatePOText(std::string_view text, std::string_view language,
                                            const std::vector<StringEntry>& entries,
                                            const std::string& path) {
  PoTextUpdate result;
  const bool ended_with_newline = text.ends_with('\n');
  LineEdits edits(SplitLineViews(text));
  const std::vector<std::string_view>& lines = edits.lines();

  const std::string canonical = GettextPluralFormsHeader(language);
  if (std::optional<std::string> declared = FileHeaderPluralForms(lines);
      declared && *declared != canonical) {
    platform::Warn("Warning: " + path + " declares Plural-Forms " + platform::Quote(*declared) +
                   " but canonical for " + platform::Quote(language) + " is " +
                   platform::Quote(canonical) + "; leaving header unchanged\n");
  }
  auto header_nplurals = FileHeaderNPlurals(lines);
  if (!header_nplurals) return clierror::Fail(clierror::Prefix(path, header_nplurals.error()));
  const int64_t file_nplurals = header_nplurals->value_or(0);

  auto parsed = ParsePOEntryBlocks(lines);
  if (!parsed) return clierror::Fail(clierror::Prefix(path, parsed.error()));
  const std::unordered_map<std::string, PoEntryBlock>& blocks = *parsed;

  // The entries by key (byte order), each key's entries in the given order.
  std::vector<const StringEntry*> sorted;
  sorted.reserve(entries.size());
  for (const StringEntry& e : entries) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const StringEntry* a, const StringEntry* b) { return a->key < b->key; });
  auto copy_group = [](auto first, auto last) {
    PoGroup group;
    for (auto it = first; it != last; ++it) group.push_back(**it);
    return group;
  };

  const int64_t rule_nplurals = GetGettextLocaleSpec(language).nplurals;
  std::vector<std::string> appended;
  for (auto first = sorted.begin(); first != sorted.end();) {
    auto last = first;
    while (last != sorted.end() && (*last)->key == (*first)->key) ++last;
    const size_t group_size = static_cast<size_t>(last - first);
    auto found = blocks.find((*first)->key);
    if (found == blocks.end()) {
      appended.push_back(GeneratePOEntry(copy_group(first, last), language, file_nplurals));
      result.added += static_cast<int64_t>(group_size);
      first = last;
      continue;
    }
    const PoEntryBlock& block = found->second;
    const bool plural_group =
        std::any_of(first, last, [](const StringEntry* e) { return !e->plural_form.empty(); });
    const bool plural_block =
        !block.msgid_plural_lines.empty() || !block.msgstr_plural_lines.empty();
    int64_t written = 0;

    if (!plural_group) {
      const StringEntry& singular = **(last - 1);
      if (plural_block) {
        // The message became singular: its plural lines give way to one msgstr.
        int64_t at = block.end;
        for (int64_t pos : block.msgid_plural_lines) edits.Remove(pos);
        for (const auto& [n, positions] : block.msgstr_plural_lines) {
          at = std::min(at, positions.front());
          for (int64_t pos : positions) edits.Remove(pos);
        }
        for (int64_t pos : block.msgstr_lines) edits.Remove(pos);
        edits.InsertBefore(at, BuildPOValueLines("msgstr ", singular.value));
      } else if (block.msgstr_lines.empty()) {
        edits.InsertBefore(block.end, BuildPOValueLines("msgstr ", singular.value));
      } else {
        ReplaceValueLines(edits, block.msgstr_lines, singular.value);
      }
      ++written;
    } else {
      const PoGroup group = copy_group(first, last);
      const PluralSlotPlan plan = BuildPluralSlotPlan(group, language);
      if (!plural_block && !plan.slots.empty()) {
        // The message became plural: its msgstr gives way to msgid_plural and the slots.
        int64_t at = block.msgstr_lines.empty() ? block.end : block.msgstr_lines.front();
        for (int64_t pos : block.msgstr_lines) edits.Remove(pos);
        std::string source = PluralSourceFromEntries(group);
        std::vector<std::string> added =
            BuildPOValueLines("msgid_plural ", source.empty() ? block.msgid : source);
        const int64_t count = std::max({rule_nplurals, plan.highest + 1, file_nplurals});
        for (int64_t n = 0; n < count; ++n) {
          auto it = plan.slots.find(n);
          for (std::string& line :
               BuildPOValueLines("msgstr[" + std::to_string(n) + "] ",
                                 it == plan.slots.end() ? std::string_view() : it->second)) {
            added.push_back(std::move(line));
          }
        }
        edits.InsertBefore(at, std::move(added));
        written += static_cast<int64_t>(plan.slots.size());
      } else if (plural_block) {
        for (const auto& [n, slot_text] : plan.slots) {
          auto it = block.msgstr_plural_lines.find(n);
          if (it == block.msgstr_plural_lines.end()) {
            edits.InsertBefore(block.end,
                               BuildPOValueLines("msgstr[" + std::to_string(n) + "] ", slot_text));
          } else {
            ReplaceValueLines(edits, it->second, slot_text);
          }
          ++written;
        }
      }
    }
    result.updated += written;

    // An unreviewed translation must not go live: fuzzy goes only with a value written here.
    if (written > 0 && block.flag_line >= 0 && HasFlag(block.flags, "fuzzy")) {
      if (std::optional<std::string> stripped =
              StripFuzzyFromFlagLine(lines[static_cast<size_t>(block.flag_line)])) {
        if (stripped->empty()) {
          edits.Remove(block.flag_line);
        } else {
          edits.Set(block.flag_line, std::move(*stripped));
        }
      }
    }
    first = last;
  }

  result.text = RenderWithAppended(edits, appended);
  if (ended_with_newline && !result.text.ends_with('\n')) result.text += '\n';
  return result;
}

}  // namespace velkorin::frameworks::gettext
