/*
 * Reads, checks and writes the localized text of Apple projects: .strings and .stringsdict tables,
 * .xcstrings catalogs and whole Xcode projects, told apart by their paths. Extraction asks
 * discovery_ for a setup, then uses Xcode's exports, the source tools or the resource files,
 * falling back between them when projects were found by searching. Updates validate the language,
 * drop plural forms it does not use, and branch to the catalog, importer or table functions.
 * Exports serve both extraction and the lookup of existing keys, and warnings gather in warnings_
 * until DrainExtractionWarnings takes them.
 */
#include "frameworks/apple/adapter.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/catalog.h"
#include "frameworks/apple/strings_table.h"
#include "frameworks/apple/stringsdict.h"
#include "frameworks/apple/table_targets.h"
#include "frameworks/apple/xcode/source_tools.h"
#include "frameworks/path_safety.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::apple {

using xcode::IsXcodeProjectPath;
using xcode::LocalizationSetup;
using xcode::XcodeExport;
using xcode::XcodeProject;
using xcode::XcodeProjectFailure;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStrings = ".strings";
constexpr std::string_view kStringsDict = ".stringsdict";
constexpr std::string_view kCatalog = ".xcstrings";

bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// A path without the suffix comes back unchanged. Callers use this to reach a table's sibling:
// "Main.strings" becomes "Main", to which ".stringsdict" is added.
std::string WithoutSuffix(std::string_view path, std::string_view suffix) {
  return std::string(path.ends_with(suffix) ? path.substr(0, path.size() - suffix.size()) : path);
}

// `entries` without the plural forms `language` does not use, without a word (for checks and
// write paths, which must not warn of what the update then warns of again, or of what `status`
// never writes).
std::vector<StringEntry> UsedForms(EntryView entries, const std::string& language) {
  const std::set<std::string, std::less<>> used = AllowedCLDRFormSet(language);
  std::vector<StringEntry> kept;
  kept.reserve(entries.size());
  for (const StringEntry& e : entries) {
    // Entries without a plural form pass whatever the language. For English, which uses "one" and
    // "other", a "few" entry is left out.
    if (e.plural_form.empty() || used.contains(e.plural_form)) kept.push_back(e);
  }
  return kept;
}

// The one warning of a catalog whose strings of Interface Builder objects have no text.
PartialExtractionWarning SkippedObjectStringsWarning(const std::string& catalog,
                                                     const SkippedObjectStrings& skipped) {
  return PartialExtractionWarning{
      .path = catalog,
      .err = clierror::Plain(std::to_string(skipped.count) +
                             (skipped.count == 1 ? " string" : " strings") +
                             " of Interface Builder objects skipped, as " + skipped.reason)};
}

// Having a project is not enough: the export is used when the project was named explicitly, or
// when a catalog or source extraction calls for it. Otherwise the loose resource files are read
// directly.
bool ShouldUseXcodeExport(const LocalizationSetup& setup) {
  return !setup.projects.empty() &&
         (setup.explicit_projects || setup.has_catalog || setup.has_source_extraction);
}

}  // namespace

IOSAdapter::IOSAdapter(const AdapterServices& services)
    : discovery_([this](const PartialExtractionWarning& warning) {
        // The cleaned path is the key, so two spellings of one path, such as "a//b" and "a/b",
        // count as the same file.
        warnings_.QueueOnce(fileutil::CleanPath(warning.path), warning);
      }),
      exports_(warnings_, services.clock),
      importer_(exports_, snapshots_, services.clock) {}

IOSAdapter::~IOSAdapter() = default;

void IOSAdapter::SetExportLanguages(const std::string& source_language,
                                    const std::vector<std::string>& target_languages) {
  exports_.SetLanguages(source_language, target_languages);
}

std::vector<std::string> IOSAdapter::ExportLanguagesForXcodebuild() const {
  return exports_.Languages();
}

std::vector<PartialExtractionWarning> IOSAdapter::DrainExtractionWarnings() {
  return warnings_.Drain();
}

