/*
 * Checks that lists and views refer to the entries of one vector instead of copying them, by
 * comparing storage pointers and element addresses as well as contents.
 */
#include "collections/entry_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorin::collections {
namespace {

using ::testing::ElementsAre;

struct Entry {
  std::string key;
  std::string value;
  bool operator==(const Entry&) const = default;
};

TEST(EntryListTest, SubsetsAndRemovalShareTheEntries) {
  const Entry a{.key = "a", .value = "A"};
  const Entry b{.key = "b", .value = "B"};
  const Entry c{.key = "c", .value = "C"};
  const EntryList<Entry> all{a, b, c};
  // Positions 2 and 0 give c before a: the order asked for counts, not the vector's.
  EntryList<Entry> picked = all.Subset({2, 0});
  EXPECT_THAT(picked, ElementsAre(c, a));
  EXPECT_EQ(picked.storage(), all.storage());
  // Only the position of c leaves `picked`; the shared vector is untouched, so `all` still lists
  // three entries.
  picked.RemoveIf([](const Entry& e) { return e.key == "c"; });
  EXPECT_THAT(picked, ElementsAre(a));
  EXPECT_THAT(all, ElementsAre(a, b, c));
  EXPECT_EQ(picked.ToVector(), std::vector<Entry>{a});
  // The right side has a vector of its own, so equality here rests on entries, not storage.
  EXPECT_EQ(picked, EntryList<Entry>({a}));
  EXPECT_FALSE(picked == all);
}

// A view reads a vector, or the entries a list of addresses picks, where they are.
TEST(EntryViewTest, ReadsTheEntriesWhereTheyAre) {
  const std::vector<Entry> all = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  const EntryView<Entry> whole(all);
  EXPECT_THAT(whole, ElementsAre(all[0], all[1], all[2]));
  EXPECT_EQ(&whole[1], &all[1]);
  const std::vector<const Entry*> addresses = {&all[2], &all[0]};
  const EntryView<Entry> picked(addresses);
  EXPECT_THAT(picked, ElementsAre(all[2], all[0]));
  // An equal copy would pass the content check above but fail this one.
  EXPECT_EQ(&picked.back(), &all[0]);
  EXPECT_EQ(picked.end() - picked.begin(), 2);
  EXPECT_TRUE(EntryView<Entry>().empty());
}

}  // namespace
}  // namespace velkorin::collections
