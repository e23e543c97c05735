/*
 * Decides whether a folder is a Flutter project from its pubspec.yaml, scores how sure that is
 * from the folders and packages present, and lists the translation catalogs with their languages.
 * The manifest passes through strict mapping checks first, and a failure there means no detection
 * rather than an error. The catalog search runs after the score is settled and does not influence
 * it. It probes a fixed list of folders and takes languages from file names or from folders named
 * after a language.
 */
#include "frameworks/flutter/detector.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

#include "fileutil/fileutil.h"
#include "frameworks/file_probes.h"
#include "frameworks/flutter/adapter.h"
#include "frameworks/json/catalog_files.h"
#include "langutil/langutil.h"

namespace velkorin::frameworks::flutter {

namespace {

// Whether a plain (unquoted, untagged) scalar reads as null, a boolean or a number in YAML's
// core schema, so that as a mapping key it is no string.
bool PlainScalarIsNonString(const std::string& s) {
  static const std::set<std::string, std::less<>> kWords = {
      "",      "~",     "null",  "Null",  "NULL", "true", "True",  "TRUE",
      "false", "False", "FALSE", ".inf",  ".Inf", ".INF", "+.inf", "+.Inf",
      "+.INF", "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"};
  // The empty string is in the list because a plain empty key reads as null in YAML.
  if (kWords.contains(s)) return true;
  std::string_view v = s;
  if (v.starts_with('+') || v.starts_with('-')) v.remove_prefix(1);
  // A lone sign is no number and stays a string.
  if (v.empty()) return false;
  auto all_of = [&](std::string_view digits, auto pred) {
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), pred);
  };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // The digits must be present and all fit: 0x1F is a number, whereas a bare 0x or 0xZZ is a
  // string.
  if (v.starts_with("0x")) {
    return all_of(v.substr(2), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  }
  if (v.starts_with("0o")) return all_of(v.substr(2), [](char c) { return c >= '0' && c <= '7'; });
  if (v.starts_with("0b")) return all_of(v.substr(2), [](char c) { return c == '0' || c == '1'; });
  // [0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)? or \.[0-9]+([eE][-+]?[0-9]+)?
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  while (i < v.size() && is_digit(v[i])) ++i, ++int_digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && is_digit(v[i])) ++i, ++frac_digits;
  }
  // Rejects a lone "." and words; "5." and ".5" each have digits on one side and go on.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < v.size() && is_digit(v[i])) ++i, ++exp_digits;
    // An exponent needs digits, so "1e" is a string while "1e3" is a number.
    if (exp_digits == 0) return false;
  }
  // Leftover characters make it a string: "1.2.3" stops at the second dot, at offset 3 of 5.
  return i == v.size();
}

bool IsStringKey(const YAML::Node& key) {
  if (!key.IsScalar()) return false;
  const std::string& tag = key.Tag();
  // yaml-cpp tags a quoted scalar "!" and a plain one "?". So "5" in quotes is a string key, a
  // bare 5 is not, and a key with some other explicit tag is refused.
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return true;
  if (tag != "?") return false;
  return !PlainScalarIsNonString(key.Scalar());
}

// Whether `node` is a mapping from strings: every key a string and none repeated (a repeated
// key makes the manifest undecodable).
bool IsStringMapping(const YAML::Node& node) {
  if (!node.IsMap()) return false;
  std::unordered_set<std::string> seen;
  for (auto it = node.begin(); it != node.end(); ++it) {
    // Looks at this level alone; nested mappings are checked when MappingMember asks for them.
    if (!IsStringKey(it->first) || !seen.insert(it->first.Scalar()).second) return false;
  }
  return true;
}

// The member `name` of `manifest` when it is a mapping from strings.
std::optional<YAML::Node> MappingMember(const YAML::Node& manifest, const char* name) {
  YAML::Node member = manifest[name];
  // A section that is absent, empty or malformed gives the same answer, so a bare "dependencies:"
  // line acts as if it were not there.
  if (!member || !IsStringMapping(member)) return std::nullopt;
  return member;
}

