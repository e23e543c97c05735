/*
 * Reads .stringsdict plural tables into translation entries and writes entries back as plist XML.
 * Reading goes from bytes through decoding and the plist parser to StringsDictEntries, which is
 * strict about the kinds of values and yields an entry per non-blank plural form, plus one for a
 * format string worth translating. ReadSourceStringsDictVariables reads the source a second way,
 * leniently, to get the shape an entry needs when written: format, variables and value types.
 * Writing groups entries by variable, puts the variables in order, adds missing references to the
 * format and only then builds the lines. Grouping, ordering and the lines of one variable are
 * separate functions that also accept the block of an existing entry or an indent.
 */
#include "frameworks/apple/stringsdict.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/encoding.h"
#include "frameworks/apple/lines.h"
#include "frameworks/apple/plist_reader.h"
#include "frameworks/apple/stringsdict_lines.h"
#include "frameworks/apple/tables.h"
#include "langutil/langutil.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

// Names fixed by Apple's plural rule format; Foundation looks them up by these exact strings, so
// they must not be altered.
constexpr std::string_view kFormatKey = "NSStringLocalizedFormatKey";
constexpr std::string_view kSpecTypeKey = "NSStringFormatSpecTypeKey";
constexpr std::string_view kValueTypeKey = "NSStringFormatValueTypeKey";
constexpr std::string_view kPluralRuleType = "NSStringPluralRuleType";

using PlistKind = PlistValue::Kind;

// Accepts null, so that the result of Member can be passed in without a test of its own.
bool IsPluralRule(const PlistValue* value) {
  if (value == nullptr || value->kind != PlistKind::kDict) return false;
  const PlistValue* spec_type = value->Member(kSpecTypeKey);
  return spec_type != nullptr && spec_type->kind == PlistKind::kString &&
         spec_type->text == kPluralRuleType;
}

// Collects the shape of one source entry. Variables come first in the order the format refers to
// them, then the remaining plural rules sorted by name: with the format "%#@b@ in %#@a@" and rules
// a, b and c the order is b, a, c. Members that are no plural rule are passed over without an
// error.
StringsDictSourceEntry SourceEntryFromPlist(const PlistValue& entry) {
  StringsDictSourceEntry source;
  if (const PlistValue* format = entry.Member(kFormatKey);
      format != nullptr && format->kind == PlistKind::kString) {
    source.format = format->text;
  }
  std::vector<std::string> names = ExtractStringsDictFormatVariables(source.format);
  std::set<std::string, std::less<>> others{};
  for (const PlistMember& member : entry.members) {
    if (member.key != kFormatKey) others.insert(member.key);
  }
  names.insert(names.end(), others.begin(), others.end());
  std::set<std::string, std::less<>> added{};
  for (const std::string& name : names) {
    // A variable that the format refers to is also a member, so it stands twice in names; the
    // first place counts.
    if (name.empty() || added.contains(name)) continue;
    const PlistValue* member = entry.Member(name);
    if (!IsPluralRule(member)) continue;
    added.insert(name);
    source.variables.push_back(name);
    // Stored only when there is a type to store; a variable without one is later written with the
    // default of BuildStringsDictVariableLines.
    if (const PlistValue* type = member->Member(kValueTypeKey);
        type != nullptr && type->kind == PlistKind::kString && !type->text.empty()) {
      source.value_types[name] = type->text;
    }
    std::vector<std::pair<std::string, std::string>> forms;
    // Starts true, so a rule without a single string form counts as blank too, with an empty list
    // of forms.
    bool blank = true;
    for (const PlistMember& form : member->members) {
      if (!IsPluralForm(form.key) || form.value.kind != PlistKind::kString) continue;
      blank = blank && TrimUnicodeSpace(form.value.text).empty();
      forms.emplace_back(form.key, form.value.text);
    }
    // StringsDictEntries makes no entries for blank forms, so a variable made only of them would
    // be missing from a new target entry. They are kept here, untrimmed, for
    // AddBlankStringsDictVariables to copy.
    if (blank) source.blank_variables[name] = std::move(forms);
  }
  return source;
}

