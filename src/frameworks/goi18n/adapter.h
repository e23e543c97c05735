// The adapter of go-i18n message files: a JSON array of message objects, each with an "id", an
// optional "description" and a "translation" that is a string or a plural object ("zero" ...
// "other"). One file per language, named after the language, in the source file's folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/goi18n/messages.h"

namespace velkorin::frameworks::goi18n {

/// Reads, writes and updates go-i18n message files. Holds only the project root that writes
/// must stay inside and the run's pool, on which several source files are read side by side;
/// safe to use from one task at a time.
class GoI18nAdapter : public FrameworkAdapter, public InPlaceUpdater {
 public:
  /// `project_root` bounds every write (empty: the working directory, where commands run).
  explicit GoI18nAdapter(const AdapterServices& services, std::string project_root = "")
      : pool_(services.pool), project_root_(std::move(project_root)) {}

  /// The entries of every path in order; the first failure gives
  /// "failed to extract strings from <path>: <cause>".
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& source_paths) override;
  /// "locales/en.json" and "translations/en.json".
  std::vector<std::string> GetDefaultPaths() override;
  /// The ids the target files of `language` hold with a non-blank text; a missing target adds
  /// nothing.
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>& source_paths,
                                                 const std::string& language) override;
  /// Writes the whole target file (messages sorted by id, HTML characters escaped, no final line
  /// feed). Entries the language's plural rules drop are left out; when nothing is left, no file
  /// is written.
  clierror::Status WriteStrings(const std::string& source_path, const std::string& language,
                                const std::vector<StringEntry>& entries) override;
  /// The one target path, or none for no entries.
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) override;
  /// Replaces the texts of existing messages inside their quotes and inserts new forms and
  /// messages as new lines; a file whose layout the line edits cannot handle is rewritten whole
  /// from its decoded messages. The result is always valid JSON. A missing target is written
  /// fresh (no file when every entry is dropped by the plural filter).
  clierror::Result<UpdateResult> UpdateStrings(const std::string& source_path,
                                               const std::string& language,
                                               const std::vector<StringEntry>& entries) override;
  /// What UpdateStrings would make of the target without writing: its refusal (a target out of
  /// the project, no valid JSON array, a member named twice), else nothing left out.
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source_path,
                                                         const std::string& language,
                                                         EntryView entries) override;

  /// The entries of one message file; a read failure is returned unchanged (so a missing file
  /// stays recognisable), a TOML or YAML file (NonJSONMessageFileKind) is "only JSON message
  /// files are read, and this is a TOML file", a decode failure is "failed to parse JSON:
  /// <cause>" and a bad message "failed to parse entry "<id>": <cause>".
  clierror::Result<std::vector<StringEntry>> ExtractFromFile(
      const std::string& path, EntryDetail detail = EntryDetail::kFull);

 private:
  platform::WorkerPool& pool_;
  std::string project_root_;
};

/// "TOML" or "YAML" for a path whose extension (any letter case) names one of the other formats
/// go-i18n loads message files from (".toml", ".yaml", ".yml"); none otherwise.
std::optional<std::string_view> NonJSONMessageFileKind(std::string_view path);

/// Why a message file whose top-level value is an object is not read: that is the layout of
/// go-i18n v2 message files (messages by id), and only files holding an array of messages are.
inline constexpr std::string_view kNestedMessageFileRefusal =
    "the top-level value is an object, the layout of go-i18n v2 message files (messages by id), "
    "which is not read: message files are read when they hold an array of messages, "
    "[{\"id\": \"hello\", \"translation\": \"Hello\"}]";

/// The target file of `language` for `source_path`: the source's folder joined with the
/// language and ".json", whatever the source's own name.
std::string GoI18nTargetPath(const std::string& source_path, const std::string& language);

/// Maps each id that a line names ("id": "...", first match of the line, escapes kept as
/// written) to the 1-based number of the last line naming it.
GoI18nLineMap BuildGoI18nLineNumberMap(std::string_view text);

/// The entries of the message file `text` read from `path` (`lines`: its line map, used with
/// EntryDetail::kFull), decoded as a whole document: the reader of every file, with the errors
/// ExtractFromFile describes. ExtractFromFile asks QuickReadGoI18nEntries first.
clierror::Result<std::vector<StringEntry>> DecodeGoI18nFile(const std::string& path,
                                                            std::string_view text,
                                                            const GoI18nLineMap& lines,
                                                            EntryDetail detail);

/// The placeholders of a go-i18n text: template fields ({{.Name}}) first, then printf verbs,
/// each distinct text once.
std::vector<PlaceholderInfo> ExtractGoI18nPlaceholders(std::string_view value);

/// The entries of `entries` by `Key` (byte order), each key's entries in input order.
std::map<std::string, std::vector<StringEntry>> GroupEntriesByKey(EntryView entries);

/// The template delimiters a message names ("leftDelim", "rightDelim"; empty when absent).
struct GoI18nDelimiters {
  std::string left;
  std::string right;
};

/// The delimiters of each message of the message file at `path` that names any, by id. go-i18n
/// reads a text with its message's delimiters, so a translation must carry them along. An
/// unreadable or malformed file gives none.
std::map<std::string, GoI18nDelimiters> ReadGoI18nDelimiters(const std::string& path);

/// The message file of `groups`: indented by two spaces, members in byte order, "<", ">" and
/// "&" escaped, no final line feed. A key with plural forms gets a plural object; a key that
/// `delimiters` names gets its "leftDelim" and "rightDelim".
clierror::Result<std::string> GenerateGoI18nJSON(
    const std::map<std::string, std::vector<StringEntry>>& groups,
    const std::map<std::string, GoI18nDelimiters>& delimiters = {});

/// The order in which plural forms are written: zero, one, two, few, many, other, then any
/// other word.
int PluralFormOrder(std::string_view form);

}  // namespace velkorin::frameworks::goi18n
