// Recognises Flutter projects: a "pubspec.yaml" that names the flutter SDK, scored by the
// project's folders and localization packages, with the catalogs found in the usual locale
// folders and the languages their names spell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::flutter {

/// The detector of Flutter projects. Holds no state.
class FlutterDetector : public Detector {
 public:
  /// The result for `project_root`: confidence from 0.5 (manifest only) to just below 1.0, the
  /// catalogs of the locale folders and their languages. None without a readable manifest that
  /// names flutter under "dependencies" or "environment".
  std::optional<DetectionResult> Detect(const std::string& project_root) override;
  /// "flutter".
  Framework Name() const override;
};

/// The locale folders searched, relative to the root, in search order.
const std::vector<std::string>& FlutterLocaleDirs();

/// The catalogs (".arb" and ".json" files, letter case counts) directly inside `dir`, in byte
/// order of their names; an unreadable folder gives none.
std::vector<std::string> FindFlutterTranslationFilesInDir(const std::string& dir);

/// The language a catalog's file name spells, as spelt: the whole stem when it is a supported
/// translation code; else the piece after its last "_" (with the piece before it when the last
/// looks like a region: app_pt_BR gives pt_BR), else the same with "-", when that is a language
/// code; else the whole stem when it is a language code; "" otherwise.
std::string ExtractLanguageFromFilename(std::string_view file_name);

/// The catalogs of the locale folders of `root` (relative, sorted, each once) and the languages
/// their names and language-named subfolders spell (sorted, as spelt).
struct FlutterTranslations {
  std::vector<std::string> paths;
  std::vector<std::string> languages;
};
FlutterTranslations FindFlutterTranslationsAndLanguages(const std::string& root);

}  // namespace velkorin::frameworks::flutter
