/*
 * Finds the {{.Name}} placeholders of a text in one pass from left to right, to fill, check or
 * list them. The three public functions share Walk and differ only in the callback they give it.
 * Walk stops at the first bad action, and what the callback has gathered by then is thrown away.
 */
#include "i18n/message_template.h"

#include <algorithm>
#include <optional>

#include "platform/strings.h"

namespace velkorin::i18n {

namespace {

// Bytes from 0x80 up count as letters, so UTF-8 names pass without being decoded. A digit may not
// come first: ".1st" is refused.
bool IsNameChar(unsigned char c, bool first) {
  if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) return true;
  return !first && c >= '0' && c <= '9';
}

// The field name of an action's inner text (".Name" with optional white space), else nothing.
std::optional<std::string_view> FieldName(std::string_view action) {
  action = platform::TrimSpace(action);
  // A lone "." is refused, so an accepted name is never empty. Walk relies on this, as an empty
  // name marks its last call.
  if (action.size() < 2 || action[0] != '.') return std::nullopt;
  std::string_view name = action.substr(1);
  for (size_t i = 0; i < name.size(); ++i) {
    if (!IsNameChar(static_cast<unsigned char>(name[i]), i == 0)) return std::nullopt;
  }
  return name;
}

// Walks `text`, calling `emit` with literal text and with each action's field name; the
// same walk serves both filling and checking so they can never disagree.
template <typename Emit>
clierror::Status Walk(std::string_view text, Emit&& emit) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    // Searching behind the opening braces makes "{{}}" an empty action, which FieldName refuses. A
    // "}}" without an opening "{{" stays literal text.
    size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return clierror::Fail(clierror::Plain("unclosed action at byte " + std::to_string(open)));
    }
    std::string_view action = text.substr(open + 2, close - open - 2);
    std::optional<std::string_view> name = FieldName(action);
    if (!name) {
      return clierror::Fail(clierror::Plain("unsupported action " +
                                            platform::Quote("{{" + std::string(action) + "}}") +
                                            " (only {{.Name}} fields are allowed)"));
    }
    emit(text.substr(pos, open - pos), *name);
    pos = close + 2;
  }
  // The rest after the last action, possibly empty, goes out with an empty name, so callbacks must
  // test for that.
  emit(text.substr(pos), std::string_view());
  return {};
}

}  // namespace

clierror::Result<std::string> FillTemplate(std::string_view text, const Data& data) {
  std::string out;
  out.reserve(text.size());
  clierror::Status st = Walk(text, [&](std::string_view literal, std::string_view name) {
    out.append(literal);
    if (name.empty()) return;
    // Data compares with std::less<>, so the view is looked up without building a string.
    auto it = data.find(name);
    out.append(it == data.end() ? kNoValue : std::string_view(it->second));
  });
  if (!st) return clierror::Fail(st.error());
  return out;
}

clierror::Status CheckTemplate(std::string_view text) {
  return Walk(text, [](std::string_view, std::string_view) {});
}

clierror::Result<std::vector<std::string>> TemplateFields(std::string_view text) {
  std::vector<std::string> fields;
  clierror::Status st = Walk(text, [&](std::string_view, std::string_view name) {
    if (!name.empty()) fields.emplace_back(name);
  });
  if (!st) return clierror::Fail(st.error());
  std::sort(fields.begin(), fields.end());
  return fields;
}

}  // namespace velkorin::i18n
