// Whole translate runs in process against the fake service whose values are judged as the app
// shows them: Android's own compiler (aapt2) reads the source and the written target, and what
// velkorin sends and writes must agree with it; i18next namespaces in subfolders of the language
// folders land where the app loads them; and a source text no file may carry is refused before
// anything is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "commands/translate/translate_test_support.h"
#include "frameworks/json/json_test_support.h"
#include "platform/process.h"
#include "tests/support/common/android_tools.h"
#include "tests/support/common/po_tools.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;

class ShownValuesRunTest : public testing::ProjectRunTest {
 protected:
  ShownValuesRunTest() : ProjectRunTest("") {}

  size_t Posts() const { return service_.RequestsTo("POST", "/api/v1/translate").size(); }

  // `translate --yes --force` (with `dry_run`, `--dry-run`) and its status.
  clierror::Status Run(bool dry_run) {
    testing::TestRun t;
    t.run.prompts = testing::NoPrompts();
    t.run.seams.client = testing::ClientsFor(service_, client_err_);
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    options.dry_run = dry_run;
    return RunTranslateCommand(t.run, std::move(options));
  }

  // The texts the jobs sent, by id: plain strings by key, plural forms as key "." form, array
  // items as key "[" index "]".
  std::map<std::string, std::string> Sent() const {
    std::map<std::string, std::string> sent;
    for (const velkorin::testing::FakeJob& job : service_.Jobs()) {
      const nlohmann::json& request = job.request;
      for (const auto& s : request.value("strings", nlohmann::json::array())) {
        sent[s["key"]] = s["value"];
      }
      for (const auto& p : request.value("plurals", nlohmann::json::array())) {
        for (const auto& [form, text] : p["forms"].items()) {
          sent[p["key"].get<std::string>() + "." + form] = text;
        }
      }
      for (const auto& a : request.value("arrays", nlohmann::json::array())) {
        for (size_t i = 0; i < a["items"].size(); ++i) {
          sent[a["key"].get<std::string>() + "[" + std::to_string(i) + "]"] = a["items"][i];
        }
      }
    }
    return sent;
  }
};

// The id a shown text of resource `resource` ("string/k", "plurals/p", "array/a") has in a job.
std::string IdOf(const std::string& resource, const std::string& part) {
  const std::string name = resource.substr(resource.find('/') + 1);
  if (resource.starts_with("plurals/")) return name + "." + part;
  if (resource.starts_with("array/")) return name + "[" + part + "]";
  return name;
}

// `shown` as the German translation of the fake service shows it: "[de] " before the text, every
// span five UTF-16 units on.
testsupport::ShownText AsTranslated(testsupport::ShownText shown) {
  shown.text = "[de] " + shown.text;
  for (testsupport::ShownSpan& span : shown.spans) {
    span.first += 5;
    span.last += 5;
  }
  return shown;
}

std::string Describe(const testsupport::ShownText& shown) {
  std::string out = "\"" + shown.text + "\"";
  for (const testsupport::ShownSpan& span : shown.spans) {
    out += " " + span.tag + ":" + std::to_string(span.first) + "," + std::to_string(span.last);
  }
  return out;
}

