/*
 * Gets strings out of Swift and Objective-C sources by running Apple's extraction tool into a
 * temporary folder, reading back the tables it wrote and assigning the entries to files of the
 * project. ExtractWithSourceTools drives the steps, and the other functions each do one of them:
 * path arguments, the run, placeholder spelling, the choice of catalog and the removal of repeats.
 * The catalog search starts only after the run and the reading succeeded, so a failed extraction
 * queues no warning about duplicate catalogs.
 */
#include "frameworks/apple/xcode/source_tools.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/apple/xcode/tools.h"
#include "frameworks/file_probes.h"
#include "i18n/i18n.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

constexpr std::string_view kDuplicateCatalogHeader =
    "ios.xcode.warning.duplicate_catalog_table_header";

std::string TableName(std::string_view relative_file) {
  std::string name = BaseName(relative_file);
  // 12 and 8 are the lengths of the two suffixes. Main.strings and Main.stringsdict both give
  // Main, so plain strings and plurals of a table reach the same catalog.
  if (name.ends_with(".stringsdict")) name.resize(name.size() - 12);
  if (name.ends_with(".strings")) name.resize(name.size() - 8);
  return name;
}

void AddCatalog(std::map<std::string, std::vector<std::string>>& catalogs, std::string_view path) {
  if (path.empty()) return;
  const std::string base = BaseName(path);
  if (Extension(base) != ".xcstrings") return;
  // Cuts the 10 characters of ".xcstrings".
  const std::string table = base.substr(0, base.size() - 10);
  if (table.empty()) return;
  // Cleaned here so that two spellings of one path compare equal when repeats are removed later.
  catalogs[table].push_back(CleanPath(path));
}

}  // namespace

clierror::Status RunXcstringstoolExtract(const std::string& dir, const std::string& output_dir,
                                         const std::vector<std::string>& files) {
  // The output format has to stay "strings", since the reader of the results expects .strings and
  // .stringsdict tables. The source files follow after the options.
  std::vector<std::string> args = {"xcstringstool",
                                   "extract",
                                   "--output-directory",
                                   ToolPathArgument(output_dir),
                                   "--output-format",
                                   "strings",
                                   "--legacy-localizable-strings",
                                   "--modern-localizable-strings",
                                   "--SwiftUI",
                                   "--omit-empty-stringsdata"};
  for (const std::string& file : files) args.push_back(ToolPathArgument(file));
  // The tool runs with dir as its working folder, so relative arguments are resolved against it.
  platform::RunResult run = xcodeToolRunners().command(dir, "xcrun", args);
  if (run.status) return {};
  return clierror::Fail(
      clierror::Prefix("xcrun xcstringstool extract failed (requires Xcode 15+)",
                       clierror::Plain(run.status.error().Text() + "\n" +
                                       std::string(platform::TrimSpace(run.output)))));
}

std::vector<std::string> IOSSourceFilesRelativeToBase(const std::string& base,
                                                      const std::vector<std::string>& files) {
  const std::string clean_base = CleanPath(base.empty() ? "." : base);
  std::vector<std::string> relative_files;
  for (const std::string& file : files) {
    std::string clean = CleanPath(file);
    std::string from = clean_base;
    std::string target = clean;
    // When just one of the two paths is absolute, the other is made absolute as well, so that like
    // is compared with like.
    if (IsAbsolutePath(from) && !IsAbsolutePath(target)) target = AbsolutePath(target);
    if (!IsAbsolutePath(from) && IsAbsolutePath(target)) from = AbsolutePath(from);
    std::optional<std::string> relative = RelativePath(from, target);
    // These results mean the file is the base itself or lies outside it. With base /w/App,
    // /w/App/Sub/A.swift becomes Sub/A.swift, while /w/Lib/B.swift is kept whole. Testing for
    // "../" with its slash keeps a folder such as "..x" inside the base.
    if (!relative || *relative == "." || *relative == ".." || relative->starts_with("../")) {
      relative_files.push_back(clean);
    } else {
      relative_files.push_back(*relative);
    }
  }
  return relative_files;
}

std::string NormalizeArgPlaceholders(std::string_view text) {
  // Text without a percent sign cannot hold a placeholder and skips the pattern.
  if (text.find('%') == std::string_view::npos) return std::string(text);
  // Static, so the pattern is compiled once. The word boundary leaves "%args" alone, and the
  // optional group carries a position over: "%2$arg" becomes "%2$@", while "%arg" has an empty
  // group and becomes "%@".
  static const re2::RE2 kArg(R"(%(\d+\$)?arg\b)");
  std::string out(text);
  re2::RE2::GlobalReplace(&out, kArg, R"(%\1@)");
  return out;
}

std::vector<StringEntry> UniqueStringEntries(const std::vector<StringEntry>& entries) {
  std::set<std::string> seen;
  std::vector<StringEntry> unique;
  for (const StringEntry& entry : entries) {
    // The zero byte keeps file and identity apart; without it, "a" with "bc" and "ab" with "c"
    // would give the same key.
    if (seen.insert(entry.file.str() + '\0' + model::UniqueID(entry)).second)
      unique.push_back(entry);
  }
  return unique;
}

