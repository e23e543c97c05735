/*
 * Writes translated texts into go-i18n message files while leaving the rest of the file's text as
 * it stands where it can. UpdateStrings applies the grouped entries twice: ApplyToMessages changes
 * the decoded messages, which become the expected result, and EditLines makes the same changes on
 * the lines of the file. The edited text is written when it decodes to the expected messages;
 * otherwise the expected messages are written out whole. ApplyToMessages has to run before
 * EditLines because it decides which existing messages gain delimiters, and the line edits follow
 * that list. CheckUpdate runs the decoded half alone and writes nothing. The two halves have to
 * treat each case alike, since a difference between them costs the file its own layout.
 */
#include "frameworks/goi18n/update.h"

#include <sys/stat.h>

#include <algorithm>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/goi18n/adapter.h"
#include "frameworks/goi18n/tables.h"
#include "frameworks/json/parse.h"
#include "frameworks/json/plural_order.h"
#include "frameworks/json/writer.h"
#include "frameworks/plural_filter.h"
#include "platform/strings.h"

namespace velkorin::frameworks::goi18n {

using nlohmann::ordered_json;

namespace {

// A value as the message files hold it: a JSON string with "<", ">" and "&" escaped.
std::string EncodeValue(std::string_view value) { return QuoteJSONString(value, true); }

// The encoding without its quotes, for a text replaced between the quotes already there.
std::string EncodeInner(std::string_view value) {
  std::string quoted = EncodeValue(value);
  return quoted.substr(1, quoted.size() - 2);
}

// Names the updater writes (ids, form names) go through the JSON string encoder, so that any
// character, a control character included, gives valid JSON.
std::string QuoteName(std::string_view name) { return QuoteJSONString(name, false); }

// `end` is exclusive. The new text may be longer or shorter than the old one, so offsets recorded
// for anything further right on the same line no longer hold afterwards.
void ReplaceSpan(std::string& line, size_t start, size_t end, std::string_view text) {
  line.replace(start, end - start, text);
}

// The carriage return is stored as part of a line while the line feed is not, so a line added to a
// CRLF file has to bring its own "\r" or the file would end up with mixed line ends.
std::vector<std::string> WithLineEnds(std::vector<std::string> block, bool crlf) {
  if (crlf) {
    for (std::string& line : block) line += '\r';
  }
  return block;
}

// The id written on a line, as the first match of the id pattern gives it, extended to the
// closing quote (the pattern stops at an escaped quote) and decoded, so that an id written with
// escapes (as "&" is, \u0026) is still recognised.
std::optional<std::string> IdOnLine(const std::string& line) {
  re2::StringPiece id;
  if (!RE2::PartialMatch(line, Tables().go_i18n_id_line_pattern, &id)) return std::nullopt;
  // The captured piece points into `line` itself, so the pointer difference is the offset of the
  // id's first character.
  const size_t start = static_cast<size_t>(id.data() - line.data());
  std::optional<size_t> end = FindClosingQuote(line, start);
  // Without a closing quote on the line, the end of the pattern's own match is used instead.
  std::string raw = line.substr(start, (end ? *end : start + id.size()) - start);
  if (raw.find('\\') == std::string::npos) return raw;
  auto decoded = ParseJSON("\"" + raw + "\"");
  if (decoded && decoded->is_string()) return decoded->get<std::string>();
  return raw;
}

// Holds pointers into the entry vector it was split from, so that vector must stay alive and
// unchanged while this is in use.
struct FormsOfGroup {
  std::map<std::string, const StringEntry*> forms;  // later entry of a form wins
  const StringEntry* singular = nullptr;            // first entry without a form
};

// Sorts one key's entries into plural forms and a plain text. A group can have both; the callers
// then use the forms and leave the plain text aside, so `singular` matters just when `forms` is
// empty.
FormsOfGroup SplitForms(const std::vector<StringEntry>& entries) {
  FormsOfGroup split;
  for (const StringEntry& e : entries) {
    if (!e.plural_form.empty()) {
      split.forms[e.plural_form] = &e;
    } else if (split.singular == nullptr) {
      split.singular = &e;
    }
  }
  return split;
}

std::vector<std::pair<std::string, const StringEntry*>> InPluralOrder(
    const std::map<std::string, const StringEntry*>& forms) {
  std::vector<std::pair<std::string, const StringEntry*>> ordered(forms.begin(), forms.end());
  // The map yields names in byte order (few, one, other), which is not the order wanted in the
  // file. The stable sort keeps that byte order among names of equal rank, so the output does not
  // vary between runs.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return PluralFormOrder(a.first) < PluralFormOrder(b.first);
  });
  return ordered;
}

