#include "commands/translate/scan.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/translate/report.h"
#include "commands/translate/scan_spinner.h"
#include "commands/translate/target_languages.h"
#include "commands/translate/translate_test_support.h"
#include "frameworks/file_probes.h"
#include "tests/support/common/fake_clock.h"
#include "tests/support/common/warnings.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using frameworks::StringEntry;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::Plain;
using testing::PluralForm;
using testing::ScriptedAdapter;
using testing::ScriptedCheckedAdapter;
using testing::ScriptedPluralAdapter;
using testing::ScriptedWarningAdapter;
using ::testing::UnorderedElementsAre;

std::vector<std::string> IDs(const EntryList& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(frameworks::UniqueID(e));
  return ids;
}

// Each test scans in a fresh working directory with a scripted adapter; the adapter handed
// out is a copy of `prototype`, made when the scan asks for it.
template <typename Adapter>
class ScanFixture : public ::testing::Test {
 protected:
  ScanFixture() : chdir_(dir_.path()) {
    t_.run.seams.adapters = [this](std::string_view framework, const frameworks::AdapterServices&)
        -> clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>> {
      if (framework != "go-i18n") {
        return clierror::Fail(clierror::Plain("unsupported framework"));
      }
      return std::make_unique<Adapter>(prototype);
    };
    cfg.framework = "go-i18n";
    cfg.source_language = "en";
    cfg.target_languages = {"de", "fr"};
    cfg.source_paths = {"locales/en.json"};
  }

  // A lockfile on disk that records `entries` as translated.
  void SeedLockfile(const std::vector<StringEntry>& entries) {
    lockfile::Lockfile lock = lockfile::NewLockfile(t_.clock);
    lock.UpdateEntries(entries);
    testsupport::WriteFile(dir_.path() + "/.velkorin.lock", *lockfile::SerializeLockfile(lock));
  }

  ScanResult Scan(const TranslateOptions& options = {}) {
    ScanOutcome outcome = ScanStrings(cfg, options, t_.run);
    EXPECT_TRUE(outcome.status) << outcome.status.error().Text();
    EXPECT_TRUE(outcome.result.has_value());
    return std::move(*outcome.result);
  }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir chdir_;
  // A run of `thread_budget` threads that makes its adapters as the fixture's run does.
  std::unique_ptr<testing::TestRun> RunOf(size_t thread_budget) {
    auto other = std::make_unique<testing::TestRun>(thread_budget);
    other->run.seams = t_.run.seams;
    return other;
  }

  Adapter prototype;
  testing::TestRun t_;
  RunContext& run_ = t_.run;
  std::ostringstream& out = t_.out;
  std::ostringstream& err = t_.err;
  config::Config cfg;
};

using ScanTest = ScanFixture<ScriptedAdapter>;
using PluralScanTest = ScanFixture<ScriptedPluralAdapter>;
using WarningScanTest = ScanFixture<ScriptedWarningAdapter>;

TEST_F(ScanTest, NoLockfileSendsWhatTargetsLackAndRecordsTheRest) {
  prototype.entries = {Plain("a", "A"), Plain("b", "B"), Plain("c", "C")};
  prototype.existing["de"] = {"a", "b"};
  prototype.existing["fr"] = {"a"};
  ScanResult scan = Scan();
  EXPECT_EQ(scan.total_source_strings, 3);
  EXPECT_EQ(scan.new_strings.size(), 3u);
  EXPECT_THAT(scan.modified_strings, IsEmpty());
  EXPECT_THAT(IDs(scan.strings_by_language.at("de")), ElementsAre("c"));
  EXPECT_THAT(IDs(scan.strings_by_language.at("fr")), ElementsAre("b", "c"));
  ASSERT_TRUE(scan.lockfile);
  // Only "a" is held by every selected target: it is remembered as translated.
  EXPECT_EQ(scan.lockfile->GetStringHash("a"), lockfile::HashString("A"));
  EXPECT_EQ(scan.lockfile->GetStringHash("b"), "");
  EXPECT_EQ(scan.lockfile->Count(), 1u);
  EXPECT_EQ(scan.lockfile->source_files.at("en.json").size(), 3u);

  TranslateOptions dry;
  dry.dry_run = true;
  EXPECT_EQ(Scan(dry).lockfile->Count(), 0u);
}