bool HasKey(const std::optional<YAML::Node>& mapping, const char* name) {
  // Tests that the key exists, whatever its value: "intl:" with nothing after it still counts.
  return mapping && (*mapping)[name];
}

// The decoded manifest, or none when it cannot be read or is no mapping from strings.
std::optional<YAML::Node> ParsePubspec(const std::string& path) {
  auto text = fileutil::ReadFile(path);
  if (!text) return std::nullopt;
  try {
    YAML::Node root = YAML::Load(*text);
    // An empty manifest loads as a null node and is turned away here; malformed YAML throws and
    // ends in the handler below.
    if (!IsStringMapping(root)) return std::nullopt;
    return root;
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

bool IsLanguageCode(std::string_view code) { return !code.empty() && langutil::IsBCP47Code(code); }

bool IsCatalogName(std::string_view name) {
  // Case-sensitive, so a file ending in ".ARB" is not picked up by the search.
  return name.ends_with(".arb") || name.ends_with(".json");
}

}  // namespace

Framework FlutterDetector::Name() const { return Framework(kFrameworkFlutter); }

const std::vector<std::string>& FlutterLocaleDirs() {
  static const std::vector<std::string> kDirs = {
      "lib/l10n", "assets/translations", "assets/i18n", "assets/lang", "assets/locales", "l10n",
      "i18n",     "translations"};
  return kDirs;
}

std::vector<std::string> FindFlutterTranslationFilesInDir(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& [name, is_dir] : ListDirSorted(dir)) {
    if (!is_dir && IsCatalogName(name)) files.push_back(JoinPath(dir, name));
  }
  return files;
}

std::string ExtractLanguageFromFilename(std::string_view file_name) {
  std::string_view stem = file_name;
  const size_t dot = file_name.rfind('.');
  // Ignores a dot that belongs to a folder name, where a path separator follows it.
  if (dot != std::string_view::npos &&
      file_name.find_first_of("/\\", dot) == std::string_view::npos) {
    stem = file_name.substr(0, dot);
  }
  // A whole stem such as "app_de" also parses as a tag (the language Apma in Germany), so a
  // whole stem is taken first only when it is a code the service translates (en_US, pt-br).
  if (langutil::IsValidCode(stem)) return std::string(stem);
  // Underscore pieces are tried before hyphen pieces.
  for (char separator : {'_', '-'}) {
    const size_t at = stem.rfind(separator);
    if (at == std::string_view::npos) continue;
    // "app_pt_BR": a region-looking last piece belongs to the language before it (alone, "BR"
    // would read as Breton, and "US" as no language at all).
    if (at > 0 && LooksLikeRegion(stem.substr(at + 1))) {
      // For "app_pt_BR" the last separator is at 6 and the one before at 3, so the tag starts at
      // 4, the language is 2 long and "pt_BR" is returned. The check for at > 0 keeps at - 1 from
      // wrapping around.
      const size_t before = stem.rfind(separator, at - 1);
      const size_t start = before == std::string_view::npos ? 0 : before + 1;
      const size_t language_size = at - start;
      const std::string_view tag = stem.substr(start);
      // The length limit keeps an ordinary word from passing as a language: in "strings_US" the
      // part before the region has 7 letters, so the pair is refused.
      if ((language_size == 2 || language_size == 3) && IsLanguageCode(tag)) {
        return std::string(tag);
      }
    }
    const std::string_view piece = stem.substr(at + 1);
    if (IsLanguageCode(piece)) return std::string(piece);
  }
  if (IsLanguageCode(stem)) return std::string(stem);
  // Empty means no language was recognized, and the folder search then skips the file.
  return "";
}

