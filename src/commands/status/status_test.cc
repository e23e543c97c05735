/*
 * Tests the status report at three levels: the counts BuildStatusReport draws from a fixture
 * project's files, a whole RunStatus on in-memory streams, and the text and JSON printed from
 * reports filled in by hand. Report chains the steps of the first level: adapter, extraction,
 * report. The configured paths are relative, so a test enters its project directory with
 * ScopedChdir before it extracts or reports. Tests that write translations do so through the
 * adapter's InPlaceUpdater, then report with a new adapter.
 */
#include "commands/status/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "frameworks/plural_filter.h"
#include "frameworks/registry.h"
#include "platform/scoped_override.h"
#include "platform/warnings.h"
#include "tests/support/common/env.h"
#include "tests/support/common/fake_clock.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using testsupport::ScopedChdir;
using testsupport::TestProject;

// One row of the table below; `name` picks the TestProject fixture and labels failures, while the
// adapter is chosen by the config's own framework.
struct Fixture {
  const char* name;
  config::Config config;
};

// The source language is fixed to "en", so a test varies only the framework, the targets and the
// source paths; `sources` are relative to the project directory.
config::Config Config(std::string framework, std::vector<std::string> targets,
                      std::vector<std::string> sources) {
  config::Config c;
  c.version = 1;
  c.framework = std::move(framework);
  c.source_language = "en";
  c.target_languages = std::move(targets);
  c.source_paths = std::move(sources);
  return c;
}

// What the adapters of these tests work with.
frameworks::AdapterServices Services() {
  // AdapterServices refers to its pool and clock instead of copying them
  // (TheAdapterComesFromTheRun compares their addresses), so both are static and outlive each
  // adapter made from them.
  static platform::WorkerPool pool(1);
  static testsupport::FakeClock clock;
  return {pool, clock};
}

// Makes a new adapter on each call, so a second report after a write reads the files again through
// a fresh one. A failure at any step is passed on as the result's error, which the tests print.
clierror::Result<StatusReport> Report(const config::Config& config) {
  auto adapter = frameworks::GetAdapter(config.framework, Services());
  if (!adapter) return clierror::Fail(adapter.error());
  auto entries = (*adapter)->ExtractStrings(config.source_paths);
  if (!entries) return clierror::Fail(entries.error());
  // Warnings sent to this stream are dropped with it; callers get the report alone.
  std::ostringstream err;
  return BuildStatusReport(config, **adapter, *entries, err);
}

// Adds to `entries` the plural forms `language` needs that their groups lack, as a complete
// translation holds them (Italian has a "many" form English lacks).
void AddFormsTheLanguageNeeds(frameworks::FrameworkAdapter& adapter, const std::string& language,
                              std::vector<frameworks::StringEntry>& entries) {
  std::map<std::string, std::set<std::string, std::less<>>> forms_of_group;
  std::map<std::string, frameworks::StringEntry> example_of_group;
  for (const frameworks::StringEntry& e : entries) {
    // A plain string has no plural form and belongs to no group, so it needs nothing added.
    if (e.plural_form.empty()) continue;
    const std::string group = frameworks::PluralGroupIdentity(e.key, e.plural_variable);
    forms_of_group[group].insert(e.plural_form);
    // try_emplace keeps the first entry seen of each group; its key, variable and value serve as
    // the model for the forms added later.
    example_of_group.try_emplace(group, e);
  }
  frameworks::NeededPluralForms needed(adapter);
  // Walks the collected groups and not `entries`, because the push_back below may reallocate that
  // vector and would invalidate a loop over it.
  for (const auto& [group, forms] : forms_of_group) {
    for (const std::string& form : needed.For(language, forms, group)) {
      // Forms the source already has are skipped, so no form is entered twice. With "one" and
      // "other" in the group and Italian needing "many" too, just "many" is appended.
      if (forms.contains(form)) continue;
      entries.push_back(example_of_group.at(group));
      entries.back().plural_form = form;
    }
  }
}

