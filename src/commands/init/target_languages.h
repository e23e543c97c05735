// The target languages `init` proposes: those the project already holds translations for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::commands {

/// The languages the detection found in the project below `root`. The Android detector names
/// none, so for Android they are read from the resource folders: every "values-<qualifier>"
/// folder beside a base strings folder that holds the same file gives its language, once each,
/// sorted.
std::vector<std::string> DetectedTargetLanguages(const std::string& root,
                                                 const frameworks::DetectionResult& detection);

/// The language of an Android resource folder qualifier ("de", "pt-rBR", "b+sr+Latn", "de-land"),
/// as a supported translation code in normal form; none for qualifiers that name no language
/// ("night", "v21", "land").
std::optional<std::string> AndroidQualifierLanguage(std::string_view qualifier);

}  // namespace velkorin::commands
