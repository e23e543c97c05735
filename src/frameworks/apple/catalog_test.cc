#include "frameworks/apple/catalog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frameworks/test_util.h"

namespace velkorin::frameworks::apple {
namespace {

using nlohmann::json;

// An Xcode-style catalog: blank before colons, members the program does not know at every level.
const char kCatalog[] = R"({
  "sourceLanguage" : "en",
  "strings" : {
    "Hello %@" : {
      "comment" : "Greeting",
      "extractionState" : "manual",
      "localizations" : {
        "en" : {
          "note" : 1.50,
          "stringUnit" : { "state" : "translated", "value" : "Hello %@", "x" : true }
        },
        "fr" : { "stringUnit" : { "state" : "needs_review", "value" : "Bonjour %@" } }
      }
    },
    "Key only" : { },
    "Skip" : { "shouldTranslate" : false, "localizations" : { "en" : { "stringUnit" : { "state" : "new", "value" : "S" } } } },
    "items" : {
      "localizations" : {
        "en" : {
          "variations" : { "plural" : {
            "one" : { "stringUnit" : { "state" : "translated", "value" : "%lld item" } },
            "other" : { "stringUnit" : { "state" : "translated", "value" : "%lld items" } }
          } }
        },
        "de" : { "stringUnit" : { "state" : "new", "value" : null } }
      }
    },
    "photos" : {
      "localizations" : {
        "en" : {
          "stringUnit" : { "state" : "translated", "value" : "%#@n@" },
          "substitutions" : { "n" : { "argNum" : 1, "formatSpecifier" : "lld", "variations" : { "plural" : {
            "one" : { "stringUnit" : { "state" : "translated", "value" : "%arg photo" } },
            "other" : { "stringUnit" : { "state" : "translated", "value" : "%arg photos" } }
          } } } }
        }
      }
    }
  },
  "version" : "1.0",
  "zz" : [1, 2]
}
)";

class CatalogTest : public ::testing::Test {
 protected:
  std::string Write(std::string_view text) { return dir_.Write("App/Localizable.xcstrings", text); }
  test_util::TempDir dir_;
};

TEST_F(CatalogTest, ExtractsSourceUnitsVariationsAndFallbacks) {
  const std::string path = Write(kCatalog);
  auto entries = ExtractFromStringCatalog(path);
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  std::vector<std::string> got;
  for (const StringEntry& e : *entries) {
    CatalogKey key = ParseCatalogKey(e.key);
    std::string path_text;
    for (const VariationSegment& s : key.path) path_text += "/" + s.dimension + ":" + s.value;
    got.push_back(key.string_key + path_text + "." + e.plural_form + "=" + e.value + "#" +
                  e.comment + (key.well_formed ? "" : " (plain)"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Hello %@.=Hello %@#Greeting",
                     "Key only.=Key only# (plain)",
                     "items.one=%lld item#",
                     "items.other=%lld items#",
                     "photos.=%#@n@#",
                     "photos/substitution:n.one=%arg photo#",
                     "photos/substitution:n.other=%arg photos#",
                 }));
  // Both forms of one string share its entry key.
  EXPECT_EQ((*entries)[2].key, (*entries)[3].key);
}

TEST_F(CatalogTest, ExistingKeysCountAnyStateWithAValue) {
  const std::string path = Write(kCatalog);
  auto fr = StringCatalogExistingKeys(path, "fr");
  ASSERT_TRUE(fr.has_value());
  EXPECT_EQ(fr->size(), 1u);
  EXPECT_TRUE(fr->contains(MakeCatalogFileKey(path, "Hello %@", {})));
  auto de = StringCatalogExistingKeys(path, "de");
  ASSERT_TRUE(de.has_value());
  EXPECT_TRUE(de->empty());  // a null value holds nothing
  auto missing = StringCatalogExistingKeys(dir_.Path("none.xcstrings"), "de");
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());
}

