#include <gtest/gtest.h>

#include <map>
#include <random>

#include "frameworks/adapter_test_support.h"
#include "frameworks/goi18n/adapter.h"
#include "frameworks/goi18n/messages.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/json_test_support.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::goi18n {
namespace {

const std::string kPath = "locales/de.json";

// The result of one reader as text that prints well: the entries, or "error: ...".
std::vector<std::string> Described(const clierror::Result<std::vector<StringEntry>>& entries) {
  if (!entries) return {"error: " + entries.error().Text()};
  return test_util::Describe(*entries);
}

// Checks, for both details, that the quick reader either declines `text` or gives exactly what
// the document reader gives; the same for the ids QuickAddGoI18nKeys adds, which after a
// decline must be ids the document reader gives too. Returns whether the quick reader took the
// text (the same answer for every use, else the check fails).
bool QuickAgreesWithDocument(const std::string& text) {
  const GoI18nLineMap lines = BuildGoI18nLineNumberMap(text);
  std::optional<bool> taken;
  for (EntryDetail detail : {EntryDetail::kFull, EntryDetail::kKeysAndValues}) {
    const GoI18nLineMap& used = detail == EntryDetail::kFull ? lines : GoI18nLineMap{};
    auto quick = QuickReadGoI18nEntries(kPath, text, used, detail);
    auto document = DecodeGoI18nFile(kPath, text, used, detail);
    if (quick) {
      EXPECT_EQ(test_util::Describe(*quick), Described(document)) << text;
      EXPECT_TRUE(document && *quick == *document) << text;
    }
    if (taken) {
      EXPECT_EQ(*taken, quick.has_value()) << text;
    }
    taken = quick.has_value();
  }

  auto document_reader = [&](const std::string&) {
    return DecodeGoI18nFile(kPath, text, {}, EntryDetail::kKeysAndValues);
  };
  ExistingKeys want{"from.another.file"};
  const bool document_ok = CollectExistingKeysFromFile(kPath, document_reader, want).has_value();
  ExistingKeys got{"from.another.file"};
  const bool added = QuickAddGoI18nKeys(text, got);
  EXPECT_EQ(added, *taken) << text;
  if (added) {
    EXPECT_TRUE(document_ok) << text;
  } else if (document_ok) {
    // What the adapter does after a decline: the document reader's ids go into the same set.
    EXPECT_TRUE(CollectExistingKeysFromFile(kPath, document_reader, got).has_value());
  }
  if (document_ok) {
    EXPECT_EQ(got, want) << text;
  }
  return *taken;
}

TEST(GoI18nQuickReaderTest, GivesTheDocumentReadersResultOrDeclines) {
  struct Case {
    std::string text;
    bool quick;  // whether the quick reader takes it
  };
  auto file = [](std::string_view messages) { return "[" + std::string(messages) + "]"; };
  const Case cases[] = {
      // Layouts: compact, BOM, CRLF and tabs, no message, null (then never read on).
      {file(R"({"id":"a","translation":"A"},{"id":"b","translation":{"one":"1","other":"n"}})"),
       true},
      {"\xef\xbb\xbf[\r\n\t{ \"id\" : \"a\" ,\r\n\t\"translation\":\"A\" }\r\n]\r\n", true},
      {"[ ]", true},
      {" null ", true},
      {"\xef\xbb\xbfnull trailing {", true},
      {file(R"({"id":"a","translation":"A"})") + " ] trailing text {\"", true},
      // Field names in any ASCII letter case, spelled in escapes; the last non-null one wins.
      {file(R"({"ID":"a","Description":"d","TRANSLATION":"A"})"), true},
      {file(R"({"Id":"a","iD":"b","id":null,"translation":"x"})"), true},
      {file(R"({"\u0069d":"a","translation":"A","\u00efd":"not the id"})"), true},
      {file(R"({"id":"a","translation":"x","Translation":null})"), true},
      {file(R"({"id":"a","translation":{"one":"x"},"TRANSLATION":"y"})"), true},
      {file(R"({"id":"a","translation":"y","Translation":{"other":"z"}})"), true},
      // Plural objects: forms in any order and case, null keeps what another spelling gave,
      // blank forms and other members left out.
      {file(R"({"id":"p","translation":{"other":"o","x":[1,{"y":null}],"Many":"m","few":"  ",)"
            R"("zero":"0","two":"2","One":"1","one":null,"ZERO":""}})"),
       true},
      {file(R"({"id":"p","translation":{}})"), true},
      // Texts: blank ones dropped (Unicode spaces too), escapes decoded, placeholders found.
      {file(R"({"id":"a","translation":" \u00a0\t\u3000"},{"id":"b","translation":null},)"
            R"({"id":"c","translation":"\u200b"})"),
       true},
      {file(R"({"id":"a\"b\\c\/d","translation":"\b\f\n\r\t \u00e9\u20AC \ud83d\ude00 \u0000"})"),
       true},
      {file(R"({"id":"g","description":"Greets","translation":"Hi {{.Name}}, %d new, 50%%"})"),
       true},
      {file(R"({"translation":"no id"},{"id":null,"translation":"null id"})"), true},
      // Members the reader does not use may hold any valid value.
      {file(R"({"x":{"a":[1,-2.5,0,-0,true,false,null,"s\u00e9",{"b":{}},[]]},"id":"a",)"
            R"("n":12345678901234567890123,"translation":"A","y":"\ud83d\ude00"})"),
       true},

      // A spelling repeated within one object: the document reader keeps the first place and
      // the last value.
      {file(R"({"id":"a","id":"b","translation":"x"})"), false},
      {file(R"({"id":"a","ID":"b","id":"c","translation":"x"})"), false},
      {file(R"({"id":"a","translation":{"one":"x","one":null}})"), false},
      {file(R"({"id":"a","translation":"x"},{"id":"b","translation":"y","translation":null})"),
       false},
      // Valid, but unusual enough to leave to the document reader.
      {file(R"({"id":"a","translation":"x","n":1e5})"), false},
      {file(R"({"id":"a","translation":{"one":1},"Translation":"x"})"), false},
      {file(R"({"id":"a","translation":"x","deep":)" + std::string(40, '[') + std::string(40, ']') +
            "}"),
       false},
      // Errors of the document reader.
      {"", false},
      {"  ", false},
      {"{}", false},
      {"\xef\xbb\xbf{}", false},
      {"\"text\"", false},
      {"5", false},
      {"nullx", false},
      {"\xef\xbb", false},
      {file("null"), false},
      {file("1"), false},
      {file(R"({"id":"a"})"), false},
      {file("{}"), false},
      {file(R"({"id":5,"translation":"x"})"), false},
      {file(R"({"id":"a","description":[],"translation":"x"})"), false},
      {file(R"({"id":"a","translation":5})"), false},
      {file(R"({"id":"a","translation":[]})"), false},
      {file(R"({"id":"a","translation":{"one":1}})"), false},
      {file(R"({"id":"a","translation":"x"},)"), false},
      {R"([{"id":"a","translation":"x"})", false},
      {R"([{"id":"a","translation":"x})", false},
      {file("{\"id\":\"a\",\"translation\":\"tab\there\"}"), false},
      {file(R"({"id":"a","translation":"\x"})"), false},
      {file(R"({"id":"a","translation":"\u12G4"})"), false},
      {file("{\"id\":\"a\",\"translation\":\"\xff\"}"), false},
      {file("{\"id\":\"a\",\"translation\":\"\xc0\xaf\"}"), false},
      {file("{\"id\":\"a\",\"translation\":\"\xed\xa0\x80\"}"), false},
      {file("{\"id\":\"a\",\"translation\":\"x\",\"u\":\"\xe2\x82\"}"), false},
      {file(R"({"id":"a","translation":"\ud800"})"), false},
      {file(R"({"id":"a","translation":"\ud800\u0041"})"), false},
      {file(R"({"id":"a","translation":"\udc00"})"), false},
      {file(R"({"id":"a","translation":"x","u":"\ud800"})"), false},
      {file(R"({"id":"a","translation":"x","\ud800":1})"), false},
      {file(R"({"id":"a","translation":"x","n":1e400})"), false},
      {file(R"({"id":"a","translation":"x","n":01})"), false},
      {file(R"({"id":"a","translation":"x","n":1.})"), false},
      {file(R"({"id":"a","translation":"x","n":-})"), false},
      {file(R"({"id":"a","translation":"x","n":tru})"), false},
      {file(R"({"id":"a","translation":"x","n":[1,]})"), false},
      {file(R"({"id":"a","translation":"x","n":{"k" 1}})"), false},
      {file(R"({"id":"a","translation":"x","deep":)" + std::string(600, '[') +
            std::string(600, ']') + "}"),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuickAgreesWithDocument(c.text), c.quick) << c.text;
  }
}

