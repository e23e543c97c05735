#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace velkorin::platform {
namespace {

// A block is zeroed and owned by one holder at a time; moving it hands the same bytes over.
TEST(PageBlockTest, ZeroedAndMovedWhole) {
  PageBlock empty;
  EXPECT_EQ(empty.size(), 0u);
  PageBlock block(10000);
  ASSERT_EQ(block.size(), 10000u);
  EXPECT_TRUE(
      std::all_of(block.data(), block.data() + block.size(), [](char c) { return c == 0; }));
  block.data()[9999] = 'x';
  const char* bytes = block.data();
  PageBlock moved(std::move(block));
  EXPECT_EQ(moved.data(), bytes);
  EXPECT_EQ(moved.data()[9999], 'x');
  EXPECT_EQ(block.size(), 0u);  // NOLINT: a moved-from block is empty
  block = std::move(moved);
  EXPECT_EQ(block.data(), bytes);
  EXPECT_EQ(moved.data(), nullptr);  // NOLINT
}

}  // namespace
}  // namespace velkorin::platform
