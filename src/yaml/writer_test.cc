/*
 * Checks the text the YAML Writer produces against fixed expectations, then has two independent
 * parsers, yaml-cpp and PyYAML, read it back. One table of scalars drives the direct formatting
 * check and, through a single document built from it, both read-back tests. A second table pairs a
 * series of Writer calls with the exact layout and the typed structure a reader must get. The
 * remaining tests cover the errors that wrong calls leave for Finish, output handed over in
 * pieces, and the order of keys. Where PyYAML cannot be run, the checks that need it are skipped.
 */
#include "yaml/writer.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "yaml/pyyaml_test_support.h"

namespace velkorin::yaml {
namespace {

// One scalar and its expected spelling. A case where both fields are equal also says that the text
// may stand plain: "de" stays de, while "no" becomes "no" with the quotes as part of the text.
struct QuoteCase {
  std::string in;
  std::string want;  // the scalar as written
};

// Strings a YAML 1.1 or 1.2 reader would take for something else, or could not read plain,
// and strings that are safe plain.
const std::vector<QuoteCase>& QuoteCases() {
  // The position of a case is its identity in the read-back tests (k3, items[3] and v3 belong to
  // the fourth case), and each input is also used as a mapping key, so inputs must be distinct.
  // Some literals are split because a hex escape takes in any hex digits after it: "\xa0b" would
  // be one escape. The case with a NUL passes its length, 4, because a plain C string would end
  // before that byte.
  static const std::vector<QuoteCase> cases = {
      // Plain.
      {"de", "de"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"src/locales", "src/locales"},
      {"b64:Z3JlZXRpbmc", "b64:Z3JlZXRpbmc"},
      {"it's", "it's"},
      {"say \"hi\"", "say \"hi\""},
      {"a,b [c] {d}", "a,b [c] {d}"},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"back\\slash", "back\\slash"},
      {"é✓ 日本語 😀", "é✓ 日本語 😀"},
      {"v1.0", "v1.0"},
      {"3rd-party", "3rd-party"},
      {"550e8400-e29b-41d4-a716-446655440000", "550e8400-e29b-41d4-a716-446655440000"},
      {"NaN", "NaN"},
      {"nope", "nope"},
      {"a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},  // no-break space is no YAML white space
      // Booleans and nulls of YAML 1.1, in any casing.
      {"no", "\"no\""},
      {"No", "\"No\""},
      {"NO", "\"NO\""},
      {"yes", "\"yes\""},
      {"on", "\"on\""},
      {"off", "\"off\""},
      {"OFF", "\"OFF\""},
      {"y", "\"y\""},
      {"n", "\"n\""},
      {"Y", "\"Y\""},
      {"true", "\"true\""},
      {"False", "\"False\""},
      {"null", "\"null\""},
      {"NULL", "\"NULL\""},
      {"~", "\"~\""},
      {"", "\"\""},
      {"<<", "\"<<\""},
      {"=", "\"=\""},
      // Numbers and dates.
      {"1", "\"1\""},
      {"42", "\"42\""},
      {"1.0", "\"1.0\""},
      {"08", "\"08\""},
      {"0x1F", "\"0x1F\""},
      {"0o17", "\"0o17\""},
      {"0b101", "\"0b101\""},
      {"1e3", "\"1e3\""},
      {"1_000", "\"1_000\""},
      {"+1", "\"+1\""},
      {".5", "\".5\""},
      {".inf", "\".inf\""},
      {".NaN", "\".NaN\""},
      {"1.2.3", "\"1.2.3\""},
      {"12:30", "\"12:30\""},
      {"2024-05-01", "\"2024-05-01\""},
      {"2024-05-01T10:00:00Z", "\"2024-05-01T10:00:00Z\""},
      {"2024-5-1 10:00:00", "\"2024-5-1 10:00:00\""},
      // White space, comments and mapping indicators.
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"a: b", "\"a: b\""},
      {"a:", "\"a:\""},
      {"a #b", "\"a #b\""},
      // Leading indicators.
      {"- x", "\"- x\""},
      {"-x", "\"-x\""},
      {"-1", "\"-1\""},
      {"---", "\"---\""},
      {"?x", "\"?x\""},
      {":x", "\":x\""},
      {"#c", "\"#c\""},
      {"&a", "\"&a\""},
      {"*a", "\"*a\""},
      {"!t", "\"!t\""},
      {"|", "\"|\""},
      {">", "\">\""},
      {"%p", "\"%p\""},
      {"@at", "\"@at\""},
      {"`bt", "\"`bt\""},
      {"{b}", "\"{b}\""},
      {"[s]", "\"[s]\""},
      {",x", "\",x\""},
      {"'q'", "\"'q'\""},
      {"\"q\"", "\"\\\"q\\\"\""},
      {"{{.Name}}", "\"{{.Name}}\""},
      // Control and invisible characters, as escapes.
      {"multi\nline", "\"multi\\nline\""},
      {"tab\there", "\"tab\\there\""},
      {"cr\r", "\"cr\\r\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"\x01\x1b\x7f", "\"\\x01\\e\\x7F\""},
      {"c1\xc2\x80", "\"c1\\x80\""},
      {"nel\xc2\x85", "\"nel\\x85\""},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "\"ls\\Lps\\P\""},
      {"\xef\xbb\xbf"
       "bom",
       "\"\\uFEFFbom\""},
      {"a: \\ \"", "\"a: \\\\ \\\"\""},
      // Longer texts, which are passed eight bytes at a time.
      {"b64:c2V0dGluZ3NfbWFpbl90aXRsZV8w", "b64:c2V0dGluZ3NfbWFpbl90aXRsZV8w"},
      {"app/src/main/res/values~1/strings.xml", "app/src/main/res/values~1/strings.xml"},
      {"a longer text# and:colons", "a longer text# and:colons"},
      {"caf\xc3\xa9 au lait, s'il vous pla\xc3\xaet", "caf\xc3\xa9 au lait, s'il vous pla\xc3\xaet"},
      {"a longer key: and its value", "\"a longer key: and its value\""},
      {"a longer text #with a comment", "\"a longer text #with a comment\""},
      {"longer text\x7f", "\"longer text\\x7F\""},
      {"longer text\tand a tab", "\"longer text\\tand a tab\""},
  };
  return cases;
}

