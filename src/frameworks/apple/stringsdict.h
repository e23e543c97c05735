// Apple .stringsdict plural dictionaries: an XML property list whose root dictionary maps each
// key to an entry holding its format string ("NSStringLocalizedFormatKey", which names each
// variable as %#@name@) and one dictionary per plural variable with a string per CLDR form.
//
// The reader yields one entry per form (`plural_form` the CLDR category, `plural_variable` the
// variable's key) and, where the format has words beside its variables ("%#@files@ in
// %#@folders@"), one entry for the format's text under a key of its own (MakeStringsDictFormatKey);
// the generator writes a whole new file; the updater merges translations line by line: values of
// existing forms and formats are replaced on their own lines, missing forms, variables and entries
// are inserted at fitting places, and every other line stays byte for byte, with the file's
// encoding, byte-order mark and line ends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/plist_reader.h"
#include "frameworks/apple/strings_table.h"
#include "frameworks/apple/stringsdict_lines.h"

namespace velkorin::frameworks::apple {

/// What the source-language file says about one key: its format string, its plural variables in
/// order, and their value types (NSStringFormatValueTypeKey) where declared.
struct StringsDictSourceEntry {
  std::string format{};
  std::vector<std::string> variables{};
  std::map<std::string, std::string, std::less<>> value_types{};
  /// The variables none of whose forms has a text (a trick to consume an argument unseen), with
  /// their forms as written: nothing of them is translated, so a target takes them as they are.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>>
      blank_variables{};
};
using StringsDictSources = std::map<std::string, StringsDictSourceEntry, std::less<>>;

/// Plural entries of one file by key.
using PluralEntriesByKey = std::map<std::string, std::vector<StringEntry>, std::less<>>;

/// Translated format strings of one file by key.
using StringsDictFormats = std::map<std::string, std::string, std::less<>>;

/// The key of the entry that carries the format string of `key` ("xstringsdict-format:" and the
/// unpadded URL-safe Base64 of the key): no key of a table takes that form, and plural entries'
/// ids end in their form.
std::string MakeStringsDictFormatKey(std::string_view key);

/// The .stringsdict key whose format `entry_key` carries, or none for any other key.
std::optional<std::string> ParseStringsDictFormatKey(std::string_view entry_key);

/// Whether `format` has words beside its variables and placeholders, which a translation must
/// render ("%#@files@ in %#@folders@"; not "%#@files@").
bool StringsDictFormatHasWords(std::string_view format);

/// Which format entries a reading yields: a source's formats that have words, or every
/// non-blank format of a target (each counts as translated there).
enum class StringsDictReading { kSource, kTarget };

/// The entries of the decoded property list `text` read as the file `path`, in document order:
/// per key its format entry (as `reading` says), then its forms. A text that is no property
/// list, or one whose values have other types than a .stringsdict's (dictionaries of
/// dictionaries of strings), is an error naming the line.
clierror::Result<std::vector<StringEntry>> ParseStringsDict(
    std::string_view text, const std::string& path,
    StringsDictReading reading = StringsDictReading::kSource);

/// As ParseStringsDict, for a property list already read.
clierror::Result<std::vector<StringEntry>> StringsDictEntries(const PlistValue& root,
                                                              const std::string& path,
                                                              StringsDictReading reading);

/// The entries of the source file at `path` in any of its encodings; a read error is returned as
/// it is (a missing file carries a NotFoundDetail), a broken file is an error naming the line.
clierror::Result<std::vector<StringEntry>> ExtractFromStringsDict(const std::string& path);

/// As ExtractFromStringsDict for a target file: every non-blank format is an entry.
clierror::Result<std::vector<StringEntry>> ExtractFromStringsDictTarget(const std::string& path);

/// Leaves out of a target's entries each format that lacks a variable its source's format (in
/// `sources`) names: it is older than the source's, and its translation is still needed.
void DropOutdatedStringsDictFormats(std::vector<StringEntry>& target_entries,
                                    const StringsDictSources& sources);

/// Root-dictionary key to the 1-based line on which it stands.
std::map<std::string, int64_t, std::less<>> BuildStringsDictLineNumbers(std::string_view text);

/// The text of a whole new file (UTF-8, every line ended by LF) for `entries`, each key shaped
/// like its entry in `sources` (format, variable order, value types), its format translated
/// where `formats` holds it.
std::string GenerateStringsDictFile(const PluralEntriesByKey& entries,
                                    const StringsDictSources& sources,
                                    const StringsDictFormats& formats = {});

/// The lines (without line ends) of one whole entry at `indent` (one TAB when empty).
std::vector<std::string> BuildStringsDictEntryLines(std::string_view indent, std::string_view key,
                                                    const std::vector<StringEntry>& entries,
                                                    const StringsDictSourceEntry& source);

/// The lines of one variable dictionary at `indent` (two TABs when empty): the plural rule, the
/// value type ("d" when empty) and the forms present, in CLDR order.
std::vector<std::string> BuildStringsDictVariableLines(std::string_view indent,
                                                       std::string_view variable,
                                                       std::string_view value_type,
                                                       const std::vector<StringEntry>& entries);

/// The entries that have a plural form, by variable: `plural_variable`, else the source's first
/// variable, else the block's first plural variable, else "value".
std::map<std::string, std::vector<StringEntry>, std::less<>> GroupStringsDictEntriesByVariable(
    const std::vector<StringEntry>& entries, const StringsDictSourceEntry& source,
    const StringsDictBlock& block);

/// Adds to `grouped` the source's blank variables that `format` refers to and `grouped` lacks
/// (except those `present` names), each with its forms as the source writes them, so that every
/// variable the format names is defined. Gives the variables added.
std::vector<std::string> AddBlankStringsDictVariables(
    std::map<std::string, std::vector<StringEntry>, std::less<>>& grouped,
    const StringsDictSourceEntry& source, std::string_view format,
    const std::vector<std::string>& present = {});

/// The variables of `grouped` in writing order: the source's, then the block's, then the rest
/// in byte order.
std::vector<std::string> StringsDictVariableOrder(
    const std::map<std::string, std::vector<StringEntry>, std::less<>>& grouped,
    const StringsDictSourceEntry& source, const StringsDictBlock& block);

/// `format` with a %#@name@ reference appended (after one blank) for every name it lacks.
std::string StringsDictFormatWithVariables(std::string_view format,
                                           const std::vector<std::string>& names);

/// What the source file at `path` says per key; an unreadable file gives an empty map.
StringsDictSources ReadSourceStringsDictVariables(const std::string& path);

/// A merged file's text and what changed in it.
struct StringsDictTextUpdate {
  std::string text{};
  int64_t updated = 0;
  int64_t added = 0;
  /// Ids of the entries that had no place: a form or format whose value spans lines, a format
  /// of a key the file lacks and no form of which is given.
  std::vector<std::string> unplaced{};
};

/// Merges `entries` and `formats` into the decoded file `text`, shaped by `sources`: values of
/// forms and formats that stand on one line are replaced there; missing forms, variables and
/// entries are inserted; every other line stays byte for byte. Fails when the text is no
/// property list, or when its root dictionary holds a key being written twice.
clierror::Result<StringsDictTextUpdate> UpdateStringsDictText(
    std::string_view text, const PluralEntriesByKey& entries, const StringsDictSources& sources,
    const StringsDictFormats& formats = {});

/// Merges `entries` and `formats` into the file at `path`, written back in its encoding and
/// mode; a missing file is generated whole (0644), every entry counting as added. Failures read
/// "failed to update <path>: <cause>" and "failed to write <path>: <cause>".
clierror::Result<FileUpdateCounts> UpdateStringsDictFile(const std::string& path,
                                                         const PluralEntriesByKey& entries,
                                                         const StringsDictSources& sources,
                                                         const StringsDictFormats& formats = {});

/// What UpdateStringsDictFile would do, without writing: its refusal, else the ids it would
/// leave unplaced.
clierror::Result<std::vector<std::string>> CheckStringsDictFileUpdate(
    const std::string& path, const PluralEntriesByKey& entries, const StringsDictSources& sources,
    const StringsDictFormats& formats = {});

}  // namespace velkorin::frameworks::apple
