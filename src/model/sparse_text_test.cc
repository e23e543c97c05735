#include "model/sparse_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velkorin::model {
namespace {

// A sparse text reads, compares and copies as the string it holds; an empty one holds nothing.
TEST(SparseTextTest, ReadsAsItsStringAndHoldsNothingWhenEmpty) {
  SparseText text;
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.str(), "");
  text = std::string("a note");
  EXPECT_EQ(text, "a note");
  EXPECT_EQ(std::string_view(text), "a note");
  EXPECT_EQ(text.size(), 6u);
  EXPECT_EQ("[" + text + "]", "[a note]");

  SparseText copy = text;
  copy = "another";
  EXPECT_EQ(text, "a note");
  EXPECT_LT(text, copy);
  text = "";
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text, SparseText());
  EXPECT_LT(sizeof(SparseText), sizeof(std::string));
}

}  // namespace
}  // namespace velkorin::model
