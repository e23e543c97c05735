#include "frameworks/apple/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/catalog_update.h"
#include "tests/support/project/project.h"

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

// "" when python3's json reads the file at `path`, refusing a member named twice, else why not.
std::string PythonJSONReads(const std::string& path) {
  testsupport::RunResult r = testsupport::RunProgram(
      {"python3", "-c",
       "import json, sys\n"
       "def pairs(items):\n"
       "    keys = [k for k, _ in items]\n"
       "    if len(set(keys)) != len(keys): raise ValueError('a member twice')\n"
       "    return dict(items)\n"
       "json.load(open(sys.argv[1], encoding='utf-8'), object_pairs_hook=pairs)",
       path});
  return r.exit_code == 0 ? "" : r.err;
}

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

// What Xcode writes for a string nobody translated (a copy of the source text in state "new")
// holds nothing; a reviewed translation ("translated") holds whatever it is, a single space
// included; any other state with a text holds it, a copy of the source or not.
TEST_F(CatalogTest, ExistingKeysLeaveOutUntranslatedCopiesAndKeepReviewedWhiteSpace) {
  const std::string path = Write(R"({
  "sourceLanguage" : "en",
  "strings" : {
    " at " : { "localizations" : {
      "en" : { "stringUnit" : { "state" : "translated", "value" : " at " } },
      "id" : { "stringUnit" : { "state" : "new", "value" : " at " } },
      "ja" : { "stringUnit" : { "state" : "translated", "value" : " " } },
      "ko" : { "stringUnit" : { "state" : "new", "value" : " " } }
    } },
    "Close" : { "localizations" : {
      "en" : { "stringUnit" : { "state" : "translated", "value" : "Close" } },
      "id" : { "stringUnit" : { "state" : "new", "value" : "Close" } },
      "ja" : { "stringUnit" : { "state" : "needs_review", "value" : "Close" } },
      "ko" : { "stringUnit" : { "state" : "new", "value" : "닫기" } }
    } },
    "items" : { "localizations" : {
      "en" : { "variations" : { "plural" : {
        "one" : { "stringUnit" : { "state" : "translated", "value" : "%lld item" } },
        "other" : { "stringUnit" : { "state" : "translated", "value" : "%lld items" } } } } },
      "id" : { "variations" : { "plural" : {
        "other" : { "stringUnit" : { "state" : "new", "value" : "%lld items" } } } } },
      "ja" : { "variations" : { "plural" : {
        "other" : { "stringUnit" : { "state" : "translated", "value" : "%lld items" } } } } },
      "ko" : { "variations" : { "plural" : {
        "few" : { "stringUnit" : { "state" : "new", "value" : "%lld items" } },
        "other" : { "stringUnit" : { "state" : "new", "value" : "%lld개" } } } } }
    } },
    "Plain key" : { "localizations" : {
      "id" : { "stringUnit" : { "state" : "new", "value" : "Plain key" } },
      "ja" : { "stringUnit" : { "state" : "translated", "value" : "Plain key" } }
    } }
  },
  "version" : "1.0"
})");
  auto held = [&](const std::string& language) {
    auto keys = StringCatalogExistingKeys(path, language);
    EXPECT_TRUE(keys.has_value()) << keys.error().Text();
    std::set<std::string> out;
    for (const char* key : {" at ", "Close", "Plain key"}) {
      if (keys->contains(MakeCatalogFileKey(path, key, {}))) out.insert(key);
    }
    if (keys->contains("Plain key")) out.insert("Plain key (plain)");
    for (const char* form : {"few", "other"}) {
      if (keys->contains(MakeCatalogFileKey(path, "items", {}) + "." + form)) {
        out.insert(std::string("items.") + form);
      }
    }
    return out;
  };
  EXPECT_EQ(held("id"), std::set<std::string>{});
  EXPECT_EQ(held("ja"), (std::set<std::string>{" at ", "Close", "Plain key", "Plain key (plain)",
                                               "items.other"}));
  EXPECT_EQ(held("ko"), (std::set<std::string>{"Close", "items.other"}));
}