FlutterTranslations FindFlutterTranslationsAndLanguages(const std::string& root) {
  std::vector<std::string> paths;
  std::set<std::string> languages;
  for (const std::string& relative_dir : FlutterLocaleDirs()) {
    const std::string dir = JoinPath(root, relative_dir);
    if (!DirExists(dir)) continue;
    for (const auto& [name, is_dir] : ListDirSorted(dir)) {
      if (!is_dir) {
        if (!IsCatalogName(name)) continue;
        // The language is kept as spelled in the name, so en_US and en-US would be listed as two
        // languages.
        std::string language = ExtractLanguageFromFilename(name);
        if (language.empty()) continue;
        languages.insert(std::move(language));
        paths.push_back(JoinPath(relative_dir, name));
      } else if (IsLanguageCode(name)) {
        // The folder's name alone records the language, even if the folder holds no catalog. Files
        // inside are taken whatever their stem, since the folder already tells the language.
        languages.insert(name);
        const std::string relative_sub = JoinPath(relative_dir, name);
        for (const std::string& file : FindFlutterTranslationFilesInDir(JoinPath(dir, name))) {
          // The listing returns paths that include the project root; taking the base name and
          // joining it again keeps the results relative to the root, like those of the branch
          // above.
          paths.push_back(JoinPath(relative_sub, fileutil::BaseName(file)));
        }
      }
    }
  }
  // Sorting must come first, because std::unique removes just neighbouring duplicates. It also
  // frees the result from the order of the folder list.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return FlutterTranslations{std::move(paths), {languages.begin(), languages.end()}};
}

std::optional<DetectionResult> FlutterDetector::Detect(const std::string& project_root) {
  const std::string manifest_path = JoinPath(project_root, "pubspec.yaml");
  if (!FileExists(manifest_path)) return std::nullopt;
  std::optional<YAML::Node> manifest = ParsePubspec(manifest_path);
  if (!manifest) return std::nullopt;
  const std::optional<YAML::Node> dependencies = MappingMember(*manifest, "dependencies");
  const std::optional<YAML::Node> dev_dependencies = MappingMember(*manifest, "dev_dependencies");
  const std::optional<YAML::Node> environment = MappingMember(*manifest, "environment");
  // Flutter must appear under dependencies or environment; an entry under dev_dependencies alone
  // does not qualify.
  if (!HasKey(dependencies, "flutter") && !HasKey(environment, "flutter")) return std::nullopt;

  auto dir = [&](const char* name) { return DirExists(JoinPath(project_root, name)); };
  // Added in this order in double precision: all signals give 0.9999999999999999.
  double confidence = dir("lib") ? 0.6 : 0.5;
  const bool android = dir("android");
  const bool ios = dir("ios");
  // One mobile platform adds 0.1 and both add 0.2. With lib, android, ios and intl the score is
  // about 0.6 + 0.2 + 0.1 = 0.9.
  if (android || ios) confidence += 0.1;
  if (android && ios) confidence += 0.1;
  // Web and desktop folders share one signal: four of them add no more than one does.
  if (dir("web") || dir("linux") || dir("macos") || dir("windows")) confidence += 0.1;
  for (const char* package :
       {"flutter_localizations", "easy_localization", "intl", "flutter_i18n", "i18n_extension"}) {
    if (HasKey(dependencies, package) || HasKey(dev_dependencies, package)) {
      confidence += 0.1;
      // Stops at the first package found, so several localization packages still add 0.1 together.
      break;
    }
  }
  if (confidence > 1.0) confidence = 1.0;

  // A project without catalogs is still detected; its path and language lists are then empty.
  FlutterTranslations found = FindFlutterTranslationsAndLanguages(project_root);
  DetectionResult result;
  result.framework = Framework(kFrameworkFlutter);
  result.confidence = confidence;
  result.default_paths = std::move(found.paths);
  result.detected_languages = std::move(found.languages);
  return result;
}

}  // namespace velkorin::frameworks::flutter
