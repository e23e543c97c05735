// The adapter of Flutter catalogs: flat JSON objects of message key to message text, either ARB
// files (the source name ends in ".arb"; they may carry "@@locale" and "@key" metadata members)
// or plain flat JSON files. Plural and select forms stay inside a value as ICU message syntax,
// so an entry's UniqueID is its key.
//
// The target of a language lies beside its source: app_en.arb gives app_pt_BR.arb. A new target
// is written whole; an existing one is edited in place (values replaced between their quotes,
// new keys inserted before the root's closing brace), and when its layout does not allow that it
// is rewritten whole keeping every member it holds. Whatever is written is valid JSON with each
// key once.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/json/nested_catalog.h"

namespace velkorin::frameworks::flutter {

/// Reads, writes and updates Flutter ARB and flat JSON catalogs. Holds only the project root
/// that writes must stay inside; calls may run side by side except for the dropped-form
/// warning, which the plural filter guards itself.
class FlutterAdapter : public FrameworkAdapter, public InPlaceUpdater {
 public:
  /// `project_root` bounds every write (empty: the working directory, where commands run).
  explicit FlutterAdapter(std::string project_root = "") : project_root_(std::move(project_root)) {}

  /// The entries of every path in order; the first failure gives
  /// "failed to extract strings from <path>: <cause>".
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& source_paths) override;
  /// "lib/l10n/app_en.arb" and "assets/translations/en.json".
  std::vector<std::string> GetDefaultPaths() override;
  /// The keys each source's target of `language` holds with a non-blank value; a missing target
  /// adds nothing.
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>& source_paths,
                                                 const std::string& language) override;
  /// Writes the whole target (ARB for an ".arb" source, else flat JSON) after filtering the ICU
  /// plural branches the language does not use. No entries: nothing is checked or written.
  clierror::Status WriteStrings(const std::string& source_path, const std::string& language,
                                const std::vector<StringEntry>& entries) override;
  /// The one target path, or none for no entries.
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) override;
  /// Writes the entries into the existing target, changing only the values concerned and
  /// inserting new keys (ARB: with their metadata); a missing target is written whole.
  clierror::Result<UpdateResult> UpdateStrings(const std::string& source_path,
                                               const std::string& language,
                                               const std::vector<StringEntry>& entries) override;
  /// What UpdateStrings would make of the target without writing: its refusal, else the keys a
  /// nested catalog reports and leaves out.
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source_path,
                                                         const std::string& language,
                                                         EntryView entries) override;

  /// The entries of one catalog, sorted by key. A read failure is returned unchanged (a missing
  /// file stays recognisable); a text whose first JSON value is no object (or is malformed, or
  /// starts with a byte order mark) fails with "failed to parse JSON: <cause>".
  clierror::Result<std::vector<StringEntry>> ExtractFromFile(const std::string& path);

 private:
  std::string project_root_;
};

/// The decoded "placeholders" member of a metadata object: one placeholder.
struct ARBPlaceholder {
  std::string type;
  std::string example;
  std::string format;
};

/// The decoded value of an "@key" metadata member.
struct ARBMetadata {
  std::string description;
  std::map<std::string, ARBPlaceholder> placeholders;
  std::string type;
};

/// The 1-based line of every root-level key of a catalog text (the last line naming a key wins).
/// Keys nested inside values (such as "description" of a metadata object) are not counted.
std::unordered_map<std::string, int64_t> BuildFlutterLineNumberMap(std::string_view text);

/// The placeholders of `value`: each "{name}" or "{name," whose name is no ICU keyword, once, in
/// order of first appearance, with the example `metadata` gives (may be null).
std::vector<PlaceholderInfo> ExtractFlutterPlaceholders(std::string_view value,
                                                        const ARBMetadata* metadata);

/// Whether a file-name piece looks like a region: two upper-case ASCII letters or three digits.
bool LooksLikeRegion(std::string_view piece);