// A catalog made from an Interface Builder file keys each of its strings by an object id and a
// property, and holds no source unit: the text is the document's, never the key. A string whose
// text the project's document does not give is left out and counted; a target unit holding the
// key (as an earlier run wrote it) holds no translation.
TEST_F(CatalogTest, StringsOfInterfaceBuilderObjectsTakeTheirTextsFromTheDocument) {
  const std::string path = dir_.Write("App/Base.lproj/MainMenu.xcstrings", R"({
  "sourceLanguage" : "en",
  "strings" : {
    "1tx-W0-xDw.title" : {
      "comment" : "Class = \"NSMenuItem\"; title = \"Lower\"; ObjectID = \"1tx-W0-xDw\";",
      "localizations" : {
        "de" : { "stringUnit" : { "state" : "translated", "value" : "[de] 1tx-W0-xDw.title" } },
        "fr" : { "stringUnit" : { "state" : "translated", "value" : "Minuscules" } }
      }
    },
    "Plain" : { },
    "Q8h-zT-3gp.title" : { "comment" : "Class = \"NSMenu\"; title = \"Format\"; ObjectID = \"Q8h-zT-3gp\";" },
    "zzz-zz-zzz.title" : { }
  },
  "version" : "1.0"
})");
  auto read = [&](SkippedObjectStrings& skipped) {
    std::vector<std::string> got;
    auto entries = ExtractFromStringCatalog(path, &skipped);
    EXPECT_TRUE(entries.has_value()) << entries.error().Text();
    for (const StringEntry& e : entries.value_or(std::vector<StringEntry>{})) {
      got.push_back(e.key + "=" + e.value);
    }
    return got;
  };
  SkippedObjectStrings skipped;
  EXPECT_EQ(read(skipped), std::vector<std::string>{"Plain=Plain"});
  EXPECT_EQ(skipped.count, 3u);
  EXPECT_EQ(skipped.reason,
            "no MainMenu.storyboard or MainMenu.xib stands beside the catalog to give their texts");

  const std::string document = dir_.Write(
      "App/Base.lproj/MainMenu.xib",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document type=\"com.apple.InterfaceBuilder3."
      "Cocoa.XIB\" version=\"3.0\">\n  <objects>\n    <menu title=\"Format\" id=\"Q8h-zT-3gp\">\n"
      "      <items>\n        <menuItem title=\"Lower\" id=\"1tx-W0-xDw\"/>\n      </items>\n"
      "    </menu>\n  </objects>\n</document>\n");
  EXPECT_EQ(read(skipped), (std::vector<std::string>{"1tx-W0-xDw.title=Lower", "Plain=Plain",
                                                     "Q8h-zT-3gp.title=Format"}));
  EXPECT_EQ(skipped.count, 1u);
  EXPECT_EQ(skipped.reason, document + " holds no text for them");

  auto de = StringCatalogExistingKeys(path, "de");
  ASSERT_TRUE(de.has_value());
  EXPECT_FALSE(de->contains("1tx-W0-xDw.title"));
  auto fr = StringCatalogExistingKeys(path, "fr");
  ASSERT_TRUE(fr.has_value());
  EXPECT_TRUE(fr->contains("1tx-W0-xDw.title"));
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
  EXPECT_EQ(PythonJSONReads(path), "");
  EXPECT_NE(text.find("\"sourceLanguage\" : \"en\""), std::string::npos);
  // The file escapes none of these characters, so new text does not either.
  EXPECT_NE(text.find("[de] Hello %@ & <b>"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(result->unplaced, std::vector<std::string>{"Skip"});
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

TEST_F(CatalogTest, MissingCatalogIsCreatedAsXcodeWritesOne) {
  const std::string path = dir_.Path("App/New.xcstrings");
  dir_.Mkdir("App");
  auto created = UpdateStringCatalog(path, "de", {{.key = "k", .value = "a/b"}});
  ASSERT_TRUE(created.has_value()) << created.error().Text();
  EXPECT_EQ(test_util::ReadAll(path),
            "{\n  \"sourceLanguage\" : \"en\",\n  \"strings\" : {\n    \"k\" : {\n"
            "      \"localizations\" : {\n        \"de\" : {\n          \"stringUnit\" : {\n"
            "            \"state\" : \"translated\",\n            \"value\" : \"a\\/b\"\n"
            "          }\n        }\n      }\n    }\n  },\n  \"version\" : \"1.0\"\n}");
  EXPECT_EQ(PythonJSONReads(path), "");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

struct BrokenCatalogCase {
  const char* name;
  std::string text;
  const char* error;
};

class CatalogBrokenTest : public ::testing::TestWithParam<BrokenCatalogCase> {};

// A catalog strict JSON readers refuse, or whose members have other types than Xcode's, fails
// with its line: reading it, checking an update and updating it, which writes nothing.
TEST_P(CatalogBrokenTest, FailsNamingTheLineAndWritesNothing) {
  test_util::TempDir dir;
  const std::string path = dir.Write("App/L.xcstrings", GetParam().text);
  auto read = ExtractFromStringCatalog(path);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Text(), GetParam().error);
  auto checked = CheckStringCatalogUpdate(path, "de", {{.key = "k", .value = "v"}});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().Text(), "failed to update " + path + ": " + GetParam().error);
  EXPECT_FALSE(UpdateStringCatalog(path, "de", {{.key = "k", .value = "v"}}).has_value());
  EXPECT_FALSE(StringCatalogExistingKeys(path, "de").has_value());
  EXPECT_EQ(test_util::ReadAll(path), GetParam().text);
}

void PrintTo(const BrokenCatalogCase& c, std::ostream* os) { *os << c.name; }

// A catalog of `count` strings, one a line, and then the string `again` once more.
std::string ManyStringsThenAgain(int count, int again) {
  std::string text = "{\n  \"strings\" : {\n";
  for (int i = 0; i < count; ++i) text += "    \"k" + std::to_string(i) + "\" : {},\n";
  return text + "    \"k" + std::to_string(again) + "\" : {}\n  }\n}";
}
INSTANTIATE_TEST_SUITE_P(
    Catalogs, CatalogBrokenTest,
    ::testing::Values(
        BrokenCatalogCase{"Truncated", "{\n  \"strings\" : {\n",
                          "invalid JSON at line 3, column 1: unexpected end of the text"},
        BrokenCatalogCase{"TrailingComma", "{\n  \"version\" : \"1.0\",\n}",
                          "invalid JSON at line 3, column 1: expected a member name"},
        BrokenCatalogCase{"KeyTwice",
                          "{\n  \"strings\" : {\n    \"Title\" : {},\n    \"Title\" : {}\n  }\n}",
                          "duplicate key \"Title\" in JSON object at line 4"},
        BrokenCatalogCase{"KeyTwiceAmongMany", ManyStringsThenAgain(40, 3),
                          "duplicate key \"k3\" in JSON object at line 43"},
        BrokenCatalogCase{"MemberTwice",
                          "{\"strings\":{\"k\":{\"localizations\":{\"de\":{\"stringUnit\":\n"
                          "{\"value\":\"Titel\",\"state\":\"new\",\"value\":\"x\"}}}}}}",
                          "duplicate key \"value\" in JSON object at line 2"},
        BrokenCatalogCase{"StringsNoObject", "{\"strings\": []}",
                          "line 1: \"strings\" is not an object"},
        BrokenCatalogCase{"CommentNoString", "{\"strings\": {\"k\":\n {\"comment\": 1}}}",
                          "line 2: \"comment\" is not a string"}),
    [](const ::testing::TestParamInfo<BrokenCatalogCase>& info) { return info.param.name; });

// Whether python3 re-serialising the file the way Xcode writes catalogs (members in its order,
// two-space indent, " : ", "/" escaped, nothing else) gives the file byte for byte; "same" when it
// does, else its text. Python's json refuses a member named twice.
std::string XcodeSerialisation(const std::string& path) {
  static const char kScript[] = R"py(
import json, re, sys
def order_key(k):
    return [int(p) if i % 2 else p.casefold() for i, p in enumerate(re.split(r'(\d+)', k))], k
def order(o):
    if isinstance(o, dict): return {k: order(o[k]) for k in sorted(o, key=order_key)}
    if isinstance(o, list): return [order(v) for v in o]
    return o
def pairs(items):
    seen = set()
    for k, _ in items:
        if k in seen: raise ValueError('duplicate key %r' % k)
        seen.add(k)
    return dict(items)
text = open(sys.argv[1], encoding='utf-8').read()
doc = json.loads(text, object_pairs_hook=pairs)
out = json.dumps(order(doc), indent=2, separators=(',', ' : '), ensure_ascii=False)
out = out.replace('/', '\\/')
sys.stdout.write('same' if out == text else out)
)py";
  testsupport::RunResult r = testsupport::RunProgram({"python3", "-c", kScript, path});
  return r.exit_code == 0 ? r.out : r.err;
}

