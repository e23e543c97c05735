#include "commands/translate/needed_targets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace velkorin::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::Pointee;

// Two languages share one index: what one needs never shows in the other, and an id needed in
// only some of the files it is in keeps exactly those files.
TEST(NeededTargetsTest, LanguagesShareTheIndexButNotTheirNeeds) {
  auto index = std::make_shared<collections::NeededIdIndex>();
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
  EXPECT_THAT(fr.ToMap(),
              ElementsAre(Pair("body", ElementsAre("a.xml")), Pair("title", ElementsAre("b.xml"))));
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

}  // namespace
}  // namespace velkorin::commands