clierror::Result<std::shared_ptr<const XcodeExport>> IOSAdapter::CachedXcodeExport(
    const XcodeProject& project) {
  return exports_.Get(project);
}

clierror::Status IOSAdapter::EnsureXcodeSnapshotSpilled(const std::string& scope_id,
                                                        const std::string& path) {
  return snapshots_.EnsureSpilled(scope_id, path);
}

// Language and entries play no part here, as what has to be prepared depends on the source path
// alone.
clierror::Result<std::optional<PreparedUpdate>> IOSAdapter::PrepareUpdate(
    const std::string& source_path, const std::string&, const std::vector<StringEntry>&) {
  return snapshots_.Prepare(source_path);
}

void IOSAdapter::QueueSkippedObjectStrings(const std::string& catalog,
                                           const SkippedObjectStrings& skipped) {
  const std::string clean = fileutil::CleanPath(catalog);
  // The prefix keeps this key apart from the bare path under which discovery warnings are queued,
  // so a catalog can have one warning of each kind.
  warnings_.QueueOnce("object-strings:" + clean, SkippedObjectStringsWarning(clean, skipped));
}

std::vector<std::string> IOSAdapter::GetDefaultPaths() {
  return {"Base.lproj/Localizable.strings", "en.lproj/Localizable.strings"};
}

clierror::Result<std::vector<StringEntry>> IOSAdapter::ExtractFromResourceDirectory(
    const std::string& dir) {
  std::vector<std::string> found{};
  std::error_code ec{};
  // A missing folder, or a path that is no folder, gives an empty list and not an error.
  if (!fs::is_directory(dir, ec)) return std::vector<StringEntry>{};
  // Walked in lexical order; unreadable entries are passed over.
  std::vector<std::string> pending = {dir};
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    std::vector<fs::directory_entry> children;
    // An error ends the listing of this folder but keeps the children already found, and the walk
    // goes on with the next pending folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      children.push_back(*it);
    }
    ec.clear();
    std::vector<std::string> subfolders;
    for (const fs::directory_entry& child : children) {
      const std::string name = child.path().filename().string();
      const std::string path = fileutil::CleanPath(folder + "/" + name);
      std::error_code type_ec;
      if (child.is_directory(type_ec)) {
        if (!xcode::ShouldSkipDirectory(name)) subfolders.push_back(path);
        continue;
      }
      // A catalog holds all its languages in one file, so it is taken from any folder. Tables are
      // split by language, so they are taken from the "Base.lproj" and "en.lproj" folders; those
      // of other languages are translations, not sources.
      if (EndsWith(name, kCatalog)) {
        found.push_back(path);
      } else if (EndsWith(name, kStrings) || EndsWith(name, kStringsDict)) {
        const std::string parent = fileutil::BaseName(folder);
        if (parent == "Base.lproj" || parent == "en.lproj") found.push_back(path);
      }
    }
    // Sorted in descending order because pending is a stack: "a" and "b" are pushed as "b", "a",
    // and "a" is popped first.
    std::sort(subfolders.rbegin(), subfolders.rend());
    for (std::string& sub : subfolders) pending.push_back(std::move(sub));
  }
  // Sorts the full paths once more, so the order of the entries does not depend on how the file
  // system lists a folder.
  std::sort(found.begin(), found.end());
  return ExtractFromResourcePaths(found);
}

clierror::Result<std::vector<StringEntry>> IOSAdapter::ExtractFromResourcePaths(
    const std::vector<std::string>& paths) {
  std::vector<StringEntry> entries{};
  for (const std::string& path : paths) {
    if (IsXcodeProjectPath(path)) continue;
    // Starts as an empty success, so a path with none of the known suffixes adds nothing and is
    // not an error.
    clierror::Result<std::vector<StringEntry>> read = std::vector<StringEntry>{};
    if (xcode::IsResourceDirectory(path)) {
      read = ExtractFromResourceDirectory(path);
      if (!read) return clierror::Fail(read.error());  // already names its file
    } else {
      if (EndsWith(path, kCatalog)) {
        SkippedObjectStrings skipped;
        read = ExtractFromStringCatalog(path, &skipped);
        // Queued once the catalog was read successfully; a catalog that failed is reported by the
        // error below instead.
        if (read && skipped.count > 0) QueueSkippedObjectStrings(path, skipped);
      } else if (EndsWith(path, kStringsDict)) {
        read = ExtractFromStringsDict(path);
      } else if (EndsWith(path, kStrings)) {
        read = ExtractFromStringsFile(path);
      }
      if (!read) {
        return clierror::Fail(
            clierror::Prefix("failed to extract strings from " + path, read.error()));
      }
    }
    entries.insert(entries.end(), std::make_move_iterator(read->begin()),
                   std::make_move_iterator(read->end()));
  }
  return entries;
}

