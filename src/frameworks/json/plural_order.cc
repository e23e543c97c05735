/*
 * Places new plural forms of a key among those an object already holds, by rank and by the order
 * written. The rank function is passed in, so one placement serves different ways of naming forms.
 * InsertMembersInPluralOrder asks PluralMemberPlaces for each addition's place while the object is
 * untouched, then rebuilds the member list in a single merge.
 */
#include "frameworks/json/plural_order.h"

#include <algorithm>

#include "langutil/langutil.h"

namespace velkorin::frameworks {

using nlohmann::ordered_json;

PluralMemberRank SuffixedPluralMemberRank(std::string_view name) {
  for (size_t f = 0; f < langutil::kPluralCategories.size(); ++f) {
    const std::string_view form = langutil::kPluralCategories[f];
    // The size test keeps the underscore's index in range: "few" alone is no form, while "_few" is
    // one of the empty key.
    if (name.size() > form.size() && name.ends_with(form) &&
        name[name.size() - form.size() - 1] == '_') {
      return {name.substr(0, name.size() - form.size() - 1), static_cast<int>(f)};
    }
  }
  return {name, -1};
}

PluralMemberPlaces::PluralMemberPlaces(const std::vector<std::string_view>& names,
                                       PluralMemberRankOf rank_of)
    : rank_of_(rank_of) {
  for (size_t i = 0; i < names.size(); ++i) {
    const PluralMemberRank rank = rank_of_(names[i]);
    if (rank.rank >= 0) forms_[rank.key].emplace_back(rank.rank, i);
  }
}

std::optional<size_t> PluralMemberPlaces::Before(std::string_view name) const {
  const PluralMemberRank rank = rank_of_(name);
  if (rank.rank < 0) return std::nullopt;
  auto it = forms_.find(rank.key);
  if (it == forms_.end()) return std::nullopt;
  // With one (rank 1) at position 0 and other (rank 5) at position 1, few (rank 3) passes the
  // first and gets 1.
  for (const auto& [written_rank, position] : it->second) {
    if (written_rank > rank.rank) return position;
  }
  return std::nullopt;
}

void InsertMembersInPluralOrder(ordered_json& object,
                                std::vector<std::pair<std::string, ordered_json>> additions,
                                PluralMemberRankOf rank_of) {
  if (additions.empty() || !object.is_object()) return;
  using Members = ordered_json::object_t::Container;
  Members& members = *object.get_ptr<ordered_json::object_t*>();
  std::vector<std::pair<size_t, size_t>> places;  // (member it goes before, addition)
  places.reserve(additions.size());
  {
    // These views point into the members, so the block that uses them ends before any name or
    // value moves.
    std::vector<std::string_view> names;
    names.reserve(members.size());
    for (const auto& member : members) names.push_back(member.first);
    const PluralMemberPlaces before(names, rank_of);
    for (size_t a = 0; a < additions.size(); ++a) {
      places.emplace_back(before.Before(additions[a].first).value_or(members.size()), a);
    }
  }
  std::stable_sort(places.begin(), places.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  Members rebuilt;
  rebuilt.reserve(members.size() + additions.size());
  size_t next = 0;
  // The loop runs one past the last member so that additions placed at members.size() are
  // appended.
  for (size_t m = 0; m <= members.size(); ++m) {
    for (; next < places.size() && places[next].first == m; ++next) {
      auto& [name, value] = additions[places[next].second];
      rebuilt.emplace_back(std::move(name), std::move(value));
    }
    if (m < members.size()) rebuilt.emplace_back(members[m].first, std::move(members[m].second));
  }
  members = std::move(rebuilt);
}

}  // namespace velkorin::frameworks