// A language whose targets hold nothing yet needs every string in each file that holds it; the
// other is judged key by key.
TEST_F(ScanTest, TargetsHoldingNothingNeedEveryStringInEveryFileOfIt) {
  prototype.entries = {Plain("a", "A", "one.json"), Plain("a", "A", "two.json"),
                       Plain("b", "B", "one.json")};
  prototype.existing["fr"] = {"a"};
  ScanResult scan = Scan();
  using Files = std::vector<std::string>;
  EXPECT_THAT(
      scan.needed_by_language.at("de").ToMap(),
      UnorderedElementsAre(Pair("a", Files{"one.json", "two.json"}), Pair("b", Files{"one.json"})));
  EXPECT_THAT(IDs(scan.strings_by_language.at("de")), ElementsAre("a", "b"));
  EXPECT_THAT(scan.needed_by_language.at("fr").ToMap(),
              UnorderedElementsAre(Pair("b", Files{"one.json"})));
}

TEST_F(ScanTest, ChangedStringsGoToEveryLanguage) {
  SeedLockfile({Plain("same", "S"), Plain("changed", "old text")});
  prototype.entries = {Plain("same", "S"), Plain("changed", "new text"), Plain("fresh", "F")};
  prototype.existing["de"] = {"same", "changed", "fresh"};
  prototype.existing["fr"] = {"same", "changed"};
  ScanResult scan = Scan();
  EXPECT_THAT(IDs(scan.new_strings), ElementsAre("fresh"));
  EXPECT_THAT(IDs(scan.modified_strings), ElementsAre("changed"));
  EXPECT_THAT(IDs(scan.strings_by_language.at("de")), ElementsAre("changed"));
  EXPECT_THAT(IDs(scan.strings_by_language.at("fr")), ElementsAre("changed", "fresh"));
  // A changed string is never recorded by the scan; "fresh" is still queued for fr.
  EXPECT_EQ(scan.lockfile->GetStringHash("changed"), lockfile::HashString("old text"));
  EXPECT_EQ(scan.lockfile->GetStringHash("fresh"), "");
}

TEST_F(ScanTest, FileFilterKeepsOtherFilesInTheSourceMap) {
  lockfile::Lockfile seeded = lockfile::NewLockfile(t_.clock);
  seeded.SetSourceFiles({Plain("x", "X", "other.json"), Plain("old", "O", "en.json")});
  seeded.UpdateEntry(Plain("x", "X", "other.json"));
  testsupport::WriteFile(".velkorin.lock", *lockfile::SerializeLockfile(seeded));
  prototype.entries = {Plain("a", "A", "en.json"), Plain("x", "X", "other.json")};

  TranslateOptions options;
  options.file = "en.json";
  ScanResult scan = Scan(options);
  EXPECT_EQ(scan.total_source_strings, 2);
  EXPECT_THAT(IDs(scan.strings_by_language.at("de")), ElementsAre("a"));
  EXPECT_EQ(scan.lockfile->source_files.at("other.json"),
            lockfile::KeyList{lockfile::EncodeLockfileKey("x")});
  EXPECT_EQ(scan.lockfile->source_files.at("en.json"),
            lockfile::KeyList{lockfile::EncodeLockfileKey("a")});

  // A --file that matches nothing: nothing to send, the full total, its own list dropped.
  options.file = "./en.json";
  scan = Scan(options);
  EXPECT_EQ(scan.total_source_strings, 2);
  EXPECT_THAT(scan.strings_by_language, IsEmpty());
  EXPECT_THAT(scan.new_strings, IsEmpty());
  EXPECT_TRUE(scan.lockfile->source_files.contains("other.json"));
  EXPECT_TRUE(scan.lockfile->source_files.contains("en.json"));  // the one on disk, untouched
}

TEST_F(ScanTest, TargetSelection) {
  cfg.target_languages = {"fr", "de", "es"};
  EXPECT_THAT(FilterTargetLanguages(cfg.target_languages, "es, fr"), ElementsAre("fr", "es"));
  EXPECT_THAT(FilterTargetLanguages(cfg.target_languages, "ES"), IsEmpty());
  EXPECT_THAT(FilterTargetLanguages(cfg.target_languages, " ,de,,"), ElementsAre("de"));

  prototype.entries = {Plain("a", "A")};
  TranslateOptions options;
  options.target = "es, fr";
  ScanResult scan = Scan(options);
  EXPECT_THAT(prototype.asked, IsEmpty());  // the prototype itself is never used
  EXPECT_EQ(scan.strings_by_language.size(), 2u);
  EXPECT_TRUE(scan.strings_by_language.contains("es"));

  options.target = "ES";
  ScanOutcome bad = ScanStrings(cfg, options, t_.run);
  ASSERT_FALSE(bad.status);
  EXPECT_EQ(bad.status.error().Text(), "Invalid target language: ES");
  ASSERT_TRUE(bad.result && bad.result->adapter);
}