// Tries sources from the most to the least complete. With projects to export, their result stands
// alone when it succeeds; otherwise resource files are read and, when there are source files, the
// source tools add what they find in code.
clierror::Result<std::vector<StringEntry>> IOSAdapter::ExtractStrings(
    const std::vector<std::string>& source_paths) {
  const LocalizationSetup setup = discovery_.DetectLocalizationSetup(source_paths);
  const bool source_extraction = !setup.source_files.empty();
  if (ShouldUseXcodeExport(setup)) {
    clierror::Result<std::vector<StringEntry>> exported = ExtractWithXcodebuild(setup);
    if (exported || setup.explicit_projects) return exported;
    // Projects found by searching: their resource files stand in for the failed exports.
    const clierror::Error& export_error = exported.error();
    clierror::Result<std::vector<StringEntry>> resources = ExtractFromResourcePaths(source_paths);
    if (!resources) return clierror::Fail(*clierror::Join({export_error, resources.error()}));
    if (!source_extraction) {
      // Entries from resource files are accepted in place of the export. With none at all, the
      // export error is returned, as an empty result would look like a project without strings.
      if (!resources->empty()) return resources;
      return clierror::Fail(export_error);
    }
    clierror::Result<std::vector<StringEntry>> extracted = ExtractWithSourceTools(setup);
    if (!extracted) {
      if (!resources->empty()) return resources;
      return clierror::Fail(*clierror::Join({export_error, extracted.error()}));
    }
    // Resource entries go first and extracted ones after them, before duplicates are removed from
    // the joined list. The same order is used when no export was tried.
    resources->insert(resources->end(), extracted->begin(), extracted->end());
    return xcode::UniqueStringEntries(*resources);
  }
  clierror::Result<std::vector<StringEntry>> resources = ExtractFromResourcePaths(source_paths);
  if (!resources || !source_extraction) return resources;
  clierror::Result<std::vector<StringEntry>> extracted = ExtractWithSourceTools(setup);
  if (!extracted) return clierror::Fail(extracted.error());
  resources->insert(resources->end(), extracted->begin(), extracted->end());
  return xcode::UniqueStringEntries(*resources);
}

clierror::Result<std::vector<StringEntry>> IOSAdapter::ExtractWithXcodebuild(
    const LocalizationSetup& setup) {
  if (setup.projects.empty()) {
    return clierror::Fail(
        clierror::Plain("no Xcode project or workspace selected for localization export"));
  }
  std::vector<XcodeProjectFailure> failures;
  std::vector<StringEntry> entries;
  // Kept apart from the entry count, since a project may export successfully and still have no
  // strings.
  bool any = false;
  for (const XcodeProject& project : setup.projects) {
    clierror::Result<std::shared_ptr<const XcodeExport>> exported = exports_.Get(project);
    if (!exported) {
      failures.push_back({project, exported.error()});
      continue;
    }
    any = true;
    std::vector<StringEntry> found = (*exported)->SourceEntries(ExtractPlaceholders);
    entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
  }
  // The list of failures cannot be empty here: there is at least one project, and each one that
  // did not succeed was recorded.
  if (!any) return clierror::Fail(*xcode::JoinProjectFailures(failures));
  // With at least one success, the failed projects become warnings, so one broken project does not
  // block the others.
  for (const XcodeProjectFailure& failure : failures) {
    xcode::QueueSkippedProject(warnings_, failure.project, failure.err);
  }
  return entries;
}

