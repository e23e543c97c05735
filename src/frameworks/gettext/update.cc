#include "frameworks/gettext/update.h"

#include <algorithm>
#include <span>
#include <utility>

#include "frameworks/gettext/strings.h"
#include "frameworks/gettext/update_plan.h"
#include "frameworks/gettext/writer.h"
#include "frameworks/line_edits.h"
#include "platform/bytes.h"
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

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitAtLineFeeds(text)) lines.emplace_back(line);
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
    for (std::string_view line : SplitAtLineFeeds(entry)) emit(line);
  }
  return out;
}

// Writes `text` into the value lines at `positions` of `edits`, each ended by `cr`.
void ReplaceValueLines(PoLineEdits& edits, std::span<const int64_t> positions,
                       std::string_view text, std::string_view cr) {
  std::vector<std::string_view> old_lines;
  old_lines.reserve(positions.size());
  for (int64_t pos : positions) old_lines.push_back(edits.lines()[static_cast<size_t>(pos)]);
  std::vector<std::string> rewritten = RewritePOValueLines(old_lines, text);
  for (size_t k = 0; k < positions.size(); ++k) {
    edits.Set(positions[k], std::move(rewritten[k]) + std::string(cr));
  }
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

// The text of a plan of a target with lines: its line changes made in order, the header's
// Plural-Forms set when the plan says so, the entries written whole put in place or appended.
class PlanRenderer {
 public:
  PlanRenderer(PoUpdatePlan& plan, std::string_view language)
      : plan_(plan),
        language_(language),
        cr_(plan.crlf ? "\r" : ""),
        edits_(std::move(plan.lines)) {}

  std::string Render() && {
    for (const PoLineChange& change : plan_.changes) Make(change);
    if (plan_.header.set_plural_forms) {
      SetPluralFormsHeader(edits_, plan_.blocks.header, plan_.header.canonical, cr_);
    }
    std::vector<std::string> appended;
    for (const PoKeyPlan& key : plan_.keys) {
      if (key.placement == PoPlacement::kAppended) appended.push_back(EntryText(key));
    }
    std::string text = RenderPO(edits_, plan_.crlf, appended);
    if (plan_.ends_with_newline && !text.ends_with('\n')) {
      text += cr_;
      text += '\n';
    }
    return text;
  }

 private:
  void Make(const PoLineChange& change) {
    const std::vector<std::string_view>& lines = edits_.lines();
    switch (change.kind) {
      case PoLineChange::Kind::kWriteValue:
        ReplaceValueLines(edits_, change.lines, change.text, cr_);
        break;
      case PoLineChange::Kind::kRewriteValue: {
        const int64_t first = change.lines.front();
        const std::string prefix(SplitPOLine(lines[static_cast<size_t>(first)]).first);
        for (int64_t pos : change.lines) edits_.Remove(pos);
        edits_.InsertBefore(first, ValueLines(prefix, change.text));
        break;
      }
      case PoLineChange::Kind::kInsertValue:
        edits_.InsertBefore(change.at, ValueLines(KeywordPrefix(change), change.text));
        break;
      case PoLineChange::Kind::kInsertEntry: {
        std::vector<std::string> entry = SplitLines(EntryText(plan_.keys[change.key]));
        entry.pop_back();  // the text ends with a line feed
        edits_.InsertBefore(change.at, std::move(entry));
        break;
      }
      case PoLineChange::Kind::kRemove:
        for (int64_t pos : change.lines) edits_.Remove(pos);
        break;
      case PoLineChange::Kind::kStripFuzzy:
        for (int64_t pos : change.lines) {
          std::optional<std::string> stripped =
              StripFuzzyFromFlagLine(lines[static_cast<size_t>(pos)]);
          if (!stripped) continue;
          if (stripped->empty()) {
            edits_.Remove(pos);
          } else {
            edits_.Set(pos, std::move(*stripped) + std::string(cr_));
          }
        }
        break;
    }
  }

  static std::string KeywordPrefix(const PoLineChange& change) {
    switch (change.keyword) {
      case PoValueKeyword::kMsgidPlural:
        return "msgid_plural ";
      case PoValueKeyword::kMsgstr:
        return "msgstr ";
      case PoValueKeyword::kMsgstrSlot:
        break;
    }
    return "msgstr[" + std::to_string(change.slot) + "] ";
  }

  // The quoted lines of `value` after `prefix`, each ended as the file's lines are.
  std::vector<std::string> ValueLines(std::string_view prefix, std::string_view value) const {
    std::vector<std::string> block = BuildPOValueLines(prefix, value);
    for (std::string& line : block) line += cr_;
    return block;
  }

  // The whole entry of `key`, its lines ended as the file's lines are. A revived entry keeps
  // the translator comments it has in the file instead of the template's.
  std::string EntryText(const PoKeyPlan& key) const {
    const PoEntryNotes* notes = key.notes;
    PoEntryNotes revived;
    if (notes != nullptr && key.placement == PoPlacement::kRevived) {
      revived = *notes;
      revived.translator_comments.clear();
      notes = &revived;
    }
    std::string out =
        GeneratePOEntry(key.group, key.slots, language_, plan_.header.nplurals, notes);
    if (cr_.empty()) return out;
    std::string with_cr;
    with_cr.reserve(out.size() + out.size() / 16);
    for (char c : out) {
      if (c == '\n') with_cr += '\r';
      with_cr += c;
    }
    return with_cr;
  }

  PoUpdatePlan& plan_;
  const std::string_view language_;
  const std::string_view cr_;
  PoLineEdits edits_;
};

// A blank target written like a new one: the header (dated `revision_date`), then each key's
// entry, each followed by a blank line.
std::string RenderFreshFile(const PoUpdatePlan& plan, std::string_view language,
                            const PoClockReading& revision_date) {
  std::string out = GeneratePOHeader(language, revision_date);
  out += '\n';
  for (const PoKeyPlan& key : plan.keys) {
    out += GeneratePOEntry(key.group, key.slots, language, 0, key.notes);
    out += '\n';
  }
  return out;
}

// The new text of the target `plan` was made for; its lines are taken. A fresh file's header is
// dated `revision_date`.
std::string ApplyPOTextUpdate(PoUpdatePlan plan, std::string_view language,
                              const PoClockReading& revision_date) {
  if (plan.fresh) return RenderFreshFile(plan, language, revision_date);
  return PlanRenderer(plan, language).Render();
}

// The warnings of `plan`, through `once` when it is given: the dropped translations', then the
// header's.
void GiveWarnings(const PoUpdatePlan& plan, std::string_view language, const std::string& path,
                  OnceWarnings* once) {
  for (std::string& warning : PlanFormWarnings(plan, language)) {
    WarnThrough(once, std::move(warning));
  }
  if (auto warning = PlanHeaderWarning(plan, language, path)) {
    WarnThrough(once, std::move(*warning));
  }
}

}  // namespace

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
  AppendPOFlags(TrimPOSpace(trimmed.substr(2)), pieces);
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

clierror::Result<PoTextUpdate> UpdatePOText(std::string_view text, std::string_view language,
                                            const std::vector<StringEntry>& entries,
                                            const std::string& path,
                                            const PoClockReading& revision_date,
                                            const PoNotesSource* notes, OnceWarnings* once) {
  auto plan = PlanPOTextUpdate(text, language, entries, path, PoPlanScope::kAllEntries, notes);
  if (!plan) return clierror::Fail(plan.error());
  GiveWarnings(*plan, language, path, once);
  PoTextUpdate result{.updated = plan->updated, .added = plan->added};
  result.text = ApplyPOTextUpdate(std::move(*plan), language, revision_date);
  return result;
}

clierror::Status CheckPOTextUpdate(std::string_view text, std::string_view language,
                                   EntryView entries, const std::string& path, OnceWarnings* once) {
  auto plan = PlanPOTextUpdate(text, language, entries, path, PoPlanScope::kPluralEntries);
  if (!plan) return clierror::Fail(plan.error());
  GiveWarnings(*plan, language, path, once);
  return {};
}

}  // namespace velkorin::frameworks::gettext
