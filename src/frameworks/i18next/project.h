// What the React and React Native detectors share: the package manifest ("package.json") and the
// scan of the usual i18next locale folders for catalogs named after a language.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clierror/error.h"

namespace velkorin::frameworks::i18next {

/// The locale folders of React projects, in scan order.
std::span<const std::string_view> ReactLocaleDirs();

/// The locale folders of React Native projects, in scan order.
std::span<const std::string_view> ReactNativeLocaleDirs();

/// The manifest at `path` decoded as one JSON object (JSON null gives an empty object); the
/// read or decode error otherwise.
clierror::Result<nlohmann::json> ParsePackageJSON(const std::string& path);

/// Whether `manifest` lists `package` as a member of its "dependencies" object, or else of its
/// "devDependencies" object (a member that is no object is passed over), whatever the value.
bool HasNPMDependency(const nlohmann::json& manifest, std::string_view package);

/// The catalogs of the locale folders `dirs` of `root` (relative to the root, sorted, each
/// once) and the languages they are named after (sorted, each once, as written): files
/// "<language>.json" directly in a folder, and the ".json" files of its folders named like a
/// language.
std::pair<std::vector<std::string>, std::vector<std::string>> FindJSTranslationsAndLanguages(
    const std::string& root, std::span<const std::string_view> dirs);

}  // namespace velkorin::frameworks::i18next