// A form name of a plural translation object: the key is the object itself, the rank the
// form's place in CLDR order (names are matched without regard to letter case, as read).
PluralMemberRank GoI18nPluralMemberRank(std::string_view name) {
  for (size_t f = 0; f < std::size(kGoI18nPluralForms); ++f) {
    if (SameGoI18nFieldName(name, kGoI18nPluralForms[f])) return {"", static_cast<int>(f)};
  }
  // A rank of -1 marks a name that is not a plural form and so has no place in the order.
  return {"", -1};
}

clierror::Error MissingTranslation(const std::string& id) {
  return clierror::Plain("missing translation field for " + id);
}

}  // namespace

std::unordered_map<std::string, GoI18nBlock> ParseGoI18nBlocks(
    const std::vector<std::string>& lines) {
  std::unordered_map<std::string, GoI18nBlock> blocks;
  int depth = 0;
  std::optional<GoI18nBlock> block;
  bool plural_open = false;
  int plural_depth = 0;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string& line = lines[i];
    const BraceCount braces = CountJSONBraces(line);
    // Testing for depth 0 keeps the brace of a nested object, such as a plural translation, from
    // starting a message of its own.
    if (braces.opening > 0 && depth == 0) {
      block.emplace();
      block->start = i;
      block->entry_indent = std::string(LeadingWhitespace(line));
    }
    // The closing braces of a line are subtracted only after its members have been looked at. A
    // message written on one line therefore still counts as open while that line is read, and gets
    // the same line as start and end.
    const int after_openings = depth + braces.opening;
    if (block) {
      std::optional<JSONKeyLine> key_line = MatchJSONKeyLine(line);
      // The first id found is kept: a later line of the same message that also matches the id
      // pattern does not replace it.
      if (block->id.empty()) {
        if (std::optional<std::string> id = IdOnLine(line)) {
          block->id = std::move(*id);
          block->id_line = i;
        }
      }
      if (block->field_indent.empty() && key_line) {
        block->field_indent = std::string(LeadingWhitespace(line));
      }
      if (line.find("\"translation\"") != std::string::npos) {
        // A quoted text is looked for first and a brace second, so a brace inside a translated
        // text does not make the message look plural.
        if (std::optional<JSONValueSpan> span = FindJSONStringValueSpan(line)) {
          block->translation_line = i;
          block->translation_value_start = span->start;
          block->translation_value_end = span->end;
          // Kept for the case where this line is replaced by a plural object: the comma then has
          // to move to the object's closing brace.
          block->translation_line_has_comma = TrimUnicodeSpace(line).ends_with(',');
        } else if (line.find('{') != std::string::npos) {
          block->translation_object_start = i;
          block->translation_line_has_comma = TrimUnicodeSpace(line).ends_with(',');
          plural_open = true;
          // The depth inside the object, its own brace included. The object counts as open until
          // the depth falls below this value.
          plural_depth = after_openings;
        }
      }
      if (plural_open && after_openings >= plural_depth && key_line &&
          IsPluralForm(key_line->key)) {
        if (std::optional<JSONValueSpan> span = FindJSONStringValueSpan(line)) {
          // A form that appears twice keeps the position of its later line.
          block->plural_lines[key_line->key] = JSONValueLocation{i, span->start, span->end};
          if (block->plural_indent.empty()) {
            block->plural_indent = std::string(LeadingWhitespace(line));
          }
        }
      }
    }
    depth = after_openings - braces.closing;
    // This line holds the object's closing brace. Its index is where a form that belongs at the
    // end is inserted, in front of the brace.
    if (plural_open && depth < plural_depth) {
      if (block) block->translation_object_end = i;
      plural_open = false;
    }
    if (block && depth <= 0) {
      block->end = i;
      if (!block->id.empty()) {
        // The id is copied out first because the block that holds it is moved from in the same
        // call.
        std::string id = block->id;
        blocks.insert_or_assign(std::move(id), std::move(*block));
      }
      block.reset();
      plural_open = false;
    }
    // After a surplus closing brace the depth would stay below zero, and the opening brace of the
    // next message would not be met at depth 0.
    if (depth < 0) depth = 0;
  }
  return blocks;
}

// With a tab and two tabs the unit is one tab; with two and six spaces it is four spaces. A tab
// and four spaces share no prefix, so the unit falls back to two spaces.
std::string InferIndentUnit(std::string_view entry_indent, std::string_view field_indent) {
  if (field_indent.starts_with(entry_indent) && field_indent.size() > entry_indent.size()) {
    return std::string(field_indent.substr(entry_indent.size()));
  }
  return "  ";
}

int FindJSONArrayEnd(const std::vector<std::string>& lines) {
  // Searching from the bottom keeps a "]" inside a message text from being taken for the array's
  // end, as long as the closing bracket stands on a later line.
  for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
    if (lines[i].find(']') != std::string::npos) return i;
  }
  return -1;
}

