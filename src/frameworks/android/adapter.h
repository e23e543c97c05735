// The file adapter for Android string resources: the source file res/values/strings.xml (or
// another resource file of res/values) and its translations res/values-<qualifier>/<same name>.
//
// Reading goes through a strict XML parser and cuts each value's inner XML from the file's own
// bytes; writing a new file generates it whole; updating an existing file edits its text in
// place (values between their tags, new elements before </resources>) and never re-serialises
// it, so comments, attribute quoting, BOM, line endings and untouched bytes stay as they were.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "collections/position_table.h"
#include "frameworks/adapter.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/android/values.h"

namespace velkorin::frameworks::android {

struct SourceFacts;

/// Android resource files. Holds only what it read of source files (a run does not change
/// them); calls may run side by side.
class AndroidAdapter : public FrameworkAdapter, public InPlaceUpdater {
 public:
  /// An adapter that reads several source files side by side on the run's pool.
  explicit AndroidAdapter(const AdapterServices& services) : pool_(services.pool) {}

  /// The entries of every given strings file, in order. The first file that cannot be read or
  /// parsed ends the call with "failed to extract strings from <path>: <cause>".
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& source_paths) override;

  /// One path: app/src/main/res/values/strings.xml.
  std::vector<std::string> GetDefaultPaths() override;

  /// The ids of the entries with a value that the language's target files already hold; a
  /// missing target adds nothing; a broken one fails with "failed to extract strings from ...".
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>& source_paths,
                                                 const std::string& language) override;

  /// Writes a whole new target file for `language` (nothing when `entries` is empty).
  clierror::Status WriteStrings(const std::string& source_path, const std::string& language,
                                const std::vector<StringEntry>& entries) override;

  /// The one target path of `language` (none when `entries` is empty).
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) override;

  /// Replaces the values of existing elements and appends missing ones (strings, then arrays,
  /// then plurals, each in key order); writes the file whole when it is missing.
  clierror::Result<UpdateResult> UpdateStrings(const std::string& source_path,
                                               const std::string& language,
                                               const std::vector<StringEntry>& entries) override;
  /// What UpdateStrings would make of the target without writing: its refusal (a target out of
  /// the project or that is the source, a resource defined twice, no </resources> where one is
  /// needed), else nothing left out.
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source_path,
                                                         const std::string& language,
                                                         EntryView entries) override;
  bool CheckReadsEntries(const std::string& source_path, const std::string& language) override;
  /// Every resource file is XML.
  bool WritesXML(std::string_view, bool) const override { return true; }

 private:
  /// The facts of a source file (ReadSourceFactsOrNone), read once: every language written in
  /// a run would otherwise parse the whole source again.
  std::shared_ptr<const SourceFacts> FactsOf(const std::string& source_path);

  platform::WorkerPool& pool_;
  std::mutex facts_mu_;
  std::map<std::string, std::shared_ptr<const SourceFacts>> facts_;
};

/// The key of a resource: its name, or for a `product` variant other than "default" the name,
/// "#" and the product ("title#tablet"), so that variants never share an id while plain
/// resources keep theirs ("#" is never part of a resource name).
std::string ResourceKey(std::string_view name, std::string_view product);

/// What a source file says about how each resource is written, beyond its values; the writer
/// and the updater follow it for the resources they write.
struct SourceFacts {
  struct Resource {
    /// The `product` attribute as written; empty when there is none.
    std::string product;
    /// The element carries formatted="false".
    bool unformatted = false;
    /// The number of items of an array; -1 for other resources.
    int64_t items = -1;
    /// The inner XML of the array items (by index) and plural items (by quantity) that are
    /// resource references, which are not translated but belong in every target.
    std::map<int64_t, std::string> reference_items;
    std::map<std::string, std::string, std::less<>> reference_forms;
  };
  /// By the key the entries carry; only resources whose facts are not the defaults (a
  /// default-constructed Resource), which is what a resource not found has.
  std::unordered_map<std::string, Resource, collections::TextHash, std::equal_to<>> resources;

  /// By UniqueID: how the values whose tags are (some or all) escaped text write their tags.
  std::unordered_map<std::string, TagSplit, collections::TextHash, std::equal_to<>> tag_splits;

  /// The facts of `key`, or none.
  const Resource* Find(std::string_view key) const {
    auto it = resources.find(key);
    return it == resources.end() ? nullptr : &it->second;
  }
  /// The split of the tags of the source value that `entry` translates, or none (every tag of
  /// the translation is then markup where it can be).
  const TagSplit* SplitOf(const StringEntry& entry) const;
};

/// The facts of strings file `content`; fails as ParseStringsXMLContent does.
clierror::Result<SourceFacts> ReadSourceFacts(std::string_view content);

/// The facts of the source file at `path`; none (empty facts) when it cannot be read or parsed.
SourceFacts ReadSourceFactsOrNone(const std::string& path);

/// The entries of one strings file. Any parse error fails, with its line; an empty file (no
/// element at all) gives no entries.
clierror::Result<std::vector<StringEntry>> ParseStringsXML(const std::string& path);

/// The entries of strings file `content` read as the file `path` (which only fills `file`).
clierror::Result<std::vector<StringEntry>> ParseStringsXMLContent(std::string_view content,
                                                                  const std::string& path);

/// Adds to `keys` the ids of the entries of strings file `content` (read as the file `path`)
/// whose values are not blank, as CollectExistingKeysFromFile adds them, without making the
/// entries. Fails as ParseStringsXMLContent does.
clierror::Status AddStringsXMLKeys(std::string_view content, const std::string& path,
                                   ExistingKeys& keys);

/// Resource name to the 1-based number of the last line that declares it with name="...".
std::map<std::string, int64_t, std::less<>> BuildLineNumberMap(std::string_view content);

/// The target file of a (path-checked) language for `source_path`: the folder above the
/// source's folder, "values-<qualifier>" (for he, id and yi the legacy values-iw, values-in or
/// values-ji when only that folder exists), and the source's own file name.
std::string TargetPath(const std::string& source_path, std::string_view language);

/// The text of a new target file for `entries` (already filtered): declaration, <resources>
/// (declaring the xliff prefix when a value keeps xliff:g), plain strings in the order given,
/// arrays and then plurals in key order, each with the attributes and reference items that
/// `facts` gives for it (reference forms only among `forms`, when given). Fails when a name
/// cannot be written as XML.
clierror::Result<std::string> GenerateXML(
    const std::vector<StringEntry>& entries, const SourceFacts& facts = {},
    const std::set<std::string, std::less<>>* forms = nullptr);

/// The start tag of a new element `element` (string, string-array, plurals) for `key`: its name
/// and product from the key, formatted="false" when the facts say so.
clierror::Result<std::string> StartTag(std::string_view element, std::string_view key,
                                       const SourceFacts::Resource* facts);
/// StartTag appended to `out`, which is left as it was when it fails.
clierror::Status AppendStartTag(std::string& out, std::string_view element, std::string_view key,
                                const SourceFacts::Resource* facts);

}  // namespace velkorin::frameworks::android
