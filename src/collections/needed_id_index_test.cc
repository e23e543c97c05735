#include "collections/needed_id_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorin::collections {
namespace {

using ::testing::IsEmpty;

// Many ids through a growing table: each keeps its slot and its own files, whatever the files of
// the ids added around it, and an id or a list handed out stays valid as others are added.
TEST(NeededIdIndexTest, IdsKeepTheirSlotsAndFilesAsTheIndexGrows) {
  NeededIdIndex index;
  const std::vector<std::string>& none = index.Files(index.Add("first"));
  const std::string_view first = index.Id(0);
  constexpr uint32_t kIds = 5000;
  // Ids of many lengths, a few far longer than the others, filling several blocks of text.
  auto id_of = [](uint32_t i) {
    return "id" + std::to_string(i) + std::string(i % 1000 == 0 ? 30000 : (i % 7) * 10, '.');
  };
  for (uint32_t i = 1; i < kIds; ++i) {
    const std::string id = id_of(i);
    ASSERT_EQ(index.Add(id), i);
    // Runs of one file, then a second file for every third id, then files in the other order.
    index.AddFile(i, i % 2 == 0 ? "a.xml" : "b.xml");
    if (i % 3 == 0) index.AddFile(i, "c.xml");
    if (i % 3 == 0) index.AddFile(i, "c.xml");  // a file named twice is held once
  }
  index.SetFiles(7, {"c.xml", "a.xml"});
  EXPECT_EQ(index.Add(id_of(42), {"ignored"}), 42u);  // an id that is there keeps its files
  EXPECT_EQ(index.size(), kIds);
  EXPECT_THAT(none, IsEmpty());
  EXPECT_EQ(first, "first");
  for (uint32_t i = 1; i < kIds; ++i) {
    const std::string id = id_of(i);
    ASSERT_EQ(index.Find(id), i);
    ASSERT_EQ(index.Id(i), id);
    std::vector<std::string> files{i % 2 == 0 ? "a.xml" : "b.xml"};
    if (i % 3 == 0) files.push_back("c.xml");
    if (i == 7) files = {"c.xml", "a.xml"};
    ASSERT_EQ(index.Files(i), files) << id;
  }
  EXPECT_EQ(index.Find("id0"), std::nullopt);
  EXPECT_EQ(index.Find(""), std::nullopt);
  EXPECT_EQ(index.Add(""), kIds);  // the empty id is an id like any other
  EXPECT_EQ(index.Find(""), kIds);
}

}  // namespace
}  // namespace velkorin::collections