TEST(YamlWriterTest, QuotingTable) {
  for (const QuoteCase& c : QuoteCases()) {
    // The message of a gtest check is built only when the check fails, so quoting the input costs
    // nothing in a passing run.
    EXPECT_EQ(FormatScalar(c.in), c.want) << platform::Quote(c.in);
    // CanWritePlain must agree with FormatScalar. For "a:b" both columns are equal and true is
    // expected; for "a:" the wanted text has quotes, so false is expected.
    EXPECT_EQ(CanWritePlain(c.in), c.want == c.in) << platform::Quote(c.in);
  }
}

// A document that holds every case as a value (in a mapping and in a sequence) and as a key.
std::string QuotingDocument() {
  // The same strings go through three positions because each has its own syntax around the scalar:
  // after "key: ", after "- ", and before the colon. The three outer names are the paths the
  // read-back tests look up.
  Writer out;
  out.BeginMapping();
  out.Key("values");
  out.BeginMapping();
  for (size_t i = 0; i < QuoteCases().size(); ++i) {
    // Numbered keys such as k0 are plain and unique, so a failure under "values" comes from the
    // value alone.
    out.StringEntry("k" + std::to_string(i), QuoteCases()[i].in);
  }
  out.EndMapping();
  out.Key("items");
  out.BeginSequence();
  for (const QuoteCase& c : QuoteCases()) out.String(c.in);
  out.EndSequence();
  out.Key("keys");
  out.BeginMapping();
  for (size_t i = 0; i < QuoteCases().size(); ++i) {
    // Here the roles are swapped: the case is the key and v0, v1 and so on are the values, which
    // shows on lookup that the right key was found.
    out.StringEntry(QuoteCases()[i].in, "v" + std::to_string(i));
  }
  out.EndMapping();
  out.EndMapping();
  auto text = out.Finish();
  // An ASSERT cannot be used in a function that returns a value, so a failed Finish is recorded
  // here and the caller goes on with an empty text.
  EXPECT_TRUE(text.has_value()) << text.error().Text();
  return text.value_or("");
}