TEST_F(ScanTest, AllModeAndSummary) {
  prototype.entries = {Plain("a", "A"), Plain("b", "B")};
  prototype.existing["de"] = {"a", "b"};
  TranslateOptions options;
  options.all = true;
  ScanResult scan = Scan(options);
  EXPECT_EQ(scan.strings_by_language.at("de").size(), 2u);
  EXPECT_EQ(scan.strings_by_language.at("fr").size(), 2u);
  EXPECT_THAT(scan.new_strings, IsEmpty());
  EXPECT_EQ(scan.lockfile->Count(), 0u);
  DisplayScanSummary(run_, scan, options);
  EXPECT_EQ(out.str(),
            "\nString Scan Results\n----------------------------------------\n"
            "Total source strings: 2\nMode: Translating all strings (--all flag)\n\n"
            "Strings to translate per language:\n  de: 2 strings\n  fr: 2 strings\n");

  out.str("");
  prototype.entries.clear();
  scan = Scan(options);  // --all with no strings still lists every language
  EXPECT_EQ(scan.strings_by_language.at("de").size(), 0u);

  out.str("");
  scan = Scan();
  DisplayScanSummary(run_, scan, {});
  EXPECT_EQ(out.str(),
            "\nString Scan Results\n----------------------------------------\n"
            "Total source strings: 0\nNew strings: 0\nModified strings: 0\n\n"
            "Strings to translate per language:\n  (no translations needed)\n");
}

// A plural group is one message: a target lacking any form the language uses (its CLDR
// categories: fr also has "many") gets the whole group; forms it does not use are never needed.
TEST_F(ScanTest, APluralGroupIsSentWholeWhenTheTargetLacksAFormItUses) {
  cfg.target_languages = {"de", "fr", "ja"};
  prototype.entries = {PluralForm("n", "one", "1"), PluralForm("n", "other", "2")};
  prototype.existing["de"] = {"n.one"};
  prototype.existing["fr"] = {"n.one", "n.other"};
  prototype.existing["ja"] = {"n.other"};
  ScanResult scan = Scan();
  EXPECT_THAT(IDs(scan.strings_by_language.at("de")), ElementsAre("n.one", "n.other"));
  EXPECT_THAT(IDs(scan.strings_by_language.at("fr")), ElementsAre("n.one", "n.other"));
  EXPECT_FALSE(scan.strings_by_language.contains("ja"));
  // Only the forms the target lacks are written back.
  EXPECT_THAT(scan.needed_by_language.at("de").ToMap(), UnorderedElementsAre(Pair("n.other", _)));
  EXPECT_THAT(scan.needed_by_language.at("fr").ToMap(), UnorderedElementsAre(Pair("n.many", _)));
}

using CheckedScanTest = ScanFixture<ScriptedCheckedAdapter>;

// Each language's target is checked with the entries sent plus exactly the forms its own rule
// adds: what one language added is not left in the next language's check.
TEST_F(CheckedScanTest, EachTargetIsCheckedWithItsOwnPluralForms) {
  cfg.target_languages = {"fr", "de", "ru", "ja"};
  prototype.entries = {Plain("hi", "Hi"), PluralForm("n", "one", "1"),
                       PluralForm("n", "other", "2")};
  // The adapter handed out is a copy; the scan's own adapter did the checks.
  ScanResult scan = Scan();
  auto* adapter = dynamic_cast<ScriptedCheckedAdapter*>(scan.adapter.get());
  ASSERT_NE(adapter, nullptr);
  EXPECT_THAT(
      adapter->checked,
      ElementsAre(
          Pair("de", ElementsAre(ElementsAre("hi", "n.one", "n.other"))),
          Pair("fr", ElementsAre(ElementsAre("hi", "n.one", "n.other", "n.many"))),
          Pair("ja", ElementsAre(ElementsAre("hi", "n.one", "n.other"))),
          Pair("ru", ElementsAre(ElementsAre("hi", "n.one", "n.other", "n.few", "n.many")))));
}

