// Where a new plural form goes among the members of an existing JSON object: in CLDR order
// (zero, one, two, few, many, other) among the forms of its key that the object holds, so that
// "count_few" added to "count_one" and "count_other" stands between them. The go-i18n and
// i18next updaters place forms this way in their line edits and in their whole rewrites.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frameworks/json/parse.h"

namespace velkorin::frameworks {

/// A member name read as a plural form: the key it is a form of and the form's CLDR rank (0 for
/// zero ... 5 for other); rank -1 when the name is no plural form.
struct PluralMemberRank {
  std::string_view key;
  int rank = -1;
};

/// Reads a member name as a plural form; the key it gives must be a part of the name.
using PluralMemberRankOf = PluralMemberRank (*)(std::string_view name);

/// i18next's reading: "count_few" is the form few (rank 3) of "count".
PluralMemberRank SuffixedPluralMemberRank(std::string_view name);

/// The places of new plural forms among the members of one object, which are given in the
/// order written.
class PluralMemberPlaces {
 public:
  /// `names` must outlive the places.
  PluralMemberPlaces(const std::vector<std::string_view>& names, PluralMemberRankOf rank_of);

  /// The position (in `names`) of the member a new member `name` goes before: the first member
  /// written that is a form of the same key of a later rank. None (the end of the object) when
  /// there is no such member or `name` is no plural form.
  std::optional<size_t> Before(std::string_view name) const;

 private:
  PluralMemberRankOf rank_of_;
  // By key, the forms written: rank and position, in the order written.
  std::unordered_map<std::string_view, std::vector<std::pair<int, size_t>>> forms_;
};

/// Adds `additions` (names `object` lacks) to the object `object`: each before the member that
/// PluralMemberPlaces names, else at the end; additions of one place keep their order. One
/// pass over the object's members, however many are added.
void InsertMembersInPluralOrder(
    nlohmann::ordered_json& object,
    std::vector<std::pair<std::string, nlohmann::ordered_json>> additions,
    PluralMemberRankOf rank_of);

}  // namespace velkorin::frameworks
