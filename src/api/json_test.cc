// The JSON forms of the wire records: writing rules and reading rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "api/json_writer.h"
#include "api/types.h"

namespace velkorin::api {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(JSONWriterTest, StringsAreEscapedForHTML) {
  std::string out;
  AppendJSONString(out,
                   "<a href=\"x\">&amp;</a>\\\n\r\t\b\f\x01\x7f é \xE2\x80\xA8\xE2\x80\xA9 \xFF!");
  // The DEL byte stands in an ordinary literal between two raw ones, because a raw literal would
  // keep \x7f as four characters.
  EXPECT_EQ(out, R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e\\\n\r\t\b\f\u0001)"
                 "\x7f"
                 R"( é \u2028\u2029 \ufffd!")");
}

// The table holds both sides of each switch of form: 1e20 is written out in full and 1e21 takes an
// exponent, 1.5e-6 stays decimal and 1e-7 does not.
TEST(JSONWriterTest, NumbersInShortestForm) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {{1, "1"},
               {0, "0"},
               {-0.5, "-0.5"},
               {0.002, "0.002"},
               {1e20, "100000000000000000000"},
               {1e21, "1e+21"},
               {1e-7, "1e-7"},
               {1.5e-6, "0.0000015"},
               {123456.789, "123456.789"}};
  for (const Case& c : cases) {
    std::string out;
    AppendJSONFloat(out, c.v);
    EXPECT_EQ(out, c.want) << c.v;
  }
}

// Price and currency are left out while they are unset, but roles is written even without a value,
// as null.
TEST(RecordJSONTest, AccountIndentedLeavesOutEmptyPriceButKeepsRoles) {
  AccountResponse a;
  a.email = "a@b.c";
  a.organization.name = "Org";
  a.plan.type = "free";
  a.plan.name = "Free";
  a.usage.current = 3;
  a.usage.limit = 10;
  EXPECT_EQ(ToJSON(a, 2),
            "{\n"
            "  \"email\": \"a@b.c\",\n"
            "  \"organization\": {\n"
            "    \"name\": \"Org\",\n"
            "    \"roles\": null\n"
            "  },\n"
            "  \"plan\": {\n"
            "    \"type\": \"free\",\n"
            "    \"name\": \"Free\"\n"
            "  },\n"
            "  \"usage\": {\n"
            "    \"current\": 3,\n"
            "    \"limit\": 10\n"
            "  }\n"
            "}");
  // A list that is present but empty is another state than no list at all: the null above turns
  // into [], so the two must not be merged in the record.
  a.organization.roles = std::vector<std::string>{};
  a.plan.price_per_word = 1;
  a.plan.currency = "EUR";
  EXPECT_EQ(
      ToJSON(a),
      R"({"email":"a@b.c","organization":{"name":"Org","roles":[]},"plan":{"type":"free",)"
      R"("name":"Free","price_per_word":1,"currency":"EUR"},"usage":{"current":3,"limit":10}})");
}

// Members come out in a fixed order. The framework and the two languages are written even when
// empty, as the default request below shows, while the other members disappear when they hold
// nothing.
TEST(RecordJSONTest, RequestMembersInOrderWithOmitEmpty) {
  TranslateRequest r;
  r.framework = "flutter";
  r.source_language = "en";
  r.target_language = "ja";
  r.do_not_translate = {"Velkorin"};
  r.audience = "kids";
  // The forms go in as other, Zed, few and come out as Zed, few, other: sorted by byte, where
  // capitals come before small letters. The empty braces are the placeholders, which are left out
  // of the text.
  r.plurals = {{"n", "count", "c", {{"other", "o"}, {"Zed", "z"}, {"few", "f"}}, {}, "src"}};
  EXPECT_EQ(ToJSON(r),
            R"({"framework":"flutter","source_language":"en","target_language":"ja",)"
            R"("do_not_translate":["Velkorin"],"audience":"kids","plurals":[{"key":"n",)"
            R"("plural_variable":"count","comment":"c","forms":{"Zed":"z","few":"f","other":"o"},)"
            R"("plural_source":"src"}]})");
  EXPECT_EQ(ToJSON(TranslateRequest{}),
            R"({"framework":"","source_language":"","target_language":""})");
  EXPECT_EQ(ToJSON(AuthInitRequest{}), "{}");
  PendingJobSummary p;
  // An optional that holds an empty text is still written, as "". Here presence decides, not
  // emptiness as with the request's audience.
  p.completed_at = "";
  EXPECT_EQ(
      ToJSON(p),
      R"({"job_id":"","target_language":"","string_count":0,"created_at":"","completed_at":""})");
}