namespace {

// The delimiter members `delimiters` names, rendered at `field_indent` (no commas).
std::vector<std::string> DelimiterLines(const GoI18nDelimiters& delimiters,
                                        const std::string& field_indent) {
  // An empty delimiter yields no line. Commas are left to the callers because they depend on what
  // follows: a new message has its translation after these lines, while in an existing message the
  // id may have been the last member.
  std::vector<std::string> lines;
  if (!delimiters.left.empty()) {
    lines.push_back(field_indent + "\"leftDelim\": " + EncodeValue(delimiters.left));
  }
  if (!delimiters.right.empty()) {
    lines.push_back(field_indent + "\"rightDelim\": " + EncodeValue(delimiters.right));
  }
  return lines;
}

// Inserts the delimiter members after the id line of `block`, with the commas the members
// around them need.
void InsertDelimiterLines(LineEdits& edits, const GoI18nBlock& block,
                          std::vector<std::string> members, bool crlf) {
  if (members.empty() || block.id_line < 0) return;
  std::vector<std::string>& lines = edits.lines();
  // If the id line ends with a comma, another member follows it and each new line needs a comma as
  // well. If the id was the last member, it gains the comma itself and the last new line goes
  // without: for two delimiters "leftDelim" gets one and "rightDelim" does not.
  const bool id_has_comma =
      TrimUnicodeSpace(lines[static_cast<size_t>(block.id_line)]).ends_with(',');
  if (!id_has_comma) EnsureCommaBefore(lines, block.id_line + 1);
  for (size_t k = 0; k < members.size(); ++k) {
    if (id_has_comma || k + 1 < members.size()) members[k] += ',';
  }
  edits.InsertBefore(block.id_line + 1, WithLineEnds(std::move(members), crlf));
}

}  // namespace

