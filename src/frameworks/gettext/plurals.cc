/*
 * Turns a JSON document of plural rules into a map from language to rule, and answers slot,
 * category and header questions from it. Decoding stops at the first failure, so a caller gets a
 * whole table or an error. The outcome for the embedded document, table or error, is kept in one
 * process-wide static: InitGettextPlurals returns its error as a value, while GettextPlurals
 * aborts on it, so Init has to come first for a bad table to be reported in an orderly way. The
 * lookups by locale rest on GetGettextLocaleSpec, which yields a rule for any string, so an
 * unknown language is not an error.
 */
#include "frameworks/gettext/plurals.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "frameworks/adapter_helpers.h"
#include "frameworks/gettext/embedded_files.h"
#include "frameworks/json/parse.h"
#include "platform/strings.h"

namespace velkorin::frameworks::gettext {

namespace {

using nlohmann::json;

constexpr std::string_view kTableFile = "gettext_plurals.json";

// DecodeRule sees only a rule's value, not its key, so the language is put in front of the message
// here.
clierror::Error RuleError(const std::string& language, const std::string& text) {
  return clierror::Plain("language " + platform::Quote(language) + ": " + text);
}

// The strings of the array `value` (member `name` of a rule).
clierror::Result<std::vector<std::string>> DecodeForms(const json& value, const std::string& name) {
  if (!value.is_array()) return clierror::Fail(clierror::Plain(name + " is not an array"));
  std::vector<std::string> forms;
  for (const json& form : value) {
    if (!form.is_string()) {
      return clierror::Fail(clierror::Plain(name + " holds a value that is not a string"));
    }
    // A misspelt category stops the decoding here; let through, it would be a form that the exact
    // comparison in GettextCLDRFormToIndex never matches.
    if (!IsPluralForm(form.get_ref<const std::string&>())) {
      return clierror::Fail(clierror::Plain(name + " holds " +
                                            platform::Quote(form.get_ref<const std::string&>()) +
                                            ", which is no CLDR plural category"));
    }
    forms.push_back(form.get<std::string>());
  }
  // An empty array gets this far as an empty list; both calls in DecodeRule refuse it with their
  // own message.
  return forms;
}

// Decodes one language's rule. The order of the checks matters: nplurals is bounded before the
// slots are counted against it, and a document with several faults reports the first one met here.
clierror::Result<GettextLocaleSpec> DecodeRule(const json& value) {
  if (!value.is_object()) return clierror::Fail(clierror::Plain("the rule is not an object"));
  GettextLocaleSpec locale_rule;
  auto nplurals = value.find("nplurals");
  // A quoted "2" and a fractional 2.0 both fail this test, since neither is stored as a JSON
  // integer.
  if (nplurals == value.end() || !nplurals->is_number_integer()) {
    return clierror::Fail(clierror::Plain("nplurals is not an integer"));
  }
  locale_rule.nplurals = nplurals->get<int64_t>();
  if (locale_rule.nplurals < 1 || locale_rule.nplurals > kMaxGettextPluralSlots) {
    return clierror::Fail(clierror::Plain("nplurals " + std::to_string(locale_rule.nplurals) +
                                          " is outside 1 to " +
                                          std::to_string(kMaxGettextPluralSlots)));
  }
  auto formula = value.find("formula");
  // Trimming serves only this test. The formula is stored with its surrounding space and later
  // copied unchanged into the header.
  if (formula == value.end() || !formula->is_string() ||
      TrimUnicodeSpace(formula->get_ref<const std::string&>()).empty()) {
    return clierror::Fail(clierror::Plain("formula is not a non-empty string"));
  }
  locale_rule.formula = formula->get<std::string>();
  auto slots = value.find("slots");
  if (slots == value.end() || !slots->is_array()) {
    return clierror::Fail(clierror::Plain("slots is not an array"));
  }
  // Makes slots.size() equal nplurals, so the count in the header and the bound used by
  // GettextIndexToCLDRForm agree. It also limits the loop below to 32 rounds.
  if (static_cast<int64_t>(slots->size()) != locale_rule.nplurals) {
    return clierror::Fail(clierror::Plain("it has " + std::to_string(slots->size()) +
                                          " slots for nplurals " +
                                          std::to_string(locale_rule.nplurals)));
  }
  for (const json& slot : *slots) {
    // The number of slots stored so far is the place of this one in the array. A second slot with
    // index 5 meets position 1 and is refused, which is what lets lookups use the slot number as a
    // vector subscript.
    const int64_t position = static_cast<int64_t>(locale_rule.slots.size());
    const std::string where = "slot " + std::to_string(position);
    if (!slot.is_object()) return clierror::Fail(clierror::Plain(where + " is not an object"));
    auto index = slot.find("index");
    if (index == slot.end() || !index->is_number_integer() || index->get<int64_t>() != position) {
      return clierror::Fail(
          clierror::Plain(where + " does not have the index " + std::to_string(position)));
    }
    auto forms_value = slot.find("cldr_forms");
    if (forms_value == slot.end()) {
      return clierror::Fail(clierror::Plain(where + " has no cldr_forms"));
    }
    auto forms = DecodeForms(*forms_value, where + " cldr_forms");
    if (!forms) return clierror::Fail(forms.error());
    // Lookups take front() as the primary category, so a slot without categories must not enter
    // the table.
    if (forms->empty()) return clierror::Fail(clierror::Plain(where + " names no category"));
    locale_rule.slots.push_back(GettextSlot{.index = position, .cldr_forms = std::move(*forms)});
  }
  auto required_value = value.find("required_cldr_forms");
  if (required_value == value.end()) {
    return clierror::Fail(clierror::Plain("required_cldr_forms is missing"));
  }
  auto required = DecodeForms(*required_value, "required_cldr_forms");
  if (!required) return clierror::Fail(required.error());
  if (required->empty()) {
    return clierror::Fail(clierror::Plain("required_cldr_forms names no category"));
  }
  locale_rule.required_cldr_forms = std::move(*required);
  return locale_rule;
}

// Allocated once and never freed, so references handed out by GetGettextLocaleSpec stay valid
// until the process ends. A count of 1 makes the formula 0 (slot "one"); 0 or 2 makes it 1 (slot
// "other").
const GettextLocaleSpec& DefaultRule() {
  static const GettextLocaleSpec* rule =
      new GettextLocaleSpec{.nplurals = 2,
                            .formula = "(n != 1)",
                            .slots = {GettextSlot{.index = 0, .cldr_forms = {"one"}},
                                      GettextSlot{.index = 1, .cldr_forms = {"other"}}},
                            .required_cldr_forms = {"one", "other"}};
  return *rule;
}

// When `error` is set, `table` is empty and must not be taken for a decoded one.
struct DecodedTable {
  GettextPluralTable table;
  std::optional<clierror::Error> error;
};

// The static is initialised by the first call, and threads arriving meanwhile wait for it. A
// failure is kept like a success, so the decoding is never tried again.
const DecodedTable& Decoded() {
  static const DecodedTable* decoded = [] {
    auto* result = new DecodedTable();
    auto table = DecodeStartupGettextPlurals(EmbeddedFile(kTableFile));
    if (!table) {
      result->error = table.error();
    } else {
      result->table = std::move(*table);
    }
    return result;
  }();
  return *decoded;
}

}  // namespace

clierror::Result<GettextPluralTable> DecodeGettextPluralTable(std::string_view document) {
  auto value = ParseJSON(document);
  if (!value) return clierror::Fail(value.error());
  if (!value->is_object()) {
    return clierror::Fail(clierror::Plain("the document is not a JSON object"));
  }
  GettextPluralTable table;
  table.reserve(value->size());
  // An object without members is accepted and gives an empty table, with which each lookup ends at
  // the default rule.
  for (auto it = value->begin(); it != value->end(); ++it) {
    auto rule = DecodeRule(it.value());
    if (!rule) return clierror::Fail(RuleError(it.key(), rule.error().Text()));
    table.emplace(it.key(), std::move(*rule));
  }
  return table;
}

clierror::Result<GettextPluralTable> DecodeStartupGettextPlurals(
    std::optional<std::string_view> document) {
  const char* prefix = "frameworks: failed to parse embedded gettext_plurals.json";
  // An absent file is an ordinary decode failure with the same prefix as a malformed one, so
  // callers handle a single kind of error.
  if (!document) {
    return clierror::Fail(clierror::Prefix(prefix, clierror::Plain("the file is not embedded")));
  }
  auto table = DecodeGettextPluralTable(*document);
  if (!table) return clierror::Fail(clierror::Prefix(prefix, table.error()));
  return table;
}

clierror::Status InitGettextPlurals() {
  const DecodedTable& decoded = Decoded();
  if (decoded.error) return clierror::Fail(*decoded.error);
  return {};
}

const GettextPluralTable& GettextPlurals() {
  const DecodedTable& decoded = Decoded();
  if (decoded.error) {
    std::fprintf(stderr, "%s\n", decoded.error->Text().c_str());
    std::abort();
  }
  return decoded.table;
}

std::string GettextBaseLocale(std::string_view locale) {
  // Without a separator `cut` is npos and substr takes the whole text; "de-AT-x" is cut at its
  // first hyphen to "de".
  size_t cut = locale.find_first_of("-_");
  return platform::AsciiLower(locale.substr(0, cut));
}

// The exact key is tried as spelled, so "PT" misses and is found as "pt" in the second step. The
// reference points into the process-wide table or the default rule; callers neither own nor free
// it.
const GettextLocaleSpec& GetGettextLocaleSpec(std::string_view locale) {
  const GettextPluralTable& table = GettextPlurals();
  std::string code(locale);
  if (auto it = table.find(code); it != table.end()) return it->second;
  std::string base = GettextBaseLocale(locale);
  // When the base equals the code, that key has just missed and a second search could not find it.
  if (base != code) {
    if (auto it = table.find(base); it != table.end()) return it->second;
  }
  return DefaultRule();
}

// Slots are tried in order and a match anywhere in a slot's list counts, so where two slots accept
// a form the lower number wins. With slot 1 holding "other" and "many", "many" gives 1.
std::optional<int64_t> GettextCLDRFormToIndex(std::string_view locale, std::string_view form) {
  for (const GettextSlot& slot : GetGettextLocaleSpec(locale).slots) {
    for (const std::string& accepted : slot.cldr_forms) {
      if (accepted == form) return slot.index;
    }
  }
  return std::nullopt;
}

std::optional<std::string> GettextIndexToCLDRForm(std::string_view locale, int64_t index) {
  const GettextLocaleSpec& locale_rule = GetGettextLocaleSpec(locale);
  // The negative case is refused before the cast, which would turn -1 into a huge subscript.
  if (index < 0 || index >= static_cast<int64_t>(locale_rule.slots.size())) return std::nullopt;
  const GettextSlot& slot = locale_rule.slots[static_cast<size_t>(index)];
  if (slot.cldr_forms.empty()) return std::nullopt;
  return slot.cldr_forms.front();
}

std::string GettextPluralFormsHeader(std::string_view locale) {
  const GettextLocaleSpec& locale_rule = GetGettextLocaleSpec(locale);
  return "nplurals=" + std::to_string(locale_rule.nplurals) + "; plural=" + locale_rule.formula +
         ";";
}

// Returns a reference into the rule itself, which lives as long as the process, so callers may
// keep it.
const std::vector<std::string>& GettextRequiredCLDRForms(std::string_view locale) {
  return GetGettextLocaleSpec(locale).required_cldr_forms;
}

}  // namespace velkorin::frameworks::gettext