/// The target file name of `language` for the source file name `file_name`: the language (with
/// "-" as "_") replaces the stem's last "_" piece, or the last two pieces when the last looks
/// like a region (two upper-case letters or three digits) and the one before it is 2 or 3 bytes.
/// A stem without "_" is replaced whole. app_en_US.arb, "pt-BR" gives app_pt_BR.arb.
/// With `keep_hyphen`, the language keeps its "-" (pt-BR.json, as JSON catalog packages load).
std::string ReplaceLanguageInFilename(std::string_view file_name, std::string_view language,
                                      bool keep_hyphen = false);

/// The target path of `language` for `source_path`: its folder joined with the target name. A
/// regional target of a ".json" catalog is named with "-" (pt-BR.json), unless only the "_"
/// spelling (pt_BR.json) exists, which is then read and written where it is; ARB and other
/// files keep "_" (app_pt_BR.arb).
std::string FlutterTargetPath(const std::string& source_path, std::string_view language);

/// The member path of each message key (see JSONMemberPaths): as the source catalog nests it,
/// else the key as one member.
JSONMemberPaths FlutterMemberPaths(const std::string& source_path,
                                   const std::map<std::string, StringEntry>& messages);

/// Whether any of `paths` runs through a nested object.
bool NeedsNesting(const JSONMemberPaths& paths);

/// A whole flat JSON target for `source_path`: GenerateFlutterJSON, or, when the source nests
/// its keys in objects, the same nesting (WriteNestedJSON).
clierror::Result<std::string> GenerateFlutterJSONLike(
    const std::string& source_path, const std::string& target,
    const std::map<std::string, StringEntry>& messages);

/// Whether the source path's extension is exactly ".arb" (letter case counts).
bool IsARBPath(std::string_view source_path);

/// The entries to write by key: a later entry with a key replaces an earlier one, and keys that
/// begin with "@" (metadata and "@@locale", never messages) are left out.
std::map<std::string, StringEntry> FlutterMessagesByKey(EntryView entries);

/// The compact metadata object of a new ARB key ("description" from the comment, "placeholders"
/// from placeholders with an id and an example), or "" when it would be empty.
clierror::Result<std::string> BuildARBMetadataJSON(const StringEntry& entry);

/// A whole ARB file: "@@locale" first, then each message in key order followed by its compact
/// metadata member when it has one; no final line feed.
clierror::Result<std::string> GenerateARB(const std::map<std::string, StringEntry>& messages,
                                          std::string_view language);

/// A whole flat JSON file: the messages in key order, two-space indentation, no final line feed.
clierror::Result<std::string> GenerateFlutterJSON(
    const std::map<std::string, StringEntry>& messages);

/// Copies of `entries` whose values lost the ICU plural branches `language` does not use; each
/// dropped category is reported once per process and language.
std::vector<StringEntry> FilterFlutterICUPlurals(const std::vector<StringEntry>& entries,
                                                 std::string_view language);

/// The outcome of editing a catalog text.
struct FlutterCatalogEdit {
  /// The new text of the file.
  std::string text;
  /// Keys whose value was replaced (also when the text stayed the same) and keys inserted.
  int64_t updated = 0;
  int64_t added = 0;
  /// Whether the file had to be rewritten whole.
  bool rewritten = false;
};

/// Writes `messages` into the existing catalog text `text` of `path` (ARB: a new key gets its
/// metadata unless the target already has one). The text is edited line by line when its layout
/// allows and rewritten whole, keeping every member, otherwise; either result is checked to be
/// valid JSON holding each key once and exactly the expected members. A text that is no valid
/// JSON object, or names a key twice in one object, fails with "cannot update <path>: ..."
/// ("cannot update <path>: duplicate key "k" in JSON object").
clierror::Result<FlutterCatalogEdit> EditFlutterCatalog(
    std::string_view text, const std::string& path,
    const std::map<std::string, StringEntry>& messages, bool arb);

}  // namespace velkorin::frameworks::flutter