std::map<std::string, std::string> CatalogsByTableName(const std::vector<std::string>& paths,
                                                       const std::string& base,
                                                       ExtractionWarnings& warnings) {
  // Catalogs given by path are kept apart from those met while walking, because they take
  // precedence below.
  std::map<std::string, std::vector<std::string>> named;
  std::map<std::string, std::vector<std::string>> found;
  for (const std::string& path : paths) {
    if (Extension(path) == ".xcstrings") AddCatalog(named, path);
  }
  std::vector<std::string> roots;
  auto add_root = [&](const std::string& root) {
    std::string clean = CleanPath(root);
    // Stops one folder in two spellings from being walked twice. Nested roots are both walked, so
    // a catalog can still be found twice.
    if (std::find(roots.begin(), roots.end(), clean) == roots.end()) roots.push_back(clean);
  };
  for (const std::string& path : paths) {
    const std::string ext = Extension(path);
    // Leaves the folders that are to be searched. The disk is asked last, after the tests on the
    // path text.
    if (path.empty() || IsXcodeProjectPath(path) || ext == ".strings" || ext == ".stringsdict" ||
        ext == ".xcstrings" || !DirExists(path)) {
      continue;
    }
    add_root(path);
  }
  // A base of "." adds no root, so the working folder is searched only if the given paths name it.
  if (!base.empty() && base != "." && DirExists(base)) add_root(base);
  for (const std::string& root : roots) {
    WalkTree(root, [&](const WalkEntry& entry) {
      if (entry.is_dir) return entry.is_root || !ShouldSkipDirectory(entry.name);
      if (Extension(entry.name) == ".xcstrings") AddCatalog(found, entry.path);
      return false;
    });
  }
  std::set<std::string> tables;
  for (const auto& [table, list] : named) tables.insert(table);
  for (const auto& [table, list] : found) tables.insert(table);
  std::map<std::string, std::string> chosen;
  for (const std::string& table : tables) {
    auto it = named.find(table);
    // One given catalog is enough to leave out all those found by walking. Each table name came
    // from one of the two maps, so the list is not empty and front() is valid.
    std::vector<std::string> candidates = it != named.end() ? it->second : found[table];
    // std::unique drops only neighbouring repeats, so it needs sorted input. Sorting also makes
    // the winner independent of the order of the walk.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    chosen[table] = candidates.front();
    if (candidates.size() < 2) continue;
    // The identity holds the table and all its candidates, so the same clash seen again is not
    // queued twice, while a different set of files counts as new. For App/L.xcstrings and
    // Lib/L.xcstrings the winner is the App file, and the Lib file is reported as ignored.
    std::string identity = "duplicate-catalog:" + table;
    for (const std::string& candidate : candidates) identity += '\0' + candidate;
    std::vector<std::string> ignored(candidates.begin() + 1, candidates.end());
    warnings.QueueOnce(
        identity, PartialExtractionWarning{.path = candidates.front(),
                                           .err = clierror::Plain(i18n::TWithData(
                                               "ios.xcode.warning.duplicate_catalog_table",
                                               {{"Table", table},
                                                {"Winner", candidates.front()},
                                                {"Ignored", platform::Join(ignored, ", ")}})),
                                           .header_key = std::string(kDuplicateCatalogHeader)});
  }
  return chosen;
}

clierror::Result<std::vector<StringEntry>> ExtractWithSourceTools(
    const LocalizationSetup& setup, const TableFolderReader& read_tables,
    ExtractionWarnings& warnings) {
  // Returns before a folder is made or the tool is started.
  if (setup.source_files.empty()) return std::vector<StringEntry>{};
  clierror::Result<std::string> temp = MakeTempDir("velkorin-ios-source-extract-*");
  if (!temp) return clierror::Fail(temp.error());
  // The tool's folder goes on every way out.
  OwnedFolder owned(*temp);
  const std::string output = JoinPath(*temp, "en.lproj");
  if (auto made = fileutil::MkdirAllSecure(output, fileutil::kSharedDirMode); !made) {
    return clierror::Fail(made.error());
  }
  const std::string base = setup.source_base.empty() ? "." : setup.source_base;
  // The working folder and the relative file paths must come from the same base, or the tool would
  // look in the wrong place.
  if (auto ran = RunXcstringstoolExtract(base, output,
                                         IOSSourceFilesRelativeToBase(base, setup.source_files));
      !ran) {
    return clierror::Fail(ran.error());
  }
  clierror::Result<std::vector<StringEntry>> entries = read_tables(output);
  if (!entries) return clierror::Fail(entries.error());
  const std::map<std::string, std::string> catalogs =
      CatalogsByTableName(setup.paths, base, warnings);
  // Entries still name files in the temporary folder, which is gone after the return, so each gets
  // a project path here. Repeats are removed only after that, because Main.strings and
  // Main.stringsdict count as different files until both map to one catalog.
  for (StringEntry& entry : *entries) {
    // Key, value and placeholder patterns are rewritten alike so that they keep agreeing with each
    // other.
    entry.key = NormalizeArgPlaceholders(entry.key);
    entry.value = NormalizeArgPlaceholders(entry.value);
    for (PlaceholderInfo& placeholder : entry.placeholders) {
      placeholder.pattern = NormalizeArgPlaceholders(placeholder.pattern);
    }
    // A table Main.strings goes to the catalog chosen for Main if there is one, else to
    // en.lproj/Main.strings below the base.
    std::string relative = RelativePath(output, entry.file).value_or(BaseName(entry.file));
    auto catalog = catalogs.find(TableName(relative));
    entry.file = catalog != catalogs.end() ? catalog->second
                                           : JoinPath(JoinPath(base, "en.lproj"), relative);
  }
  // Repeats are judged by file and full identity, so a second plural variable of one key stays.
  return UniqueStringEntries(*entries);
}

}  // namespace velkorin::frameworks::apple::xcode
