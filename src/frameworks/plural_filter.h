// The CLDR plural filter: plural entries whose form a target language does not use are dropped
// before writing, with a warning (through the warning sink) once per (language, form) pair per
// process.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks {

/// The CLDR plural categories of `language`'s base language ("other" alone for a base language
/// outside the table). "other" is always a member.
std::set<std::string, std::less<>> AllowedCLDRFormSet(std::string_view language);

/// The CLDR categories of ordinal numbers ("1st", "2nd") of `language`'s base language ("other"
/// alone outside the table). "other" is always a member.
std::set<std::string, std::less<>> AllowedCLDROrdinalFormSet(std::string_view language);

/// The plural forms a group whose source holds `source_forms` needs in `language`: for a group
/// the adapter counts as ordinal (TargetPluralFormsProvider::IsOrdinalPluralGroup of `group`,
/// the group's key or key "." plural variable) the language's ordinal categories; else the
/// adapter's TargetPluralFormsProvider forms when it names some, else the language's CLDR
/// categories, plus the source forms the format selects in every language.
std::set<std::string, std::less<>> NeededTargetPluralForms(
    FrameworkAdapter& adapter, std::string_view language,
    const std::set<std::string, std::less<>>& source_forms, std::string_view group = {});

/// NeededTargetPluralForms asked once per language, kind of group and set of source forms, for
/// callers that ask for many groups. Not safe to share between threads.
class NeededPluralForms {
 public:
  explicit NeededPluralForms(FrameworkAdapter& adapter) : adapter_(adapter) {}
  /// The forms the group `group` (its key, or key "." plural variable) whose source holds
  /// `source_forms` needs in `language`.
  const std::set<std::string, std::less<>>& For(
      const std::string& language, const std::set<std::string, std::less<>>& source_forms,
      std::string_view group = {});

 private:
  FrameworkAdapter& adapter_;
  TargetPluralFormsProvider* provider_ = nullptr;
  bool provider_known_ = false;
  // By language, whether the group is ordinal, and the source forms.
  std::map<std::tuple<std::string, bool, std::set<std::string, std::less<>>>,
           std::set<std::string, std::less<>>, std::less<>>
      cache_;
};

/// Whether a plural group, by its key (or key "." plural variable), counts ordinal numbers.
using OrdinalGroupTest = std::function<bool(std::string_view group)>;

/// A new list of `entries` without the plural forms `language` does not use (exact comparison):
/// the entries of a group that `is_ordinal` names (when given) keep the language's ordinal
/// categories, the others its CLDR categories and `also_kept` (forms the format selects in
/// every language); entries without a plural form stay; the order is kept. Each dropped form is
/// reported with ReportDroppedPluralForm.
std::vector<StringEntry> FilterPluralEntriesByCLDR(const std::vector<StringEntry>& entries,
                                                   std::string_view language,
                                                   const std::vector<std::string>& also_kept = {},
                                                   const OrdinalGroupTest& is_ordinal = {});

/// Warns through platform::Warn with DroppedPluralFormWarning(`language`, `form`) unless the
/// pair was reported before in this process. Safe to call from several threads: the check and the
/// warning run under one lock.
void ReportDroppedPluralForm(std::string_view language, std::string_view form);

/// The warning line of a dropped plural form: "Warning: dropping plural form "<form>" from
/// "<language>" output — not a CLDR plural category for this language" and a line break.
std::string DroppedPluralFormWarning(std::string_view language, std::string_view form);

/// The pairs already reported as dropped, each stored as language, NUL, form. A seam: a test
/// starts from an empty record with platform::ScopedOverride (while no other thread reports).
using ReportedPluralForms = std::set<std::string, std::less<>>;
ReportedPluralForms& reported_plural_forms();

}  // namespace velkorin::frameworks
