/*
 * Decides from a project folder whether it is a Phoenix project, how sure that is, and which
 * gettext files and languages it has. Detect needs a mix.exs whose text matches the phoenix
 * pattern; the folder checks after it only raise the score. The listing under priv/gettext runs
 * last and does not depend on the gettext dependency being declared.
 */
#include "frameworks/gettext/detector.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/file_probes.h"
#include "langutil/langutil.h"

namespace velkorin::frameworks::gettext {

namespace phoenix {

namespace {

// The comma after the atom keeps longer names such as :phoenix_live_view from matching. The
// pattern is compiled on first use and never deleted, so no destructor runs at exit.
const RE2& PhoenixDependencyPattern() {
  static const RE2* re = new RE2(R"re(\{\s*:phoenix\s*,)re", RE2::Quiet);
  return *re;
}

const RE2& GettextDependencyPattern() {
  static const RE2* re = new RE2(R"re(\{\s*:gettext\s*,)re", RE2::Quiet);
  return *re;
}

bool IsPOFileName(std::string_view name) { return name.ends_with(".po") || name.ends_with(".pot"); }

// Appends the PO and POT files directly in `dir`, as paths relative to the root.
void AddPOFiles(const std::string& dir, const std::string& relative_dir,
                std::vector<std::string>& paths) {
  // Subfolders are not entered, so a file in fr/nested stays out of the list.
  for (const auto& [name, is_dir] : ListDirSorted(dir)) {
    if (!is_dir && IsPOFileName(name)) paths.push_back(relative_dir + "/" + name);
  }
}

}  // namespace

bool HasPhoenixDependency(std::string_view mix_exs) {
  return RE2::PartialMatch(mix_exs, PhoenixDependencyPattern());
}

bool HasGettextDependency(std::string_view mix_exs) {
  return RE2::PartialMatch(mix_exs, GettextDependencyPattern());
}

// Keeps `dir` in front of each name, where AddPOFiles gives paths relative to the root.
std::vector<std::string> FindPOFilesInDir(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& [name, is_dir] : ListDirSorted(dir)) {
    if (!is_dir && IsPOFileName(name)) files.push_back(JoinPath(dir, name));
  }
  return files;
}

std::pair<std::vector<std::string>, std::vector<std::string>> FindTranslationsAndLanguages(
    const std::string& root) {
  std::vector<std::string> paths;
  std::set<std::string> languages;
  const std::string relative_root = "priv/gettext";
  const std::string gettext_root = JoinPath(root, relative_root);
  if (DirExists(gettext_root)) {
    for (const auto& [name, is_dir] : ListDirSorted(gettext_root)) {
      if (!is_dir) {
        // Directly in priv/gettext only templates count, since a .po file there has no language
        // folder.
        if (name.ends_with(".pot")) paths.push_back(relative_root + "/" + name);
        continue;
      }
      // A folder whose name is no language code is skipped with everything in it.
      if (!langutil::NormalizeCode(name)) continue;
      // Recorded before its files are looked for, so an empty language folder still counts.
      languages.insert(name);
      const std::string language_dir = gettext_root + "/" + name;
      const std::string relative_language_dir = relative_root + "/" + name;
      if (DirExists(language_dir + "/LC_MESSAGES")) {
        AddPOFiles(language_dir + "/LC_MESSAGES", relative_language_dir + "/LC_MESSAGES", paths);
      }
      AddPOFiles(language_dir, relative_language_dir, paths);
    }
  }
  // The walk adds LC_MESSAGES files before those beside that folder, so the full paths need
  // sorting, which std::unique also relies on.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return {std::move(paths), std::vector<std::string>(languages.begin(), languages.end())};
}

}  // namespace phoenix

std::optional<DetectionResult> PhoenixDetector::Detect(const std::string& project_root) {
  const std::string mix_path = JoinPath(project_root, "mix.exs");
  struct stat st;
  if (::stat(mix_path.c_str(), &st) != 0) return std::nullopt;
  auto mix = fileutil::ReadFile(mix_path);
  if (!mix || !phoenix::HasPhoenixDependency(*mix)) return std::nullopt;

  // The sums are formed in this order so that the result is the same double every time.
  double confidence = DirExists(JoinPath(project_root, "lib")) ? 0.6 : 0.5;
  if (DirExists(JoinPath(project_root, "config"))) confidence += 0.1;
  if (DirExists(JoinPath(project_root, "priv"))) confidence += 0.1;
  if (DirExists(JoinPath(project_root, "assets"))) confidence += 0.1;
  if (phoenix::HasGettextDependency(*mix)) confidence += 0.1;
  // This folder lies inside priv, so having it adds 0.2 in all.
  if (DirExists(JoinPath(project_root, "priv/gettext"))) confidence += 0.1;
  // With lib and all five steps the sum is about 1.1.
  if (confidence > 1.0) confidence = 1.0;

  auto [paths, languages] = phoenix::FindTranslationsAndLanguages(project_root);
  return DetectionResult{.framework = std::string(kFrameworkPhoenix),
                         .confidence = confidence,
                         .default_paths = std::move(paths),
                         .detected_languages = std::move(languages)};
}

Framework PhoenixDetector::Name() const { return std::string(kFrameworkPhoenix); }

}  // namespace velkorin::frameworks::gettext
