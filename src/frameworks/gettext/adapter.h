// The adapter of the gettext catalogs of Phoenix projects. The source paths name POT templates
// (or PO files used as sources); every target language gets a PO file beside them in the
// gettext layout (priv/gettext/<locale>/LC_MESSAGES/<domain>.po). Plural forms are mapped to
// msgstr slots through the gettext plural table, never through the CLDR plural filter.
#pragma once

#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/gettext/reader.h"

namespace velkorin::frameworks::gettext {

/// Reads, writes and updates gettext catalogs. Holds the project root that writes must stay
/// inside, the run's clock, which dates the header of every file it writes whole, and the
/// warnings it gave, each of which it gives once; safe to use from one task at a time (checks
/// may run side by side).
class PhoenixAdapter : public FrameworkAdapter,
                       public InPlaceUpdater,
                       public TargetPluralFormsProvider {
 public:
  /// `project_root` bounds every write (empty: the working directory, where commands run).
  explicit PhoenixAdapter(const AdapterServices& services, std::string project_root = "")
      : clock_(services.clock), project_root_(std::move(project_root)) {}

  /// The strings of every path in order, the template being the one source of its domain: a PO
  /// file whose targets a template among the paths also names (priv/gettext/en/LC_MESSAGES/
  /// default.po beside priv/gettext/default.pot) is passed over. The first failure gives
  /// "failed to extract strings from <path>: <cause>".
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& source_paths) override;
  /// "priv/gettext/default.pot".
  std::vector<std::string> GetDefaultPaths() override;
  /// The ids the target files of `language` translate (not fuzzy, not blank); plural strings as
  /// key.form. A missing target adds nothing. Targets lie where PhoenixTargetPathOnDisk says.
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>& source_paths,
                                                 const std::string& language) override;
  /// Writes the whole target file: the generated header, then one entry per key in key order,
  /// each with the comments and flags of its entry in the source file. No entries: nothing is
  /// written.
  clierror::Status WriteStrings(const std::string& source_path, const std::string& language,
                                const std::vector<StringEntry>& entries) override;
  /// The one target path, or none for no entries.
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) override;
  /// Writes the entries into the existing target file, changing only the lines concerned and
  /// appending new keys (with the comments and flags of their entries in the source file); a
  /// missing target is written whole (every entry counts as added).
  clierror::Result<UpdateResult> UpdateStrings(const std::string& source_path,
                                               const std::string& language,
                                               const std::vector<StringEntry>& entries) override;
  /// What UpdateStrings would make of the target without writing: its refusal (a target out of
  /// the project or that is the source, a text it cannot edit, a message defined twice), else
  /// nothing left out.
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source_path,
                                                         const std::string& language,
                                                         EntryView entries) override;
  /// A msgid is its source text.
  bool KeysAreSourceTexts() const override { return true; }
  /// The check reads the target and the project's root, and keeps nothing but the warnings it
  /// gave (under a lock).
  bool ChecksSideBySide() const override { return true; }
  /// The CLDR forms a plural translation into `language` needs to count as present.
  std::vector<std::string> RequiredTargetPluralForms(const std::string& language) override;

  /// The source strings of one PO or POT file; a read failure is returned unchanged.
  clierror::Result<std::vector<StringEntry>> ExtractFromFile(const std::string& path);

 private:
  // The target file of `language` for `source_path` (PhoenixTargetPathOnDisk).
  std::string TargetPath(const std::string& source_path, std::string_view language);

  platform::Clock& clock_;
  std::string project_root_;
  OnceWarnings warnings_;
};

/// `language` as a gettext locale folder name: every "-" becomes "_" (pt-BR gives pt_BR).
std::string ToGettextLocale(std::string_view language);

/// Where the target files of a source file lie: the target file name, the gettext root folder
/// and whether targets go into <locale>/LC_MESSAGES (else directly into <locale>).
struct PhoenixTargetLayout {
  /// The target file's name (a template's ".pot" becomes ".po").
  std::string file_name;
  /// The folder that holds the locale folders.
  std::string root;
  /// Whether targets go into <locale>/LC_MESSAGES rather than directly into <locale>.
  bool lc_messages = true;
};

/// The layout for `source_path`: a .pot template gives <name>.po in its own folder's gettext
/// tree; a .po file in <lang>/LC_MESSAGES or in a language folder gives the same name beside the
/// other languages; any other file keeps its name in an LC_MESSAGES tree of its folder.
PhoenixTargetLayout PhoenixTargetLayoutOf(std::string_view source_path);

/// The target file of `language` for `source_path` (root/locale[/LC_MESSAGES]/file).
std::string PhoenixTargetPath(std::string_view source_path, std::string_view language);

/// The target file of `language` for `source_path` where the project keeps it. A code with a
/// "-" (pt-BR) has two possible folders: the gettext locale (pt_BR) and the code as written
/// (pt-BR). The one that holds the target file wins; when both hold it, the folder named as the
/// code is written (which only the project itself makes), with a warning through `once`; when
/// neither does, that folder if it exists, else the gettext locale (as for every other code).
std::string PhoenixTargetPathOnDisk(std::string_view source_path, std::string_view language,
                                    OnceWarnings* once = nullptr);

/// `source_paths` without the PO files whose targets a template among them also names (same
/// gettext root, domain and layout): the template is the one source of its domain.
std::vector<std::string> PhoenixSourcesWithoutShadowedPOFiles(
    const std::vector<std::string>& source_paths);

}  // namespace velkorin::frameworks::gettext