std::string ValueTypeFor(std::string_view variable, const StringsDictSourceEntry& source) {
  auto it = source.value_types.find(variable);
  return it == source.value_types.end() ? "" : it->second;
}

// Marks an entry as the format string of a key rather than one of its plural forms; the key itself
// follows in Base64URL.
constexpr std::string_view kFormatEntryPrefix = "xstringsdict-format:";

// Gives a failed Status of the form "line N: what is a <kind>, not a <expected>". Callers pass on
// its error(), because they return a Result of another type.
clierror::Status WrongType(int64_t line, std::string_view what, const PlistValue& value,
                           std::string_view expected) {
  return clierror::Fail(clierror::Plain("line " + std::to_string(line) + ": " + std::string(what) +
                                        " is a <" + std::string(PlistValue::KindName(value.kind)) +
                                        ">, not a <" + std::string(expected) + ">"));
}

}  // namespace

// Walks keys, then variables, then forms. The first value of a wrong kind ends the reading with an
// error and the entries gathered so far are dropped, so a caller never gets half a table. Entries
// carry the line of the outer key, also when their form stands many lines below it.
clierror::Result<std::vector<StringEntry>> StringsDictEntries(const PlistValue& root,
                                                              const std::string& path,
                                                              StringsDictReading reading) {
  if (root.kind != PlistKind::kDict) {
    return clierror::Fail(WrongType(root.line, "the root", root, "dict").error());
  }
  const model::SparseText file(path);  // one copy of the path for every entry
  std::vector<StringEntry> entries;
  for (const PlistMember& key : root.members) {
    // A plain string beside the plural entries is no plural; Apple reads it as a string.
    if (key.value.kind == PlistKind::kString) continue;
    const std::string what = platform::Quote(key.key);
    if (key.value.kind != PlistKind::kDict) {
      return clierror::Fail(WrongType(key.line, what, key.value, "dict").error());
    }
    for (const PlistMember& member : key.value.members) {
      const std::string member_what = platform::Quote(member.key) + " of " + what;
      if (member.key == kFormatKey) {
        if (member.value.kind != PlistKind::kString) {
          return clierror::Fail(
              WrongType(member.line, member_what, member.value, "string").error());
        }
        // A source format such as "%#@count@" has nothing to translate and gives no entry. In a
        // target any non-blank format counts, since there the question is what the file already
        // holds, not what needs translating.
        const bool wanted = reading == StringsDictReading::kSource
                                ? StringsDictFormatHasWords(member.value.text)
                                : !TrimUnicodeSpace(member.value.text).empty();
        if (!wanted) continue;
        // The encoded key keeps this entry apart from the plural forms, which use the plain key.
        StringEntry entry{.key = MakeStringsDictFormatKey(key.key),
                          .value = member.value.text,
                          .file = file,
                          .line = static_cast<int32_t>(key.line)};
        entry.placeholders = ExtractPlaceholders(entry.value);
        entries.push_back(std::move(entry));
        continue;
      }
      if (member.value.kind != PlistKind::kDict) {
        return clierror::Fail(WrongType(member.line, member_what, member.value, "dict").error());
      }
      for (const PlistMember& form : member.value.members) {
        const bool is_form = IsPluralForm(form.key);
        // Unknown members of a rule are ignored whatever their kind. The two type keys go on to
        // the check for a string below, but yield no entry.
        if (!is_form && form.key != kSpecTypeKey && form.key != kValueTypeKey) continue;
        if (form.value.kind != PlistKind::kString) {
          return clierror::Fail(WrongType(form.line,
                                          platform::Quote(form.key) + " of " + member_what,
                                          form.value, "string")
                                    .error());
        }
        // The entry gets the trimmed text, and a form that is blank after trimming gets no entry
        // at all.
        std::string_view value = TrimUnicodeSpace(form.value.text);
        if (!is_form || value.empty()) continue;
        // All forms of one key share its name; plural_form and plural_variable together tell them
        // apart and put them back in place when written.
        StringEntry entry{.key = key.key,
                          .value = std::string(value),
                          .file = file,
                          .line = static_cast<int32_t>(key.line),
                          .plural_form = form.key,
                          .plural_variable = member.key};
        entry.placeholders = ExtractPlaceholders(entry.value);
        entries.push_back(std::move(entry));
      }
    }
  }
  return entries;
}