// A source with a CRLF line end on every line, as Windows checkouts have them.
std::string WithCRLF(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Values Android shows otherwise than a plain reading of the file would: backslashes before n,
// t, u, quotes and at the end, escapes Android does not know (it drops their backslash), escaped
// tag text beside real markup (in strings, plurals and arrays), a quoted value over two lines of
// a CRLF file, CDATA beside a comment, and an empty self-closing item of the target filled. The
// text sent for each plain value is the text aapt2 shows for the source; the target aapt2 shows
// is the source's with "[de] " before each text (spans moved along); xmllint and ElementTree
// read it; a reviewed translation nobody asked for stays byte for byte; the next run sends
// nothing.
TEST_F(ShownValuesRunTest, AndroidValuesAreSentAndWrittenAsAapt2ShowsThem) {
  ASSERT_TRUE(testsupport::FindAapt2()) << "aapt2 is needed (scripts/setup installs aapt)";
  const std::string source = "app/src/main/res/values/strings.xml";
  const std::string target = "app/src/main/res/values-de/strings.xml";
  project_.Write(source, WithCRLF(R"(<?xml version="1.0" encoding="utf-8"?>
<resources xmlns:xliff="urn:oasis:names:tc:xliff:document:1.2">
    <string name="backslash_n">Dir C:\\new</string>
    <string name="backslash_t"><b>Path</b> C:\\temp</string>
    <string name="backslash_u">\\u0041 is \u0041</string>
    <string name="backslash_quotes">it\'s \"q\", not \\\' or \\\"</string>
    <string name="backslash_end">end \\</string>
    <string name="line_break">one\ntwo\tand \\n</string>
    <string name="unknown_s">a\sb</string>
    <string name="unknown_percent">100\%</string>
    <string name="unknown_o">Error \Oops</string>
    <string name="at">\@home</string>
    <string name="spaced">"  two  spaces "</string>
    <string name="link">See <a href="https://x.test/">a&lt;b/c</a> now</string>
    <string name="escaped_beside_markup">&lt;b&gt;bold&lt;/b&gt; and <i>it</i></string>
    <string name="escaped_only">Tap &lt;b&gt;here&lt;/b&gt;</string>
    <string name="placeholder">Got <xliff:g id="n" example="5">%d</xliff:g> files</string>
    <plurals name="tags">
        <item quantity="one">&lt;b&gt;one</item>
        <item quantity="other"><b>many</b></item>
    </plurals>
    <string-array name="list">
        <item>&lt;i&gt;x</item>
        <item><i>y</i> z</item>
    </string-array>
    <string name="crlf">"line one
line two"</string>
    <string name="cdata"><![CDATA[<b>x</b>]]><!-- note --> tail</string>
    <plurals name="empty_other">
        <item quantity="one">one</item>
        <item quantity="other">many</item>
    </plurals>
    <string name="reviewed">Reviewed</string>
</resources>
)"));
  const std::string reviewed = WithCRLF(R"(<?xml version="1.0" encoding="utf-8"?>
<resources>
    <string name="reviewed">Geprüft</string>
    <plurals name="empty_other">
        <item quantity="one">[de] one</item>
        <item quantity="other" />
    </plurals>
</resources>
)");
  project_.Write(target, reviewed);
  project_.WriteConfig(
      {.framework = "android", .target_languages = {"de"}, .source_paths = {source}});

  std::string out;
  ASSERT_EQ(Translate(&out), "");
  const std::string written = project_.Read(target);
  EXPECT_THAT(written, HasSubstr("<string name=\"reviewed\">Geprüft</string>\r\n"));
  EXPECT_THAT(written, HasSubstr("<item quantity=\"other\">[de] many</item>"));

  std::string error;
  const auto shown = testsupport::ShowAndroidResources(project_.Path("app/src/main/res"), error);
  ASSERT_TRUE(shown) << error << "\n" << written;
  const std::map<std::string, std::string> sent = Sent();
  size_t compared = 0;
  for (const auto& [resource, configs] : *shown) {
    if (resource == "string/reviewed") continue;
    ASSERT_TRUE(configs.contains("") && configs.contains("de")) << resource;
    const testsupport::ShownResource& from = configs.at("");
    const testsupport::ShownResource& to = configs.at("de");
    ASSERT_EQ(from.size(), to.size()) << resource;
    for (const auto& [part, text] : from) {
      ++compared;
      EXPECT_EQ(Describe(to.at(part)), Describe(AsTranslated(text))) << resource << " " << part;
      // A plain text is sent as shown. A CDATA value is raw XML, and an xliff:g tag marks a
      // placeholder for the translator: both are sent as written.
      if (text.spans.empty() && resource != "string/cdata" && resource != "string/placeholder") {
        EXPECT_EQ(sent.at(IdOf(resource, part)), text.text) << resource << " " << part;
      }
    }
  }
  EXPECT_EQ(compared, 23u);
  EXPECT_EQ(shown->at("string/backslash_n").at("").at("").text, "Dir C:\\new");
  EXPECT_EQ(shown->at("string/unknown_s").at("").at("").text, "asb");
  EXPECT_EQ(shown->at("string/crlf").at("").at("").text, "line one\nline two");

  const testsupport::ToolOutcome lint = testsupport::RunTool("xmllint", {"--noout", target});
  EXPECT_TRUE(lint.ok) << lint.output;
  const testsupport::ToolOutcome tree = testsupport::RunTool(
      "python3", {"-c", "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])", target});
  EXPECT_TRUE(tree.ok) << tree.output;

  const size_t posts = Posts();
  ASSERT_EQ(Translate(&out), "");
  EXPECT_THAT(out, HasSubstr("No strings need translation"));
  EXPECT_EQ(Posts(), posts);
  EXPECT_EQ(project_.Read(target), written);
}

// i18next namespaces in subfolders of the language folder (two deep here) get their targets at
// the same path below the target language's folder, where the app loads them; a target there is
// read, so only its missing keys are sent and its reviewed texts stay byte for byte; the next
// run sends nothing.
TEST_F(ShownValuesRunTest, I18nextNamespacesInSubfoldersLandBelowTheTargetLanguage) {
  const std::vector<std::string> sources = {"locales/en/translation.json",
                                            "locales/en/components/auth.json",
                                            "locales/en/components/forms/login.json"};
  project_.Write(sources[0], "{\n  \"title\": \"Title\"\n}\n");
  project_.Write(sources[1], "{\n  \"signIn\": \"Sign in\",\n  \"signOut\": \"Sign out\"\n}\n");
  project_.Write(sources[2], "{\n  \"user\": \"User\"\n}\n");
  const std::string reviewed = "{\n  \"signIn\": \"Anmelden\"\n}\n";
  project_.Write("locales/de/components/auth.json", reviewed);
  project_.WriteConfig({.framework = "react", .target_languages = {"de"}, .source_paths = sources});

  std::string out;
  ASSERT_EQ(Translate(&out), "");
  std::set<std::string> sent;
  for (const auto& [id, text] : Sent()) sent.insert(id);
  EXPECT_EQ(sent, (std::set<std::string>{"title", "signOut", "user"}));
  EXPECT_EQ(project_.Read("locales/de/translation.json"), "{\n  \"title\": \"[de] Title\"\n}\n");
  EXPECT_EQ(project_.Read("locales/de/components/auth.json"),
            "{\n  \"signIn\": \"Anmelden\",\n  \"signOut\": \"[de] Sign out\"\n}\n");
  EXPECT_EQ(project_.Read("locales/de/components/forms/login.json"),
            "{\n  \"user\": \"[de] User\"\n}\n");
  EXPECT_FALSE(project_.Exists("locales/en/components/de.json"));
  EXPECT_FALSE(project_.Exists("locales/en/components/forms/de.json"));

  const size_t posts = Posts();
  ASSERT_EQ(Translate(&out), "");
  EXPECT_THAT(out, HasSubstr("No strings need translation"));
  EXPECT_EQ(Posts(), posts);
}

// A JSON source text holding a control character that no file may carry (backspace, form feed,
// DEL) would be paid for and its translation dropped on every run: it is refused before any job,
// on a dry run too, naming the file and the key.
TEST_F(ShownValuesRunTest, JSONSourceTextsNoFileMayCarryAreRefusedBeforeAnyJob) {
  struct Case {
    testsupport::ProjectConfig config;
    std::string file;
    std::string text;
    std::string named;
  };
  const Case cases[] = {
      {{.framework = "react", .target_languages = {"de"}, .source_paths = {"locales/en.json"}},
       "locales/en.json",
       "{\n  \"ok\": \"Fine\",\n  \"nav\": {\n    \"back\": \"Back\\bspace\"\n  }\n}\n",
       "the text of \"nav.back\" holds the control character U+0008"},
      {{.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.json"}},
       "locales/en.json",
       R"([{"id": "ok", "translation": "Fine"}, {"id": "page", "translation": "Page\fbreak"}])",
       "the text of \"page\" holds the control character U+000C"},
      {{.framework = "flutter",
        .target_languages = {"de"},
        .source_paths = {"lib/l10n/app_en.arb"}},
       "lib/l10n/app_en.arb",
       "{\n  \"@@locale\": \"en\",\n  \"ok\": \"Fine\",\n  \"del\": \"Delete\\u007f\"\n}\n",
       "the text of \"del\" holds the control character U+007F"},
  };
  for (const Case& c : cases) {
    project_.Write(c.file, c.text);
    project_.WriteConfig(c.config);
    for (const bool dry_run : {true, false}) {
      const clierror::Status status = Run(dry_run);
      ASSERT_FALSE(status) << c.config.framework;
      EXPECT_EQ(clierror::ExitCode(status.error()), 1);
      EXPECT_THAT(status.error().Text(),
                  HasSubstr("the translations for de cannot be written: " + c.file + ": " +
                            c.named + ", which no translation file may carry"));
      EXPECT_EQ(Posts(), 0u) << c.config.framework;
    }
    project_.Remove(c.file);
  }
}

}  // namespace
}  // namespace velkorin::commands