// Counted by the slots of the scan's ids, distinct strings are what counting their ids gives: a
// plain string spelt like a plural form's id is one string.
TEST_F(ScanTest, DistinctStringsCountedBySlotAsByID) {
  prototype.entries = {Plain("n.one", "1"), PluralForm("n", "one", "1"),
                       PluralForm("n", "other", "2"), Plain("x", "X")};
  prototype.existing["fr"] = {"x"};
  ScanResult scan = Scan();
  EXPECT_EQ(DistinctSourceStringCount(scan.strings_by_language), 3u);
  EXPECT_EQ(DistinctSourceStringCount(scan.strings_by_language, &scan.slot_of_entry), 3u);
}

TEST_F(PluralScanTest, GettextGroupCountsOnlyWhenComplete) {
  cfg.target_languages = {"ru", "uk", "ja"};
  prototype.required_forms = {{"ru", {"one", "few", "many"}}, {"uk", {"one", "few", "many"}}};
  prototype.entries = {PluralForm("apples", "one", "1"), PluralForm("apples", "other", "n"),
                       Plain("hi", "Hi")};
  prototype.existing["ru"] = {"apples.one", "apples.few", "hi"};
  prototype.existing["uk"] = {"apples.one", "apples.few", "apples.many", "hi"};
  prototype.existing["ja"] = {"apples.other", "hi"};  // no forms named: ja's CLDR "other"
  ScanResult scan = Scan();
  EXPECT_THAT(IDs(scan.strings_by_language.at("ru")), ElementsAre("apples.one", "apples.other"));
  EXPECT_FALSE(scan.strings_by_language.contains("uk"));
  EXPECT_FALSE(scan.strings_by_language.contains("ja"));

  // A plural variable names the group "key.variable".
  StringEntry with_var = PluralForm("k", "one", "1", "en.json", "count");
  ScriptedPluralAdapter adapter;
  adapter.required_forms["ru"] = {"one"};
  EXPECT_THAT(SourceUIDsWithExistingTargetTranslations(adapter, {with_var}, {"k.count.one"}, "ru"),
              UnorderedElementsAre("k.count.one"));
  EXPECT_THAT(SourceUIDsWithExistingTargetTranslations(adapter, {with_var}, {"k.one"}, "ru"),
              IsEmpty());
}

TEST_F(ScanTest, Failures) {
  cfg.framework = "xyz";
  ScanOutcome unsupported = ScanStrings(cfg, {}, t_.run);
  ASSERT_FALSE(unsupported.status);
  EXPECT_EQ(unsupported.status.error().Text(), "Unsupported framework: xyz");
  EXPECT_FALSE(unsupported.result.has_value());

  cfg.framework = "go-i18n";
  prototype.extract_error = clierror::Plain("failed to extract strings from x: denied");
  ScanOutcome extraction = ScanStrings(cfg, {}, t_.run);
  ASSERT_FALSE(extraction.status);
  EXPECT_EQ(extraction.status.error().Text(),
            "Failed to extract strings: failed to extract strings from x: denied");
  ASSERT_TRUE(extraction.result && extraction.result->adapter);

  prototype.extract_error.reset();
  prototype.entries = {Plain("a", "A")};
  cfg.target_languages = {"de", "fr", "es"};
  prototype.existing_errors.emplace("fr", clierror::Plain("bad file"));
  ScanOutcome keys = ScanStrings(cfg, {}, t_.run);
  ASSERT_FALSE(keys.status);
  EXPECT_EQ(keys.status.error().Text(), "Failed to get existing keys for fr: bad file");
  // Every language is read, so that all broken targets are named at once.
  auto* used = dynamic_cast<ScriptedAdapter*>(keys.result->adapter.get());
  EXPECT_THAT(used->asked, ElementsAre("de", "fr", "es"));
  prototype.existing_errors.emplace("es", clierror::Plain("bad table"));
  ScanOutcome two = ScanStrings(cfg, {}, t_.run);
  ASSERT_FALSE(two.status);
  EXPECT_EQ(two.status.error().Text(),
            "Failed to get existing keys for fr: bad file\n"
            "Failed to get existing keys for es: bad table");
  prototype.existing_errors.erase("es");

  testsupport::WriteFile(".velkorin.lock", "version: 2\nentries: {}\n");
  ScanOutcome version = ScanStrings(cfg, {}, t_.run);
  ASSERT_FALSE(version.status);
  EXPECT_THAT(version.status.error().Text(), HasSubstr("Failed to load lockfile: "));
}