TEST(GoI18nQuickReaderTest, TakesTheFilesTheToolWrites) {
  // A target as WriteStrings writes it, in each layout an update keeps.
  const std::vector<StringEntry> entries = {
      {.key = "greeting", .value = "Hello, {{.Name}} & <b>you</b>", .comment = "On \"home\""},
      {.key = "items", .value = "One item", .plural_form = "one"},
      {.key = "items", .value = "{{.Count}} items – 100%", .plural_form = "other"},
      {.key = "café \u2028", .value = "Caf\u00e9 \U0001F600\t\\"},
  };
  auto written = GenerateGoI18nJSON(GroupEntriesByKey(entries));
  ASSERT_TRUE(written.has_value());
  for (const JSONFileLayout& layout :
       {JSONFileLayout{}, JSONFileLayout{.crlf = true, .final_newline = true, .bom = true}}) {
    const std::string text = ApplyJSONFileLayout(*written, layout);
    EXPECT_TRUE(QuickAgreesWithDocument(text)) << text;
    auto quick = QuickReadGoI18nEntries(kPath, text, {}, EntryDetail::kKeysAndValues);
    ASSERT_TRUE(quick.has_value());
    std::map<std::string, std::string> got, want;
    for (const StringEntry& e : *quick) got[UniqueID(e)] = e.value;
    for (const StringEntry& e : entries) want[UniqueID(e)] = e.value;
    EXPECT_EQ(got, want);
  }

  // And after an in-place update has inserted forms and messages.
  test_util::TempDir dir;
  GoI18nAdapter adapter(test_util::Services(), dir.path());
  test_util::CapturedWarnings quiet;
  const std::string source = dir.Write("locales/en.json", "[]");
  ASSERT_TRUE(adapter.WriteStrings(source, "de", entries).has_value());
  auto updated =
      adapter.UpdateStrings(source, "de",
                            {{.key = "items", .value = "Kein Ding", .plural_form = "zero"},
                             {.key = "new", .value = "Neu \"quoted\""},
                             {.key = "greeting", .value = "Hallo {{.Name}}"}});
  ASSERT_TRUE(updated.has_value()) << updated.error().Text();
  const std::string text = test_util::ReadAll(dir.Path("locales/de.json"));
  EXPECT_TRUE(QuickAgreesWithDocument(text)) << text;
}

