/*
 * Exercises the shared adapter helpers with files in a temporary folder, with plain strings, and
 * with stand-alone readers that return prepared entries or errors, so no real file format is
 * parsed. Key collection is checked by comparing the whole resulting set, which also catches ids
 * that should not be there. Extraction is checked by running the same paths in turn and on a pool
 * and demanding equal entries or equal error texts.
 */
#include "frameworks/adapter_helpers.h"

#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"
#include "platform/strings.h"
#include "platform/syserror.h"

namespace velkorin::frameworks {
namespace {

TEST(ValidateLanguageForPathTest, AcceptsOnlyPathSafeCodes) {
  for (const char* ok : {"en", "pt-BR", "zh-Hant-TW", "yue", "sr-Latn-RS", "de-AT-abcdefgh"}) {
    EXPECT_TRUE(ValidateLanguageForPath(ok).has_value()) << ok;
  }
  // Each code sits just past a limit of the pattern: "de-AT-abcdefghi" ends in a nine-character
  // part where eight are allowed, and "engl" has four letters where three are. "en\n" and
  // "fr-FR\r" fail only if the pattern is anchored at the very end of the text and not before a
  // trailing line break.
  for (std::string bad :
       {"e", "engl", "pt_BR", "", "en-", "de-AT-abcdefghi", "../fr", "en\n", "en/x", "fr-FR\r"}) {
    auto st = ValidateLanguageForPath(bad);
    ASSERT_FALSE(st.has_value()) << bad;
    EXPECT_EQ(st.error().Text(), "invalid language code for path: " + platform::Quote(bad));
  }
}

TEST(FindJSONFilesInDirTest, ListsJSONFilesInByteOrder) {
  test_util::TempDir dir;
  dir.Write("b.json", "{}");
  dir.Write("A.json", "{}");
  dir.Write(".json", "{}");
  dir.Write("c.JSON", "{}");
  dir.Write("notes.txt", "");
  dir.Mkdir("folder.json");
  dir.Write("sub/d.json", "{}");
  // Byte order puts '.' (0x2E) before 'A' (0x41) before 'b' (0x62). A name that is nothing but the
  // suffix counts, while "folder.json" is left out for being a folder despite its name.
  EXPECT_EQ(FindJSONFilesInDir(dir.path()),
            (std::vector<std::string>{dir.Path(".json"), dir.Path("A.json"), dir.Path("b.json")}));
  EXPECT_TRUE(FindJSONFilesInDir(dir.Path("missing")).empty());
}

StringEntry Plural(std::string key, std::string variable, std::string form, std::string value) {
  return StringEntry{.key = std::move(key),
                     .value = std::move(value),
                     .plural_form = std::move(form),
                     .plural_variable = std::move(variable)};
}

TEST(CollectExistingKeysTest, AddsIdsAndOlderPluralIds) {
  struct Case {
    const char* name;
    std::vector<StringEntry> entries;
    ExistingKeys want;
  };
  // The older id is added only while it is unambiguous. With "count" alone, "items" has one
  // variable and gains "items.one"; with "count" and "total" that id could mean either entry, so
  // it is withheld. In the last case the "total" form is blank and is skipped when variables are
  // gathered, which leaves one variable and brings "items.one" back.
  const Case cases[] = {
      {"single variable adds older ids",
       {Plural("items", "count", "one", "1 item"), Plural("items", "count", "other", "n items")},
       {"items.count.one", "items.count.other", "items.one", "items.other"}},
      {"two variables add only full ids",
       {Plural("items", "count", "one", "a"), Plural("items", "total", "one", "b")},
       {"items.count.one", "items.total.one"}},
      {"no variable",
       {Plural("items", "", "one", "a"), Plural("items", "", "other", "b")},
       {"items.one", "items.other"}},
      {"blank values add nothing",
       {StringEntry{.key = "blank", .value = "   "},
        StringEntry{.key = "nbsp", .value = "\xc2\xa0"},
        StringEntry{.key = "colors", .value = "red", .array_index = 2},
        Plural("p", "v", "one", " \t")},
       {"colors[2]"}},
      {"a blank form does not count as a variable",
       {Plural("items", "count", "one", "a"), Plural("items", "total", "one", "")},
       {"items.count.one", "items.one"}},
  };
  for (const Case& c : cases) {
    ExistingKeys keys;
    // The path is never opened, as the reader ignores it. The reader hands out a copy of the
    // entries because collection moves keys out of the list it receives.
    auto st = CollectExistingKeysFromFile(
        "t.json",
        [&](const std::string&) { return clierror::Result<std::vector<StringEntry>>(c.entries); },
        keys);
    ASSERT_TRUE(st.has_value()) << c.name;
    EXPECT_EQ(keys, c.want) << c.name;
  }
}

TEST(CollectExistingKeysTest, MissingFileIsEmptyOtherFailuresAreWrapped) {
  test_util::TempDir dir;
  // The set starts with an id in it, so the comparison after the missing file shows that nothing
  // was added and nothing was cleared.
  ExistingKeys keys{"kept"};
  auto missing = CollectExistingKeysFromFile(
      dir.Path("nope/de.json"),
      [](const std::string& path) -> clierror::Result<std::vector<StringEntry>> {
        // ENOENT gives the error the detail by which collection recognises a missing file; the
        // plain errors below carry none.
        return clierror::Fail(platform::SystemError("open", path, ENOENT));
      },
      keys);
  EXPECT_TRUE(missing.has_value());
  EXPECT_EQ(keys, ExistingKeys{"kept"});

  auto broken = CollectExistingKeysFromFile(
      "de.json",
      [](const std::string&) -> clierror::Result<std::vector<StringEntry>> {
        return clierror::Fail(clierror::Plain("unexpected token"));
      },
      keys);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Text(), "failed to extract strings from de.json: unexpected token");
  // A message that merely reads like absence is not taken for it.
  auto lookalike = CollectExistingKeysFromFile(
      "de.json",
      [](const std::string&) -> clierror::Result<std::vector<StringEntry>> {
        return clierror::Fail(clierror::Plain("open de.json: no such file or directory"));
      },
      keys);
  EXPECT_FALSE(lookalike.has_value());
}

// Read side by side, the files give what reading them in turn gives: their entries in the order
// of the paths, or the failure of the first path that fails.
TEST(ExtractFromEachFileTest, SideBySideGivesWhatInTurnGives) {
  // Keys such as "a0", "a1", "a2" name both file and position, so any reordering shows in the
  // comparison. The failure text names its path, which tells the first failing file from a later
  // one. The reader keeps no state, as the pool may call it from several threads at once.
  const OneFileReader reader =
      [](const std::string& path) -> clierror::Result<std::vector<StringEntry>> {
    if (path.starts_with("bad")) return clierror::Fail(clierror::Plain("cannot read " + path));
    std::vector<StringEntry> entries;
    for (int i = 0; i < 3; ++i) entries.push_back(StringEntry{.key = path + std::to_string(i)});
    return entries;
  };
  // No path or one path falls back to reading in turn. Ten paths exceed the limit of eight
  // threads. With "bad1" and "bad2" in one list, the pool reads both, yet the error must be that
  // of "bad1" whichever finishes first.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a"},
      {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
      {"a", "bad1", "c", "bad2"},
      {"bad1", "a"},
  };
  for (size_t budget : {1, 4}) {
    platform::WorkerPool pool(budget);
    for (const auto& paths : cases) {
      const auto in_turn = ExtractFromEachFile(paths, reader);
      // A threshold of 0 can never exceed the files' total size, so every list of two or more
      // paths goes to the pool although these paths name no real files.
      const auto side_by_side = ExtractFromEachFileSideBySide(pool, paths, reader, 0);
      ASSERT_EQ(side_by_side.has_value(), in_turn.has_value())
          << platform::Join(paths, ",") << " on " << budget;
      if (in_turn) {
        EXPECT_EQ(*side_by_side, *in_turn);
      } else {
        EXPECT_EQ(side_by_side.error().Text(), in_turn.error().Text());
      }
    }
  }
  // The loop compares the two ways only with each other; this fixes the actual wording.
  EXPECT_EQ(ExtractFromEachFile({"a", "bad1", "bad2"}, reader).error().Text(),
            "failed to extract strings from bad1: cannot read bad1");
}

TEST(AdapterPredicatesTest, ICUFormatPluralFormsAndTrim) {
  EXPECT_TRUE(HasICUFormat("{count, plural, one {# item} other {# items}}"));
  EXPECT_TRUE(HasICUFormat("Hi {gender,select,male{him}other{them}}"));
  EXPECT_TRUE(HasICUFormat("{n, selectordinal , one {#st}}"));
  EXPECT_FALSE(HasICUFormat("{name} has {count} items"));
  EXPECT_FALSE(HasICUFormat("{count, number}"));

  for (const char* form : {"zero", "one", "two", "few", "many", "other"}) {
    EXPECT_TRUE(IsPluralForm(form));
  }
  for (const char* word : {"Other", "", "one ", "several"}) EXPECT_FALSE(IsPluralForm(word));

  EXPECT_EQ(TrimUnicodeSpace("\xe3\x80\x80 a b\t\xe2\x80\xa8\r\n"), "a b");
  EXPECT_EQ(TrimUnicodeSpace("\xc2\x85\xc2\xa0"), "");
  EXPECT_EQ(TrimUnicodeSpace("x\xef\xbb\xbf"), "x\xef\xbb\xbf") << "BOM is no white space";
  // At the front, 0x1F is no white space, so the vertical tab behind it stays. At the end, 0x80
  // completes no character, and decoding from the form feed before it covers one byte instead of
  // two, so that form feed stays too.
  EXPECT_EQ(TrimUnicodeSpace("\x1f\x0b a\x0c\x80"), "\x1f\x0b a\x0c\x80")
      << "a stray byte ends the trim";
  EXPECT_EQ(TrimUnicodeSpace("\v\xe2\x80\x8a\xe2\x80\x8bz"), "\xe2\x80\x8bz")
      << "U+200B is no space";
}

}  // namespace
}  // namespace velkorin::frameworks