// The lockfile is read while the strings are extracted, but a damaged one is moved aside only
// once the extraction has succeeded.
TEST_F(ScanTest, DamagedLockfileIsMovedAsideOnlyAfterASuccessfulExtraction) {
  auto backups = [&] {
    size_t n = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir_.path())) {
      n += item.path().filename().string().starts_with(".velkorin.lock.invalid-") ? 1 : 0;
    }
    return n;
  };
  testsupport::CapturedWarnings warnings;
  const std::string damaged = "entries: [unclosed\n";
  testsupport::WriteFile(".velkorin.lock", damaged);
  prototype.extract_error = clierror::Plain("failed to extract strings from x: denied");
  EXPECT_FALSE(ScanStrings(cfg, {}, t_.run).status);
  EXPECT_EQ(testsupport::ReadFile(".velkorin.lock"), damaged);
  EXPECT_EQ(backups(), 0u);
  EXPECT_EQ(warnings.text(), "");

  prototype.extract_error.reset();
  prototype.entries = {Plain("a", "A")};
  ScanResult scan = Scan();
  EXPECT_EQ(IDs(scan.new_strings), std::vector<std::string>{"a"});
  EXPECT_FALSE(std::filesystem::exists(".velkorin.lock"));
  EXPECT_EQ(backups(), 1u);
  EXPECT_THAT(warnings.text(), HasSubstr("invalid lockfile moved to .velkorin.lock.invalid-"));
}

// A large project: a 256 KiB source of 2,500 strings in eight languages, each lacking its own
// eighth of them. The languages are read side by side, and the result and the failures (all
// named, in configuration order) are the same as read one after another.
constexpr int kLargeCount = 2500;
const std::vector<std::string> kEightLanguages = {"de", "fr", "es", "it", "nl", "pt", "sv", "da"};

void ScriptLargeProject(config::Config& cfg, ScriptedAdapter& prototype) {
  cfg.target_languages = kEightLanguages;
  // The scripted adapter reads no file; the source's size is what makes the project large.
  testsupport::WriteFile(cfg.source_paths.front(), std::string(256 * 1024, ' '));
  for (int i = 0; i < kLargeCount; ++i) {
    prototype.entries.push_back(Plain("k" + std::to_string(i), "T"));
    for (size_t j = 0; j < kEightLanguages.size(); ++j) {
      if (static_cast<size_t>(i) % kEightLanguages.size() != j) {
        prototype.existing[kEightLanguages[j]].insert("k" + std::to_string(i));
      }
    }
  }
}

TEST_F(ScanTest, LargeProjectReadsItsLanguagesSideBySide) {
  ScriptLargeProject(cfg, prototype);
  ScanResult scan = Scan();
  ASSERT_EQ(scan.strings_by_language.size(), kEightLanguages.size());
  for (size_t j = 0; j < kEightLanguages.size(); ++j) {
    std::vector<std::string> expected;
    for (int i = static_cast<int>(j); i < kLargeCount; i += 8) {
      expected.push_back("k" + std::to_string(i));
    }
    EXPECT_EQ(IDs(scan.strings_by_language.at(kEightLanguages[j])), expected) << kEightLanguages[j];
  }
  // With a budget of one thread the handed-out adapter reads every language in order; with
  // more, fresh adapters read them side by side and the same scan results.
  auto* used = dynamic_cast<ScriptedAdapter*>(scan.adapter.get());
  EXPECT_EQ(used->asked, kEightLanguages);
  const auto eight = RunOf(8);
  ScanOutcome wide = ScanStrings(cfg, {}, eight->run);
  ASSERT_TRUE(wide.status);
  EXPECT_THAT(dynamic_cast<ScriptedAdapter*>(wide.result->adapter.get())->asked, IsEmpty());
  EXPECT_EQ(wide.result->strings_by_language, scan.strings_by_language);

  prototype.existing_errors.emplace("nl", clierror::Plain("bad nl"));
  prototype.existing_errors.emplace("it", clierror::Plain("bad it"));
  for (int run = 0; run < 5; ++run) {
    ScanOutcome failed = ScanStrings(cfg, {}, run % 2 == 0 ? eight->run : t_.run);
    ASSERT_FALSE(failed.status);
    EXPECT_EQ(failed.status.error().Text(),
              "Failed to get existing keys for it: bad it\n"
              "Failed to get existing keys for nl: bad nl");
  }
}

using SideBySideScanTest = ScanFixture<testing::ScriptedSideBySideAdapter>;