namespace {

// Errors of reading, decoding and parsing are passed on as they come, so their details and line
// numbers stay available to the caller.
clierror::Result<std::vector<StringEntry>> ReadStringsDictFile(const std::string& path,
                                                               StringsDictReading reading) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) return clierror::Fail(bytes.error());
  clierror::Result<DecodedText> decoded = DecodeLocalizationText(*bytes);
  if (!decoded) return clierror::Fail(decoded.error());
  return ParseStringsDict(decoded->text, path, reading);
}

// The shape a new entry of `key` takes: its source's, with the translated format where one is
// given.
StringsDictSourceEntry ShapeOf(std::string_view key, const StringsDictSources& sources,
                               const StringsDictFormats& formats) {
  // Stays empty for a key in neither map; the entry's format is then made only of references to
  // its variables.
  StringsDictSourceEntry shape;
  if (auto source = sources.find(key); source != sources.end()) shape = source->second;
  // Replaces the format alone: variables, value types and blank forms remain those of the source.
  if (auto format = formats.find(key); format != formats.end()) shape.format = format->second;
  return shape;
}

}  // namespace

std::string MakeStringsDictFormatKey(std::string_view key) {
  std::string out(kFormatEntryPrefix);
  platform::AppendBase64URL(out, key);
  return out;
}

// Also serves to tell the two sorts of entry apart: nullopt for a key without the prefix means
// that it is no format entry.
std::optional<std::string> ParseStringsDictFormatKey(std::string_view entry_key) {
  if (!entry_key.starts_with(kFormatEntryPrefix)) return std::nullopt;
  return platform::Base64URLDecode(entry_key.substr(kFormatEntryPrefix.size()));
}

// Tells whether a format holds text to translate outside its variables. "%#@n@ of %d files" does,
// because of the letters in " of "; "%#@n@ / %d" does not, because the d belongs to a placeholder
// and is skipped.
bool StringsDictFormatHasWords(std::string_view format) {
  // The text between the variables' references, each placeholder in it passed over.
  const RE2& placeholder = Tables().apple_placeholder_pattern;
  auto has_words = [&](std::string_view piece) {
    re2::StringPiece input(piece.data(), piece.size());
    re2::StringPiece match;
    size_t at = 0;
    while (at < piece.size()) {
      size_t end = piece.size();
      if (placeholder.Match(input, at, piece.size(), RE2::UNANCHORED, &match, 1)) {
        end = static_cast<size_t>(match.data() - piece.data());
      }
      for (size_t i = at; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(piece[i]);
        // Any byte from 0x80 up counts as a letter, so words in other scripts are found without
        // decoding UTF-8; punctuation outside ASCII, such as a long dash, counts as well. The cast
        // to unsigned char above is needed because isalpha is undefined for negative values.
        if (std::isalpha(c) || c >= 0x80) return true;
      }
      if (end == piece.size()) break;
      // Moves on by at least one byte, so an empty match could not keep the loop in place.
      at = end + std::max<size_t>(match.size(), 1);
    }
    return false;
  };
  for (size_t at = 0; at < format.size();) {
    const size_t ref = format.find("%#@", at);
    // The search starts behind the three characters of "%#@", or its own @ would be taken for the
    // closing one.
    const size_t close = ref == std::string_view::npos ? ref : format.find('@', ref + 3);
    // Reached when no reference is left and also when one is never closed; in both cases the rest
    // is judged as ordinary text.
    if (close == std::string_view::npos) return has_words(format.substr(at));
    if (has_words(format.substr(at, ref - at))) return true;
    at = close + 1;
  }
  return false;
}

