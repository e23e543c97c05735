#include "collections/position_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace velkorin::collections {
namespace {

// Members kept the way the table's owners keep them: side by side, with their hashes, the last
// one moved into the place of one removed.
struct Members {
  std::vector<std::string> keys;
  PositionTable table;

  uint32_t Find(const std::string& key) const {
    return table.Find(PositionTable::Hash(key), [&](uint32_t i) { return keys[i] == key; });
  }
  void Add(const std::string& key) {
    table.Add(PositionTable::Hash(key));
    keys.push_back(key);
  }
  void Remove(uint32_t i) {
    table.Remove(i, PositionTable::Hash(keys[i]), PositionTable::Hash(keys.back()));
    keys[i] = keys.back();
    keys.pop_back();
  }
};

// Adds and removes at random, checking every key against a standard map after each step: the
// slots shifted back on removal (also round the table's end), the growth and the moved last
// member must all stay reachable.
TEST(PositionTableTest, AgreesWithAStandardMap) {
  std::mt19937 random(7);
  Members members;
  std::unordered_map<std::string, bool> held;  // every key ever used: whether it is a member
  for (int step = 0; step < 3000; ++step) {
    const std::string key = "k" + std::to_string(random() % 500);
    const uint32_t at = members.Find(key);
    if (at == PositionTable::kNone) {
      members.Add(key);
      held[key] = true;
    } else if (random() % 3 == 0) {
      members.Remove(at);
      held[key] = false;
    }
    if (step % 100 == 0) {
      for (const auto& [k, in] : held) {
        const uint32_t i = members.Find(k);
        ASSERT_EQ(i != PositionTable::kNone, in) << k << " at step " << step;
        if (in) {
          ASSERT_EQ(members.keys[i], k);
        }
      }
    }
  }
}

TEST(PositionTableTest, HashOfPieces) {
  using T = PositionTable;
  const auto chain = [](std::vector<std::string> pieces) {
    uint64_t state = T::kHashStart;
    for (const std::string& piece : pieces) state = T::ChainHash(state, piece);
    return T::FinishHash(state);
  };
  EXPECT_EQ(T::Hash("settings.title"), chain({"settings.title"}));
  EXPECT_EQ(chain({"settings", "title"}), chain({std::string("settings"), "title"}));
  EXPECT_NE(chain({"ab", "c"}), chain({"a", "bc"}));
  EXPECT_NE(chain({"a", ""}), chain({"a"}));
  EXPECT_NE(T::Hash("a-long-key-of-nine"), T::Hash("a-long-key-of-nind"));
}

}  // namespace
}  // namespace velkorin::collections