TEST(YamlWriterTest, QuotingRoundTripsThroughYamlCpp) {
  YAML::Node doc = YAML::Load(QuotingDocument());
  const auto& cases = QuoteCases();
  // Comes before the loop because the items are then matched by index; a lost or an extra item
  // would shift the later ones.
  ASSERT_EQ(doc["items"].size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(platform::Quote(cases[i].in));
    YAML::Node value = doc["values"]["k" + std::to_string(i)];
    // yaml-cpp reads a plain ~ or an empty value as a null node, which is no scalar, so a missing
    // pair of quotes on those cases shows up here.
    ASSERT_TRUE(value.IsScalar());
    // Scalar() gives the text without resolving a type, so a plain no would still compare equal
    // here. That kind of mistake is left to the PyYAML test, where values arrive typed.
    EXPECT_EQ(value.Scalar(), cases[i].in);
    EXPECT_EQ(doc["items"][i].Scalar(), cases[i].in);
    EXPECT_EQ(doc["keys"][cases[i].in].Scalar(), "v" + std::to_string(i));
  }
}

TEST(YamlWriterTest, QuotingRoundTripsThroughPyYaml) {
  testing::TempDir dir;
  const auto& cases = QuoteCases();
  // Mirrors the shape of QuotingDocument. The values are JSON strings, so a scalar that PyYAML
  // resolves to a boolean, number, date or null does not compare equal.
  nlohmann::json want = {{"values", nlohmann::json::object()},
                         {"items", nlohmann::json::array()},
                         {"keys", nlohmann::json::object()}};
  for (size_t i = 0; i < cases.size(); ++i) {
    want["values"]["k" + std::to_string(i)] = cases[i].in;
    want["items"].push_back(cases[i].in);
    want["keys"][cases[i].in] = "v" + std::to_string(i);
  }
  // One text is passed in, so each loader's result is a list with one entry, read below as
  // documents[0].
  testing::PyYamlRead read = testing::ReadWithPyYaml(dir, {QuotingDocument()});
  if (read.unavailable) GTEST_SKIP() << *read.unavailable;
  // SafeLoader is the one loader that must have run. Results of further loaders are checked the
  // same way when they are present.
  ASSERT_TRUE(read.documents.contains("SafeLoader")) << read.documents;
  for (const auto& [loader, documents] : read.documents.items()) {
    SCOPED_TRACE(loader);
    const nlohmann::json& got = documents[0];
    // A text the loader rejected is reported as an object with "error"; stopping here gives that
    // message instead of a mismatch for each case.
    ASSERT_FALSE(got.contains("error")) << got["error"];
    for (size_t i = 0; i < cases.size(); ++i) {
      // Compared one at a time first, so that a failure names the case; the comparison of the
      // whole document below then covers the values, the keys and any surplus entries.
      EXPECT_EQ(got["items"][i], want["items"][i]) << platform::Quote(cases[i].in);
    }
    EXPECT_EQ(got, want);
  }
}

// A layout is given as calls on a fresh Writer. The function closes the collections it opens, and
// the test calls Finish itself.
struct LayoutCase {
  std::string name;
  std::function<void(Writer&)> write;
  std::string want;
  nlohmann::json want_read;  // what a reader must see, typed as PyYAML reports it
};

// Longer than the 1024 characters a reader accepts for an implicit key; adding "2" or "3" gives
// further keys of 1501 characters. It is initialised before main runs the tests, and so before
// LayoutCases first uses it.
const std::string kLongKey(1500, 'k');

