#include "collections/text_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace velkorin::collections {
namespace {

// A value with a text, as a lockfile entry holds its hash.
struct Entry {
  std::string text{};
  bool operator==(const Entry&) const = default;
};
using EntryMap = TextMap<Entry>;

// Random insertions, lookups and removals, checked against a standard map after every step.
// Few distinct keys and a small table make collisions, wrap-around probing and the shifting
// done by removals common.
TEST(TextMapTest, BehavesLikeAMapUnderRandomUse) {
  std::mt19937 rng(11);
  EntryMap map;
  std::map<std::string, Entry> model;
  auto key = [&] { return "k" + std::to_string(rng() % 300); };
  for (int step = 0; step < 20000; ++step) {
    const std::string k = key();
    switch (rng() % 5) {
      case 0:
      case 1: {
        const Entry e{std::to_string(step)};
        const bool added = map.try_emplace(k, e).second;
        EXPECT_EQ(added, model.try_emplace(k, e).second) << k;
        break;
      }
      case 2:
        map[k].text = "set" + std::to_string(step);
        model[k].text = "set" + std::to_string(step);
        break;
      case 3:
        ASSERT_EQ(map.erase(k), model.erase(k)) << k;
        break;
      case 4:
        if (auto it = map.find(k); it != map.end()) {
          map.erase(it);
          model.erase(k);
        }
        break;
    }
    ASSERT_EQ(map.size(), model.size());
    for (const std::string& probe : {key(), key()}) {
      auto it = map.find(probe);
      auto want = model.find(probe);
      ASSERT_EQ(it != map.end(), want != model.end()) << probe << " at step " << step;
      if (want != model.end()) {
        ASSERT_EQ(it->second, want->second);
      }
    }
  }
  std::map<std::string, Entry> walked(map.begin(), map.end());
  EXPECT_EQ(walked, model);
}

TEST(TextMapTest, CopiesCompareByContentAndSurviveGrowth) {
  EntryMap a;
  for (int i = 0; i < 5000; ++i) a["key" + std::to_string(i)] = Entry{std::to_string(i)};
  EntryMap b = a;
  EXPECT_EQ(a, b);
  // The same members inserted in another order are equal too.
  EntryMap c;
  c.reserve(10);
  for (int i = 4999; i >= 0; --i) c.try_emplace("key" + std::to_string(i), {std::to_string(i)});
  EXPECT_EQ(a, c);
  c["key7"].text = "changed";
  EXPECT_NE(a, c);
  c.erase("key7");
  EXPECT_NE(a, c);
  EXPECT_EQ(c.count("key7"), 0u);
  EXPECT_EQ(b.count("key7"), 1u);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(b.contains("key1"));
  b["key1"];
  EXPECT_EQ(b.size(), 1u);
}

}  // namespace
}  // namespace velkorin::collections
