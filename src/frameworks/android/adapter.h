// The file adapter for Android string resources: the source file res/values/strings.xml (or
// another resource file of res/values) and its translations res/values-<qualifier>/<same name>.
//
// Reading goes through a strict XML parser and cuts each value's inner XML from the file's own
// bytes; writing a new file generates it whole; updating an existing file edits its text in
// place (values between their tags, new elements before </resources>) and never re-serialises
// it, so comments, attribute quoting, BOM, line endings and untouched bytes stay as they were.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/adapter_helpers.h"

namespace velkorin::frameworks::android {

/// Android resource files. Holds no state; calls may run side by side.
class AndroidAdapter : public FrameworkAdapter, public InPlaceUpdater {
 public:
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
};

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
/// source's folder, "values-<qualifier>", and the source's own file name.
std::string TargetPath(const std::string& source_path, std::string_view language);

/// The text of a new target file for `entries` (already filtered): declaration, <resources>
/// (declaring the xliff prefix when a value keeps xliff:g), plain strings in the order given,
/// arrays and then plurals in key order. Fails when a name cannot be written as XML.
clierror::Result<std::string> GenerateXML(const std::vector<StringEntry>& entries);

}  // namespace velkorin::frameworks::android