TEST(RecordJSONTest, MemberNamesMatchWithoutRegardToCase) {
  TranslateJobStatusResponse s;
  // The unknown member "other" is passed over, whatever its type, without failing the decoding.
  ASSERT_TRUE(FromJSON(R"({"JOB_ID":"j1","Status":"completed","eRRoR":"x","other":1})", s));
  EXPECT_EQ(s.job_id, "j1");
  EXPECT_EQ(s.status, "completed");
  EXPECT_EQ(s.error, "x");
  // The Kelvin sign folds onto "k" as well.
  StringItem item;
  // E2 84 AA is U+212A in UTF-8. The literal is split right after it because a hex escape takes in
  // every hex digit that follows, and the "e" of "ey" is one.
  ASSERT_TRUE(
      FromJSON("{\"\xE2\x84\xAA"
               "ey\":\"k1\",\"value\":\"v\"}",
               item));
  EXPECT_EQ(item.key, "k1");
}

// A null is accepted for texts, numbers, nested records and lists alike. For an optional field it
// means no value, whereas an empty list in the same place gives a value that is empty.
TEST(RecordJSONTest, NullsLeaveFieldsEmpty) {
  TranslateJobResponse j;
  ASSERT_TRUE(FromJSON(
      R"({"job_id":null,"string_count":null,"quota":null,"word_usage":null,"cost":{"currency":null}})",
      j));
  EXPECT_EQ(j.job_id, "");
  EXPECT_FALSE(j.quota.has_value());
  AccountResponse a;
  ASSERT_TRUE(FromJSON(R"({"organization":{"roles":null}})", a));
  EXPECT_FALSE(a.organization.roles.has_value());
  ASSERT_TRUE(FromJSON(R"({"organization":{"roles":[]}})", a));
  EXPECT_TRUE(a.organization.roles.has_value());
  // The whole document may be null too, and that counts as success.
  ASSERT_TRUE(FromJSON("null", a));
}

// A result's texts given as null or left out decode as empty texts and are noted, so that the
// run can tell them from a translation that is empty on purpose.
TEST(RecordJSONTest, AResultNotesTheTextsItGaveAsNullOrLeftOut) {
  TranslateResultResponse r;
  ASSERT_TRUE(FromJSON(R"({"translations": {
      "strings": [{"key": "a", "value": null}, {"key": "b"}, {"key": "c", "value": ""},
                  {"key": "d", "value": "D"}],
      "plurals": [{"key": "n", "plural_variable": "v", "forms": {"one": null, "other": "N"}}],
      "arrays": [{"key": "l", "items": ["x", null]}]}})",
                       r));
  // An absent text does not drop its item: all four strings stay in the list, and only the notes
  // tell which texts were missing.
  EXPECT_EQ(r.translations.strings.size(), 4u);
  // "c" is not noted, since its text was given as "". The notes follow the order of the reply,
  // name a plural by variable and form, and count array items from 0, so the null after "x" is
  // index 1.
  EXPECT_EQ(r.absent_texts,
            (std::vector<AbsentText>{{.key = "a"},
                                     {.key = "b"},
                                     {.key = "n", .plural_variable = "v", .plural_form = "one"},
                                     {.key = "l", .array_index = 1}}));
  // The same record is decoded into again. The notes of the first reply must be gone afterwards,
  // or its four entries would be blamed on the second.
  ASSERT_TRUE(FromJSON(R"({"translations": {"strings": [{"key": "c", "value": ""}]}})", r));
  EXPECT_TRUE(r.absent_texts.empty());
}

TEST(RecordJSONTest, IntegersAcceptOnlyIntegralNumbers) {
  UsageInfo u;
  // The limit is the largest int64, and -0 is accepted as an integer.
  ASSERT_TRUE(FromJSON(R"({"current":-0,"limit":9223372036854775807})", u));
  EXPECT_EQ(u.limit, INT64_MAX);
  // 1.0 and 1e2 are whole in value but are refused: a fraction or an exponent in the spelling is
  // enough. 9223372036854775808 is one more than the largest int64.
  for (const char* bad : {R"({"current":1.0})", R"({"current":1e2})", R"({"current":"1"})",
                          R"({"current":9223372036854775808})", R"({"current":true})"}) {
    UsageInfo v;
    auto st = FromJSON(bad, v);
    ASSERT_FALSE(st) << bad;
    EXPECT_THAT(st.error().Text(), HasSubstr("UsageInfo.current of type integer")) << bad;
  }
  CostInfo c;
  // The reverse is allowed: a float field takes a number written as an integer.
  ASSERT_TRUE(FromJSON(R"({"cost_per_word":2,"total_cost_cents":5})", c));
  EXPECT_DOUBLE_EQ(c.cost_per_word, 2.0);
}

