/*
 * Scores how likely a folder is a go-i18n project. Detect requires a go.mod that names the
 * library, picks one translation folder, and has FindTranslationsAndLanguages list the message
 * files there, which IsValidGoI18nFile checks one by one. Without that go.mod there is no result,
 * whatever message files exist.
 */
#include "frameworks/goi18n/detector.h"

#include <algorithm>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/file_probes.h"
#include "frameworks/json/parse.h"
#include "langutil/langutil.h"

namespace velkorin::frameworks::goi18n {

namespace {

// Order is priority: the first folder that exists is used, even when it holds no message files and
// a later one does.
constexpr std::string_view kTranslationFolders[] = {"locales", "translations", "locale", "i18n"};

}  // namespace

std::optional<DetectionResult> GoI18nDetector::Detect(const std::string& project_root) {
  const std::string go_mod = JoinPath(project_root, "go.mod");
  if (!FileExists(go_mod)) return std::nullopt;
  auto text = fileutil::ReadFile(go_mod);
  // A plain search also matches the path with a version suffix, such as ".../go-i18n/v2".
  if (!text || text->find(kGoI18nModulePath) == std::string::npos) return std::nullopt;

  // The sums are formed in this order in double precision, so a project with a folder and
  // files scores 0.9999999999999999, not 1.
  double confidence = 0.7;
  std::string folder;
  for (std::string_view candidate : kTranslationFolders) {
    if (DirExists(JoinPath(project_root, candidate))) {
      folder = candidate;
      confidence += 0.2;
      break;
    }
  }
  // With no folder found, "locales" has already been seen to be missing, so the call returns two
  // empty lists and the score stays 0.7.
  auto [files, languages] =
      FindTranslationsAndLanguages(project_root, folder.empty() ? "locales" : folder);
  if (!files.empty()) confidence += 0.1;
  confidence = std::min(confidence, 1.0);
  return DetectionResult{.framework = std::string(kFrameworkGoI18n),
                         .confidence = confidence,
                         .default_paths = std::move(files),
                         .detected_languages = std::move(languages)};
}

std::pair<std::vector<std::string>, std::vector<std::string>> FindTranslationsAndLanguages(
    const std::string& root, const std::string& folder) {
  std::vector<std::string> files;
  std::set<std::string> languages;
  const std::string dir = JoinPath(root, folder);
  if (!DirExists(dir)) return {};
  for (const auto& [name, is_dir] : ListDirSorted(dir)) {
    if (is_dir || !(name.ends_with(".json") || name.ends_with(".toml"))) continue;
    if (!langutil::IsLanguageFilename(name)) continue;
    if (!IsValidGoI18nFile(JoinPath(dir, name))) continue;
    files.push_back(JoinPath(folder, name));
    // The suffix test above ensures a dot. The set keeps "en" once when both en.json and en.toml
    // are listed.
    languages.insert(name.substr(0, name.rfind('.')));
  }
  return {std::move(files), std::vector<std::string>(languages.begin(), languages.end())};
}

bool IsValidGoI18nFile(const std::string& path) {
  if (!path.ends_with(".json")) return true;
  auto text = fileutil::ReadFile(path);
  if (!text) return false;
  auto value = ParseJSON(*text);
  if (!value) return false;
  if (value->is_null()) return true;
  if (!value->is_array()) return false;
  for (const nlohmann::json& element : *value) {
    if (!element.is_object() && !element.is_null()) return false;
  }
  // front() on an empty array is undefined, so this must come first. A null first element fails
  // the test below, although the loop lets nulls pass.
  if (value->empty()) return true;
  const nlohmann::json& first = value->front();
  return first.is_object() && first.contains("id");
}

}  // namespace velkorin::frameworks::goi18n