// A catalog as Xcode writes it: strings in its order ignoring case (and numbers by value), a
// language partly done (German lacks "other" of "files"), "/" escaped, no final line feed.
const char kXcodeCatalog[] = R"({
  "sourceLanguage" : "en",
  "strings" : {
    "2 items" : {
      "localizations" : {
        "en" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : "Two items"
          }
        }
      }
    },
    "10 items" : {
      "comment" : "ten"
    },
    "Apple" : {
      "localizations" : {
        "de" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : "Apfel"
          }
        },
        "en" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : "Apple"
          }
        },
        "zh-Hans" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : "苹果"
          }
        }
      }
    },
    "banana" : {
      "comment" : "A fruit \/ a snack & more",
      "localizations" : {
        "en" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : "Banana"
          }
        }
      }
    },
    "files" : {
      "localizations" : {
        "de" : {
          "variations" : {
            "plural" : {
              "one" : {
                "stringUnit" : {
                  "state" : "translated",
                  "value" : "%lld Datei"
                }
              }
            }
          }
        },
        "en" : {
          "variations" : {
            "plural" : {
              "one" : {
                "stringUnit" : {
                  "state" : "translated",
                  "value" : "%lld file"
                }
              },
              "other" : {
                "stringUnit" : {
                  "state" : "translated",
                  "value" : "%lld files"
                }
              }
            }
          }
        }
      }
    },
    "Zebra" : {
      "localizations" : {
        "en" : {
          "stringUnit" : {
            "state" : "translated",
            "value" : "Zebra"
          }
        }
      }
    }
  },
  "version" : "1.0"
})";

