// Data files of this package compiled into the program: every src/frameworks/gettext/*.json file is
// embedded at build time under its file name (for example "gettext_plurals.json").
#pragma once

#include <optional>
#include <string_view>

namespace velkorin::frameworks::gettext {

/// The bytes of the embedded file `name`, or none when no such file was embedded.
std::optional<std::string_view> EmbeddedFile(std::string_view name);

}  // namespace velkorin::frameworks::gettext
