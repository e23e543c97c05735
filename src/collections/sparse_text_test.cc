#include "collections/sparse_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velkorin::collections {
namespace {

// A sparse text reads, compares and copies as the string it holds; an empty one holds nothing,
// and copies share one text until one of them is given another.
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
  EXPECT_EQ(&copy.str(), &text.str());
  copy = "another";
  EXPECT_EQ(text, "a note");
  EXPECT_LT(text, copy);
  text = "";
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text, SparseText());
  EXPECT_LT(sizeof(SparseText), sizeof(std::string));
}

}  // namespace
}  // namespace velkorin::collections
