/*
 * Decodes a project's package manifest, looks packages up in it, and scans given locale folders
 * for JSON catalogs named after a language. ParsePackageJSON yields the object that
 * HasNPMDependency then searches; FindJSTranslationsAndLanguages works on the disk alone and takes
 * its folders from the caller, such as one of the two lists here. No call keeps state, so the
 * steps depend on each other only through the values passed.
 */
#include "frameworks/i18next/project.h"

#include <algorithm>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/file_probes.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/parse.h"
#include "langutil/langutil.h"

namespace velkorin::frameworks::i18next {

namespace {

constexpr std::string_view kReactLocaleDirs[] = {"locales",  "public/locales",   "src/locales",
                                                 "src/i18n", "src/i18n/locales", "i18n",
                                                 "lang",     "languages"};

constexpr std::string_view kReactNativeLocaleDirs[] = {
    "locales",     "src/locales", "src/i18n", "src/i18n/locales", "assets/locales",
    "assets/i18n", "i18n",        "lang",     "languages",        "translations"};

}  // namespace

std::span<const std::string_view> ReactLocaleDirs() { return kReactLocaleDirs; }

std::span<const std::string_view> ReactNativeLocaleDirs() { return kReactNativeLocaleDirs; }

clierror::Result<nlohmann::json> ParsePackageJSON(const std::string& path) {
  auto text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  auto value = ParseJSON(*text);
  if (!value) return clierror::Fail(value.error());
  // An empty object lets the lookups run and find nothing, so a null manifest ends as no match,
  // not as an error.
  if (value->is_null()) return nlohmann::json::object();
  if (!value->is_object()) {
    return clierror::Fail(clierror::Plain(path + ": the manifest is not a JSON object"));
  }
  return std::move(*value);
}

bool HasNPMDependency(const nlohmann::json& manifest, std::string_view package) {
  for (const char* member : {"dependencies", "devDependencies"}) {
    auto it = manifest.find(member);
    // A list under "dependencies" is skipped, and "devDependencies" still gets its turn.
    if (it == manifest.end() || !it->is_object()) continue;
    if (it->contains(package)) return true;
  }
  return false;
}

std::pair<std::vector<std::string>, std::vector<std::string>> FindJSTranslationsAndLanguages(
    const std::string& root, std::span<const std::string_view> dirs) {
  std::vector<std::string> paths;
  std::set<std::string> languages;
  for (std::string_view folder : dirs) {
    const std::string dir = JoinPath(root, folder);
    if (!DirExists(dir)) continue;
    for (const auto& [name, is_dir] : ListDirSorted(dir)) {
      if (!is_dir) {
        if (!name.ends_with(".json")) continue;
        // The 5 is the length of ".json": "pt_BR.json" gives "pt_BR".
        const std::string stem = name.substr(0, name.size() - 5);
        if (!langutil::IsBCP47Code(stem)) continue;
        languages.insert(stem);
        paths.push_back(JoinPath(folder, name));
        continue;
      }
      if (!langutil::IsBCP47Code(name)) continue;
      // Recorded before the folder is read, so a language folder without catalogs still counts as
      // a language.
      languages.insert(name);
      // Built from the names, so every path is relative to the root.
      for (const std::string& file : FindJSONFilesInDir(JoinPath(dir, name))) {
        paths.push_back(JoinPath(JoinPath(folder, name), fileutil::BaseName(file)));
      }
    }
  }
  // std::unique drops only neighbouring repeats, so the sort has to come first.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return {std::move(paths), std::vector<std::string>(languages.begin(), languages.end())};
}

}  // namespace velkorin::frameworks::i18next