// Handles four cases: forms into a plural object, forms over a string, a plain text over a string,
// and a plain text into a plural object. ApplyToMessages decides the same cases on decoded values,
// so a change to one has to be made in the other too; otherwise the comparison in UpdateStrings
// fails and the file is rewritten whole.
clierror::Result<GoI18nEditCounts> ApplyGoI18nBlockUpdate(
    LineEdits& edits, const GoI18nBlock& block, const std::vector<StringEntry>& entries, bool crlf,
    const GoI18nDelimiters* added_delimiters) {
  GoI18nEditCounts counts;
  if (entries.empty()) return counts;
  std::vector<std::string>& lines = edits.lines();
  const FormsOfGroup split = SplitForms(entries);

  std::string entry_indent = block.entry_indent;
  if (entry_indent.empty() && block.start >= 0 && block.start < static_cast<int>(lines.size())) {
    entry_indent = std::string(LeadingWhitespace(lines[block.start]));
  }
  const std::string field_indent =
      block.field_indent.empty() ? entry_indent + "  " : block.field_indent;
  const std::string unit = InferIndentUnit(entry_indent, field_indent);
  const std::string plural_indent =
      block.plural_indent.empty() ? field_indent + unit : block.plural_indent;
  auto form_line = [&](std::string_view form, std::string_view value) {
    return plural_indent + QuoteName(form) + ": " + EncodeValue(value);
  };
  auto insert_in_object = [&](std::vector<std::string> block_lines) {
    const int n = static_cast<int>(lines.size());
    const int index = block.translation_object_end >= 1 && block.translation_object_end <= n
                          ? block.translation_object_end
                          : block.end;
    // The member that was last until now has no comma, and it needs one before further members can
    // follow.
    EnsureCommaBefore(lines, index);
    edits.InsertBefore(index, WithLineEnds(std::move(block_lines), crlf));
  };
  auto replace_at = [&](const JSONValueLocation& at, std::string_view value) {
    ReplaceSpan(lines[at.line], at.start, at.end, EncodeInner(value));
  };
  // The code below goes on using the line numbers of `block` after this insertion, so it depends
  // on InsertBefore leaving the numbering of the existing lines unchanged. The same holds for the
  // insertions per form further down.
  if (added_delimiters != nullptr) {
    InsertDelimiterLines(edits, block, DelimiterLines(*added_delimiters, field_indent), crlf);
  }

  // Since 0 means that there is no object, an object opening on the file's first line is not taken
  // for one here. The call then ends in the missing translation error, which UpdateStrings answers
  // by rewriting the file whole.
  if (!split.forms.empty() && block.translation_object_start > 0) {
    std::vector<std::pair<std::string, const StringEntry*>> missing;
    for (const auto& [form, entry] : InPluralOrder(split.forms)) {
      if (auto at = block.plural_lines.find(form); at != block.plural_lines.end()) {
        replace_at(at->second, entry->value);
        ++counts.updated;
      } else {
        missing.emplace_back(form, entry);
      }
    }
    if (missing.empty()) return counts;
    // A missing form goes before the first later form the object holds, else at its end.
    std::vector<std::pair<int, std::string_view>> written;
    // `plural_lines` is ordered by form name, but a place is searched for in the order of the
    // file, so the forms are sorted by line first. `names` and `written` run in parallel: an index
    // found in one gives the line number in the other.
    for (const auto& [form, at] : block.plural_lines) written.emplace_back(at.line, form);
    std::sort(written.begin(), written.end());
    std::vector<std::string_view> names;
    for (const auto& [line, form] : written) names.push_back(form);
    const PluralMemberPlaces places(names, GoI18nPluralMemberRank);
    std::map<int, std::vector<std::string>> before;
    std::vector<std::string> at_end;
    for (const auto& [form, entry] : missing) {
      std::string line = form_line(form, entry->value);
      if (std::optional<size_t> place = places.Before(form)) {
        // A line placed before an existing form has a member after it, so it carries a comma in
        // each case.
        before[written[*place].first].push_back(std::move(line) + ",");
      } else {
        at_end.push_back(std::move(line));
      }
    }
    for (auto& [line, block_lines] : before) {
      edits.InsertBefore(line, WithLineEnds(std::move(block_lines), crlf));
    }
    if (!at_end.empty()) {
      // The lines that go to the end need commas between them, but the last one is followed by the
      // closing brace and must have none.
      for (size_t k = 0; k + 1 < at_end.size(); ++k) at_end[k] += ',';
      insert_in_object(std::move(at_end));
    }
    counts.added = static_cast<int64_t>(missing.size());
    return counts;
  }
  if (!split.forms.empty() && block.translation_line >= 0) {
    // The single string line becomes several lines and its old text is dropped. Given "one" and
    // "other", a line ending in a comma turns into the opening line, the "one" line with a comma,
    // the "other" line without, and a closing brace that takes over the old comma.
    std::vector<std::string> rendered{field_indent + "\"translation\": {"};
    const auto ordered = InPluralOrder(split.forms);
    for (size_t k = 0; k < ordered.size(); ++k) {
      rendered.push_back(form_line(ordered[k].first, ordered[k].second->value));
      if (k + 1 < ordered.size()) rendered.back() += ',';
    }
    rendered.push_back(field_indent + "}" + (block.translation_line_has_comma ? "," : ""));
    edits.ReplaceLine(block.translation_line, WithLineEnds(std::move(rendered), crlf));
    counts.added = static_cast<int64_t>(ordered.size());
    return counts;
  }
  // A null translation ends up here, having neither a quoted text nor a brace on its line.
  // ApplyToMessages accepts null as an empty text, so this error does not stop the update; it
  // leads to the whole rewrite.
  if (!split.forms.empty()) return clierror::Fail(MissingTranslation(block.id));
  if (split.singular == nullptr) return counts;
  const std::string& value = split.singular->value;
  if (block.translation_line >= 0) {
    ReplaceSpan(lines[block.translation_line], block.translation_value_start,
                block.translation_value_end, EncodeInner(value));
    counts.updated = 1;
    return counts;
  }
  if (block.translation_object_start > 0) {
    // A plain text given to a plural message is stored as "other", the form that CLDR defines for
    // every language. The remaining forms keep their texts.
    if (auto at = block.plural_lines.find("other"); at != block.plural_lines.end()) {
      replace_at(at->second, value);
      counts.updated = 1;
    } else {
      insert_in_object({form_line("other", value)});
      counts.added = 1;
    }
    return counts;
  }
  return clierror::Fail(MissingTranslation(block.id));
}

// `added` is set, not added to, so the caller sums it up. `entries` must not be empty, because the
// id line already ends with a comma and a translation has to follow. The last line returned has no
// comma; the caller puts one between messages.
clierror::Result<std::vector<std::string>> BuildGoI18nEntryLines(
    const std::string& id, const std::vector<StringEntry>& entries, std::string entry_indent,
    std::string field_indent, std::string plural_indent, int64_t& added,
    const GoI18nDelimiters* delimiters) {
  if (entry_indent.empty()) entry_indent = "  ";
  if (field_indent.empty()) field_indent = entry_indent + "  ";
  if (plural_indent.empty()) plural_indent = field_indent + "  ";
  const FormsOfGroup split = SplitForms(entries);
  std::vector<std::string> out{entry_indent + "{", field_indent + "\"id\": " + QuoteName(id) + ","};
  if (delimiters != nullptr) {
    for (std::string& line : DelimiterLines(*delimiters, field_indent)) out.push_back(line + ",");
  }
  added = 0;
  if (!split.forms.empty()) {
    out.push_back(field_indent + "\"translation\": {");
    const auto ordered = InPluralOrder(split.forms);
    for (size_t k = 0; k < ordered.size(); ++k) {
      out.push_back(plural_indent + QuoteName(ordered[k].first) + ": " +
                    EncodeValue(ordered[k].second->value));
      if (k + 1 < ordered.size()) out.back() += ',';
    }
    out.push_back(field_indent + "}");
    added = static_cast<int64_t>(ordered.size());
  } else if (split.singular != nullptr) {
    out.push_back(field_indent + "\"translation\": " + EncodeValue(split.singular->value));
    added = 1;
  }
  out.push_back(entry_indent + "}");
  return out;
}