// Every fixture: a language nobody translated yet reads "new" with 0 translated and its target
// file "new"; once every string (and every plural form the language needs) is written into it,
// "complete" with the file "present".
TEST(StatusReportTest, CountsWhatEachTargetTranslates) {
  // Each row has exactly one source path and one target language, because the body writes to
  // source_paths[0] and target_languages[0] alone and expects one target file.
  const Fixture fixtures[] = {
      {"android", Config("android", {"it"}, {"app/src/main/res/values/strings.xml"})},
      {"go-i18n", Config("go-i18n", {"it"}, {"locales/en.json"})},
      {"react", Config("react", {"it"}, {"public/locales/en/translation.json"})},
      {"react-native", Config("react-native", {"it"}, {"src/locales/en.json"})},
      {"flutter", Config("flutter", {"it"}, {"lib/l10n/app_en.arb"})},
      {"phoenix", Config("phoenix", {"fr"}, {"priv/gettext/default.pot"})},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    TestProject project(f.name);
    ScopedChdir in_project(project.dir());
    auto before = Report(f.config);
    ASSERT_TRUE(before) << before.error().Text();
    // With no source strings, the comparisons of counts below would hold as 0 == 0 and show
    // nothing.
    ASSERT_GT(before->total_source_strings, 0);
    ASSERT_EQ(before->languages.size(), 1u);
    const StatusLanguage& fresh = before->languages[0];
    EXPECT_EQ(fresh.state, "new");
    EXPECT_EQ(fresh.translated_string_count, 0);
    EXPECT_EQ(fresh.missing_string_count, before->total_source_strings);
    ASSERT_EQ(fresh.target_files.size(), 1u);
    EXPECT_FALSE(fresh.target_files[0].exists);
    EXPECT_EQ(fresh.target_files[0].state, "new");

    auto adapter = frameworks::GetAdapter(f.config.framework, Services());
    auto entries = (*adapter)->ExtractStrings(f.config.source_paths);
    ASSERT_TRUE(entries);
    // The marker makes each value non-empty and different from its source. It is added before the
    // missing plural forms are, so the copied forms carry it too.
    for (frameworks::StringEntry& e : *entries) e.value = "[x] " + e.value;
    AddFormsTheLanguageNeeds(**adapter, f.config.target_languages[0], *entries);
    // The ability is optional: QueryAbility gives null for an adapter that cannot update in place,
    // hence the check before use.
    auto* updater = frameworks::QueryAbility<frameworks::InPlaceUpdater>(**adapter);
    ASSERT_NE(updater, nullptr);
    auto written =
        updater->UpdateStrings(f.config.source_paths[0], f.config.target_languages[0], *entries);
    ASSERT_TRUE(written) << written.error().Text();

    // Counts stay in units of source strings. A plural with "one" and "other" in the source counts
    // 2 even after Italian's "many" is written beside them, so the totals below equal
    // total_source_strings and not the number of entries written.
    auto after = Report(f.config);
    ASSERT_TRUE(after) << after.error().Text();
    const StatusLanguage& done = after->languages[0];
    EXPECT_EQ(done.state, "complete");
    EXPECT_EQ(done.translated_string_count, after->total_source_strings);
    ASSERT_EQ(done.target_files.size(), 1u);
    EXPECT_TRUE(done.target_files[0].exists);
    EXPECT_EQ(done.target_files[0].state, "present");
    EXPECT_EQ(done.target_files[0].string_count, after->total_source_strings);
  }
}

// A language without some of the source's plural forms (Japanese has "other" alone) is complete
// once the forms it uses are written, as translate finds nothing more to send.
TEST(StatusReportTest, FormsALanguageDoesNotUseAreNotMissing) {
  TestProject project("apple");
  ScopedChdir in_project(project.dir());
  // Two source files of different formats under one framework, so the language is complete only
  // when both of their targets are.
  const config::Config config = Config(
      "ios", {"ja"}, {"App/en.lproj/Localizable.stringsdict", "App/Resources/Settings.xcstrings"});
  auto adapter = frameworks::GetAdapter(config.framework, Services());
  ASSERT_TRUE(adapter);
  auto entries = (*adapter)->ExtractStrings(config.source_paths);
  ASSERT_TRUE(entries) << entries.error().Text();
  auto* updater = frameworks::QueryAbility<frameworks::InPlaceUpdater>(**adapter);
  // UpdateStrings takes one source file at a time, while extraction returns the entries of both in
  // one list.
  std::map<std::string, std::vector<frameworks::StringEntry>> by_file;
  // The values go back untouched, in the source language: a string counts as translated because
  // the target holds it, whether or not its text differs from the source.
  for (frameworks::StringEntry e : *entries) by_file[e.file].push_back(e);
  for (const auto& [file, translated] : by_file) {
    auto written = updater->UpdateStrings(file, "ja", translated);
    ASSERT_TRUE(written) << written.error().Text();
  }
  auto report = Report(config);
  ASSERT_TRUE(report) << report.error().Text();
  EXPECT_EQ(report->languages[0].state, "complete");
  EXPECT_EQ(report->languages[0].missing_string_count, 0);
}