clierror::Result<std::vector<StringEntry>> ParseStringsDict(std::string_view text,
                                                            const std::string& path,
                                                            StringsDictReading reading) {
  clierror::Result<PlistValue> root = ParsePlist(text);
  if (!root) return clierror::Fail(root.error());
  return StringsDictEntries(*root, path, reading);
}

clierror::Result<std::vector<StringEntry>> ExtractFromStringsDict(const std::string& path) {
  return ReadStringsDictFile(path, StringsDictReading::kSource);
}

clierror::Result<std::vector<StringEntry>> ExtractFromStringsDictTarget(const std::string& path) {
  return ReadStringsDictFile(path, StringsDictReading::kTarget);
}

// Removes the translated formats that lack a variable the source's format now refers to. If the
// source has "%#@files@ in %#@dirs@" and the target "%#@files@", the entry goes, as it could never
// show dirs. Extra variables in the target are no reason to drop it, and plural entries and keys
// unknown to the source stay.
void DropOutdatedStringsDictFormats(std::vector<StringEntry>& target_entries,
                                    const StringsDictSources& sources) {
  std::erase_if(target_entries, [&](const StringEntry& e) {
    const std::optional<std::string> key = ParseStringsDictFormatKey(e.key);
    if (!key) return false;
    auto source = sources.find(*key);
    if (source == sources.end()) return false;
    const std::vector<std::string> held = ExtractStringsDictFormatVariables(e.value);
    for (const std::string& name : ExtractStringsDictFormatVariables(source->second.format)) {
      if (std::find(held.begin(), held.end(), name) == held.end()) return true;
    }
    return false;
  });
}

std::map<std::string, int64_t, std::less<>> BuildStringsDictLineNumbers(std::string_view text) {
  std::map<std::string, int64_t, std::less<>> numbers{};
  int64_t depth = 0;
  int64_t number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    std::string_view line =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    ++number;
    // Tested before this line's own tags change the depth, so a key that shares its line with the
    // "<dict>" it introduces is still seen at level 1.
    if (depth == 1) {
      size_t open = line.find("<key>");
      if (open != std::string_view::npos) {
        size_t close = line.find("</key>", open + 5);
        if (close != std::string_view::npos) {
          // Keyed as the reader knows keys: with entities replaced.
          numbers[UnescapeXML(line.substr(open + 5, close - open - 5))] = number;
        }
      }
    }
    bool opens = line.find("<dict>") != std::string_view::npos;
    bool closes = line.find("</dict>") != std::string_view::npos;
    // A line that both opens and closes a dict leaves the depth as it is.
    if (opens && !closes) ++depth;
    if (closes && !opens) --depth;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return numbers;
}

// Appends a reference for each name the format lacks, since a variable that is not referred to
// would never be displayed. "%#@a@ left" with the names a and b becomes "%#@a@ left %#@b@"; an
// empty format becomes "%#@a@ %#@b@".
std::string StringsDictFormatWithVariables(std::string_view format,
                                           const std::vector<std::string>& names) {
  std::vector<std::string> present = ExtractStringsDictFormatVariables(format);
  std::vector<std::string> references{};
  std::set<std::string, std::less<>> seen(present.begin(), present.end());
  for (const std::string& name : names) {
    // The insert both tests and records the name, so one that is repeated in names is added once.
    if (name.empty() || !seen.insert(name).second) continue;
    references.push_back("%#@" + name + "@");
  }
  std::string joined{};
  for (size_t i = 0; i < references.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += references[i];
  }
  if (format.empty()) return joined;
  // With nothing to add the format is returned untouched, outer blanks included; only an extended
  // one is trimmed.
  if (references.empty()) return std::string(format);
  return std::string(platform::TrimSpace(std::string(format) + " " + joined));
}