// An update that completes a language and adds another changes the catalog exactly as Xcode
// would: the result is Xcode's own serialisation of the updated document, so every byte outside
// the units set stands as it stood, and new members stand where Xcode puts them.
TEST_F(CatalogTest, UpdateChangesOnlyWhatChangesWhereXcodeWouldPutIt) {
  const std::string path = Write(kXcodeCatalog);
  ASSERT_EQ(XcodeSerialisation(path), "same");
  auto key = [&](const std::string& s) { return MakeCatalogFileKey(path, s, {}); };

  const std::vector<StringEntry> german = {
      {.key = key("files"), .value = "%lld Datei", .plural_form = "one"},
      {.key = key("files"), .value = "%lld Dateien", .plural_form = "other"},
      {.key = key("banana"), .value = "Banane / Snack & mehr"},
      {.key = key("Apple"), .value = "Apfel!"},
      {.key = "10 items", .value = "Zehn Artikel"},
      {.key = "3 items", .value = "Drei Artikel"},
      {.key = "apricot", .value = "Aprikose"},
  };
  auto de = UpdateStringCatalog(path, "de", german);
  ASSERT_TRUE(de.has_value()) << de.error().Text();
  EXPECT_EQ(de->updated, 2);  // the German "one" and "Apple"
  EXPECT_EQ(de->added, 5);
  EXPECT_EQ(XcodeSerialisation(path), "same");

  const std::vector<StringEntry> french = {
      {.key = key("Apple"), .value = "Pomme"},
      {.key = key("files"), .value = "%lld fichier", .plural_form = "one"},
      {.key = key("files"), .value = "%lld fichiers", .plural_form = "other"},
      {.key = key("files"), .value = "%lld de fichiers", .plural_form = "many"},
  };
  auto fr = UpdateStringCatalog(path, "fr", french);
  ASSERT_TRUE(fr.has_value()) << fr.error().Text();
  EXPECT_EQ(XcodeSerialisation(path), "same");

  const std::string after = test_util::ReadAll(path);
  EXPECT_NE(after.find("\"value\" : \"Banane \\/ Snack & mehr\""), std::string::npos);
  EXPECT_LT(after.find("\"3 items\""), after.find("\"10 items\""));
  EXPECT_LT(after.find("\"apricot\""), after.find("\"banana\""));
  EXPECT_LT(after.find("\"fr\""), after.find("\"zh-Hans\""));
  // Every string written is held now, and writing it again changes nothing.
  auto held = StringCatalogExistingKeys(path, "de");
  ASSERT_TRUE(held.has_value());
  for (const StringEntry& e : german) EXPECT_TRUE(held->contains(UniqueID(e))) << e.key;
  ASSERT_TRUE(UpdateStringCatalog(path, "de", german).has_value());
  EXPECT_EQ(test_util::ReadAll(path), after);
}

