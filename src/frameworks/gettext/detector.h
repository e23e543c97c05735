// Recognises Elixir Phoenix projects that keep their translations in gettext files: a mix.exs
// naming the :phoenix dependency, with more confidence for the usual folders and the :gettext
// dependency; lists the templates and PO files under priv/gettext and its language folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::gettext {

/// The Phoenix detector. Holds no state.
class PhoenixDetector : public Detector {
 public:
  /// Framework "phoenix" when mix.exs names the :phoenix dependency (none otherwise), with
  /// confidence 0.5 (0.6 with a lib folder) plus 0.1 each for config, priv, assets, the
  /// :gettext dependency and priv/gettext, capped at 1.0; the gettext files as default paths.
  std::optional<DetectionResult> Detect(const std::string& project_root) override;
  /// "phoenix".
  Framework Name() const override;
};

namespace phoenix {

/// Whether `mix_exs` holds a dependency entry opening with {:phoenix, (blanks allowed).
bool HasPhoenixDependency(std::string_view mix_exs);

/// Whether `mix_exs` holds a dependency entry opening with {:gettext, (blanks allowed).
bool HasGettextDependency(std::string_view mix_exs);

/// The gettext files of a project relative to `root` (byte order, no repeats): the .pot files
/// directly in priv/gettext, and the .po and .pot files in each language folder and its
/// LC_MESSAGES folder; and the language folders' names as written (byte order).
std::pair<std::vector<std::string>, std::vector<std::string>> FindTranslationsAndLanguages(
    const std::string& root);

/// The paths of the files (not folders) of `dir` whose names end with ".po" or ".pot", in
/// byte order of their names; an unreadable folder gives none.
std::vector<std::string> FindPOFilesInDir(const std::string& dir);

}  // namespace phoenix

}  // namespace velkorin::frameworks::gettext