// Checked side by side, the languages warn and fail as checks one after another would: in
// configuration order, every language checked and every refusal named.
TEST_F(SideBySideScanTest, ChecksWarnAndFailInConfigurationOrder) {
  ScriptLargeProject(cfg, prototype);
  const auto eight = RunOf(8);
  std::vector<std::string> in_order;
  for (const std::string& language : kEightLanguages)
    in_order.push_back("checked " + language + "\n");
  {
    testsupport::CapturedWarnings warnings;
    ScanOutcome wide = ScanStrings(cfg, {}, eight->run);
    ASSERT_TRUE(wide.status) << wide.status.error().Text();
    EXPECT_EQ(wide.result->strings_by_language.size(), kEightLanguages.size());
    EXPECT_EQ(warnings.lines(), in_order);
  }
  // A language none of whose strings its target can take is not listed, checked either way.
  prototype.unplaceable = {"fr"};
  for (int run = 0; run < 2; ++run) {
    testsupport::CapturedWarnings warnings;
    ScanOutcome checked = ScanStrings(cfg, {}, run == 0 ? t_.run : eight->run);
    ASSERT_TRUE(checked.status) << checked.status.error().Text();
    EXPECT_FALSE(checked.result->strings_by_language.contains("fr"));
    EXPECT_FALSE(checked.result->needed_by_language.contains("fr"));
    EXPECT_EQ(checked.result->strings_by_language.size(), kEightLanguages.size() - 1);
  }
  prototype.unplaceable.clear();
  prototype.refused = {"nl", "it"};
  for (int run = 0; run < 3; ++run) {
    testsupport::CapturedWarnings warnings;
    ScanOutcome failed = ScanStrings(cfg, {}, run == 0 ? t_.run : eight->run);
    ASSERT_FALSE(failed.status);
    EXPECT_THAT(failed.status.error().Text(), HasSubstr("no it"));
    EXPECT_THAT(failed.status.error().Text(), HasSubstr("no nl"));
    EXPECT_LT(failed.status.error().Text().find("no it"),
              failed.status.error().Text().find("no nl"));
    EXPECT_EQ(warnings.lines(), in_order);
  }
  // A language whose targets cannot be read is named with the refused ones; the others are
  // still checked.
  prototype.existing_errors.emplace("sv", clierror::Plain("bad sv"));
  std::vector<std::string> but_sv = in_order;
  std::erase(but_sv, "checked sv\n");
  for (int run = 0; run < 2; ++run) {
    testsupport::CapturedWarnings warnings;
    ScanOutcome failed = ScanStrings(cfg, {}, run == 0 ? t_.run : eight->run);
    ASSERT_FALSE(failed.status);
    for (const char* named : {"no it", "no nl", "Failed to get existing keys for sv: bad sv"}) {
      EXPECT_THAT(failed.status.error().Text(), HasSubstr(named));
    }
    EXPECT_EQ(warnings.lines(), but_sv);
  }
}

TEST_F(WarningScanTest, AnAdapterThatWarnsReadsItsLanguagesItself) {
  ScriptLargeProject(cfg, prototype);
  ScanResult scan = Scan();
  EXPECT_EQ(scan.strings_by_language.size(), kEightLanguages.size());
  auto* used = dynamic_cast<ScriptedWarningAdapter*>(scan.adapter.get());
  EXPECT_EQ(used->asked, kEightLanguages);
}

TEST_F(WarningScanTest, WarningsAndExportLanguagesAroundTheScan) {
  cfg.target_languages = {"de", "fr"};
  prototype.entries = {Plain("a", "A")};
  prototype.warnings = {{"App.xcodeproj", clierror::Plain("export failed"), ""}};
  TranslateOptions options;
  options.target = "de";
  auto scan = ScanStringsWithSpinner(run_, cfg, options);
  ASSERT_TRUE(scan) << scan.error().Text();
  auto* used = dynamic_cast<ScriptedWarningAdapter*>(scan->adapter.get());
  EXPECT_THAT(used->export_languages, ElementsAre("de", "fr"));  // before --target narrows
  EXPECT_EQ(out.str(), "Scanning project for localizable strings...\n");
  EXPECT_EQ(err.str(), std::string(60, '=') +
                           "\nWARNING: Skipped some inputs (continuing with the rest):\n"
                           "  App.xcodeproj: export failed\n" +
                           std::string(60, '=') + "\n");

  // Also printed when the scan then fails.
  err.str("");
  prototype.extract_error = clierror::Plain("boom");
  EXPECT_FALSE(ScanStringsWithSpinner(run_, cfg, options));
  EXPECT_THAT(err.str(), HasSubstr("export failed"));

  cfg.framework = "ios";
  EXPECT_EQ(ScanSpinnerMessage(cfg),
            "Scanning project for localizable strings (Xcode export — this can take a moment on "
            "larger projects)...");
}

