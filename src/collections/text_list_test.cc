#include "collections/text_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velkorin::collections {
namespace {

// A list grown from empty, with empty texts and with texts taken from the list itself (its
// block moves as it grows), reads back what was added, in order.
TEST(TextListTest, KeepsWhatWasAddedInOrderAsItGrows) {
  TextList list;
  std::vector<std::string> added;
  for (int i = 0; i < 3000; ++i) {
    std::string text = i % 5 == 0 ? std::string() : "b64:" + std::to_string(i);
    if (i % 11 == 0 && !list.empty()) text = std::string(list[list.size() / 2]);
    added.push_back(text);
    if (i % 11 == 0 && !list.empty()) {
      list.push_back(list[list.size() / 2]);
    } else {
      list.push_back(text);
    }
  }
  ASSERT_EQ(list.size(), added.size());
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), added);
  size_t bytes = 0;
  for (const std::string& text : added) bytes += text.size();
  EXPECT_EQ(list.bytes(), bytes);
}

TEST(TextListTest, ComparesTextsInOrder) {
  EXPECT_EQ((TextList{"a", "", "b"}), (TextList{"a", "", "b"}));
  EXPECT_NE((TextList{"a", "b"}), (TextList{"b", "a"}));
  EXPECT_NE((TextList{"ab"}), (TextList{"a", "b"}));  // where each ends counts
  EXPECT_NE((TextList{"a"}), (TextList{"a", ""}));
  std::ostringstream out;
  out << TextList{"a", "b"};
  EXPECT_EQ(out.str(), "[\"a\", \"b\"]");
}

}  // namespace
}  // namespace velkorin::collections