TEST(GoI18nQuickReaderTest, TakesTheUsualHandWrittenFile) {
  EXPECT_TRUE(QuickAgreesWithDocument(R"([
  {
    "description": "Greets",
    "id": "greeting",
    "translation": "Hello, {{.Name | title}}! %d new, 50%%. %v"
  },
  {
    "ID": "items",
    "Description": "Cart",
    "translation": {"One": "{{.Count}} item", "other": "{{.Count}} items", "few": "  ", "x": 1},
    "leftover": {"hash": "sha1-abc", "seen": [2024, 1.5, true]}
  },
  {"id": "blank", "translation": "   "},
  {"id": "nothing", "translation": null},
  {"id": "a\"b", "translation": "escaped id"}
]
)"));
}

// Message files made of random pieces, valid and not, each read by both readers.
TEST(GoI18nQuickReaderTest, AgreesWithTheDocumentReaderOnRandomFiles) {
  std::mt19937 rng(7);
  auto pick = [&](const auto& pieces) { return std::string(pieces[rng() % std::size(pieces)]); };
  const char* const kSpace[] = {"", "", " ", "\n  ", "\r\n", "\t"};
  const char* const kTextPieces[] = {
      "Hi",   "{{.N}}", "%d",      " ", "\\u00a0",        "é",
      "\\\"", "\\\\",   "\\u00e9", "&", "\\ud83d\\ude00", "\xe2\x80\xa8"};
  // Pieces that break a string: a lone surrogate, a byte that is no UTF-8, a raw tab, a bad
  // escape.
  const char* const kBadPieces[] = {"\\ud800", "\xff", "\t", "\\q"};
  const char* const kNames[] = {"id",          "ID",       "Id",    "description", "translation",
                                "Translation", "\\u0069d", "other", "x",           "one",
                                "ONE",         "few",      "zero",  "many"};
  const char* const kOthers[] = {"1",
                                 "-0.5",
                                 "1e5",
                                 "01",
                                 "true",
                                 "false",
                                 "null",
                                 "[]",
                                 "{}",
                                 "[1,{\"a\":[null]}]",
                                 "{\"k\":\"v\"}",
                                 "[1,]"};
  auto text = [&] {
    std::string s = "\"";
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
      s += rng() % 40 == 0 ? pick(kBadPieces) : pick(kTextPieces);
    }
    return s + "\"";
  };
  auto value = [&](int level) -> std::string {
    const unsigned roll = rng() % 10;
    if (roll < 5) return text();
    if (roll < 6) return "null";
    if (roll < 8 && level == 0) {
      std::string o = "{";
      for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
        if (o.size() > 1) o += ",";
        o += pick(kSpace) + "\"" + pick(kNames) + "\"" + pick(kSpace) + ":" + text();
      }
      return o + "}";
    }
    return pick(kOthers);
  };
  auto message = [&] {
    if (rng() % 40 == 0) return std::string("null");
    std::string m = "{";
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
      if (m.size() > 1) m += ",";
      // Mostly "x", "description", "id", "translation" (the last members of that list).
      const char* const kUsual[] = {"translation", "id", "description", "x"};
      const std::string name = rng() % 3 == 0 ? pick(kNames) : kUsual[n - 1];
      m += pick(kSpace) + "\"" + name + "\":" + pick(kSpace) + value(name == "id" ? 1 : 0);
    }
    return m + pick(kSpace) + "}";
  };
  int taken = 0;
  const int kFiles = 1500;
  for (int round = 0; round < kFiles; ++round) {
    std::string file = rng() % 8 == 0 ? "\xef\xbb\xbf[" : "[";
    for (int n = static_cast<int>(rng() % 5); n > 0; --n) {
      if (file.size() > 3) file += ",";
      file += pick(kSpace) + message();
    }
    file += pick(kSpace) + "]" + (rng() % 10 == 0 ? " junk" : "");
    if (QuickAgreesWithDocument(file)) ++taken;
  }
  // Enough of the files are taken for the agreement to mean something, and some are declined.
  EXPECT_GT(taken, kFiles / 5);
  EXPECT_LT(taken, kFiles);
}

