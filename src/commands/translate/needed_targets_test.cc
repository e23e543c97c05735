#include "commands/translate/needed_targets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "commands/translate/entry_list.h"

namespace velkorin::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::Pointee;

// Two languages share one index: what one needs never shows in the other, and an id needed in
// only some of the files it is in keeps exactly those files.
TEST(NeededTargetsTest, LanguagesShareTheIndexButNotTheirNeeds) {
  auto index = std::make_shared<NeededIdIndex>();
  const uint32_t title = index->Add("title", {"a.xml", "b.xml"});
  const uint32_t body = index->Add("body", {"a.xml"});
  NeededTargets de(index);
  NeededTargets fr(index);
  de.AddSlot(title);
  fr.AddSlot(title, {"b.xml"});
  fr.AddSlot(body);

  EXPECT_THAT(de.Find("title"), Pointee(ElementsAre("a.xml", "b.xml")));
  EXPECT_EQ(de.Find("body"), nullptr);
  EXPECT_EQ(de.size(), 1u);
  EXPECT_THAT(fr.ToMap(), ElementsAre(Pair("body", ElementsAre("a.xml")),
                                      Pair("title", ElementsAre("b.xml"))));
  // An id added by one language (a plural form, say) is unknown to the other's needs.
  fr.Add("n.few", {"a.xml"});
  EXPECT_EQ(de.Find("n.few"), nullptr);
  EXPECT_THAT(fr.Find("n.few"), Pointee(ElementsAre("a.xml")));
  EXPECT_EQ(fr.size(), 3u);
}

TEST(NeededTargetsTest, MarkingAgainGainsFilesAndRemovingDropsThem) {
  NeededTargets needed;
  needed.Add("k", {"a"});
  needed.Add("k", {"b", "a"});
  EXPECT_THAT(needed.Find("k"), Pointee(ElementsAre("a", "b")));
  EXPECT_EQ(needed.size(), 1u);

  needed.RemoveFiles("k", [](const std::string& f) { return f == "a"; });
  EXPECT_THAT(needed.Find("k"), Pointee(ElementsAre("b")));
  needed.RemoveFiles("missing", [](const std::string&) { return true; });
  needed.RemoveFiles("k", [](const std::string&) { return true; });
  EXPECT_EQ(needed.Find("k"), nullptr);
  EXPECT_TRUE(needed.empty());
  EXPECT_THAT(needed.ToMap(), IsEmpty());
  // No files: nothing is needed.
  needed.Add("empty", {});
  EXPECT_TRUE(needed.empty());
}

// Many ids through a growing table: each keeps its slot and its own files, whatever the files of
// the ids added around it, and a list handed out stays valid as other lists are made.
TEST(NeededIdIndexTest, IdsKeepTheirSlotsAndFilesAsTheIndexGrows) {
  NeededIdIndex index;
  const std::vector<std::string>& none = index.Files(index.Add("first"));
  constexpr uint32_t kIds = 5000;
  for (uint32_t i = 1; i < kIds; ++i) {
    const std::string id = "id" + std::to_string(i);
    ASSERT_EQ(index.Add(id), i);
    // Runs of one file, then a second file for every third id, then files in the other order.
    index.AddFile(i, i % 2 == 0 ? "a.xml" : "b.xml");
    if (i % 3 == 0) index.AddFile(i, "c.xml");
    if (i % 3 == 0) index.AddFile(i, "c.xml");  // a file named twice is held once
  }
  index.SetFiles(7, {"c.xml", "a.xml"});
  EXPECT_EQ(index.Add("id42", {"ignored"}), 42u);  // an id that is there keeps its files
  EXPECT_EQ(index.size(), kIds);
  EXPECT_THAT(none, IsEmpty());
  for (uint32_t i = 1; i < kIds; ++i) {
    const std::string id = "id" + std::to_string(i);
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

TEST(EntryListTest, SubsetsAndRemovalShareTheEntries) {
  frameworks::StringEntry a{.key = "a", .value = "A"};
  frameworks::StringEntry b{.key = "b", .value = "B"};
  frameworks::StringEntry c{.key = "c", .value = "C"};
  const EntryList all{a, b, c};
  EntryList picked = all.Subset({2, 0});
  EXPECT_THAT(picked, ElementsAre(c, a));
  EXPECT_EQ(picked.storage(), all.storage());
  picked.RemoveIf([](const frameworks::StringEntry& e) { return e.key == "c"; });
  EXPECT_THAT(picked, ElementsAre(a));
  EXPECT_THAT(all, ElementsAre(a, b, c));
  EXPECT_EQ(picked.ToVector(), std::vector<frameworks::StringEntry>{a});
  EXPECT_EQ(picked, EntryList({a}));
  EXPECT_FALSE(picked == all);
}

}  // namespace
}  // namespace velkorin::commands