TEST(RecordJSONTest, WrongTypesFailTheWholeDecoding) {
  // The message gives the path to the value: the record's type, the members joined by dots, list
  // positions in brackets counted from 0, and map keys such as "one" as a member of forms.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"job_id":"x","translations":{"plurals":[{"key":"k","forms":{"one":1}}]}})",
       "cannot unmarshal number into field TranslateResultResponse.translations.plurals[0]."
       "forms.one of type string"},
      {R"({"job_id":"x","failed_strings":"a"})",
       "cannot unmarshal string into field TranslateResultResponse.failed_strings of type list"},
      // The path names a member as the record does, however the reply writes it.
      {R"({"Translations":{"STRINGS":[{"key":"k","value":"v"},{"KEY":1}]}})",
       "cannot unmarshal number into field TranslateResultResponse.translations.strings[1].key "
       "of type string"},
      {R"([{"job_id":"x"}])", "cannot unmarshal array into value of type TranslateResultResponse"},
      {R"({"job_id":"x"} trailing)", "syntax error"},
      {"", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    TranslateResultResponse r;
    // Several of the texts hold a valid job_id "x" before the fault. The prefilled id must survive
    // them, so a failed decoding leaves the caller's record as it was.
    r.job_id = "kept";
    auto st = FromJSON(c.text, r);
    ASSERT_FALSE(st) << c.text;
    EXPECT_THAT(st.error().Text(), HasSubstr(c.message));
    EXPECT_EQ(r.job_id, "kept");
  }
}

// Many faults sit inside the unknown member "other", so a value that is skipped must still be
// checked in full. The texts cover trailing commas, missing colons and values, lone surrogates,
// unknown escapes, a leading zero, raw control bytes and bytes that are not UTF-8.
TEST(RecordJSONTest, SyntaxErrorsAnywhereFailTheDecoding) {
  // A value of the wrong type before the fault does not hide it.
  for (const char* bad : {
           R"({"failed_strings":"a","job_id":"x",})",
           R"({"job_id":"x","other":[1,]})",
           R"({"job_id":"x","other":{"a" 1}})",
           R"({"job_id":"x","other":{"a":}})",
           R"({"job_id":nul})",
           R"({"job_id":"x")",
           R"({"job_id":"x"}})",
           R"({"job_id":"\ud800"})",
           R"({"job_id":"x","other":"\q"})",
           R"({"job_id":"x","other":["\udc00"]})",
           R"({"job_id":01})",
           "{\"job_id\":\"a\x01\"}",
           "{\"job_id\":\"\xff\"}",
       }) {
    TranslateResultResponse r;
    auto st = FromJSON(bad, r);
    ASSERT_FALSE(st) << bad;
    // A fault of syntax is reported with its position, not as a wrong type.
    EXPECT_THAT(st.error().Text(), HasSubstr("syntax error at byte ")) << bad;
  }
}

TEST(RecordJSONTest, UnknownMembersAreSteppedOverHoweverDeep) {
  // Nested far deeper than any record, also where it does not close.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  TranslateJobStatusResponse s;
  // With 100000 open brackets, a reader that called itself once per level could run out of stack.
  // The member after the deep value must still be found.
  ASSERT_TRUE(FromJSON(R"({"other":{"x":[)" + deep + R"(,{"y":null}]},"job_id":"j"})", s));
  EXPECT_EQ(s.job_id, "j");
  // Here the brackets never close, so the final brace meets an open array and the decoding has to
  // fail in the ordinary way.
  EXPECT_FALSE(FromJSON(R"({"other":)" + std::string(100000, '[') + "}", s));
}

TEST(RecordJSONTest, NamesAndTextsWithEscapes) {
  TranslateResultResponse r;
  ASSERT_TRUE(
      FromJSON("\xEF\xBB\xBF"
               R"( {"job\u005fid":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
               r));
  EXPECT_EQ(r.job_id, "a\"\\/\b\f\n\r\t\u00e9\U0001F600");
}

