// The placeholders of catalog texts: the simple field form of Go's text/template, {{.Name}}
// (spaces allowed inside the braces), filled from named values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "i18n/i18n.h"

namespace velkorin::i18n {

/// The text shown for a placeholder whose name `data` lacks.
inline constexpr std::string_view kNoValue = "<no value>";

/// `text` with each {{.Name}} replaced by `data`'s value for Name ("<no value>" when absent).
/// Fails, naming the action, on "{{" without "}}" or an action that is not a plain field name.
clierror::Result<std::string> FillTemplate(std::string_view text, const Data& data);

/// Checks that `text` is a well-formed template (what FillTemplate would accept).
clierror::Status CheckTemplate(std::string_view text);

/// The field names of `text`'s placeholders, sorted, one per occurrence; fails as CheckTemplate.
clierror::Result<std::vector<std::string>> TemplateFields(std::string_view text);

}  // namespace velkorin::i18n
