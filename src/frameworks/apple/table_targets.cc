/*
 * Turns one language's translations into the table files beside a source table. Entries are first
 * sorted into plural forms, plural formats and plain strings, then a plan names the .strings and
 * .stringsdict paths these need, and the writing, updating and checking functions walk that plan.
 * Every planned path is checked against the source path before a directory or file is touched. The
 * plan also keeps both paths a language could have, which serves questions asked without entries.
 */
#include "frameworks/apple/table_targets.h"

#include <sys/stat.h>

#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "frameworks/apple/strings_table.h"
#include "frameworks/path_safety.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr std::string_view kStrings = ".strings";
constexpr std::string_view kStringsDict = ".stringsdict";

std::string Join(std::string_view dir, std::string_view name) {
  return fileutil::CleanPath(std::string(dir) + "/" + std::string(name));
}

// A path that does not end in the suffix comes back unchanged, so a caller appending an extension
// then adds it to the whole name.
std::string WithoutSuffix(std::string_view path, std::string_view suffix) {
  return std::string(path.ends_with(suffix) ? path.substr(0, path.size() - suffix.size()) : path);
}

// Stops at the first target refused and returns that failure as it is.
clierror::Status CheckTargets(const std::vector<std::string>& targets,
                              const std::string& source_path) {
  for (const std::string& target : targets) {
    if (auto safe = EnsureSafeTargetPath(target, source_path); !safe) return safe;
  }
  return {};
}

clierror::Status MakeLanguageDir(const std::string& dir) {
  if (auto made = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !made) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, made.error()));
  }
  return {};
}

clierror::Status WriteWhole(const std::string& path, const std::string& text) {
  if (auto written = fileutil::WriteFileSecure(path, text, fileutil::kSharedFileMode); !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
  }
  return {};
}

// lstat looks at a symbolic link itself, so a dangling link counts as existing. Errors other than
// ENOENT, such as a directory that may not be searched, count as existing too: only a definite
// absence gives false.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

// Goes up two levels, past the file name and the source's language directory, and keeps the base
// name: for "App/en.lproj/Main.strings" and "de" the result is "App/de.lproj/Main.strings".
std::string TargetTablePath(const std::string& source_path, const std::string& language) {
  const std::string above = fileutil::DirName(fileutil::DirName(source_path));
  return Join(Join(above, language + ".lproj"), fileutil::BaseName(source_path));
}

// The plural form is tested first, so an entry with one is never read as a format key. Plural and
// plain entries keep their input order, while a later format for the same key replaces the earlier
// one.
SeparatedEntries SeparateEntries(const std::vector<StringEntry>& entries) {
  SeparatedEntries separated;
  for (const StringEntry& e : entries) {
    if (!e.plural_form.empty()) {
      separated.plurals[e.key].push_back(e);
    } else if (std::optional<std::string> key = ParseStringsDictFormatKey(e.key)) {
      separated.formats[*key] = e.value;
    } else {
      separated.others.push_back(e);
    }
  }
  return separated;
}

// An empty path in the plan means that table gets nothing; candidates holds both paths whatever
// the entries are. With a source "en.lproj/Main.strings", language "de" and only plural entries,
// strings_path stays empty and stringsdict_path is "de.lproj/Main.stringsdict".
TablePlan PlanTables(const std::string& source_path, const std::string& language,
                     const SeparatedEntries& separated) {
  TablePlan plan;
  const std::string target = TargetTablePath(source_path, language);
  plan.language_dir = fileutil::DirName(target);
  const bool plural_table = !separated.plurals.empty() || !separated.formats.empty();
  if (target.ends_with(kStringsDict)) {
    plan.plurals_first = true;
    const std::string strings = WithoutSuffix(target, kStringsDict) + ".strings";
    if (plural_table) plan.stringsdict_path = target;
    if (!separated.others.empty()) plan.strings_path = strings;
    plan.source_stringsdict = source_path;
    plan.candidates = {target, strings};
  } else {
    const std::string stringsdict = WithoutSuffix(target, kStrings) + ".stringsdict";
    if (!separated.others.empty()) plan.strings_path = target;
    if (plural_table) plan.stringsdict_path = stringsdict;
    plan.source_stringsdict = WithoutSuffix(source_path, kStrings) + ".stringsdict";
    plan.candidates = {target, stringsdict};
  }
  return plan;
}

// The table of the source's own kind comes first, and empty paths are dropped. Callers rely on
// that when they compare a path with stringsdict_path: an unplanned, empty one can never match.
std::vector<std::string> PlanPaths(const TablePlan& plan) {
  std::vector<std::string> paths{};
  const std::string& first = plan.plurals_first ? plan.stringsdict_path : plan.strings_path;
  const std::string& second = plan.plurals_first ? plan.strings_path : plan.stringsdict_path;
  if (!first.empty()) paths.push_back(first);
  if (!second.empty()) paths.push_back(second);
  return paths;
}