TEST(RecordJSONTest, TheLastOfAMemberNamedTwiceStays) {
  TranslateResultResponse r;
  // JOB_ID and job_id are the same member, so "c" replaces "b". The second translations replaces
  // the first as a whole: its one string is not added to the earlier two, nor merged with them by
  // key.
  ASSERT_TRUE(FromJSON(R"({"translations":{"strings":[{"key":"k","value":"1"},)"
                       R"({"key":"l","value":"2"}]},"JOB_ID":"b","job_id":"c","translations":)"
                       R"({"strings":[{"key":"k","value":"3"}]}})",
                       r));
  EXPECT_EQ(r.job_id, "c");
  // This has to stop the test when it fails, since the next line reads element 0.
  ASSERT_EQ(r.translations.strings.size(), 1u);
  EXPECT_EQ(r.translations.strings[0].value, "3");
}

TEST(RecordJSONTest, NumbersOutOfRangeDoNotFit) {
  CostInfo c;
  // The largest double is about 1.8e308, so 1e400 is an error and not infinity.
  auto st = FromJSON(R"({"cost_per_word":1e400})", c);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Text(),
              HasSubstr("cannot unmarshal number into field CostInfo.cost_per_word of type float"));
  // This is one below the smallest int64. For an integer the message also quotes the number as it
  // was written.
  st = FromJSON(R"({"total_cost_cents":-9223372036854775809})", c);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Text(), HasSubstr("cannot unmarshal number -9223372036854775809 into "
                                           "field CostInfo.total_cost_cents of type integer"));
  // The smallest int64 itself still fits, and an exponent may be written with a capital E.
  ASSERT_TRUE(FromJSON(R"({"total_cost_cents":-9223372036854775808,"cost_per_word":-2.5E-3})", c));
  EXPECT_EQ(c.total_cost_cents, INT64_MIN);
  EXPECT_DOUBLE_EQ(c.cost_per_word, -0.0025);
  // Written as an integer, a float reads as that integer would; one too small for a double is 0.
  ASSERT_TRUE(FromJSON(R"({"cost_per_word":-0})", c));
  // Negative zero compares equal to zero, so only the sign bit can show that -0 was read as the
  // integer 0.
  EXPECT_FALSE(std::signbit(c.cost_per_word));
  ASSERT_TRUE(FromJSON(R"({"cost_per_word":1e-400})", c));
  EXPECT_EQ(c.cost_per_word, 0.0);
}

TEST(RecordJSONTest, RepliesDecodeWhole) {
  TranslateResultResponse r;
  // The line breaks in the raw literal fall between tokens, where JSON allows white space.
  ASSERT_TRUE(FromJSON(R"({"job_id":"j","translations":{"strings":[{"key":"a","value":"b",
      "comment":"c","placeholders":[{"pattern":"%s","example":"x","id":"1"}]}],"plurals":[{"key":
      "p","plural_variable":"v","forms":{"one":"1","other":"2"},"plural_source":"ps"}],"arrays":
      [{"key":"arr","comment":"ac","items":["x",""]}]},"failed_strings":["a"],"failures":[{"uid":
      "a","kind":"k","key":"a","plural_variable":"v","plural_form":"one","target_language":"de",
      "message":"m"}],"word_usage":{"source_words":1,"job_overhead_words":2,"total_words_used":3},
      "cost":{"total_cost_cents":4,"cost_per_word":0.5,"currency":"USD"}})",
                       r));
  // Lists are read with at(), which throws when an element is missing instead of reading past the
  // end.
  const auto& s = r.translations.strings.at(0);
  EXPECT_EQ(s.comment, "c");
  EXPECT_EQ(s.placeholders.at(0), (PlaceholderInfo{"%s", "x", "1"}));
  const auto& p = r.translations.plurals.at(0);
  EXPECT_EQ(p.plural_variable, "v");
  EXPECT_EQ(p.plural_source, "ps");
  EXPECT_EQ(p.forms.at("one"), "1");
  EXPECT_THAT(r.translations.arrays.at(0).items, ElementsAre("x", ""));
  const auto& f = r.failures.at(0);
  EXPECT_EQ(f.plural_form, "one");
  EXPECT_EQ(f.message, "m");
  EXPECT_EQ(r.word_usage.job_overhead_words, 2);
  EXPECT_DOUBLE_EQ(r.cost.cost_per_word, 0.5);

  AuthPollResponse poll;
  ASSERT_TRUE(FromJSON(R"({"status":"complete","organization":{"id":"o","name":"n"}})", poll));
  EXPECT_EQ(poll.organization->name, "n");
  PendingJobsResponse pending;
  ASSERT_TRUE(FromJSON(R"({"jobs":[{"job_id":"j","completed_at":null}]})", pending));
  // A null time leaves the optional without a value, unlike an empty text, which would be a value.
  EXPECT_FALSE(pending.jobs.at(0).completed_at.has_value());
}

}  // namespace
}  // namespace velkorin::api
