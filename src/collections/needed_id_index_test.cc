#include "collections/needed_id_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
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

// The one file of every id: there while each id is held in it or in none, gone once an id is
// held in another file as well.
TEST(NeededIdIndexTest, OnlyFileIsTheFileOfEveryId) {
  NeededIdIndex index;
  EXPECT_EQ(index.OnlyFile(), nullptr);
  index.Add("no file");
  index.AddFile(index.Add("a"), "strings.xml");
  index.Add("b", {"strings.xml"});
  ASSERT_NE(index.OnlyFile(), nullptr);
  EXPECT_EQ(*index.OnlyFile(), "strings.xml");
  index.AddFile(index.Add("b"), "other.xml");
  EXPECT_EQ(index.OnlyFile(), nullptr);
}

// Ids borrowed from their owner among copied ones, through a growing table: a borrowed id is
// not copied, and the index alone keeps its owner alive (once, however many ids it lends) until
// the index goes; without an owner an id is copied.
TEST(NeededIdIndexTest, BorrowedIdsStayTheirOwnersTextsAndKeepTheOwnerAlive) {
  constexpr uint32_t kKeys = 300;
  auto keys = std::make_shared<std::vector<std::string>>();
  // Short keys (held inside their strings) and long ones (on the heap) alike.
  for (uint32_t i = 0; i < kKeys; ++i) keys->push_back("k" + std::string(i % 40, '.'));
  for (uint32_t i = 0; i < kKeys; ++i) (*keys)[i] += std::to_string(i);
  const std::weak_ptr<std::vector<std::string>> watched = keys;
  auto index = std::make_shared<NeededIdIndex>();
  for (uint32_t i = 0; i < kKeys; ++i) {
    ASSERT_EQ(index->AddBorrowed((*keys)[i], keys, {"a.xml"}), 2 * i);
    ASSERT_EQ(index->Add("copied" + std::to_string(i)), 2 * i + 1);
  }
  EXPECT_EQ(keys.use_count(), 2);
  // An id that is there keeps its slot and its text, borrowed or copied, however it is added.
  EXPECT_EQ(index->Add(std::string((*keys)[5])), 10u);
  EXPECT_EQ(index->AddBorrowed(std::string("copied5"), keys), 11u);
  const std::string unowned = "unowned";
  const uint32_t unowned_slot = index->AddBorrowed(unowned, nullptr);
  EXPECT_NE(index->Id(unowned_slot).data(), unowned.data());
  EXPECT_EQ(index->Id(unowned_slot), "unowned");

  std::vector<const char*> texts;
  for (const std::string& key : *keys) texts.push_back(key.data());
  keys.reset();
  ASSERT_FALSE(watched.expired());
  for (uint32_t i = 0; i < kKeys; ++i) {
    const std::string key = "k" + std::string(i % 40, '.') + std::to_string(i);
    ASSERT_EQ(index->Find(key), 2 * i);
    ASSERT_EQ(index->Id(2 * i).data(), texts[i]);
    ASSERT_EQ(index->Id(2 * i), key);
    ASSERT_EQ(index->Files(2 * i), std::vector<std::string>{"a.xml"});
    ASSERT_EQ(index->Find("copied" + std::to_string(i)), 2 * i + 1);
  }
  index.reset();
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace velkorin::collections
