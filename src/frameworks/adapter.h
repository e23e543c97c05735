// The records that detectors and adapters return, and the interfaces through which the commands
// reach a framework. The string model itself lives in model/.
//
// An adapter implements FrameworkAdapter and, optionally, further abilities (InPlaceUpdater,
// TransactionalUpdater, PartialExtractionWarner, ExportLanguageConfigurer,
// TargetPluralFormsProvider). A caller holding a FrameworkAdapter asks for an ability with
// QueryAbility<T>() and uses it only when it is offered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "clierror/error.h"
#include "collections/entry_list.h"
#include "collections/key_set.h"
#include "model/string_entry.h"
#include "platform/clock.h"
#include "platform/worker_pool.h"

namespace velkorin::frameworks {

using collections::KeySet;
using model::AssignUniqueID;
using model::PlaceholderInfo;
using model::PluralGroupIdentity;
using model::StringEntry;
using model::UniqueID;
/// Entries a check reads where they are kept.
using EntryView = collections::EntryView<StringEntry>;

/// A localization framework's name.
using Framework = std::string;
inline constexpr std::string_view kFrameworkAndroid = "android";
inline constexpr std::string_view kFrameworkIOS = "ios";
inline constexpr std::string_view kFrameworkGoI18n = "go-i18n";
inline constexpr std::string_view kFrameworkReact = "react";
inline constexpr std::string_view kFrameworkReactNative = "react-native";
inline constexpr std::string_view kFrameworkFlutter = "flutter";
inline constexpr std::string_view kFrameworkPhoenix = "phoenix";
/// The framework of a project no detector recognised.
inline constexpr std::string_view kFrameworkUnknown = "unknown";

/// What a detector found in a project root.
struct DetectionResult {
  Framework framework{};
  /// From 0 to 1; detection keeps the result of highest confidence.
  double confidence = 0;
  /// Suggested source paths relative to the project root (files, folders or Xcode projects).
  std::vector<std::string> default_paths{};
  /// Language codes found in the project's files.
  std::vector<std::string> detected_languages{};

  bool operator==(const DetectionResult&) const = default;
};

/// The outcome of an in-place update.
struct UpdateResult {
  /// Values replaced in place.
  int64_t updated = 0;
  /// Values inserted.
  int64_t added = 0;
  /// Paths of every file written.
  std::vector<std::string> files{};
  /// UniqueIDs of entries the update could not place (not written, so not done).
  std::vector<std::string> unplaced{};

  bool operator==(const UpdateResult&) const = default;
};

/// The handle of a write that can be undone (one per rollback scope).
struct PreparedUpdate {
  /// Identifies the rollback scope (one per Xcode project); callers keep one handle per scope.
  std::string scope_id{};
  /// Puts every file of the scope back to its content before the update.
  std::function<clierror::Status()> rollback{};
  /// Drops the saved state once the caller no longer needs to undo.
  std::function<void()> release{};
};

/// A problem that did not stop extraction.
struct PartialExtractionWarning {
  /// The project or file concerned.
  std::string path{};
  /// What went wrong.
  clierror::Error err;
  /// The message id of the heading under which the command layer prints the warning.
  std::string header_key{};
};

/// The set of ids a target already translates: `UniqueID`s (and older plural ids) of entries.
using ExistingKeys = KeySet;

/// What an adapter takes from the run that makes it: the run's pool, for files read side by
/// side, and its clock, for dates written into files and for tools' time limits. Both outlive
/// every adapter made with them.
struct AdapterServices {
  platform::WorkerPool& pool;
  platform::Clock& clock;
};

/// Recognises one framework in a project root. Detectors hold no state.
class Detector {
 public:
  virtual ~Detector() = default;
  /// The result for `project_root`, or none when the project does not use this framework.
  /// Reads the file system only and never fails.
  virtual std::optional<DetectionResult> Detect(const std::string& project_root) = 0;
  /// The framework this detector recognises.
  virtual Framework Name() const = 0;
};

/// Reads and writes one framework's files. A fresh adapter is made for each use (see
/// registry.h), with the services of the run that uses it.
class FrameworkAdapter {
 public:
  virtual ~FrameworkAdapter() = default;
  /// Every source-language entry of the given files and folders, with `file` and `line` set.
  virtual clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& source_paths) = 0;
  /// The framework's usual source paths.
  virtual std::vector<std::string> GetDefaultPaths() = 0;
  /// The ids of every entry the target files of `language` already translate. A missing target
  /// file gives an empty set, not an error.
  virtual clierror::Result<ExistingKeys> GetExistingKeys(
      const std::vector<std::string>& source_paths, const std::string& language) = 0;
  /// Writes a complete new target file for `language` beside `source_path`.
  virtual clierror::Status WriteStrings(const std::string& source_path, const std::string& language,
                                        const std::vector<StringEntry>& entries) = 0;
  /// Whether a string's key is its source text (a gettext msgid), so that one key in two source
  /// files is one text; else keys are names, and two files may give one key two texts.
  virtual bool KeysAreSourceTexts() const { return false; }
};

