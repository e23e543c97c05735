// The CLDR plural filter: plural entries whose form a target language does not use are dropped
// before writing, with a warning printed once per (language, form) pair per process.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks {

/// The CLDR plural categories of `language`'s base language ("other" alone for a base language
/// outside the table). "other" is always a member.
std::set<std::string, std::less<>> AllowedCLDRFormSet(std::string_view language);

/// A new list of `entries` without the plural forms `language` does not use (exact comparison);
/// entries without a plural form stay; the order is kept. Each dropped form is reported with
/// ReportDroppedPluralForm.
std::vector<StringEntry> FilterPluralEntriesByCLDR(const std::vector<StringEntry>& entries,
                                                   std::string_view language);

/// Calls the warning hook for (`language`, `form`) unless the pair was reported before in this
/// process. Safe to call from several threads: the check and the hook run under one lock.
void ReportDroppedPluralForm(std::string_view language, std::string_view form);

/// The replaceable warning of a dropped plural form, taking (language, form).
using DroppedPluralFormWarning =
    std::function<void(std::string_view language, std::string_view form)>;

/// The default warning: writes to standard error "Warning: dropping plural form "<form>" from
/// "<language>" output — not a CLDR plural category for this language" and a line break.
void DefaultWarnDroppedPluralForm(std::string_view language, std::string_view form);

/// Replaces the warning hook for its lifetime and restores the previous one afterwards. The set
/// of pairs already reported is also swapped for an empty one and restored, so a test sees its
/// own first reports.
class ScopedDroppedPluralFormWarning {
 public:
  explicit ScopedDroppedPluralFormWarning(DroppedPluralFormWarning hook);
  ~ScopedDroppedPluralFormWarning();
  ScopedDroppedPluralFormWarning(const ScopedDroppedPluralFormWarning&) = delete;
  ScopedDroppedPluralFormWarning& operator=(const ScopedDroppedPluralFormWarning&) = delete;

 private:
  DroppedPluralFormWarning previous_hook_;
  std::set<std::string, std::less<>> previous_warned_;
};

}  // namespace velkorin::frameworks