TEST_F(CatalogTest, UpdateKeepsUnknownMembersAndStyle) {
  const std::string path = Write(kCatalog);
  auto entries = ExtractFromStringCatalog(path);
  ASSERT_TRUE(entries.has_value());
  std::vector<StringEntry> translated;
  for (StringEntry e : *entries) {
    e.value = "[de] " + e.value + " & <b>";
    translated.push_back(e);
  }
  translated.push_back({.key = "Skip", .value = "no"});
  auto result = UpdateStringCatalog(path, "de", translated);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(result->added, 7);
  EXPECT_EQ(result->updated, 0);
  EXPECT_EQ(result->files, std::vector<std::string>{path});

  const std::string text = test_util::ReadAll(path);
  EXPECT_NE(text.find("\"sourceLanguage\" : \"en\""), std::string::npos);
  EXPECT_NE(text.find("\\u0026 \\u003cb\\u003e"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  json doc = json::parse(text);
  EXPECT_EQ(doc["zz"], json::parse("[1,2]"));
  const json& hello = doc["strings"]["Hello %@"];
  EXPECT_EQ(hello["extractionState"], "manual");
  EXPECT_EQ(hello["localizations"]["en"]["stringUnit"]["x"], true);
  EXPECT_EQ(hello["localizations"]["fr"]["stringUnit"]["state"], "needs_review");
  EXPECT_EQ(hello["localizations"]["de"]["stringUnit"],
            json({{"state", "translated"}, {"value", "[de] Hello %@ & <b>"}}));
  EXPECT_FALSE(doc["strings"]["Skip"]["localizations"].contains("de"));
  EXPECT_EQ(doc["strings"]["Key only"]["localizations"]["de"]["stringUnit"]["value"],
            "[de] Key only & <b>");
  const json& plural = doc["strings"]["items"]["localizations"]["de"];
  EXPECT_EQ(plural["variations"]["plural"]["one"]["stringUnit"]["value"], "[de] %lld item & <b>");
  EXPECT_TRUE(plural["stringUnit"]["value"].is_null());  // untouched null stays null
  const json& sub = doc["strings"]["photos"]["localizations"]["de"]["substitutions"]["n"];
  EXPECT_EQ(sub["formatSpecifier"], "lld");
  EXPECT_EQ(sub["argNum"], 1);
  EXPECT_EQ(sub["variations"]["plural"]["other"]["stringUnit"]["value"], "[de] %arg photos & <b>");

  // Every extracted string now counts as held, the fallback under its plain key too.
  auto held = StringCatalogExistingKeys(path, "de");
  ASSERT_TRUE(held.has_value());
  for (const StringEntry& e : *entries) EXPECT_TRUE(held->contains(UniqueID(e))) << e.key;

  // A second update replaces; an empty value where nothing stands changes nothing.
  auto again = UpdateStringCatalog(path, "de", {translated[0], {.key = "Nothing", .value = ""}});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->updated, 1);
  EXPECT_EQ(again->added, 0);
  EXPECT_FALSE(json::parse(test_util::ReadAll(path))["strings"].contains("Nothing"));
}

TEST_F(CatalogTest, MissingCatalogIsCreatedAndBrokenOnesFail) {
  const std::string path = dir_.Path("App/New.xcstrings");
  dir_.Mkdir("App");
  auto created = UpdateStringCatalog(path, "de", {{.key = "k", .value = "v"}});
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(test_util::ReadAll(path),
            "{\n  \"sourceLanguage\": \"en\",\n  \"strings\": {\n    \"k\": {\n"
            "      \"localizations\": {\n        \"de\": {\n          \"stringUnit\": {\n"
            "            \"state\": \"translated\",\n            \"value\": \"v\"\n"
            "          }\n        }\n      }\n    }\n  },\n  \"version\": \"1.0\"\n}\n");
  for (const char* broken : {"{", R"({"strings": []})", R"({"strings": {"k": {"comment": 1}}})"}) {
    const std::string bad = Write(broken);
    EXPECT_FALSE(ExtractFromStringCatalog(bad).has_value()) << broken;
    EXPECT_FALSE(UpdateStringCatalog(bad, "de", {{.key = "k", .value = "v"}}).has_value());
    EXPECT_EQ(test_util::ReadAll(bad), broken);
  }
}

TEST(CatalogKeyTest, KeysRoundTripAndOlderFormsParse) {
  VariationPath path = {{"device", "iphone"}, {"substitution", "n"}, {"plural", "one"}};
  std::string key = MakeCatalogFileKey("App/./L.xcstrings", "a:b", path);
  EXPECT_EQ(key, MakeCatalogFileKey("App/L.xcstrings", "a:b", {path[0], path[1]}));
  CatalogKey parsed = ParseCatalogKey(key);
  EXPECT_TRUE(parsed.well_formed);
  EXPECT_EQ(parsed.string_key, "a:b");
  EXPECT_EQ(parsed.path, (VariationPath{path[0], path[1]}));
  // "xcatalog:" + b64("k") + ":" + b64("null")
  CatalogKey older = ParseCatalogKey("xcatalog:aw:bnVsbA");
  EXPECT_TRUE(older.well_formed);
  EXPECT_EQ(older.string_key, "k");
  EXPECT_FALSE(ParseCatalogKey("xcatalog-file:only:two").well_formed);
  EXPECT_EQ(ParseCatalogKey("plain").string_key, "plain");
}

}  // namespace
}  // namespace velkorin::frameworks::apple
