/*
 * Checks the filling and checking of placeholders, and the decoding of catalog files and their
 * names. Most tests run a table of inputs, with the rejected ones paired with a part of the error
 * text, so that a failure for the wrong reason is noticed too.
 */
#include "i18n/message_template.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/catalog_format.h"

namespace velkorin::i18n {
namespace {

using ::testing::HasSubstr;

TEST(FillTemplateTest, FillsFieldsLikeGoTemplates) {
  const Data data = {{"Name", "Ada"}, {"Count", "3"}, {"Raw", "{{.Name}}"}};
  // "plain text } }} {" has no "{{", so the walk finds no action and the lone braces stay in the
  // text.
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"Hello {{.Name}}!", "Hello Ada!"},
      {"{{ .Name }} has {{.Count}}", "Ada has 3"},
      {"{{.Name}}{{.Count}}", "Ada3"},
      {"missing: {{.Nope}}", "missing: <no value>"},
      {"plain text } }} {", "plain text } }} {"},
      // A value is inserted as it is, never read as a template itself.
      {"{{.Raw}}", "{{.Name}}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto got = FillTemplate(c.text, data);
    // Stops at a failure, since reading *got below needs a value.
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(FillTemplateTest, RejectsWhatIsNotAPlainField) {
  // The byte in the first cause is where "{{" starts: "Hello " takes bytes 0 to 5. In "{{if
  // .X}}x{{end}}" the first action already fails, so "{{end}}" is not reached.
  struct Case {
    std::string_view text;
    std::string_view cause;
  } cases[] = {
      {"Hello {{.Name", "unclosed action at byte 6"},
      {"{{Name}}", "unsupported action \"{{Name}}\""},
      {"{{.}}", "unsupported action"},
      {"{{if .X}}x{{end}}", "unsupported action"},
      {"{{.A.B}}", "unsupported action"},
      {"{{.1st}}", "unsupported action"},
  };
  for (const Case& c : cases) {
    auto got = FillTemplate(c.text, {});
    ASSERT_FALSE(got) << c.text;
    EXPECT_THAT(got.error().Text(), HasSubstr(c.cause)) << c.text;
    // Filling and checking must refuse the same texts, so a text that passes the check cannot fail
    // when it is filled.
    EXPECT_FALSE(CheckTemplate(c.text)) << c.text;
  }
  EXPECT_TRUE(CheckTemplate("Use \"{{.CommandPath}} [command] --help\""));
}

TEST(CatalogFormatTest, DecodesSortedMessagesAndDropsEmptyTexts) {
  auto got = DecodeCatalog(R"([
    {"id": "b.second", "translation": "Zwei"},
    {"id": "a.first", "translation": "Eins\nzwei"},
    {"id": "c.untranslated", "translation": ""}
  ])");
  ASSERT_TRUE(got) << got.error().Text();
  // Three entries go in and two come out, sorted by id: the one with an empty text is dropped
  // without an error.
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].id, "a.first");
  EXPECT_EQ((*got)[0].translation, "Eins\nzwei");
  EXPECT_EQ((*got)[1].id, "b.second");
  // A catalog without messages is valid, unlike an empty file, which the next test expects to
  // fail.
  EXPECT_TRUE(DecodeCatalog("[]"));
}

TEST(CatalogFormatTest, NamesTheCauseOfAMalformedCatalog) {
  // Entries are counted from 1 in the messages, and so are columns: the "]" after the stray comma
  // is character 34. The last input is no raw string because it needs the escape for byte 0xff,
  // which cannot occur in UTF-8.
  struct Case {
    std::string_view json;
    std::string_view cause;
  } cases[] = {
      {"", "parse error at line 1, column 1"},
      {R"([{"id": "a", "translation": "x"},])", "parse error at line 1, column 34"},
      {R"({"id": "a", "translation": "x"})", "the catalog is not a JSON array"},
      {R"([{"id": "a", "translation": "x"}, "b"])", "entry 2 is not an object"},
      {R"([{"id": "a"}])", "entry 1 is not an object"},
      {R"([{"id": "a", "translation": 3}])", "entry 1 is not an object"},
      {R"([{"id": "a", "translation": "x", "note": "y"}])", "entry 1 is not an object"},
      {R"([{"id": "", "translation": "x"}])", "entry 1 has an empty id"},
      {R"([{"id": "a", "translation": "x"}, {"id": "a", "translation": "y"}])",
       "message id \"a\" appears twice"},
      {"[{\"id\": \"a\", \"translation\": \"\xff\"}]", "parse error"},
  };
  for (const Case& c : cases) {
    auto got = DecodeCatalog(c.json);
    ASSERT_FALSE(got) << c.json;
    EXPECT_THAT(got.error().Text(), HasSubstr(c.cause)) << c.json;
    // The JSON library's own exception prefix must not reach the user.
    EXPECT_THAT(got.error().Text(), ::testing::Not(HasSubstr("json.exception")));
  }
}

TEST(CatalogFormatTest, TakesTheLanguageFromTheFileName) {
  // value_or turns a missing result into a failed comparison instead of reading an empty value.
  EXPECT_EQ(CatalogLanguage("de-DE.json").value_or("?"), "de-DE");
  EXPECT_EQ(CatalogLanguage("yue-HK.json").value_or("?"), "yue-HK");
  // File names are stricter than preference values: "_" is accepted in a preference but not here.
  for (std::string_view bad : {"de_DE.json", ".json", "de-DE.txt", "not a tag.json"}) {
    EXPECT_FALSE(CatalogLanguage(bad)) << bad;
  }
}

}  // namespace
}  // namespace velkorin::i18n
