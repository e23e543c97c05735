// Recognises a Go project that uses the go-i18n library: its go.mod names the library, and its
// message files (one per language, named after the language) sit in one folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::goi18n {

/// The module path under which the go-i18n library is published; a go.mod that contains it
/// (anywhere, as plain text) marks a go-i18n project.
inline constexpr std::string_view kGoI18nModulePath = "github.com/nicksnyder/go-i18n";

/// The detector of go-i18n projects. Holds no state.
class GoI18nDetector : public Detector {
 public:
  /// "go-i18n" with confidence 0.7, plus 0.2 for a translation folder ("locales",
  /// "translations", "locale" or "i18n", the first found) and 0.1 for an accepted message file
  /// in it, summed in that order in double precision and capped at 1.0.
  std::optional<DetectionResult> Detect(const std::string& project_root) override;
  /// "go-i18n".
  Framework Name() const override { return std::string(kFrameworkGoI18n); }
};

/// The message files of `root`/`folder` (relative to the root, in byte order of their names)
/// and the languages they are named after (sorted, each once, as written). A file counts when
/// its name ends with ".json" or ".toml", names a language and passes IsValidGoI18nFile.
std::pair<std::vector<std::string>, std::vector<std::string>> FindTranslationsAndLanguages(
    const std::string& root, const std::string& folder);

/// Whether `path` looks like a go-i18n message file: a ".toml" name is accepted unread; a
/// ".json" file must hold one JSON array of objects (null counts as empty) whose first object,
/// if any, has a member named exactly "id".
bool IsValidGoI18nFile(const std::string& path);

}  // namespace velkorin::frameworks::goi18n