// Writes an Android project of three modules of `per_module` strings each (every tenth a plural
// group of two forms), whose German and French targets hold every other string; gives its source
// paths.
std::vector<std::string> WriteThreeAndroidModules(const std::string& root, size_t per_module) {
  const std::vector<std::string> modules = {"app", "feature1", "feature2"};
  std::vector<std::string> source_paths;
  for (const std::string& module : modules) {
    const std::string res = module + "/src/main/res/";
    std::string source, target;
    for (size_t n = 0; n < per_module; ++n) {
      const std::string key = module + "_string_" + std::to_string(n);
      const std::string text = "Text number " + std::to_string(n) + " of the " + module;
      std::string element =
          n % 10 == 0
              ? "  <plurals name=\"" + key + "\">\n    <item quantity=\"one\">One " + text +
                    "</item>\n    <item quantity=\"other\">%d " + text + "</item>\n  </plurals>\n"
              : "  <string name=\"" + key + "\">" + text + "</string>\n";
      source += element;
      if (n % 2 == 0) target += element;
    }
    auto resources = [](const std::string& body) {
      return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n" + body + "</resources>\n";
    };
    testsupport::WriteFile(root + "/" + res + "values/strings.xml", resources(source));
    for (const char* language : {"de", "fr"}) {
      testsupport::WriteFile(root + "/" + res + "values-" + language + "/strings.xml",
                             resources(target));
    }
    source_paths.push_back(res + "values/strings.xml");
  }
  return source_paths;
}

// An Android project of three modules, large enough to be read side by side: a dry-run scan with
// a budget of one thread gives the same scan as with eight.
TEST(ScanBudgetTest, OneThreadAndEightGiveTheSameDryRunScan) {
  testsupport::TempDir dir;
  testsupport::ScopedChdir chdir(dir.path());
  config::Config cfg;
  cfg.framework = "android";
  cfg.source_language = "en";
  cfg.target_languages = {"de", "fr", "ja", "pl"};
  cfg.source_paths = WriteThreeAndroidModules(dir.path(), 2700);
  // Targets are read side by side from a mebibyte of source files times languages.
  ASSERT_GE(frameworks::RegularFileBytes(cfg.source_paths) * cfg.target_languages.size(),
            uintmax_t{1} << 20);
  // Not a dry run, which keeps no needs.
  TranslateOptions options;
  testing::TestRun one(1), eight(8);
  ScanOutcome narrow = ScanStrings(cfg, options, one.run);
  ScanOutcome wide = ScanStrings(cfg, options, eight.run);
  ASSERT_TRUE(narrow.status) << narrow.status.error().Text();
  ASSERT_TRUE(wide.status) << wide.status.error().Text();
  EXPECT_EQ(narrow.result->strings_by_language.size(), 4u);
  EXPECT_EQ(narrow.result->strings_by_language, wide.result->strings_by_language);
  EXPECT_EQ(narrow.result->needed_by_language, wide.result->needed_by_language);
  EXPECT_EQ(narrow.result->new_strings, wide.result->new_strings);
}

// Records the threads its calls run on; its copies (the fresh adapters of languages read side by
// side) share the record.
class ThreadRecordingAdapter : public testing::ScriptedSideBySideAdapter {
 public:
  struct Record {
    std::mutex mu;
    std::set<std::thread::id> threads;
  };
  std::shared_ptr<Record> record = std::make_shared<Record>();

  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>& paths) override {
    Note();
    return ScriptedAdapter::ExtractStrings(paths);
  }
  clierror::Result<frameworks::ExistingKeys> GetExistingKeys(const std::vector<std::string>& paths,
                                                             const std::string& language) override {
    Note();
    return ScriptedAdapter::GetExistingKeys(paths, language);
  }
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source,
                                                         const std::string& language,
                                                         frameworks::EntryView entries) override {
    Note();
    return ScriptedSideBySideAdapter::CheckUpdate(source, language, entries);
  }

 private:
  void Note() {
    std::lock_guard lock(record->mu);
    record->threads.insert(std::this_thread::get_id());
  }
};

using ThreadScanTest = ScanFixture<ThreadRecordingAdapter>;