clierror::Result<std::vector<StringEntry>> IOSAdapter::ExtractWithSourceTools(
    const LocalizationSetup& setup) {
  clierror::Result<std::vector<StringEntry>> entries = xcode::ExtractWithSourceTools(
      setup, [this](const std::string& folder) { return ExtractFromResourceDirectory(folder); },
      warnings_);
  if (!entries) return entries;
  // A catalog's string holds its format in its own unit, which the catalog's entries carry.
  std::erase_if(*entries, [](const StringEntry& e) {
    // Removes format entries that belong to catalogs; those of .stringsdict tables stay, because
    // there the format is a text of its own.
    return EndsWith(e.file, kCatalog) && ParseStringsDictFormatKey(e.key).has_value();
  });
  return entries;
}

clierror::Result<std::vector<std::string>> IOSAdapter::ExistingKeyResourcePaths(
    const std::vector<std::string>& source_paths) {
  std::vector<std::string> paths{};
  std::set<std::string> seen{};
  auto add = [&](const std::string& path) {
    // Many entries share one file, so the first one adds its path and the rest are ignored, as are
    // entries without a file.
    if (!path.empty() && seen.insert(path).second) paths.push_back(path);
  };
  for (const std::string& source : source_paths) {
    if (IsXcodeProjectPath(source)) continue;
    if (xcode::IsResourceDirectory(source)) {
      // The folder is read in full just to learn which files its entries come from, so a table
      // without entries adds no path.
      clierror::Result<std::vector<StringEntry>> entries = ExtractFromResourceDirectory(source);
      if (!entries) return clierror::Fail(entries.error());
      for (const StringEntry& e : *entries) add(e.file);
      continue;
    }
    if (EndsWith(source, kStrings) || EndsWith(source, kStringsDict) ||
        EndsWith(source, kCatalog)) {
      add(source);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

clierror::Status IOSAdapter::AddExistingKeysForResourcePaths(const std::vector<std::string>& paths,
                                                             const std::string& language,
                                                             ExistingKeys& keys) const {
  // Every target that cannot be read is named, not only the first.
  std::vector<clierror::Error> failures;
  for (const std::string& path : paths) {
    if (IsXcodeProjectPath(path)) continue;
    // A catalog is its own target, so the keys of the language are read from the source path
    // itself and no target path is worked out.
    if (EndsWith(path, kCatalog)) {
      clierror::Result<ExistingKeys> held = StringCatalogExistingKeys(path, language);
      if (!held) {
        failures.push_back(
            clierror::Prefix("failed to extract strings from " + path, held.error()));
        continue;
      }
      for (std::string_view key : *held) keys.insert(key);
      continue;
    }
    const std::string target = TargetTablePath(path, language);
    // A target's format holds only while it names every variable its source's does.
    const std::string source_plurals =
        EndsWith(path, kStringsDict) ? path : WithoutSuffix(path, kStrings) + ".stringsdict";
    // Holds a reference to a local of this loop pass, so the reader must not be kept beyond it;
    // the list of files below lives no longer than that.
    const OneFileReader plurals = [&source_plurals](const std::string& file) {
      clierror::Result<std::vector<StringEntry>> held = ExtractFromStringsDictTarget(file);
      if (held)
        DropOutdatedStringsDictFormats(*held, ReadSourceStringsDictVariables(source_plurals));
      return held;
    };
    // A table and its plural sibling share their keys, so both targets are read whichever of the
    // two is the source. Looking at one alone would report keys held by the other as untranslated.
    std::vector<std::pair<std::string, OneFileReader>> files;
    if (EndsWith(path, kStringsDict)) {
      files = {{target, plurals},
               {WithoutSuffix(target, kStringsDict) + ".strings", ExtractFromStringsFile}};
    } else {
      files = {{target, ExtractFromStringsFile}};
      if (EndsWith(path, kStrings)) {
        files.emplace_back(WithoutSuffix(target, kStrings) + ".stringsdict", plurals);
      }
    }
    for (const auto& [file, reader] : files) {
      if (auto added = CollectExistingKeysFromFile(file, reader, keys); !added) {
        failures.push_back(added.error());
      }
    }
  }
  return clierror::AllOf(std::move(failures));
}

// Gathers the keys the language already has, from exports, from target files or from both. Named
// projects are answered by their exports alone; for projects found by searching, the keys of the
// files are added to those of the exports.
clierror::Result<ExistingKeys> IOSAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  const LocalizationSetup setup = discovery_.DetectLocalizationSetup(source_paths);
  ExistingKeys keys;
  if (ShouldUseXcodeExport(setup)) {
    std::vector<XcodeProjectFailure> failures;
    size_t succeeded = 0;
    for (const XcodeProject& project : setup.projects) {
      clierror::Result<std::shared_ptr<const XcodeExport>> exported = exports_.Get(project);
      if (!exported) {
        failures.push_back({project, exported.error()});
        continue;
      }
      ++succeeded;
      for (std::string_view key : (*exported)->ExistingKeysFor(language)) keys.insert(key);
    }
    // When each export fails for projects found by searching, no warning is queued here and the
    // files below decide the result.
    if (succeeded > 0) {
      for (const XcodeProjectFailure& failure : failures) {
        xcode::QueueSkippedProject(warnings_, failure.project, failure.err);
      }
      if (setup.explicit_projects) return keys;
    } else if (setup.explicit_projects) {
      return clierror::Fail(*xcode::JoinProjectFailures(failures));
    }
  }
  std::vector<std::string> paths;
  if (!setup.source_files.empty()) {
    clierror::Result<std::vector<StringEntry>> extracted = ExtractWithSourceTools(setup);
    if (extracted) {
      std::set<std::string> seen;
      for (const StringEntry& e : *extracted) {
        // The set of seen paths is shared with the loop below, so a table that is both a source
        // path and the file of an extracted entry is read once.
        if (!e.file.empty() && seen.insert(e.file).second) paths.push_back(e.file);
      }
      // Tables given as sources are added even if no extracted entry names them, so their existing
      // translations are not missed.
      for (const std::string& source : source_paths) {
        if ((EndsWith(source, kStrings) || EndsWith(source, kStringsDict) ||
             EndsWith(source, kCatalog)) &&
            seen.insert(source).second) {
          paths.push_back(source);
        }
      }
    } else {
      clierror::Result<std::vector<std::string>> fallback = ExistingKeyResourcePaths(source_paths);
      if (!fallback) return clierror::Fail(*clierror::Join({extracted.error(), fallback.error()}));
      // Without this, a failed extraction would pass for a language that has no translations yet.
      if (fallback->empty()) return clierror::Fail(extracted.error());
      paths = std::move(*fallback);
    }
  } else {
    // Folders among the source paths stand for the tables they hold, whose targets are read.
    clierror::Result<std::vector<std::string>> expanded = ExistingKeyResourcePaths(source_paths);
    if (!expanded) return clierror::Fail(expanded.error());
    paths = std::move(*expanded);
  }
  if (auto added = AddExistingKeysForResourcePaths(paths, language, keys); !added) {
    return clierror::Fail(added.error());
  }
  return keys;
}

clierror::Result<std::vector<std::string>> IOSAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  // Comes before the language check, as in WriteStrings and UpdateStrings, so a call with nothing
  // to write succeeds even for an invalid language.
  if (entries.empty()) return std::vector<std::string>{};
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  // Translations go into the catalog itself, so the source is also the file written.
  if (EndsWith(source_path, kCatalog)) return std::vector<std::string>{source_path};
  if (IsXcodeProjectPath(source_path)) return std::vector<std::string>{};
  // Naming paths writes nothing: the forms the update drops are left out without its warning.
  return PlanPaths(
      PlanTables(source_path, language, SeparateEntries(UsedForms(entries, language))));
}

clierror::Status IOSAdapter::WriteStrings(const std::string& source_path,
                                          const std::string& language,
                                          const std::vector<StringEntry>& entries) {
  if (entries.empty()) return {};
  // Catalogs and projects are changed in place and not created anew, so they take the update path.
  // UpdateStrings validates and filters by itself; filtering here as well would handle the same
  // entries twice.
  if (EndsWith(source_path, kCatalog) || IsXcodeProjectPath(source_path)) {
    clierror::Result<UpdateResult> updated = UpdateStrings(source_path, language, entries);
    if (!updated) return clierror::Fail(updated.error());
    return {};
  }
  if (auto valid = ValidateLanguageForPath(language); !valid) return valid;
  return WriteTables(source_path, language, FilterPluralEntriesByCLDR(entries, language));
}

clierror::Result<UpdateResult> IOSAdapter::UpdateStrings(const std::string& source_path,
                                                         const std::string& language,
                                                         const std::vector<StringEntry>& entries) {
  if (entries.empty()) return UpdateResult{};
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  std::vector<StringEntry> filtered = FilterPluralEntriesByCLDR(entries, language);
  if (EndsWith(source_path, kCatalog)) {
    if (auto inside = EnsureWriteInsideProject(source_path); !inside) {
      return clierror::Fail(inside.error());
    }
    // Has to come before the catalog is changed, while the file still has the content to save. If
    // saving fails, the update stops and the catalog stays untouched.
    if (auto saved = snapshots_.EnsureSpilledInAll(source_path); !saved) {
      return clierror::Fail(saved.error());
    }
    return UpdateStringCatalog(source_path, language, filtered);
  }
  if (IsXcodeProjectPath(source_path)) {
    return importer_.Import(source_path, language, filtered);
  }
  return UpdateTables(source_path, language, filtered);
}

clierror::Result<std::vector<std::string>> IOSAdapter::CheckUpdate(const std::string& source_path,
                                                                   const std::string& language,
                                                                   EntryView entries) {
  // Unlike the writing methods, this one validates the language even when there are no entries.
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  if (EndsWith(source_path, kCatalog)) {
    if (auto inside = EnsureWriteInsideProject(source_path); !inside) {
      return clierror::Fail(inside.error());
    }
    // The forms are dropped silently, so the check sees the entries the update would write while
    // the warning is left to the update.
    return CheckStringCatalogUpdate(source_path, language, UsedForms(entries, language));
  }
  // An Xcode project is checked by Xcode's import itself, under its rollback snapshot.
  if (IsXcodeProjectPath(source_path)) return std::vector<std::string>{};
  return CheckTables(source_path, language, UsedForms(entries, language));
}

bool IOSAdapter::WritesXML(std::string_view key, bool plural_form) const {
  // A table's copy kept per file is known by the table's path and "::" before its key.
  if (const size_t at = key.find(model::kFileKeySeparator); at != std::string_view::npos) {
    const std::string_view file = key.substr(0, at);
    // Strips the part before the separator when it names a table: "en.lproj/Main.strings::title"
    // becomes "title". A key that merely contains "::", such as "std::move", is kept whole.
    if (EndsWith(file, kStrings) || EndsWith(file, kStringsDict)) {
      key = key.substr(at + model::kFileKeySeparator.size());
    }
  }
  // Catalogs are JSON, so their keys answer false even for a plural form; this test must therefore
  // come before the one for plural forms.
  if (ParseCatalogKey(key).well_formed) return false;
  // What remains is XML when it goes into a .stringsdict property list, as plural forms and format
  // keys do, or into an XLIFF file.
  return plural_form || key.starts_with("xliff:") || ParseStringsDictFormatKey(key).has_value();
}

// Tells whether CheckUpdate would look at the entries at all. For a project it returns at once, so
// the answer is false; for tables the entries matter when a target already exists to be updated.
bool IOSAdapter::CheckReadsEntries(const std::string& source_path, const std::string& language) {
  if (!ValidateLanguageForPath(language)) return true;  // CheckUpdate reports it
  if (EndsWith(source_path, kCatalog)) return true;
  if (IsXcodeProjectPath(source_path)) return false;
  return AnyTableTargetExists(source_path, language);
}

}  // namespace velkorin::frameworks::apple
