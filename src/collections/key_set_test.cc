#include "collections/key_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace velkorin::collections {
namespace {

// Random insertions and lookups against a standard set; few distinct strings (the empty one
// among them) and growth from an empty table make collisions and re-placing common.
TEST(KeySetTest, BehavesLikeASetUnderRandomUse) {
  std::mt19937 rng(5);
  KeySet set;
  std::unordered_set<std::string> model;
  std::vector<std::string> order;  // the model's strings in the order first added
  auto key = [&] {
    const unsigned n = rng() % 2000;
    return n == 0 ? std::string() : "key." + std::to_string(n) + std::string(n % 40, 'x');
  };
  for (int step = 0; step < 6000; ++step) {
    const std::string k = key();
    const bool added = model.insert(k).second;
    if (added) order.push_back(k);
    ASSERT_EQ(set.insert(k), added) << k;
    if (step % 7 == 0 && !set.empty()) {
      // A string taken from the set itself, whose block may move while it is added again.
      ASSERT_FALSE(set.insert(*set.begin()));
    }
    const std::string probe = key();
    ASSERT_EQ(set.contains(probe), model.contains(probe)) << probe;
  }
  ASSERT_EQ(set.size(), model.size());
  EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), order);
}

TEST(KeySetTest, ComparesByContent) {
  const KeySet a{"a", "b.one", "c[0]"};
  EXPECT_EQ(a, (KeySet{"c[0]", "a", "b.one", "a"}));
  EXPECT_NE(a, (KeySet{"a", "b.one"}));
  EXPECT_NE(a, (KeySet{"a", "b.one", "c[1]"}));
  KeySet copy = a;
  copy.insert("d");
  EXPECT_TRUE(copy.contains("d"));
  EXPECT_FALSE(a.contains("d"));
  EXPECT_EQ(copy.count("a"), 1u);
  EXPECT_TRUE(KeySet().empty());
  EXPECT_FALSE(KeySet().contains(""));
}

}  // namespace
}  // namespace velkorin::collections
