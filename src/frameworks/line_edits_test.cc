/*
 * Checks that edits given by original line index come out in the right places on rendering, for
 * owned lines with the latest block first and for views with blocks in the order given.
 */
#include "frameworks/line_edits.h"

#include <gtest/gtest.h>

namespace velkorin::frameworks {
namespace {

TEST(LineEditsTest, EditsApplyAtRenderInTheChosenOrder) {
  BasicLineEdits<std::string, InsertOrder::kLatestFirst> owned({"a", "b", "c"});
  owned.InsertBefore(1, {"x1", "x2"});
  owned.InsertBefore(1, {"y"});
  owned.ReplaceLine(2, {"c1", "c2"});
  // 99 lies outside the three lines, so the block is put at index 3, the end.
  owned.InsertBefore(99, {"end"});
  owned.lines()[0] += ",";
  EXPECT_TRUE(owned.IsReplaced(2));
  EXPECT_FALSE(owned.IsReplaced(1));
  EXPECT_EQ(owned.Render(), "a,\ny\nx1\nx2\nb\nc1\nc2\nend");

  const std::string text = "a\nb\nc";
  BasicLineEdits<std::string_view, InsertOrder::kInOrder> views(
      {std::string_view(text).substr(0, 1), std::string_view(text).substr(2, 1),
       std::string_view(text).substr(4, 1)});
  views.InsertBefore(1, {"x1", "x2"});
  views.InsertBefore(1, {"y"});
  views.Set(0, "A");
  views.Remove(2);
  views.InsertBefore(-1, {"end"});
  views.InsertFirst(1, {"w"});
  EXPECT_EQ(views.lines()[0], "A") << "Set applies at once";
  EXPECT_TRUE(views.HasInsertedAtEnd());
  EXPECT_EQ(views.Render(), "A\nw\nx1\nx2\ny\nb\nend");
  // The earlier Render consumed nothing, so a further edit simply joins the others and "w" lands
  // ahead of "y".
  owned.InsertFirst(1, {"w"});
  EXPECT_EQ(owned.Render(), "a,\nw\ny\nx1\nx2\nb\nc1\nc2\nend");
  EXPECT_EQ((BasicLineEdits<std::string, InsertOrder::kInOrder>({}).Render()), "");
}

}  // namespace
}  // namespace velkorin::frameworks