// Status writes nothing, so it never warns of plural forms a write would drop (Japanese has no
// "one" for the source's "one" and "other").
TEST(StatusReportTest, WarnsOfNoFormAWriteWouldDrop) {
  TestProject project("apple");
  ScopedChdir in_project(project.dir());
  // Starts with no form recorded as reported. A record left by an earlier test in this process,
  // such as the Japanese write above, could otherwise hold a warning back and let this test pass
  // for the wrong reason.
  platform::ScopedOverride<frameworks::ReportedPluralForms> none_reported(
      frameworks::reported_plural_forms(), {});
  platform::WarningCapture warnings;
  auto report = Report(Config("ios", {"ja"}, {"App/en.lproj/Localizable.stringsdict"}));
  ASSERT_TRUE(report) << report.error().Text();
  // Shows that a Japanese target was really examined, without which the absence of warnings would
  // mean little.
  ASSERT_FALSE(report->languages[0].target_files.empty());
  EXPECT_EQ(warnings.Take(), std::vector<std::string>{});
}

// Existence and state are separate: the file is there, but its one message has an empty msgstr, so
// it counts 0 and reads "new". The header entry, with its empty msgid and filled msgstr, is not
// counted as a string.
TEST(StatusReportTest, AMergedPOWithEmptyTranslationsHoldsNothing) {
  TestProject project("phoenix");
  ScopedChdir in_project(project.dir());
  project.Write("priv/gettext/fr/LC_MESSAGES/default.po",
                "msgid \"\"\nmsgstr \"\"\n\"Language: fr\\n\"\n"
                "\"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n\n"
                "msgid \"Welcome to the shop\"\nmsgstr \"\"\n");
  auto report = Report(Config("phoenix", {"fr"}, {"priv/gettext/default.pot"}));
  ASSERT_TRUE(report) << report.error().Text();
  const StatusLanguage& fr = report->languages[0];
  EXPECT_EQ(fr.translated_string_count, 0);
  EXPECT_EQ(fr.state, "new");
  ASSERT_EQ(fr.target_files.size(), 1u);
  EXPECT_TRUE(fr.target_files[0].exists);
  EXPECT_EQ(fr.target_files[0].string_count, 0);
  EXPECT_EQ(fr.target_files[0].state, "new");
}

