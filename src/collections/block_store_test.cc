#include "collections/block_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velkorin::collections {
namespace {

// Lists moved in keep their values and their places while later lists fill the block and spill
// into new ones, a list longer than a block included; each list is moved out of its vector.
TEST(BlockStoreTest, ListsStayWhereTheyAreMovedIn) {
  BlockStore<std::unique_ptr<std::string>> store;
  struct Kept {
    std::unique_ptr<std::string>* first;
    size_t count;
    int start;
  };
  std::vector<Kept> kept;
  int next = 0;
  for (size_t count : {0u, 1u, 3u, 4000u, 200u, 10000u, 2u}) {
    std::vector<std::unique_ptr<std::string>> values;
    for (size_t i = 0; i < count; ++i) {
      values.push_back(std::make_unique<std::string>(std::to_string(next + static_cast<int>(i))));
    }
    std::unique_ptr<std::string>* first = store.MoveIn(values);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(first == nullptr, count == 0);
    kept.push_back({first, count, next});
    next += static_cast<int>(count);
  }
  for (const Kept& list : kept) {
    for (size_t i = 0; i < list.count; ++i) {
      ASSERT_NE(list.first[i], nullptr);
      EXPECT_EQ(*list.first[i], std::to_string(list.start + static_cast<int>(i)));
    }
  }
}

}  // namespace
}  // namespace velkorin::collections