namespace {

// Member names match as the reader matches them: exactly, or else without regard to ASCII
// letter case; the last matching member is the one the reader keeps.
ordered_json* FindMember(ordered_json& object, std::string_view name) {
  // `name` has to be given in lower case, because only the member's key is lowered: "leftdelim"
  // finds "leftDelim", while asking for "leftDelim" would find nothing. The pointer returned
  // refers into `object` and does not survive the insertion of members.
  ordered_json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key().size() == name.size() && platform::AsciiLower(it.key()) == name) {
      found = &it.value();
    }
  }
  return found;
}

ordered_json FormsObject(const std::vector<std::pair<std::string, const StringEntry*>>& forms) {
  ordered_json object = ordered_json::object();
  for (const auto& [form, entry] : forms) object[form] = entry->value;
  return object;
}

// The delimiters of the source message (`source`) that the target message `message` gets: all
// of them when a text of `entries` uses them and the target message names none of its own
// (those are the translator's). go-i18n reads a text with its own message's delimiters, so a
// translation written with the source's would otherwise show them as text.
GoI18nDelimiters DelimitersToAdd(ordered_json& message, const GoI18nDelimiters& source,
                                 const std::vector<StringEntry>& entries) {
  // One delimiter named by the target is enough to keep both of the source's out, so a message
  // never ends up with a pair mixed from two files.
  if (FindMember(message, "leftdelim") != nullptr || FindMember(message, "rightdelim") != nullptr) {
    return {};
  }
  auto uses = [](std::string_view text, const std::string& delimiter) {
    // An empty delimiter has to be ruled out first, since searching for an empty string succeeds
    // in any text.
    return !delimiter.empty() && text.find(delimiter) != std::string_view::npos;
  };
  const bool used = std::any_of(entries.begin(), entries.end(), [&](const StringEntry& e) {
    return uses(e.value, source.left) || uses(e.value, source.right);
  });
  return used ? source : GoI18nDelimiters{};
}

// Puts the non-empty delimiters of `added` into `message` right after its "id" member.
void InsertDelimiterMembers(ordered_json& message, const GoI18nDelimiters& added) {
  using Members = ordered_json::object_t::Container;
  // ordered_json keeps the members of an object in a vector of pairs, in the order of the file.
  // Assigning a new key would append it at the end, so the vector is rebuilt to get the delimiters
  // next to the id.
  Members& members = *message.get_ptr<ordered_json::object_t*>();
  Members rebuilt;
  rebuilt.reserve(members.size() + 2);
  bool placed = false;
  auto place = [&] {
    if (!added.left.empty()) rebuilt.emplace_back("leftDelim", added.left);
    if (!added.right.empty()) rebuilt.emplace_back("rightDelim", added.right);
    placed = true;
  };
  for (auto& [name, value] : members) {
    rebuilt.emplace_back(name, std::move(value));
    if (!placed && SameGoI18nFieldName(name, "id")) place();
  }
  if (!placed) place();
  members = std::move(rebuilt);
}