// A target file's row counts what its language's line counts: a plural entry as many strings as
// the source's forms once every form the language needs is there, and none before. Russian needs
// three forms (one, few, many) where the source has two (one, other).
TEST(StatusReportTest, ATargetFileCountsAPluralEntryAsTheSourceDoes) {
  // The rule maps a number to a msgstr index: 1 and 21 give 0, 2 and 22 give 1, 5 gives 2. The
  // teens go to 2 as well: 11 is excluded by n%100 != 11, and 12 fails the range test on n%100.
  const std::string header =
      "msgid \"\"\nmsgstr \"\"\n\"Language: ru\\n\"\n"
      "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100 != 11 ? 0 : n%10>=2 && n%10<=4 && "
      "(n%100<10||n%100>=20) ? 1 : 2);\\n\"\n\n";
  const std::string welcome = "msgid \"Welcome to the shop\"\nmsgstr \"Добро пожаловать\"\n\n";
  // Ends after msgstr[1] with no blank line, so that msgstr[2] can be appended to the same entry;
  // used as it is, it makes the incomplete entry of the last case.
  const std::string plural_start =
      "msgid \"%{count} item in your cart\"\nmsgid_plural \"%{count} items in your cart\"\n"
      "msgstr[0] \"%{count} товар\"\nmsgstr[1] \"%{count} товара\"\n";
  const std::string plural = plural_start + "msgstr[2] \"%{count} товаров\"\n\n";
  // Expected counts add 1 for the plain string and 2 for a whole plural entry, though it holds
  // three forms: 1 + 2 = 3. An entry with two of its three forms adds 0, not 2.
  const struct Case {
    const char* name;
    std::optional<std::string> ru;  // none: the fixture's own file
    int64_t strings;
  } kCases[] = {
      {"the fixture's file, whose plural lacks its third form", std::nullopt, 1},
      {"a whole plural entry alone", header + plural, 2},
      {"a plain string and a whole plural entry", header + welcome + plural, 3},
      {"a plural entry without its third form", header + plural_start, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestProject project("phoenix");
    ScopedChdir in_project(project.dir());
    if (c.ru) project.Write("priv/gettext/ru/LC_MESSAGES/default.po", *c.ru);
    const config::Config config = Config("phoenix", {"ru"}, {"priv/gettext/default.pot"});
    auto report = Report(config);
    ASSERT_TRUE(report) << report.error().Text();
    const StatusLanguage& ru = report->languages[0];
    EXPECT_EQ(ru.translated_string_count, c.strings);
    ASSERT_EQ(ru.target_files.size(), 1u);
    EXPECT_EQ(ru.target_files[0].string_count, c.strings);
    // In the last case the file exists but counts 0, so it reads "new".
    EXPECT_EQ(ru.target_files[0].state, c.strings > 0 ? "present" : "new");
  }
}

// "./locales/en.json" names the same file as "locales/en.json". It gets no row of its own, the
// path is shown without "./", and the total must match the single row, so its strings are not
// added a second time.
TEST(StatusReportTest, ASourcePathListedTwiceAppearsOnce) {
  TestProject project("go-i18n");
  ScopedChdir in_project(project.dir());
  auto report = Report(Config("go-i18n", {"de"}, {"locales/en.json", "./locales/en.json"}));
  ASSERT_TRUE(report) << report.error().Text();
  ASSERT_EQ(report->source_files.size(), 1u);
  EXPECT_EQ(report->source_files[0].path, "locales/en.json");
  EXPECT_EQ(report->source_files[0].string_count, report->total_source_strings);
}

// The command makes its adapter through its run, with the run's services.
TEST(StatusRunTest, TheAdapterComesFromTheRun) {
  TestProject project("go-i18n");
  project.WriteConfig({.framework = "go-i18n",
                       .source_language = "en",
                       .target_languages = {"de"},
                       .source_paths = {"locales/en.json"}});
  ScopedChdir in_project(project.dir());
  std::istringstream in;
  std::ostringstream out, err;
  platform::IOStreams io{&in, &out, &err};
  testsupport::FakeClock clock;
  RunContext run(io, clock, std::make_shared<platform::WorkerPool>(1));
  std::vector<std::string> asked;
  // Records the framework asked for and passes the call on to the real registry, so the run
  // completes as usual. Comparing addresses proves that the run's own pool and clock arrive, not
  // equal copies.
  run.seams.adapters = [&](std::string_view framework, const frameworks::AdapterServices& services)
      -> clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>> {
    asked.emplace_back(framework);
    EXPECT_EQ(&services.pool, &run.pool());
    EXPECT_EQ(&services.clock, &clock);
    return frameworks::GetAdapter(framework, services);
  };
  ASSERT_TRUE(RunStatus(run, /*json=*/true)) << err.str();
  EXPECT_EQ(asked, std::vector<std::string>{"go-i18n"});
  auto document = nlohmann::ordered_json::parse(out.str());
  EXPECT_EQ(document["framework"], "go-i18n");
  EXPECT_GT(document["total_source_strings"].get<int64_t>(), 0);

  // Now the run's adapter source refuses. RunStatus must replace that error's text, "no adapter",
  // with one that names the configured framework.
  run.seams.adapters = [](std::string_view, const frameworks::AdapterServices&)
      -> clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>> {
    return clierror::Fail(clierror::Plain("no adapter"));
  };
  auto refused = RunStatus(run, /*json=*/false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "Unsupported framework: go-i18n");
}

// A failed --json run prints translate's error document and nothing else; the human form prints
// nothing on standard output.
TEST(StatusRunTest, AFailureWithJSONPrintsTheErrorDocument) {
  TestProject project("go-i18n");  // no configuration
  ScopedChdir in_project(project.dir());
  for (bool json : {false, true}) {
    std::istringstream in;
    std::ostringstream out, err;
    platform::IOStreams io{&in, &out, &err};
    testsupport::FakeClock clock;
    RunContext run(io, clock, std::make_shared<platform::WorkerPool>(1));
    auto failed = RunStatus(run, json);
    ASSERT_FALSE(failed);
    // The human form leaves standard output empty, which is not valid JSON, so the loop moves on
    // before parsing.
    if (!json) {
      EXPECT_EQ(out.str(), "");
      continue;
    }
    // parse accepts exactly one document, so any other text on standard output would make it
    // throw.
    auto document = nlohmann::ordered_json::parse(out.str());
    EXPECT_EQ(document, nlohmann::ordered_json::parse(R"({"status": "error",
        "error": "Failed to load configuration: Configuration file not found: .velkorin.yml",
        "message": "Run 'velkorin init' to create a configuration file."})"));
  }
}

TEST(StatusOutputTest, TextAndJSONDocument) {
  StatusReport report;
  report.project_name = "shop";
  report.framework = "go-i18n";
  report.source_language = "en";
  report.target_languages = {"de", "fr"};
  report.total_source_strings = 3;
  report.source_files = {{.path = "locales/en.json", .string_count = 3}};
  // One language partly translated (1 + 2 = 3) and one not begun, because the text differs:
  // "missing" shows the number missing in parentheses, "new" shows the word alone.
  report.languages = {
      {.language = "de",
       .state = "missing",
       .source_string_count = 3,
       .translated_string_count = 1,
       .missing_string_count = 2,
       .target_files =
           {{.path = "locales/de.json", .string_count = 1, .exists = true, .state = "present"}}},
      {.language = "fr",
       .state = "new",
       .source_string_count = 3,
       .translated_string_count = 0,
       .missing_string_count = 3,
       .target_files = {
           {.path = "locales/fr.json", .string_count = 0, .exists = false, .state = "new"}}}};
  report.do_not_translate = {"<Shop> & Co"};
  std::ostringstream text;
  PrintStatusHuman(report, text);
  EXPECT_EQ(text.str(),
            "Project: shop (Go (go-i18n))\nConfig: .velkorin.yml\n\nLanguages:\n  Source: en\n"
            "  Targets: de, fr\n\nSource Files:\n  locales/en.json - 3 strings (source)\n\n"
            "Translation Status:\n  de - 1/3 strings (2 missing)\n"
            "    locales/de.json - 1 strings (present)\n  fr - 0/3 strings (new)\n"
            "    locales/fr.json - 0 strings (new)\n\nDo Not Translate: <Shop> & Co\n");
  const std::string json = StatusReportJSON(report);
  // Checked on the raw text, since parsing turns the escapes back into the characters. The human
  // text above prints the same term unescaped.
  EXPECT_THAT(json, HasSubstr("\\u003cShop\\u003e \\u0026 Co"));
  auto document = nlohmann::ordered_json::parse(json);
  EXPECT_EQ(document["languages"][1]["target_files"][0]["exists"], false);
  // ordered_json keeps the keys as the document has them, where plain nlohmann::json would sort
  // them, so this list checks their order as well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"project_name", "framework", "config_path", "source_language",
                                      "target_languages", "total_source_strings", "source_files",
                                      "languages", "do_not_translate"}));
}