TEST(GoI18nQuickReaderTest, ExistingKeysAfterADeclinedFileAreTheDocumentReaders) {
  test_util::TempDir dir;
  GoI18nAdapter adapter(test_util::Services(), dir.path());
  const std::string first = dir.Write("one/en.json", "[]");
  const std::string second = dir.Write("two/en.json", "[]");
  dir.Write("one/de.json", R"([{"id":"a","translation":{"one":"x","other":"y"}}])");
  // The quick reader adds "b" and then declines the repeated "id", which reads "d".
  dir.Write("two/de.json", R"([{"id":"b","translation":"B"},
    {"id":"c","id":"d","translation":"D"}, {"id":"e","translation":" "}])");
  auto keys = adapter.GetExistingKeys({first, second, dir.Path("three/en.json")}, "de");
  ASSERT_TRUE(keys.has_value()) << keys.error().Text();
  EXPECT_EQ(*keys, (ExistingKeys{"a.one", "a.other", "b", "d"}));

  dir.Write("two/de.json", R"([{"id":"b","translation":"B"}, {"id":"c","translation":5}])");
  auto broken = adapter.GetExistingKeys({first, second}, "de");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Text(), "failed to extract strings from " + dir.Path("two/de.json") +
                                       ": failed to parse entry \"c\": translation is neither a "
                                       "string nor a valid plural object");
}

}  // namespace
}  // namespace velkorin::frameworks::goi18n