const std::vector<LayoutCase>& LayoutCases() {
  using nlohmann::json;
  static const std::vector<LayoutCase> cases = {
      {"config",
       [](Writer& w) {
         w.BeginMapping();
         // An integer is written without quotes and must come back as an int, which the
         // expectation spells {"type": "int", "repr": "1"}. The string "1" in a later case is
         // quoted and comes back as plain text.
         w.IntegerEntry("version", 1);
         w.StringEntry("framework", "react");
         w.Key("target_languages");
         w.BeginSequence();
         w.String("no");
         w.String("de");
         w.EndSequence();
         w.Key("empty_list");
         // An empty sequence needs the inline form []: a bare "empty_list:" would be read as null.
         // Empty mappings are written {} for the same reason.
         w.BeginSequence();
         w.EndSequence();
         w.StringEntry("tone", "formal");
         w.EndMapping();
       },
       "version: 1\n"
       "framework: react\n"
       "target_languages:\n"
       "    - \"no\"\n"
       "    - de\n"
       "empty_list: []\n"
       "tone: formal\n",
       json::parse(R"({"version": {"type": "int", "repr": "1"}, "framework": "react",
                       "target_languages": ["no", "de"], "empty_list": [], "tone": "formal"})")},
      {"lockfile",
       [](Writer& w) {
         w.BeginMapping();
         w.IntegerEntry("version", 1);
         // The quoting table shows that this text gets quotes without being asked for; requesting
         // the style as well must not add a second pair.
         w.StringEntry("generated_at", "2024-05-01T10:00:00Z", ScalarStyle::kDoubleQuoted);
         w.Key("source_files");
         w.BeginMapping();
         w.Key("src/en.json");
         w.BeginSequence();
         w.String("b64:a2");
         w.EndSequence();
         w.EndMapping();
         w.Key("entries");
         // Each level of nesting under a key adds four columns: "entries" starts at 0, "b64:a2" at
         // 4 and "source_hash" at 8.
         w.BeginMapping();
         w.Key("b64:a2");
         w.BeginMapping();
         w.StringEntry("source_hash", "ab12");
         w.EndMapping();
         w.EndMapping();
         w.Key("none");
         w.BeginMapping();
         w.EndMapping();
         w.EndMapping();
       },
       "version: 1\n"
       "generated_at: \"2024-05-01T10:00:00Z\"\n"
       "source_files:\n"
       "    src/en.json:\n"
       "        - b64:a2\n"
       "entries:\n"
       "    b64:a2:\n"
       "        source_hash: ab12\n"
       "none: {}\n",
       json::parse(
           R"({"version": {"type": "int", "repr": "1"}, "generated_at": "2024-05-01T10:00:00Z",
         "source_files": {"src/en.json": ["b64:a2"]},
         "entries": {"b64:a2": {"source_hash": "ab12"}}, "none": {}})")},
      {"sequence of collections",
       [](Writer& w) {
         w.BeginSequence();
         // A collection inside a sequence starts on the line of its dash, and its later entries
         // line up two columns in, behind the "- ". The list under "b" is then four columns
         // further, at 6.
         w.BeginMapping();
         w.StringEntry("a", "1");
         w.Key("b");
         w.BeginSequence();
         w.String("x");
         w.EndSequence();
         w.EndMapping();
         w.BeginSequence();
         w.String("p");
         w.String("q");
         w.EndSequence();
         w.BeginMapping();
         w.EndMapping();
         w.BeginSequence();
         w.EndSequence();
         w.String("yes");
         w.EndSequence();
       },
       "- a: \"1\"\n"
       "  b:\n"
       "      - x\n"
       "- - p\n"
       "  - q\n"
       "- {}\n"
       "- []\n"
       "- \"yes\"\n",
       json::parse(R"([{"a": "1", "b": ["x"]}, ["p", "q"], {}, [], "yes"])")},
      {"empty root mapping",
       [](Writer& w) {
         w.BeginMapping();
         w.EndMapping();
       },
       "{}\n", json::object()},
      {"root scalar", [](Writer& w) { w.String("no"); }, "\"no\"\n", json("no")},
      // Readers limit implicit keys to 1024 characters: a longer key is written explicitly.
      {"long keys",
       [](Writer& w) {
         w.BeginMapping();
         w.StringEntry(kLongKey, "v");
         // An explicit key whose value is a collection leaves its colon alone on a line, and the
         // collection follows four columns in. The mapping inside that list repeats the explicit
         // form at column 6, where its ":" must line up with the "?".
         w.Key(kLongKey + "2");
         w.BeginSequence();
         w.BeginMapping();
         w.StringEntry(kLongKey + "3", "w");
         w.EndMapping();
         w.EndSequence();
         w.EndMapping();
       },
       "? " + kLongKey + "\n: v\n? " + kLongKey + "2\n:\n    - ? " + kLongKey + "3\n      : w\n",
       json{{kLongKey, "v"}, {kLongKey + "2", json::array({json{{kLongKey + "3", "w"}}})}}},
  };
  return cases;
}

// The structure yaml-cpp reads, every scalar as its text.
nlohmann::json FromYamlCpp(const YAML::Node& node) {
  if (node.IsSequence()) {
    nlohmann::json out = nlohmann::json::array();
    for (const YAML::Node& item : node) out.push_back(FromYamlCpp(item));
    return out;
  }
  if (node.IsMap()) {
    nlohmann::json out = nlohmann::json::object();
    // Keys are taken as their text, so this works for mappings with scalar keys, which is what the
    // layouts use. If a key came twice, the later value would replace the earlier one.
    for (const auto& entry : node) out[entry.first.Scalar()] = FromYamlCpp(entry.second);
    return out;
  }
  return node.Scalar();
}