/// Writes translations into existing target files, changing only the lines or values concerned.
/// Every adapter of this program offers it.
class InPlaceUpdater {
 public:
  virtual ~InPlaceUpdater() = default;
  /// The paths UpdateStrings with the same arguments would write, so callers can back them up.
  virtual clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) = 0;
  /// Writes `entries` into the existing target file, or creates it when it is missing.
  virtual clierror::Result<UpdateResult> UpdateStrings(const std::string& source_path,
                                                       const std::string& language,
                                                       const std::vector<StringEntry>& entries) = 0;
  /// What UpdateStrings with the same arguments would make of the target, without writing: the
  /// error it would refuse the target with, else the UniqueIDs of the entries it could not place
  /// (each reported as the update reports it). A run checks this before it sends anything.
  virtual clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source_path,
                                                                 const std::string& language,
                                                                 EntryView entries) {
    (void)source_path, (void)language, (void)entries;
    return std::vector<std::string>{};
  }
  /// Whether CheckUpdate of the target of `language` beside `source_path` reads the entries it
  /// is given. Where it does not (the target is missing and the update would write it whole),
  /// CheckUpdate is handed no entries and still checks the target's path.
  virtual bool CheckReadsEntries(const std::string& source_path, const std::string& language) {
    (void)source_path, (void)language;
    return true;
  }
  /// Whether CheckUpdate and CheckReadsEntries may run for several languages at once: they
  /// change nothing the adapter keeps.
  virtual bool ChecksSideBySide() const { return false; }
  /// The text that a translation `value` is read as once written, where the format decodes
  /// escapes in the values it writes; none when it is read as given (every format of this
  /// program writes a value so that it reads back as given). The checks of downloaded results
  /// look in it for characters no file may carry.
  virtual std::optional<std::string> TranslationAsRead(std::string_view value) const {
    (void)value;
    return std::nullopt;
  }
  /// Whether the translation of the string `key` (one of its plural forms when `plural_form`)
  /// is written into an XML document, which cannot carry every character: the checks of
  /// downloaded results fail the texts it could not hold there. None by default.
  virtual bool WritesXML(std::string_view key, bool plural_form) const {
    (void)key, (void)plural_form;
    return false;
  }
};

/// An in-place updater whose writes can be prepared and undone per scope (the Apple adapter).
class TransactionalUpdater : public virtual InPlaceUpdater {
 public:
  /// Saves what an update would change. None means the path needs no scope: the caller then
  /// backs up the write paths itself.
  virtual clierror::Result<std::optional<PreparedUpdate>> PrepareUpdate(
      const std::string& source_path, const std::string& language,
      const std::vector<StringEntry>& entries) = 0;
};

/// Queues problems that did not stop extraction (the Apple adapter).
class PartialExtractionWarner {
 public:
  virtual ~PartialExtractionWarner() = default;
  /// The queued warnings; the queue is emptied.
  virtual std::vector<PartialExtractionWarning> DrainExtractionWarnings() = 0;
};

/// Accepts the project's languages before a scan: the Apple adapter exports them, the i18next
/// adapter finds the folder of the source language.
class ExportLanguageConfigurer {
 public:
  virtual ~ExportLanguageConfigurer() = default;
  /// Called before a scan (and before the targets of earlier results are read or written).
  virtual void SetExportLanguages(const std::string& source_language,
                                  const std::vector<std::string>& target_languages) = 0;
};

/// Tells which plural forms a complete translation into a language needs, where the format's rule
/// differs from the language's CLDR categories (NeededTargetPluralForms applies it).
class TargetPluralFormsProvider {
 public:
  virtual ~TargetPluralFormsProvider() = default;
  /// The plural forms a plural group needs in `language` to count as translated; empty means
  /// the language's CLDR categories.
  virtual std::vector<std::string> RequiredTargetPluralForms(const std::string& language) = 0;
  /// Forms the format selects in every language (i18next's "zero" for a count of 0): a source
  /// group holding one needs it in every target too. None by default.
  virtual std::vector<std::string> LanguageIndependentPluralForms() { return {}; }
  /// Whether the plural group `group` (its key, or key "." plural variable) counts ordinal
  /// numbers ("1st", "2nd"), so that it needs the language's ordinal categories (i18next's
  /// "_ordinal" keys). None by default.
  virtual bool IsOrdinalPluralGroup(std::string_view group) {
    (void)group;
    return false;
  }
};

/// The ability `Ability` of `adapter` when the adapter offers it, else null. `Ability` is one
/// of InPlaceUpdater, TransactionalUpdater, PartialExtractionWarner, ExportLanguageConfigurer
/// and TargetPluralFormsProvider.
template <typename Ability>
Ability* QueryAbility(FrameworkAdapter& adapter) {
  static_assert(std::is_same_v<Ability, InPlaceUpdater> ||
                    std::is_same_v<Ability, TransactionalUpdater> ||
                    std::is_same_v<Ability, PartialExtractionWarner> ||
                    std::is_same_v<Ability, ExportLanguageConfigurer> ||
                    std::is_same_v<Ability, TargetPluralFormsProvider>,
                "not an optional adapter ability");
  return dynamic_cast<Ability*>(&adapter);
}

}  // namespace velkorin::frameworks