// Entries without a plural form, such as format strings, are left out. One that names no variable
// takes the first the source knows, then the first of the existing block, then the block's single
// variable, and at last "value". Entries keep their order within a group, which matters because
// the last one of a form wins when the lines are built.
std::map<std::string, std::vector<StringEntry>, std::less<>> GroupStringsDictEntriesByVariable(
    const std::vector<StringEntry>& entries, const StringsDictSourceEntry& source,
    const StringsDictBlock& block) {
  std::map<std::string, std::vector<StringEntry>, std::less<>> grouped{};
  for (const StringEntry& e : entries) {
    if (e.plural_form.empty()) continue;
    std::string variable = e.plural_variable;
    if (variable.empty() && !source.variables.empty()) variable = source.variables.front();
    if (variable.empty() && !block.plural_variables.empty()) {
      variable = block.plural_variables.front();
    }
    if (variable.empty()) variable = block.plural_variable;
    if (variable.empty()) variable = "value";
    grouped[variable].push_back(e);
  }
  return grouped;
}

// Gives the variables whose source forms are all blank a group of their own, because no entry
// exists for them and the reference in the format would otherwise have no rule behind it. Names
// already grouped or listed in present are left alone. The result lists what was added, in the
// order of the format.
std::vector<std::string> AddBlankStringsDictVariables(
    std::map<std::string, std::vector<StringEntry>, std::less<>>& grouped,
    const StringsDictSourceEntry& source, std::string_view format,
    const std::vector<std::string>& present) {
  std::vector<std::string> added;
  for (const std::string& name : ExtractStringsDictFormatVariables(format)) {
    auto blank = source.blank_variables.find(name);
    if (blank == source.blank_variables.end() || grouped.contains(name) ||
        std::find(present.begin(), present.end(), name) != present.end()) {
      continue;
    }
    // Creates the group even when the source has no forms to copy, so the variable still gets its
    // rule with the type keys.
    std::vector<StringEntry>& forms = grouped[name];
    for (const auto& [form, text] : blank->second) {
      forms.push_back(
          StringEntry{.key = name, .value = text, .plural_form = form, .plural_variable = name});
    }
    added.push_back(name);
  }
  return added;
}

// Source order first, then that of the existing block, then the rest sorted by name, each once and
// only if it has a group. With groups a, b and c, source variables c and block variables b, c the
// order is c, b, a.
std::vector<std::string> StringsDictVariableOrder(
    const std::map<std::string, std::vector<StringEntry>, std::less<>>& grouped,
    const StringsDictSourceEntry& source, const StringsDictBlock& block) {
  std::vector<std::string> order{};
  auto add = [&](const std::string& name) {
    if (grouped.contains(name) && std::find(order.begin(), order.end(), name) == order.end()) {
      order.push_back(name);
    }
  };
  for (const std::string& name : source.variables) add(name);
  for (const std::string& name : block.plural_variables) add(name);
  for (const auto& [name, entries] : grouped) add(name);
  return order;
}

std::vector<std::string> BuildStringsDictVariableLines(std::string_view indent,
                                                       std::string_view variable,
                                                       std::string_view value_type,
                                                       const std::vector<StringEntry>& entries) {
  // Without an indent the variable goes two tabs deep, one level inside an entry that stands at a
  // single tab.
  const std::string b = indent.empty() ? "\t\t" : std::string(indent);
  const std::string c = b + "\t";
  std::vector<std::string> lines = {
      b + "<key>" + EscapeXML(variable) + "</key>",
      b + "<dict>",
      c + "<key>" + std::string(kSpecTypeKey) + "</key>",
      c + "<string>" + std::string(kPluralRuleType) + "</string>",
      c + "<key>" + std::string(kValueTypeKey) + "</key>",
      c + "<string>" + EscapeXML(value_type.empty() ? "d" : value_type) + "</string>",
  };
  // Forms are written in the order of kPluralCategories, whatever the order of the entries, and a
  // form without an entry is left out. If several entries have the same form, the last one
  // supplies the value.
  for (std::string_view form : langutil::kPluralCategories) {
    const StringEntry* last = nullptr;
    for (const StringEntry& e : entries) {
      if (e.plural_form == form) last = &e;
    }
    if (last == nullptr) continue;
    lines.push_back(c + "<key>" + std::string(form) + "</key>");
    lines.push_back(c + "<string>" + EscapeXML(last->value) + "</string>");
  }
  lines.push_back(b + "</dict>");
  return lines;
}