// The expectation with typed values ({"type", "repr"}) replaced by their text.
nlohmann::json Untyped(const nlohmann::json& value) {
  // For example {"type": "int", "repr": "1"} becomes "1", which is what yaml-cpp gives for
  // version. An ordinary mapping holding both of these keys would be folded as well, so a layout
  // case must not contain one.
  if (value.is_object() && value.contains("type") && value.contains("repr")) return value["repr"];
  nlohmann::json out = value;
  if (value.is_structured()) {
    // items() walks arrays as well as objects, and the items replaced belong to the copy, so the
    // table itself stays as it is.
    for (auto& [key, item] : out.items()) item = Untyped(item);
  }
  return out;
}

TEST(YamlWriterTest, Layouts) {
  std::vector<std::string> texts;
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    Writer w;
    c.write(w);
    auto text = w.Finish();
    ASSERT_TRUE(text.has_value()) << text.error().Text();
    EXPECT_EQ(*text, c.want);
    EXPECT_EQ(FromYamlCpp(YAML::Load(*text)), Untyped(c.want_read));
    // Collected in table order, so that documents[i] belongs to LayoutCases()[i] after a single
    // PyYAML run over all the texts.
    texts.push_back(*text);
  }
  testing::TempDir dir;
  testing::PyYamlRead read = testing::ReadWithPyYaml(dir, texts);
  // By now the exact texts and the yaml-cpp readings have been checked; only the PyYAML comparison
  // is left out.
  if (read.unavailable) GTEST_SKIP() << "not read back: " << *read.unavailable;
  ASSERT_TRUE(read.documents.contains("SafeLoader")) << read.documents;
  for (const auto& [loader, documents] : read.documents.items()) {
    for (size_t i = 0; i < LayoutCases().size(); ++i) {
      EXPECT_EQ(documents[i], LayoutCases()[i].want_read)
          << loader << ": " << LayoutCases()[i].name;
    }
  }
}

// A wrong call returns nothing to its caller: the error comes out of Finish. In "two keys", "key
// in sequence" and "unbalanced end" a collection is also left open, yet the earlier mistake is the
// one reported.
TEST(YamlWriterTest, Misuse) {
  struct Case {
    const char* name;
    void (*write)(Writer&);
    const char* want;
  };
  const Case cases[] = {
      {"invalid UTF-8",
       [](Writer& w) {
         w.BeginMapping();
         // The byte 0xFF occurs nowhere in UTF-8. The key case below uses an overlong two-byte
         // form, which has the right bit pattern but is not allowed either.
         w.StringEntry("k", "a\xff");
         w.EndMapping();
       },
       "yaml: string is not valid UTF-8: \"a\\xff\""},
      {"invalid UTF-8 key",
       [](Writer& w) {
         w.BeginMapping();
         w.StringEntry("\xc0\xaf", "v");
         w.EndMapping();
       },
       "yaml: key is not valid UTF-8: \"\\xc0\\xaf\""},
      {"value without key",
       [](Writer& w) {
         w.BeginMapping();
         w.String("v");
         w.EndMapping();
       },
       "yaml: a mapping value without a key"},
      {"key without value",
       [](Writer& w) {
         w.BeginMapping();
         w.Key("k");
         w.EndMapping();
       },
       "yaml: key k has no value"},
      {"two keys",
       [](Writer& w) {
         w.BeginMapping();
         w.Key("a");
         w.Key("b");
       },
       "yaml: key \"b\" follows a key without a value"},
      {"key in sequence",
       [](Writer& w) {
         w.BeginSequence();
         w.Key("a");
       },
       "yaml: a key outside a mapping"},
      {"unbalanced end",
       [](Writer& w) {
         w.BeginMapping();
         w.EndSequence();
       },
       "yaml: EndSequence without a sequence"},
      {"unclosed", [](Writer& w) { w.BeginSequence(); }, "yaml: unclosed mapping or sequence"},
      {"two roots",
       [](Writer& w) {
         w.String("a");
         w.String("b");
       },
       "yaml: a document holds one root value"},
      {"empty", [](Writer&) {}, "yaml: empty document"},
  };
  for (const Case& c : cases) {
    Writer w;
    c.write(w);
    auto text = w.Finish();
    ASSERT_FALSE(text.has_value()) << c.name;
    EXPECT_EQ(text.error().Text(), c.want) << c.name;
  }
}