// A catalog in another layout keeps it: its own order of members, compact text, CRLF, its
// escapes; new text follows each object's layout and the file's escapes.
TEST_F(CatalogTest, UpdateKeepsTheFilesOwnLayout) {
  const std::string compact =
      R"({"sourceLanguage":"en","strings":{"b":{"localizations":{"en":{"stringUnit":)"
      R"({"state":"translated","value":"B"}}}},"a":{}},"version":"1.0"})";
  const std::string path = Write(compact);
  auto compact_update =
      UpdateStringCatalog(path, "de", {{.key = "a", .value = "A"}, {.key = "c", .value = "C/D"}});
  ASSERT_TRUE(compact_update.has_value()) << compact_update.error().Text();
  EXPECT_EQ(test_util::ReadAll(path),
            R"({"sourceLanguage":"en","strings":{"b":{"localizations":{"en":{"stringUnit":)"
            R"({"state":"translated","value":"B"}}}},"a":{"localizations":{"de":{"stringUnit":)"
            R"({"state":"translated","value":"A"}}}},"c":{"localizations":{"de":{"stringUnit":)"
            R"({"state":"translated","value":"C/D"}}}}},"version":"1.0"})");
  EXPECT_EQ(PythonJSONReads(path), "");

  const std::string crlf =
      "{\r\n    \"strings\": {\r\n        \"k\": {\r\n            \"localizations\": {\r\n"
      "                \"en\": { \"stringUnit\": { \"state\": \"new\", \"value\": \"K \\u0026 "
      "\\/\" } }\r\n"
      "            }\r\n        }\r\n    },\r\n    \"sourceLanguage\": \"en\"\r\n}\r\n";
  Write(crlf);
  auto crlf_update = UpdateStringCatalog(
      path, "de", {{.key = MakeCatalogFileKey(path, "k", {}), .value = "K & <b> / é"}});
  ASSERT_TRUE(crlf_update.has_value()) << crlf_update.error().Text();
  EXPECT_EQ(test_util::ReadAll(path),
            "{\r\n    \"strings\": {\r\n        \"k\": {\r\n            \"localizations\": {\r\n"
            "                \"de\": {\r\n                    \"stringUnit\": {\r\n"
            "                        \"state\": \"translated\",\r\n"
            "                        \"value\": \"K \\u0026 \\u003cb\\u003e \\/ é\"\r\n"
            "                    }\r\n                },\r\n"
            "                \"en\": { \"stringUnit\": { \"state\": \"new\", \"value\": \"K "
            "\\u0026 \\/\" } }\r\n"
            "            }\r\n        }\r\n    },\r\n    \"sourceLanguage\": \"en\"\r\n}\r\n");
}

// A catalog's existing keys are what it holds: a form a language does not use is not claimed
// (the scan never asks for it there, see the status and scan tests).
TEST_F(CatalogTest, ExistingKeysAreTheFormsTheLanguageHolds) {
  const std::string path = Write(kXcodeCatalog);
  auto ja = StringCatalogExistingKeys(path, "ja");
  ASSERT_TRUE(ja.has_value());
  EXPECT_FALSE(ja->contains(MakeCatalogFileKey(path, "files", {}) + ".one"));
  EXPECT_FALSE(ja->contains(MakeCatalogFileKey(path, "files", {}) + ".other"));
  auto de = StringCatalogExistingKeys(path, "de");
  ASSERT_TRUE(de.has_value());
  EXPECT_FALSE(de->contains(MakeCatalogFileKey(path, "files", {}) + ".other"));
}

TEST(CatalogOrderTest, XcodeOrdersIgnoringCaseAndNumbersByValue) {
  std::vector<std::string> names = {"zh-HK", "b", "Zebra", "a10", "A2", "_x", "zh-Hans", "B", "a"};
  std::sort(names.begin(), names.end(), XcodeOrderLess);
  EXPECT_EQ(names, (std::vector<std::string>{"_x", "a", "A2", "a10", "B", "b", "Zebra", "zh-Hans",
                                             "zh-HK"}));
  EXPECT_FALSE(XcodeOrderLess("a", "a"));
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
