/*
 * Turns a catalog file's name into its language tag and its JSON text into a list of messages,
 * stopping at the first problem with an error result. The two functions are independent and
 * neither opens a file, so the caller supplies both name and text. DecodeCatalog parses, checks
 * each entry, sorts, refuses duplicates and only then drops empty translations; the later steps
 * rely on that order.
 */
#include "i18n/catalog_format.h"

#include <unicode/locid.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/strings.h"

namespace velkorin::i18n {

namespace {

// nlohmann's texts start with "[json.exception.parse_error.101] "; the bracketed code means
// nothing to whoever fixes the file.
std::string JsonCause(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    size_t end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace

clierror::Result<std::string> CatalogLanguage(std::string_view filename) {
  constexpr std::string_view kExtension = ".json";
  if (!filename.ends_with(kExtension)) {
    return clierror::Fail(clierror::Plain("file name does not end in \".json\""));
  }
  std::string tag(filename.substr(0, filename.size() - kExtension.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  // The parsed locale only validates: the tag is returned as the file name spells it. A file
  // called just ".json" leaves an empty tag, refused here whatever ICU reports.
  if (U_FAILURE(status) || tag.empty()) {
    return clierror::Fail(
        clierror::Plain(platform::Quote(tag) + " in the file name is not a BCP 47 language tag"));
  }
  return tag;
}

clierror::Result<std::vector<CatalogMessage>> DecodeCatalog(std::string_view json_text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json_text.begin(), json_text.end());
  } catch (const nlohmann::json::exception& e) {
    return clierror::Fail(clierror::Plain(JsonCause(e)));
  }
  if (!doc.is_array()) return clierror::Fail(clierror::Plain("the catalog is not a JSON array"));
  std::vector<CatalogMessage> messages;
  messages.reserve(doc.size());
  for (size_t i = 0; i < doc.size(); ++i) {
    const nlohmann::json& entry = doc[i];
    auto id = entry.is_object() ? entry.find("id") : entry.end();
    auto text = entry.is_object() ? entry.find("translation") : entry.end();
    // Size 2 with both names found leaves no room for another member. The end() comparisons must
    // precede the dereferences; a non-object got end() for both iterators.
    if (!entry.is_object() || entry.size() != 2 || id == entry.end() || text == entry.end() ||
        !id->is_string() || !text->is_string()) {
      return clierror::Fail(clierror::Plain(
          "entry " + std::to_string(i + 1) +
          " is not an object with exactly the string members \"id\" and \"translation\""));
    }
    const auto& id_text = id->get_ref<const std::string&>();
    if (id_text.empty()) {
      return clierror::Fail(clierror::Plain("entry " + std::to_string(i + 1) + " has an empty id"));
    }
    messages.push_back({id_text, text->get<std::string>()});
  }
  // Equal ids end up side by side, so comparing neighbours finds a duplicate: b, a, b becomes a,
  // b, b.
  std::stable_sort(messages.begin(), messages.end(),
                   [](const CatalogMessage& a, const CatalogMessage& b) { return a.id < b.id; });
  auto twice = std::adjacent_find(
      messages.begin(), messages.end(),
      [](const CatalogMessage& a, const CatalogMessage& b) { return a.id == b.id; });
  if (twice != messages.end()) {
    return clierror::Fail(
        clierror::Plain("message id " + platform::Quote(twice->id) + " appears twice"));
  }
  // Runs after the duplicate check, so an id given once empty and once with text is still refused.
  std::erase_if(messages, [](const CatalogMessage& m) { return m.translation.empty(); });
  return messages;
}

}  // namespace velkorin::i18n
