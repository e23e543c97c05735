// Which target languages a run is about: each configured language once, and those --target names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace velkorin::commands {

/// Keeps the first of the target languages that name one language (also in two spellings,
/// such as "pt-BR" and "pt_BR"), so that each is sent, charged and written once.
void DeduplicateTargetLanguages(config::Config& config);

/// The configured languages, in configuration order, that equal one of the comma-separated,
/// trimmed pieces of `target` exactly.
std::vector<std::string> FilterTargetLanguages(const std::vector<std::string>& configured,
                                               std::string_view target);

}  // namespace velkorin::commands