// Applies the groups to the decoded messages the way the line edits apply them to the text:
// the result is what the edited file must decode to, and what a whole rewrite writes. An
// existing message whose new text uses the source message's delimiters gains those it lacks;
// they are added to `added_delimiters` by id.
clierror::Result<GoI18nEditCounts> ApplyToMessages(
    ordered_json& messages, const std::map<std::string, std::vector<StringEntry>>& groups,
    const std::map<std::string, GoI18nDelimiters>& delimiters,
    std::map<std::string, GoI18nDelimiters>& added_delimiters) {
  // On an error `messages` is left partly updated; both callers return the error and drop it.
  GoI18nEditCounts counts;
  // Maps an id to its position in the array. For an id that occurs twice the later message wins,
  // as it does in ParseGoI18nBlocks, so both halves update the same message. Array items that are
  // not objects are passed over and stay as they are.
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (!messages[i].is_object()) continue;
    ordered_json* id = FindMember(messages[i], "id");
    if (id != nullptr && id->is_string()) index[id->get<std::string>()] = i;
  }
  for (const auto& [key, entries] : groups) {
    const FormsOfGroup split = SplitForms(entries);
    const auto ordered = InPluralOrder(split.forms);
    auto it = index.find(key);
    if (it == index.end()) {
      ordered_json message = ordered_json::object();
      message["id"] = key;
      // A new message takes the source's delimiters whether or not its texts use them, unlike an
      // existing message, which is tested by DelimitersToAdd.
      if (auto d = delimiters.find(key); d != delimiters.end()) {
        if (!d->second.left.empty()) message["leftDelim"] = d->second.left;
        if (!d->second.right.empty()) message["rightDelim"] = d->second.right;
      }
      if (!ordered.empty()) {
        message["translation"] = FormsObject(ordered);
        counts.added += static_cast<int64_t>(ordered.size());
      } else if (split.singular != nullptr) {
        message["translation"] = split.singular->value;
        counts.added += 1;
      }
      // Appending may move the array's items in memory. `index` holds positions and not pointers,
      // so it stays valid for the groups still to come.
      messages.push_back(std::move(message));
      continue;
    }
    ordered_json& message = messages[it->second];
    if (auto d = delimiters.find(key); d != delimiters.end()) {
      GoI18nDelimiters added = DelimitersToAdd(message, d->second, entries);
      if (!added.left.empty() || !added.right.empty()) {
        InsertDelimiterMembers(message, added);
        added_delimiters.emplace(key, std::move(added));
      }
    }
    // Looked up only after the delimiters are in, because InsertDelimiterMembers replaces the
    // member vector and an earlier pointer into it would dangle.
    ordered_json* translation = FindMember(message, "translation");
    // From here the error ends the update, since UpdateStrings returns it without trying a
    // rewrite. The same error from the line edits merely makes it give those up.
    if (translation == nullptr) return clierror::Fail(MissingTranslation(key));
    const bool is_text = translation->is_string() || translation->is_null();
    if (!ordered.empty()) {
      if (translation->is_object()) {
        std::vector<std::pair<std::string, ordered_json>> added;
        for (const auto& [form, entry] : ordered) {
          if (ordered_json* existing = FindMember(*translation, form)) {
            *existing = entry->value;
            ++counts.updated;
          } else {
            // New forms are gathered first and inserted together after the loop, so the lookups
            // run on an object whose members do not move.
            added.emplace_back(form, entry->value);
            ++counts.added;
          }
        }
        InsertMembersInPluralOrder(*translation, std::move(added), GoI18nPluralMemberRank);
      } else if (is_text) {
        *translation = FormsObject(ordered);
        counts.added += static_cast<int64_t>(ordered.size());
      } else {
        // A translation that is neither text, null nor an object, such as a number or an array, is
        // not overwritten.
        return clierror::Fail(MissingTranslation(key));
      }
    } else if (split.singular != nullptr) {
      if (is_text) {
        *translation = split.singular->value;
        ++counts.updated;
      } else if (translation->is_object()) {
        // As in the line edits, a plain text replaces "other" or, where there is none, adds it.
        if (ordered_json* other = FindMember(*translation, "other")) {
          *other = split.singular->value;
          ++counts.updated;
        } else {
          InsertMembersInPluralOrder(*translation, {{"other", split.singular->value}},
                                     GoI18nPluralMemberRank);
          ++counts.added;
        }
      } else {
        return clierror::Fail(MissingTranslation(key));
      }
    }
  }
  return counts;
}

