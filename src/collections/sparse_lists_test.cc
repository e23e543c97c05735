#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/position_list.h"
#include "collections/sparse_list.h"

namespace velkorin::collections {
namespace {

// One position is held in place, more in a list; copies own their lists.
TEST(PositionListTest, OneInPlaceMoreInAList) {
  PositionList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  list.push_back(0);
  EXPECT_EQ(std::vector<int64_t>(list.begin(), list.end()), std::vector<int64_t>{0});
  list.push_back(7);
  list.push_back(9);
  PositionList copy = list;
  list.push_back(11);
  EXPECT_EQ(std::vector<int64_t>(copy.begin(), copy.end()), (std::vector<int64_t>{0, 7, 9}));
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(list.front(), 0);
  EXPECT_EQ(list.back(), 11);
  copy = PositionList{3};
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy.back(), 3);
}

// An empty list holds nothing; it reads as the vector it holds, also after copies.
TEST(SparseListTest, ReadsAsItsVector) {
  SparseList<std::string> list;
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.list().empty());
  EXPECT_EQ(SparseList<std::string>(std::vector<std::string>{}), list);
  list.push_back("a");
  SparseList<std::string> copy = list;
  list.push_back("b");
  EXPECT_EQ(copy.list(), std::vector<std::string>{"a"});
  EXPECT_EQ(list.list(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list[1], "b");
  EXPECT_NE(list, copy);
}

}  // namespace
}  // namespace velkorin::collections