std::vector<std::string> BuildStringsDictEntryLines(std::string_view indent, std::string_view key,
                                                    const std::vector<StringEntry>& entries,
                                                    const StringsDictSourceEntry& source) {
  // A new entry has no existing block, so grouping and order rest on the entries and the source
  // alone.
  const StringsDictBlock no_block;
  auto grouped = GroupStringsDictEntriesByVariable(entries, source, no_block);
  // Blank variables only accompany real ones: without any plural entry nothing is copied and no
  // variable is written.
  if (!grouped.empty()) AddBlankStringsDictVariables(grouped, source, source.format);
  std::vector<std::string> order = StringsDictVariableOrder(grouped, source, no_block);
  // Has to follow the ordering, so that each variable written below is also referred to in the
  // format.
  const std::string format = StringsDictFormatWithVariables(source.format, order);
  const std::string i = indent.empty() ? "\t" : std::string(indent);
  std::vector<std::string> lines = {
      i + "<key>" + EscapeXML(key) + "</key>",
      i + "<dict>",
      i + "\t<key>" + std::string(kFormatKey) + "</key>",
      i + "\t<string>" + EscapeXML(format) + "</string>",
  };
  for (const std::string& variable : order) {
    // The order holds grouped names only, so the lookup by [] finds a group and does not create an
    // empty one.
    for (std::string& line : BuildStringsDictVariableLines(
             i + "\t", variable, ValueTypeFor(variable, source), grouped[variable])) {
      lines.push_back(std::move(line));
    }
  }
  lines.push_back(i + "</dict>");
  return lines;
}

std::string GenerateStringsDictFile(const PluralEntriesByKey& entries,
                                    const StringsDictSources& sources,
                                    const StringsDictFormats& formats) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n";
  // Each key gets its source's shape, with its translated format if there is one; without entries
  // the result is still a complete plist with an empty dict.
  for (const auto& [key, key_entries] : entries) {
    for (const std::string& line :
         BuildStringsDictEntryLines("\t", key, key_entries, ShapeOf(key, sources, formats))) {
      out += line + "\n";
    }
  }
  out += "</dict>\n</plist>\n";
  return out;
}

// Collects the shapes of the source's entries as far as they can be had. Unlike the strict reading
// above it reports no errors: a file that cannot be read gives an empty map, and text the plist
// parser does not accept is tried again line by line.
StringsDictSources ReadSourceStringsDictVariables(const std::string& path) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) return {};
  const std::string text = DecodeLocalizationData(*bytes).text;

  StringsDictSources sources;
  // The document is read as UTF-8 whatever its declaration names: it has been decoded already.
  if (clierror::Result<PlistValue> root = ParsePlist(text);
      root && root->kind == PlistKind::kDict) {
    // The binding takes the fields of PlistMember in the order they are declared, so reordering
    // that struct would change what these names mean.
    for (const auto& [key, line, value] : root->members) {
      if (value.kind != PlistKind::kDict) continue;
      StringsDictSourceEntry entry = SourceEntryFromPlist(value);
      // A dict with neither a format nor a plural rule has no shape to pass on and is left out.
      if (!entry.format.empty() || !entry.variables.empty()) sources[key] = std::move(entry);
    }
    // An empty result falls through to the line reader just as a failed parse or a root that is no
    // dict does.
    if (!sources.empty()) return sources;
  }

  // Entries found this way have a format, variables and value types but no blank variables, so
  // nothing is copied for those later.
  for (const auto& [key, block] : ParseStringsDictBlocks(SplitLines(text))) {
    if (block.plural_variables.empty() && block.format_string.empty()) continue;
    StringsDictSourceEntry entry{.format = block.format_string,
                                 .variables = block.plural_variables};
    for (const auto& [name, variable] : block.variable_blocks) {
      if (!variable.value_type.empty()) entry.value_types[name] = variable.value_type;
    }
    sources[key] = std::move(entry);
  }
  return sources;
}

}  // namespace velkorin::frameworks::apple