// The line edits of the update: changed messages bottom up, then the new messages before the
// array's closing bracket. An error means the edits cannot be made on this layout.
clierror::Result<GoI18nEditCounts> EditLines(
    LineEdits& edits, const std::map<std::string, std::vector<StringEntry>>& groups,
    const std::map<std::string, GoI18nDelimiters>& delimiters,
    const std::map<std::string, GoI18nDelimiters>& added_delimiters, const std::string& target,
    bool crlf) {
  GoI18nEditCounts counts;
  // The line numbers are taken once, before any edit. `updates` keeps pointers into this map, so
  // it must not change until the loop over them is done.
  const std::unordered_map<std::string, GoI18nBlock> blocks = ParseGoI18nBlocks(edits.lines());
  std::vector<std::pair<const GoI18nBlock*, const std::vector<StringEntry>*>> updates;
  std::vector<std::pair<const std::string*, const std::vector<StringEntry>*>> fresh;
  for (const auto& [key, entries] : groups) {
    if (auto it = blocks.find(key); it != blocks.end()) {
      updates.emplace_back(&it->second, &entries);
    } else {
      // A message that the line scan did not recognise lands here although ApplyToMessages has
      // updated it. The edited text then holds it twice, differs from the expected messages and is
      // discarded by UpdateStrings.
      fresh.emplace_back(&key, &entries);
    }
  }
  std::sort(updates.begin(), updates.end(),
            [](const auto& a, const auto& b) { return a.first->start > b.first->start; });
  for (const auto& [block, entries] : updates) {
    auto added = added_delimiters.find(block->id);
    auto applied = ApplyGoI18nBlockUpdate(
        edits, *block, *entries, crlf, added == added_delimiters.end() ? nullptr : &added->second);
    if (!applied) return clierror::Fail(applied.error());
    counts.updated += applied->updated;
    counts.added += applied->added;
  }
  if (fresh.empty()) return counts;

  // When the whole array is written as [] on one line, the new lines would go in front of its
  // opening bracket. That text does not parse, so such a file is rewritten whole.
  const int array_end = FindJSONArrayEnd(edits.lines());
  if (array_end < 0) {
    return clierror::Fail(clierror::Plain("failed to find JSON array end in " + target));
  }
  // The message that was last until now needs a comma before others can follow it.
  EnsureCommaBefore(edits.lines(), array_end);
  std::string entry_indent = "  ", field_indent = "    ", plural_indent = "      ";
  const GoI18nBlock* first = nullptr;
  // The map has no useful order, so the first message of the file is the one with the smallest
  // start line. New messages copy its indents, and each empty indent keeps its default.
  for (const auto& [id, block] : blocks) {
    if (first == nullptr || block.start < first->start) first = &block;
  }
  if (first != nullptr) {
    if (!first->entry_indent.empty()) entry_indent = first->entry_indent;
    if (!first->field_indent.empty()) field_indent = first->field_indent;
    // A file without a plural object yet gets its forms one of its own units deeper (a tab in
    // a tab-indented file), not six spaces.
    plural_indent = !first->plural_indent.empty()
                        ? first->plural_indent
                        : field_indent + InferIndentUnit(entry_indent, field_indent);
  }
  std::vector<std::string> inserted;
  for (size_t k = 0; k < fresh.size(); ++k) {
    int64_t added = 0;
    // Looked up among the source's delimiters and not in `added_delimiters`, which names existing
    // messages only. ApplyToMessages gives new messages their delimiters from the same map.
    auto d = delimiters.find(*fresh[k].first);
    auto lines =
        BuildGoI18nEntryLines(*fresh[k].first, *fresh[k].second, entry_indent, field_indent,
                              plural_indent, added, d == delimiters.end() ? nullptr : &d->second);
    if (!lines) return clierror::Fail(lines.error());
    // The last new message stands right before the closing bracket and so gets no comma.
    if (k + 1 < fresh.size()) lines->back() += ',';
    inserted.insert(inserted.end(), lines->begin(), lines->end());
    counts.added += added;
  }
  edits.InsertBefore(array_end, WithLineEnds(std::move(inserted), crlf));
  return counts;
}

// The three bytes are the UTF-8 byte order mark. It is skipped before trimming, so a file with
// nothing but the mark and white space counts as blank.
bool IsBlankText(std::string_view text) {
  return platform::TrimSpace(text.starts_with("\xef\xbb\xbf") ? text.substr(3) : text).empty();
}

// What the target text holds now. A file that is not valid JSON (or names a member twice)
// cannot be edited into valid JSON, so it is refused rather than touched. An empty file or the
// text null (written by earlier versions for a target without messages) holds no message.
clierror::Result<ordered_json> DecodeTargetMessages(std::string_view text,
                                                    const std::string& target) {
  // This test has to come before the parser, which would reject an empty text as invalid JSON.
  if (IsBlankText(text)) return ordered_json::array();
  auto decoded = ParseOrderedJSON(text, JSONParseOptions{.reject_duplicate_keys = true});
  if (!decoded) {
    return clierror::Fail(clierror::Prefix("failed to parse JSON in " + target, decoded.error()));
  }
  if (decoded->is_array()) return std::move(*decoded);
  if (decoded->is_null()) return ordered_json::array();
  if (decoded->is_object()) {
    return clierror::Fail(
        clierror::Plain("cannot update " + target + ": " + std::string(kNestedMessageFileRefusal)));
  }
  return clierror::Fail(clierror::Plain("failed to parse JSON in " + target +
                                        ": the top-level value is not an array of messages"));
}

}  // namespace

// A dry run: the entries are applied to the decoded messages, and the result is thrown away. The
// list returned is empty in each successful case, so what counts is whether an error comes back.
clierror::Result<std::vector<std::string>> GoI18nAdapter::CheckUpdate(
    const std::string& source_path, const std::string& language, EntryView entries) {
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  const std::string target = GoI18nTargetPath(source_path, language);
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  auto text = fileutil::ReadFile(target);
  if (!text) {
    // A target that does not exist yet is fine, because UpdateStrings creates it. Any other read
    // error is reported.
    if (text.error().As<clierror::NotFoundDetail>() == nullptr) return clierror::Fail(text.error());
    return std::vector<std::string>{};
  }
  auto messages = DecodeTargetMessages(*text, target);
  if (!messages) return clierror::Fail(messages.error());
  std::map<std::string, GoI18nDelimiters> added_delimiters;
  auto applied = ApplyToMessages(*messages, GroupEntriesByKey(entries),
                                 ReadGoI18nDelimiters(source_path), added_delimiters);
  if (!applied) return clierror::Fail(applied.error());
  return std::vector<std::string>{};
}