// A document handed over piece by piece reads as the one written whole; nothing is handed over
// while a key waits for its value (a long key is still written as an explicit pair, a key left
// without a value still named in the error), and the sink's answer is passed on.
TEST(YamlWriterTest, HandOverGivesTheDocumentInPieces) {
  // Above the 1024 character limit, so the key must be written in the explicit form even though a
  // hand-over is tried between it and its value.
  const std::string long_key(1200, 'k');
  // Calls `between` six times: after each of the two keys, after each of the three items, and
  // after the last value. Both writers run through the same calls, so the only difference is the
  // hand-over.
  auto write = [&](Writer& w, const std::function<void()>& between) {
    w.BeginMapping();
    w.Key("list");
    between();
    w.BeginSequence();
    for (const char* item : {"one", "no", "3"}) {
      w.String(item);
      between();
    }
    w.EndSequence();
    w.Key(long_key);
    between();
    w.String("v");
    between();
    w.EndMapping();
  };
  Writer whole;
  write(whole, [] {});
  const std::string want = whole.Finish().value();

  Writer pieces;
  std::string got;
  int handed = 0;
  write(pieces, [&] {
    // HandOver returns true also when a key is waiting and the sink is not called; false is kept
    // for a sink that refused.
    EXPECT_TRUE(pieces.HandOver([&](std::string_view piece) {
      got.append(piece);
      ++handed;
      return true;
    }));
  });
  // The last hand-over took what was buffered after "v", and closing a mapping that has entries
  // adds no text.
  EXPECT_EQ(pieces.written_size(), 0u);
  got += pieces.Finish().value();
  EXPECT_EQ(got, want);
  // Of the six attempts, two fall while a key waits, which leaves three items and one value.
  EXPECT_EQ(handed, 4) << "not while \"list\" or the long key waits";

  Writer stopped;
  stopped.BeginMapping();
  stopped.StringEntry("a", "b");
  // There is text to give here, so the sink runs and its false comes back. After Key("k") the same
  // sink is not asked, and the result is true.
  EXPECT_FALSE(stopped.HandOver([](std::string_view) { return false; }));
  stopped.Key("k");
  EXPECT_TRUE(stopped.HandOver([](std::string_view) { return false; }));
  stopped.EndMapping();
  EXPECT_EQ(stopped.Finish().error().Text(), "yaml: key k has no value");
}

TEST(YamlWriterTest, NaturalKeyOrder) {
  // Each key sorts strictly before every later one.
  const std::vector<std::string> ordered = {
      "",    "1a", "11", "a",   "a-b", "a.b",    "a1",      "a01", "a2", "a9",
      "a10", "aa", "ab", "abc", "b",   "b64:a2", "b64:a10", "z",   "é",
  };
  for (size_t i = 0; i < ordered.size(); ++i) {
    // No key may sort before itself: std::sort below needs a strict order.
    EXPECT_FALSE(NaturalKeyLess(ordered[i], ordered[i])) << ordered[i];
    for (size_t j = i + 1; j < ordered.size(); ++j) {
      // Comparing each pair both ways, not just neighbours, also shows that the order is
      // transitive over this list. Digit runs go by value, so a2 comes before a10, and a1 before
      // a01 where only a leading zero differs.
      EXPECT_TRUE(NaturalKeyLess(ordered[i], ordered[j])) << ordered[i] << " < " << ordered[j];
      EXPECT_FALSE(NaturalKeyLess(ordered[j], ordered[i])) << ordered[j] << " < " << ordered[i];
    }
  }
  // Starts from the exact reverse, with each pair out of order. The keys are distinct under the
  // comparison, so there is one sorted result to compare with.
  std::vector<std::string> shuffled(ordered.rbegin(), ordered.rend());
  std::sort(shuffled.begin(), shuffled.end(), NaturalKeyLess);
  EXPECT_EQ(shuffled, ordered);
}

}  // namespace
}  // namespace velkorin::yaml
