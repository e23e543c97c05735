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
  EntryList<Entry> picked = all.Subset({2, 0});
  EXPECT_THAT(picked, ElementsAre(c, a));
  EXPECT_EQ(picked.storage(), all.storage());
  picked.RemoveIf([](const Entry& e) { return e.key == "c"; });
  EXPECT_THAT(picked, ElementsAre(a));
  EXPECT_THAT(all, ElementsAre(a, b, c));
  EXPECT_EQ(picked.ToVector(), std::vector<Entry>{a});
  EXPECT_EQ(picked, EntryList<Entry>({a}));
  EXPECT_FALSE(picked == all);
}

}  // namespace
}  // namespace velkorin::collections
