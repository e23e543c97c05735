#include "api/packed_translations.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorin::api {
namespace {

// Every member comes back as it went in: empty texts, long texts (lengths past one byte of the
// count), any bytes, empty lists and maps.
TEST(PackedTranslationsTest, UnpacksWhatWasPacked) {
  GroupedTranslations t;
  t.strings.push_back({"title", "Titel", "", {}});
  t.strings.push_back({"", std::string(300, 'x') + std::string("\0\xff\n", 3), "a comment",
                       {{"%1$s", "Ann", "name"}, {"{n}", "", ""}}});
  t.plurals.push_back({"n", "count", "c", {{"one", "1 Ding"}, {"other", "%d Dinge"}},
                       {{"%d", "3", ""}}, "%d things"});
  t.plurals.push_back({"empty", "", "", {}, {}, ""});
  t.arrays.push_back({"days", "", {"Mo", "", std::string(20000, 'y')}});
  t.arrays.push_back({"none", "", {}});
  EXPECT_EQ(PackedTranslations(t).Unpack(), t);
  EXPECT_EQ(PackedTranslations(GroupedTranslations{}).Unpack(), GroupedTranslations{});
  EXPECT_EQ(PackedTranslations().Unpack(), GroupedTranslations{});
  // Packed, a text costs little more than its bytes.
  EXPECT_LT(PackedTranslations(t).size(), 20700u);
}

}  // namespace
}  // namespace velkorin::api
