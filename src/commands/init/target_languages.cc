/*
 * Turns Android resource folder names into translation codes and hands other frameworks' detected
 * languages on as they are. DetectedTargetLanguages picks the road; on the Android one each base
 * strings file leads to its resource folder, whose subfolders are filtered by name, then by
 * holding the same file, then by AndroidQualifierLanguage. One set spans all base files, so a
 * language found beside several of them comes out once.
 */
#include "commands/init/target_languages.h"

#include <set>

#include "fileutil/paths.h"
#include "frameworks/file_probes.h"
#include "langutil/langutil.h"
#include "platform/strings.h"

namespace velkorin::commands {

namespace {

bool AllLetters(std::string_view text) {
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return !text.empty();
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

std::vector<std::string> AndroidTargetLanguages(const std::string& root,
                                                const std::vector<std::string>& base_files) {
  std::set<std::string> languages;
  for (const std::string& base : base_files) {
    // Two steps up: "res/values/strings.xml" gives "res/values", then "res", whose subfolders are
    // the candidates.
    const std::string values_dir = fileutil::RawDir(base);
    const std::string res_dir = fileutil::RawDir(values_dir);
    const std::string file_name(fileutil::RawBase(base));
    const std::string res_path = frameworks::JoinPath(root, res_dir);
    for (const auto& [name, is_dir] : frameworks::ListDirSorted(res_path)) {
      if (!is_dir || !name.starts_with("values-")) continue;
      if (!frameworks::FileExists(
              frameworks::JoinPath(frameworks::JoinPath(res_path, name), file_name))) {
        continue;
      }
      // Seven characters are "values-", so "values-pt-rBR" is read as "pt-rBR".
      if (auto language = AndroidQualifierLanguage(std::string_view(name).substr(7))) {
        languages.insert(*language);
      }
    }
  }
  return {languages.begin(), languages.end()};
}

}  // namespace

std::optional<std::string> AndroidQualifierLanguage(std::string_view qualifier) {
  std::string tag;
  if (qualifier.starts_with("b+")) {
    // BCP 47 form: "b+" and the subtags joined by "+", up to the next qualifier.
    std::string_view subtags = qualifier.substr(2, qualifier.find('-') - 2);
    // For "b+sr+Latn-land" the '-' is at 9, so 7 characters, "sr+Latn", are taken. Without a '-',
    // npos - 2 is still huge and substr stops at the end.
    for (const std::string& part : platform::Split(subtags, '+')) {
      if (!tag.empty()) tag += '-';
      tag += part;
    }
  } else {
    std::vector<std::string> parts = platform::Split(qualifier, '-');
    // Length and letters drop "night", "land" and "v21"; a three-letter word passes here and is
    // left to the normalization below.
    if (parts.empty() || parts[0].size() < 2 || parts[0].size() > 3 || !AllLetters(parts[0])) {
      return std::nullopt;
    }
    tag = parts[0];
    // The 'r' marks a region: "rBR" adds "-BR" and "r419" adds "-419", while "land" adds nothing
    // and the language still counts.
    if (parts.size() > 1 && parts[1].size() >= 3 && parts[1][0] == 'r') {
      std::string_view region = std::string_view(parts[1]).substr(1);
      if ((region.size() == 2 && AllLetters(region)) || (region.size() == 3 && AllDigits(region))) {
        tag += "-" + std::string(region);
      }
    }
  }
  return langutil::NormalizeSupportedTranslationCode(tag);
}

std::vector<std::string> DetectedTargetLanguages(const std::string& root,
                                                 const frameworks::DetectionResult& detection) {
  if (!detection.detected_languages.empty() || detection.framework != "android") {
    return detection.detected_languages;
  }
  return AndroidTargetLanguages(root, detection.default_paths);
}

}  // namespace velkorin::commands
