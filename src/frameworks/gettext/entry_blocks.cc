#include "frameworks/gettext/entry_blocks.h"

#include <algorithm>
#include <utility>

#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/strings.h"
#include "platform/strings.h"

namespace velkorin::frameworks::gettext {

namespace {

bool IsBlank(std::string_view s) { return TrimPOSpace(s).empty(); }

// Calls `fn` with each flag of `rest` (the text of a "#," line after "#,"), split at "," and
// trimmed, empty pieces left out, until it returns true; whether it did.
template <typename Fn>
bool AnyPOFlag(std::string_view rest, Fn fn) {
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view piece = TrimPOSpace(rest.substr(0, comma));
    if (!piece.empty() && fn(piece)) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

// Reads the lines of a PO text one by one into the block of the entry they belong to. An entry
// ends at a blank line, where a comment, msgctxt or msgid line follows its msgstr lines, and
// where active and obsolete lines meet.
class EntryBlockReader {
 public:
  explicit EntryBlockReader(const std::vector<std::string_view>& lines) : lines_(lines) {
    size_t msgid_lines = 0;
    for (std::string_view line : lines) msgid_lines += line.starts_with("msgid ") ? 1 : 0;
    blocks_.active.reserve(msgid_lines);
  }

  clierror::Result<PoEntryBlocks> Read() && {
    for (int64_t i = 0; i < static_cast<int64_t>(lines_.size()); ++i) {
      if (auto st = ReadLine(i); !st) return clierror::Fail(st.error());
    }
    Close(static_cast<int64_t>(lines_.size()));
    if (auto st = IndexActiveEntries(); !st) return clierror::Fail(st.error());
    return std::move(blocks_);
  }

 private:
  // The keyword whose string the next continuation line ("...") carries on.
  enum class Keyword { kNone, kMsgctxt, kMsgid, kMsgidPlural, kMsgstr, kMsgstrPlural };

  clierror::Status ReadLine(int64_t i) {
    std::string_view line = lines_[static_cast<size_t>(i)];
    std::string_view trimmed = TrimPOSpace(line);
    if (trimmed.empty()) {
      Close(i);
      return {};
    }
    if (trimmed.starts_with("#~")) {
      // A "#~" line after an entry's msgstr lines starts the next entry, an obsolete one.
      if (active_seen_ && has_msgstr_) Close(i);
      if (!active_seen_) {
        ReadObsoleteLine(i, trimmed);
        return {};
      }
    }
    const bool comment = trimmed.front() == '#';
    // A comment, msgctxt or msgid line after the msgstr lines starts the next entry, and so does
    // any line of an active entry after an obsolete one.
    if ((has_msgstr_ && (comment || line.starts_with("msgctxt ") || line.starts_with("msgid "))) ||
        (block_.obsolete && !comment)) {
      Close(i);
    }
    if (comment) {
      ReadComment(i, trimmed);
      return {};
    }
    if (trimmed.front() == '"') {
      ReadContinuation(i, line);
      return {};
    }
    return ReadKeywordLine(i, line);
  }

  // An obsolete entry: its "#~" lines read like an entry of their own, "#~|" lines being its
  // previous strings.
  void ReadObsoleteLine(int64_t i, std::string_view trimmed) {
    std::string_view content = trimmed.substr(2);
    const bool previous = content.starts_with('|');
    content = TrimPOSpace(content);
    const bool starts_entry =
        previous || content.starts_with("msgctxt ") || content.starts_with("msgid ");
    if (has_msgstr_ && starts_entry) Close(i);
    block_.obsolete = true;
    block_.obsolete_lines.push_back(i);
    if (previous) return;
    if (content.starts_with("msgctxt ")) {
      block_.msgctxt = ExtractQuotedString(content.substr(8));
      keyword_ = Keyword::kMsgctxt;
    } else if (content.starts_with("msgid ")) {
      block_.msgid = ExtractQuotedString(content.substr(6));
      keyword_ = Keyword::kMsgid;
    } else if (content.starts_with("msgid_plural ")) {
      keyword_ = Keyword::kMsgidPlural;
    } else if (content.starts_with("msgstr")) {
      keyword_ = Keyword::kMsgstr;
      has_msgstr_ = true;
    } else if (content.starts_with('"')) {
      if (keyword_ == Keyword::kMsgctxt) block_.msgctxt += ExtractQuotedString(content);
      if (keyword_ == Keyword::kMsgid) block_.msgid += ExtractQuotedString(content);
    }
  }

  // Flags, previous strings, extracted comments and references; other comments only belong to
  // the block.
  void ReadComment(int64_t i, std::string_view trimmed) {
    if (trimmed.starts_with("#,")) {
      block_.flag_lines.push_back(i);
      block_.fuzzy = block_.fuzzy || AnyPOFlag(trimmed.substr(2), [](std::string_view flag) {
                       return flag == "fuzzy";
                     });
    } else if (trimmed.starts_with("#|")) {
      block_.previous_lines.push_back(i);
    } else if (trimmed.starts_with("#.")) {
      block_.extracted_comment_lines.push_back(i);
    } else if (trimmed.starts_with("#:")) {
      block_.reference_lines.push_back(i);
    }
  }

  // A line that starts with a keyword at its first byte; any other line is left out.
  clierror::Status ReadKeywordLine(int64_t i, std::string_view line) {
    if (line.starts_with("msgctxt ")) {
      block_.msgctxt = ExtractQuotedString(line.substr(8));
      keyword_ = Keyword::kMsgctxt;
      active_seen_ = true;
      if (block_.key_line == -1) block_.key_line = i;
    } else if (line.starts_with("msgid ")) {
      block_.msgid = ExtractQuotedString(line.substr(6));
      keyword_ = Keyword::kMsgid;
      active_seen_ = true;
      if (block_.key_line == -1) block_.key_line = i;
    } else if (line.starts_with("msgid_plural ")) {
      block_.msgid_plural_lines = {i};
      keyword_ = Keyword::kMsgidPlural;
    } else if (line.starts_with("msgstr ")) {
      block_.msgstr_lines = {i};
      keyword_ = Keyword::kMsgstr;
      has_msgstr_ = true;
      active_seen_ = true;
    } else if (line.starts_with("msgstr[")) {
      auto n = ParseMsgstrIndex(line, i + 1);
      if (!n) return clierror::Fail(n.error());
      slot_ = *n;
      block_.msgstr_plural_lines[slot_] = {i};
      keyword_ = Keyword::kMsgstrPlural;
      has_msgstr_ = true;
      active_seen_ = true;
    }
    return {};
  }

  // A line that carries on the string of the keyword before it.
  void ReadContinuation(int64_t i, std::string_view line) {
    const size_t quote = line.find('"');
    switch (keyword_) {
      case Keyword::kMsgctxt:
        block_.msgctxt += ExtractQuotedString(line.substr(quote));
        break;
      case Keyword::kMsgid:
        block_.msgid += ExtractQuotedString(line.substr(quote));
        break;
      case Keyword::kMsgidPlural:
        block_.msgid_plural_lines.push_back(i);
        break;
      case Keyword::kMsgstr:
        block_.msgstr_lines.push_back(i);
        break;
      case Keyword::kMsgstrPlural:
        block_.msgstr_plural_lines[slot_].push_back(i);
        break;
      case Keyword::kNone:
        break;
    }
  }

  // Ends the block being read at line `end` and files it: an obsolete entry by its key, an
  // active one in order, the first blank msgid without a context as the header.
  void Close(int64_t end) {
    block_.end = end;
    if (block_.obsolete) {
      if (!IsBlank(block_.msgid)) {
        std::string key = EncodePhoenixKey(block_.msgctxt, block_.msgid);
        blocks_.obsolete.insert_or_assign(std::move(key), std::move(block_));
      }
    } else if (!IsBlank(block_.msgid)) {
      blocks_.active.push_back(std::move(block_));
    } else if (active_seen_ && block_.msgctxt.empty() && !blocks_.header) {
      blocks_.header = std::move(block_);
    }
    block_ = PoEntryBlock();
    keyword_ = Keyword::kNone;
    slot_ = 0;
    has_msgstr_ = false;
    active_seen_ = false;
  }

  // The index, once the entries no longer move.
  clierror::Status IndexActiveEntries() {
    blocks_.active_index.reserve(blocks_.active.size());
    for (size_t k = 0; k < blocks_.active.size(); ++k) {
      const PoEntryBlock& active = blocks_.active[k];
      std::string_view key = active.msgid;
      if (!active.msgctxt.empty()) {
        key = blocks_.context_keys.emplace_back(EncodePhoenixKey(active.msgctxt, active.msgid));
      }
      auto [first, fresh] = blocks_.active_index.try_emplace(key, k);
      if (!fresh) {
        return clierror::Fail(DuplicateMessageError(active.key_line + 1,
                                                    blocks_.active[first->second].key_line + 1,
                                                    active.msgctxt, active.msgid));
      }
    }
    return {};
  }

  const std::vector<std::string_view>& lines_;
  PoEntryBlocks blocks_;
  PoEntryBlock block_;
  Keyword keyword_ = Keyword::kNone;
  int64_t slot_ = 0;
  bool has_msgstr_ = false;
  bool active_seen_ = false;  // a msgctxt, msgid or msgstr line outside "#~"
};

}  // namespace

std::vector<std::string_view> SplitAtLineFeeds(std::string_view text) {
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

void AppendPOFlags(std::string_view rest, std::vector<std::string>& flags) {
  AnyPOFlag(rest, [&](std::string_view flag) {
    flags.emplace_back(flag);
    return false;
  });
}

clierror::Result<PoEntryBlocks> ParsePOEntryBlocks(const std::vector<std::string_view>& lines) {
  return EntryBlockReader(lines).Read();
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

}  // namespace velkorin::frameworks::gettext