// A project large enough to be read and checked side by side: with a budget of one thread, as a
// process pinned to one CPU gets, every step of the scan runs on the scan's own thread.
TEST_F(ThreadScanTest, ABudgetOfOneScansOnTheCallingThreadAlone) {
  ScriptLargeProject(cfg, prototype);
  testsupport::CapturedWarnings warnings;
  ASSERT_EQ(t_.run.pool().thread_budget(), 1u);
  ScanResult narrow = Scan();
  EXPECT_EQ(prototype.record->threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(narrow.strings_by_language.size(), kEightLanguages.size());

  prototype.record->threads.clear();
  const auto eight = RunOf(8);
  ScanOutcome wide = ScanStrings(cfg, {}, eight->run);
  ASSERT_TRUE(wide.status) << wide.status.error().Text();
  EXPECT_EQ(wide.result->strings_by_language, narrow.strings_by_language);
}

// Hands its pool work out only once the test lets it: it extracts one string per call of the
// pool's threads, after the run that made it may be gone.
class GatedAdapter : public testing::ScriptedAdapter {
 public:
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    bool open = false;
    std::atomic<int> pool_calls{0};
    // Waits (with a generous hang limit) until `ready` holds.
    bool WaitFor(const std::function<bool()>& ready) {
      std::unique_lock lock(mu);
      return cv.wait_for(lock, std::chrono::minutes(2), ready);
    }
    void Set(bool Gate::*flag) {
      std::lock_guard lock(mu);
      this->*flag = true;
      cv.notify_all();
    }
  };

  GatedAdapter(std::shared_ptr<Gate> gate, platform::WorkerPool& pool)
      : gate_(std::move(gate)), pool_(pool) {}

  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>&) override {
    gate_->Set(&Gate::started);
    if (!gate_->WaitFor([this] { return gate_->open; })) {
      return clierror::Fail(clierror::Plain("never let through"));
    }
    pool_.ForEachIndex(64, 1, [this](size_t) { gate_->pool_calls.fetch_add(1); });
    return std::vector<StringEntry>{Plain("a", "A")};
  }

 private:
  std::shared_ptr<Gate> gate_;
  platform::WorkerPool& pool_;
};

// Ctrl+C during the scan abandons it: the command ends at once, and the scan, left running
// alone, still has the pool of the run that started it (freed memory would stop the sanitizer
// here) until it ends, and no longer.
TEST(AbandonedScanTest, KeepsTheRunsPoolUntilItEnds) {
  testsupport::TempDir dir;
  testsupport::ScopedChdir chdir(dir.path());
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::ostringstream out, err;
  platform::IOStreams io;
  io.out = &out;
  io.err = &err;
  io.in_fd = io.out_fd = slave;
  io.in_is_terminal = io.out_is_terminal = true;
  // The clock outlives the abandoned scan.
  static testsupport::FakeClock clock;
  config::Config cfg;
  cfg.framework = "go-i18n";
  cfg.source_language = "en";
  cfg.target_languages = {"de"};
  cfg.source_paths = {"locales/en.json"};

  auto gate = std::make_shared<GatedAdapter::Gate>();
  std::weak_ptr<platform::WorkerPool> pool_left;
  {
    auto pool = std::make_shared<platform::WorkerPool>(4);
    pool_left = pool;
    RunContext run(io, clock, std::move(pool));
    run.prompts = testing::NoPrompts();
    run.prompts.interactive = [] { return true; };
    run.seams.adapters = [gate](std::string_view, const frameworks::AdapterServices& services)
        -> clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>> {
      return std::make_unique<GatedAdapter>(gate, services.pool);
    };
    std::atomic<bool> scanning = true;
    std::thread user([&] {
      // Presses Ctrl+C once the scan is under way, reading what the spinner draws meanwhile.
      ASSERT_TRUE(gate->WaitFor([&] { return gate->started; }));
      char drawn[1024];
      while (scanning) {
        if (write(master, "\x03", 1) != 1) break;
        for (int i = 0; i < 20 && scanning; ++i) {
          while (read(master, drawn, sizeof drawn) > 0) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    });
    auto scan = ScanStringsWithSpinner(run, cfg, {});
    scanning = false;
    user.join();
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error().Text(), "Scan cancelled");
  }
  EXPECT_FALSE(pool_left.expired()) << "the abandoned scan holds the run's pool";
  gate->Set(&GatedAdapter::Gate::open);
  for (int i = 0; i < 12000 && !pool_left.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(pool_left.expired()) << "the pool goes with the scan";
  EXPECT_EQ(gate->pool_calls.load(), 64);
  close(master);
  close(slave);
}

}  // namespace
}  // namespace velkorin::commands
