// The placeholders of gettext texts: named ones (%{name}) and printf ones (%d, %-5.2f, ...).
#pragma once

#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::gettext {

/// The placeholders of a gettext text: named ones (%{name}, with the name as id) first, then
/// printf ones, each distinct pattern once at its first occurrence.
std::vector<PlaceholderInfo> ExtractPOPlaceholders(std::string_view text);

}  // namespace velkorin::frameworks::gettext