clierror::Result<UpdateResult> GoI18nAdapter::UpdateStrings(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return UpdateResult{};
  // The language becomes part of the target path, so it is checked before that path is built.
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  // The filter can drop entries, so `kept` may be empty although `entries` is not; this is tested
  // again before a new file is created.
  const std::vector<StringEntry> kept = FilterPluralEntriesByCLDR(entries, language);
  const std::string target = GoI18nTargetPath(source_path, language);
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  const std::string dir = fileutil::DirName(source_path);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }

  auto text = fileutil::ReadFile(target);
  if (!text) {
    if (text.error().As<clierror::NotFoundDetail>() == nullptr) return clierror::Fail(text.error());
    // A file holding no message would be the text null, which no later update can add to.
    if (kept.empty()) return UpdateResult{};
    if (auto st = WriteStrings(source_path, language, kept); !st) return clierror::Fail(st.error());
    return UpdateResult{.added = static_cast<int64_t>(kept.size()), .files = {target}};
  }

  auto messages = DecodeTargetMessages(*text, target);
  if (!messages) return clierror::Fail(messages.error());
  const auto groups = GroupEntriesByKey(kept);
  const std::map<std::string, GoI18nDelimiters> delimiters = ReadGoI18nDelimiters(source_path);
  // The changes go into a copy. Once updated, it serves both as the measure for the edited text
  // and as the content of a whole rewrite.
  ordered_json expected = *messages;
  std::map<std::string, GoI18nDelimiters> added_delimiters;
  auto model_counts = ApplyToMessages(expected, groups, delimiters, added_delimiters);
  if (!model_counts) return clierror::Fail(model_counts.error());

  const JSONFileLayout layout = DetectJSONFileLayout(*text);
  LineEdits edits(SplitLines(*text));
  auto edited_counts = EditLines(edits, groups, delimiters, added_delimiters, target, layout.crlf);
  if (edited_counts) {
    std::string edited = edits.Render();
    if (layout.final_newline && !edited.ends_with('\n')) edited += '\n';
    // The edits rely on the usual layout; they count only when the edited text decodes to
    // exactly the expected messages, with no member named twice.
    auto reread = ParseJSON(edited, JSONParseOptions{.reject_duplicate_keys = true});
    if (reread && *reread == nlohmann::json(expected)) {
      if (auto st = WriteKeepingMode(target, edited); !st) return clierror::Fail(st.error());
      return UpdateResult{
          .updated = edited_counts->updated, .added = edited_counts->added, .files = {target}};
    }
  }

  // A layout the line edits cannot handle: the file is written whole from its decoded messages
  // and the new entries, in its own indent unit, line ends and final line feed.
  std::string unit = "  ";
  // The scan runs on the text as read, without the edits, and serves only to find the indent unit.
  // Where it finds no message or no field indent, two spaces are used.
  const auto blocks = ParseGoI18nBlocks(SplitLines(*text));
  const GoI18nBlock* first = nullptr;
  for (const auto& [id, block] : blocks) {
    if (first == nullptr || block.start < first->start) first = &block;
  }
  if (first != nullptr && !first->field_indent.empty()) {
    unit = InferIndentUnit(first->entry_indent, first->field_indent);
  }
  // Members the update leaves alone keep their text as written (numbers, escapes).
  const std::optional<RawJSONValue> original = ReadRawJSON(*text);
  auto rewritten =
      WriteJSON(expected, JSONWriteOptions{.indent = unit,
                                           .escape_html = true,
                                           .original = original ? &*original : nullptr});
  if (!rewritten)
    return clierror::Fail(clierror::Prefix("failed to generate JSON", rewritten.error()));
  const std::string out = ApplyJSONFileLayout(*rewritten, layout);
  // Nothing has touched the target up to this point, so an error here leaves the file as it was.
  if (auto st = CheckJSONBeforeWrite(out, target); !st) return clierror::Fail(st.error());
  if (auto st = WriteKeepingMode(target, out); !st) return clierror::Fail(st.error());
  // The counts come from the decoded messages, because the line edits were dropped and may have
  // failed before counting everything.
  return UpdateResult{
      .updated = model_counts->updated, .added = model_counts->added, .files = {target}};
}

}  // namespace velkorin::frameworks::goi18n