// Generates each planned table whole from the entries, without reading what the target held. The
// checks come before the directory is made, so a refused path leaves nothing behind.
clierror::Status WriteTables(const std::string& source_path, const std::string& language,
                             const std::vector<StringEntry>& entries) {
  const SeparatedEntries separated = SeparateEntries(entries);
  const TablePlan plan = PlanTables(source_path, language, separated);
  if (auto safe = CheckTargets(PlanPaths(plan), source_path); !safe) return safe;
  if (auto made = MakeLanguageDir(plan.language_dir); !made) return made;
  for (const std::string& path : PlanPaths(plan)) {
    if (path == plan.stringsdict_path && separated.plurals.empty()) continue;  // formats alone
    const std::string text =
        path == plan.stringsdict_path
            ? GenerateStringsDictFile(separated.plurals,
                                      ReadSourceStringsDictVariables(plan.source_stringsdict),
                                      separated.formats)
            : GenerateStringsFile(separated.others);
    if (auto written = WriteWhole(path, text); !written) return written;
  }
  return {};
}

// Merges into the tables already there and sums their counts. The first failure ends the loop, and
// a table handled before it keeps its changes.
clierror::Result<UpdateResult> UpdateTables(const std::string& source_path,
                                            const std::string& language,
                                            const std::vector<StringEntry>& entries) {
  const SeparatedEntries separated = SeparateEntries(entries);
  const TablePlan plan = PlanTables(source_path, language, separated);
  const std::vector<std::string> paths = PlanPaths(plan);
  if (auto safe = CheckTargets(paths, source_path); !safe) return clierror::Fail(safe.error());
  if (auto made = MakeLanguageDir(plan.language_dir); !made) return clierror::Fail(made.error());
  UpdateResult result;
  for (const std::string& path : paths) {
    const bool plural_table = path == plan.stringsdict_path;
    // A plural table that does not exist and would get formats alone is not made.
    const bool written = !plural_table || !separated.plurals.empty() || Exists(path);
    // The call is made even for formats alone with no file: it then writes nothing but returns
    // those formats as unplaced, so they still reach the result.
    clierror::Result<FileUpdateCounts> counts =
        plural_table
            ? UpdateStringsDictFile(path, separated.plurals,
                                    ReadSourceStringsDictVariables(plan.source_stringsdict),
                                    separated.formats)
            : UpdateStringsFile(path, separated.others);
    if (!counts) return clierror::Fail(counts.error());
    result.updated += counts->updated;
    result.added += counts->added;
    result.unplaced.insert(result.unplaced.end(), counts->unplaced.begin(), counts->unplaced.end());
    if (written) result.files.push_back(path);
  }
  return result;
}

// Runs the merges without writing or making the language directory, and returns the IDs of what
// would find no place.
clierror::Result<std::vector<std::string>> CheckTables(const std::string& source_path,
                                                       const std::string& language,
                                                       const std::vector<StringEntry>& entries) {
  const SeparatedEntries separated = SeparateEntries(entries);
  const TablePlan plan = PlanTables(source_path, language, separated);
  // Without entries the plan has no paths to walk, so both candidates are checked instead; an
  // unsafe target is still reported.
  if (entries.empty()) {
    if (auto safe = CheckTargets(plan.candidates, source_path); !safe) {
      return clierror::Fail(safe.error());
    }
    return std::vector<std::string>{};
  }
  const std::vector<std::string> paths = PlanPaths(plan);
  if (auto safe = CheckTargets(paths, source_path); !safe) return clierror::Fail(safe.error());
  std::vector<std::string> unplaced;
  for (const std::string& path : paths) {
    // A .strings table can only fail here; the unplaced IDs come from the .stringsdict alone.
    if (path != plan.stringsdict_path) {
      if (auto checked = CheckStringsFileUpdate(path, separated.others); !checked) {
        return clierror::Fail(checked.error());
      }
      continue;
    }
    clierror::Result<std::vector<std::string>> left = CheckStringsDictFileUpdate(
        path, separated.plurals, ReadSourceStringsDictVariables(plan.source_stringsdict),
        separated.formats);
    if (!left) return clierror::Fail(left.error());
    unplaced.insert(unplaced.end(), left->begin(), left->end());
  }
  return unplaced;
}

// Plans with no entries, which leaves both table paths empty but still fills candidates; one
// existing file of either kind is enough.
bool AnyTableTargetExists(const std::string& source_path, const std::string& language) {
  const TablePlan plan = PlanTables(source_path, language, {});
  for (const std::string& path : plan.candidates) {
    if (Exists(path)) return true;
  }
  return false;
}

}  // namespace velkorin::frameworks::apple
