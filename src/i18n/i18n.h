// Message lookup in the user's language. Every user-facing text of a command goes through T or
// TWithData; lower layers' error texts and a few fixed notices stay English.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <string_view>

namespace velkorin::i18n {

/// Named values for the {{.Name}} placeholders of a message.
using Data = std::map<std::string, std::string, std::less<>>;

/// Chooses the UI language and reports catalogs that failed to load on `err`. Called once by
/// the process entry before the command tree is built; lookups before it use English.
void Init(std::ostream& err);

/// The text of message `id` in the UI language, else in English, else the id itself.
std::string T(std::string_view id);

/// As T, with each {{.Name}} filled from `data` ("<no value>" for a name `data` lacks). A text
/// whose template is malformed gives the id.
std::string TWithData(std::string_view id, const Data& data);

/// The language tag of the chosen catalog ("en" before Init; "" when no catalog is usable).
std::string_view Language();

}  // namespace velkorin::i18n
