// The header of a target an update writes into: the Plural-Forms it declares is rewritten only
// when it declares fewer forms than the slots written need, and is warned about when it differs
// from the language's own in more than white space.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frameworks/adapter_test_support.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/po_test_support.h"
#include "frameworks/gettext/update.h"
#include "frameworks/gettext/update_plan.h"
#include "platform/strings.h"

namespace velkorin::frameworks::gettext {
namespace {

using test_entries::Form;
using test_entries::kDeHeader;
using test_entries::kRuHeader;
using test_entries::Text;
using test_entries::Update;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using WarningCapture = test_util::CapturedWarnings;

// A header formula that differs from the table's only in white space is the table's: no warning.
TEST(PoUpdateTest, PluralFormsThatDifferOnlyInWhiteSpaceAreCanonical) {
  struct Case {
    std::string declared;
    bool canonical;
  };
  const Case cases[] = {
      {"nplurals=2; plural=(n != 1);", true},
      {"nplurals=2;plural=(n!=1);", true},
      {" nplurals = 2 ;\tplural = ( n != 1 ) ; ", true},
      {"nplurals=2; plural=n != 1;", false},
      {"nplurals=2; plural=(n != 1)", false},
      {"nplurals=2; plural=(n ! = 1);", true},  // white space anywhere is white space
      {"nplurals=3; plural=(n != 1);", false},
  };
  const std::string canonical = GettextPluralFormsHeader("de");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    EXPECT_EQ(SamePluralForms(c.declared, canonical), c.canonical);
    WarningCapture warnings;
    Update("msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: " + c.declared + "\\n\"\n", "de",
           {Text("a", "A")});
    EXPECT_EQ(warnings.lines.size(), c.canonical ? 0u : 1u);
  }
}

TEST(PoUpdateTest, TheHeaderDeclaresTheSlotsWritten) {
  WarningCapture warnings;
  // Too few forms: the language's own rule, and every plural entry padded to it.
  const std::string two_forms =
      "msgid \"\"\nmsgstr \"\"\n\"Language: ru\\n\"\n\"Plural-Forms: nplurals=2; plural=(n != "
      "1);\\n\"\n"
      "\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"a0\"\nmsgstr[1] \"a1\"\n";
  PoTextUpdate fewer = Update(two_forms, "ru", {Form("b", "one", "b0"), Form("b", "many", "b2")});
  EXPECT_EQ(fewer.text,
            std::string(kRuHeader) +
                "\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"a0\"\nmsgstr[1] \"a1\"\n"
                "msgstr[2] \"\"\n"
                "\nmsgid \"b\"\nmsgid_plural \"b\"\nmsgstr[0] \"b0\"\nmsgstr[1] \"\"\n"
                "msgstr[2] \"b2\"\n");
  EXPECT_THAT(warnings.lines,
              ElementsAre("Warning: priv/gettext/x/LC_MESSAGES/default.po declares Plural-Forms "
                          "\"nplurals=2; plural=(n != 1);\", too few for the msgstr slots of "
                          "\"ru\"; setting it to " +
                          platform::Quote(GettextPluralFormsHeader("ru")) + "\n"));

  // No Plural-Forms field: one is added after the header's last line, or into a header
  // written as one string; a gap between slots is filled.
  const std::string entry = "\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"x\"\n";
  const std::string after =
      "\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"1\"\nmsgstr[1] \"x\"\n";
  EXPECT_EQ(Update("msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n" + entry, "de",
                   {Form("a", "one", "1")})
                .text,
            std::string(kDeHeader) + after);
  EXPECT_EQ(
      Update("msgid \"\"\nmsgstr \"Language: de\"\n" + entry, "de", {Form("a", "one", "1")}).text,
      "msgid \"\"\nmsgstr \"Language: de\"\n"
      "\"\\nPlural-Forms: nplurals=2; plural=(n != 1);\\n\"\n" +
          after);
  EXPECT_EQ(
      Update(
          "msgid \"\"\nmsgstr \"Language: de\\nPlural-Forms: nplurals=1; plural=0;\\n\"\n" + entry,
          "de", {Form("a", "one", "1")})
          .text,
      std::string(kDeHeader) + after);
  // Enough forms: the header stays, whatever its formula.
  warnings.lines.clear();
  const std::string three = "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=3; plural=n;\\n\"\n";
  EXPECT_EQ(Update(three + entry, "de", {Form("a", "one", "1")}).text,
            three + after + "msgstr[2] \"\"\n");
  EXPECT_THAT(warnings.lines, ElementsAre(HasSubstr("leaving header unchanged")));
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