// Counts are plain numbers in the text as in the JSON document (only translate's quota groups
// its digits).
TEST(StatusOutputTest, CountsArePlainNumbers) {
  // The numbers have four and five digits, so a thousands separator would show, and they add up:
  // 1234 + 11111 = 12345.
  StatusReport report;
  report.framework = "go-i18n";
  report.target_languages = {"de"};
  report.total_source_strings = 12345;
  report.source_files = {{.path = "locales/en.json", .string_count = 12345}};
  report.languages = {
      {.language = "de",
       .state = "missing",
       .source_string_count = 12345,
       .translated_string_count = 1234,
       .missing_string_count = 11111,
       .target_files = {
           {.path = "locales/de.json", .string_count = 1234, .exists = true, .state = "present"}}}};
  std::ostringstream text;
  PrintStatusHuman(report, text);
  EXPECT_THAT(text.str(), HasSubstr("  locales/en.json - 12345 strings (source)\n"));
  EXPECT_THAT(text.str(), HasSubstr("  de - 1234/12345 strings (11111 missing)\n"
                                    "    locales/de.json - 1234 strings (present)\n"));
  EXPECT_THAT(StatusReportJSON(report), HasSubstr("\"total_source_strings\": 12345"));
}

}  // namespace
}  // namespace velkorin::commands
