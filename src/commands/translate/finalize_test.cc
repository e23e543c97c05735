#include "commands/translate/finalize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "commands/translate/translate_test_support.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using frameworks::StringEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Plain;
using testing::PluralForm;

// Records acknowledgements; the ids in `failing` fail.
class RecordingAcknowledger : public JobAcknowledger {
 public:
  std::vector<std::string> acknowledged;
  std::set<std::string> failing;
  clierror::Status AcknowledgeJob(const platform::Context&, std::string_view job_id) override {
    acknowledged.emplace_back(job_id);
    if (failing.contains(std::string(job_id))) {
      return clierror::Fail(clierror::Plain("ack refused"));
    }
    return {};
  }
};

class LockfileUpdateTest : public ::testing::Test {
 protected:
  LockfileUpdateTest() {
    char tmpl[] = "/tmp/velkorin-finalize-XXXXXX";
    dir_ = mkdtemp(tmpl);
    config_home_.emplace("XDG_CONFIG_HOME", dir_ + "/config");
    home_.emplace("HOME", dir_);
    lockfile_path_ = dir_ + "/.velkorin.lock";
  }
  ~LockfileUpdateTest() override { std::filesystem::remove_all(dir_); }

  // Runs the update and gives the ids recorded.
  std::set<std::string> Record(frameworks::FrameworkAdapter* adapter,
                               const StringsByLanguage& queued, const WrittenEntries& written,
                               const std::set<std::string>& failed = {}) {
    // What came back is given once by id and once by the slots of an index that knows only
    // some of the ids (the others stay ids): both record the same.
    auto index = std::make_shared<collections::NeededIdIndex>();
    for (const auto& [language, entries] : queued) {
      for (const frameworks::StringEntry& e : entries) {
        if (e.key < "c") index->Add(frameworks::UniqueID(e));
      }
    }
    ReturnedTranslations by_slot;
    for (const auto& [key, entries] : written) {
      AddSuccessfulTranslations(by_slot, key.language, NamesOfReturned(entries, index));
    }
    std::set<std::string> recorded[2];
    for (int pass = 0; pass < 2; ++pass) {
      // A fresh file per call: a save keeps what an earlier save left on disk.
      lockfile::Lockfile lock = lockfile::NewLockfile(run_.clock());
      const std::string path = lockfile_path_ + std::to_string(++saves_);
      auto st = UpdateTranslationLockfile(
          run_, lock, adapter, queued, pass == 0 ? CollectSuccessfulTranslations(written) : by_slot,
          failed, path);
      EXPECT_TRUE(st) << st.error().Text();
      for (const auto& [key, entry] : lock.entries) {
        recorded[pass].insert(lockfile::DecodeLockfileKey(key));
      }
    }
    EXPECT_EQ(recorded[0], recorded[1]);
    return recorded[0];
  }

  std::string dir_;
  // The lockfile's save lock lives under the per-user folder: a private one per test.
  std::optional<testsupport::ScopedEnv> config_home_, home_;
  std::string lockfile_path_;
  int saves_ = 0;
  testing::TestRun t_;
  RunContext& run_ = t_.run;
  std::ostringstream& out_ = t_.out;
};

TEST_F(LockfileUpdateTest, StringIsRecordedOnlyWhenEveryLanguageGotItBack) {
  const StringsByLanguage queued = {
      {"de", {Plain("a", "A"), Plain("b", "B"), Plain("c", "C")}},
      {"fr", {Plain("a", "A"), Plain("c", "C")}},
  };
  // fr's job was not written: "a" and "c" came back for de only and stay unrecorded, so the
  // next run sends them to fr again. "b" was queued for de alone.
  WrittenEntries written = {{{"de", 1, 1}, {Plain("a", "x"), Plain("b", "x"), Plain("c", "x")}}};
  EXPECT_THAT(Record(nullptr, queued, written), ElementsAre("b"));

  written[{"fr", 1, 1}] = {Plain("a", "y"), Plain("c", "y")};
  EXPECT_THAT(Record(nullptr, queued, written), ElementsAre("a", "b", "c"));
  // A string failed in any job is recorded for no language.
  EXPECT_THAT(Record(nullptr, queued, written, {"c"}), ElementsAre("a", "b"));
  EXPECT_THAT(out_.str(), HasSubstr("Lockfile updated (2 entries).\n"));
}

TEST_F(LockfileUpdateTest, RecordsTheSourceHash) {
  lockfile::Lockfile lock = lockfile::NewLockfile(run_.clock());
  const StringsByLanguage queued = {{"de", {Plain("a", "Source text")}}};
  WrittenEntries written = {{{"de", 1, 1}, {Plain("a", "Übersetzung")}}};
  ASSERT_TRUE(UpdateTranslationLockfile(
      run_, lock, nullptr, queued, CollectSuccessfulTranslations(written), {}, lockfile_path_));
  EXPECT_EQ(lock.GetStringHash("a"), lockfile::HashString("Source text"));
  auto on_disk = lockfile::RecoverDiskLockfile(lockfile_path_, run_.clock());
  ASSERT_TRUE(on_disk && *on_disk);
  EXPECT_EQ((*on_disk)->GetStringHash("a"), lockfile::HashString("Source text"));
}

TEST_F(LockfileUpdateTest, PluralGroups) {
  const std::vector<StringEntry> en = {PluralForm("n", "one", "1 file"),
                                       PluralForm("n", "other", "# files")};
  const StringsByLanguage queued = {{"ja", en}};
  const WrittenEntries only_other = {{{"ja", 1, 1}, {PluralForm("n", "other", "x")}}};

  // gettext: the target needs "other" alone, so both source forms are recorded.
  testing::ScriptedPluralAdapter gettext;
  gettext.required_forms["ja"] = {"other"};
  EXPECT_THAT(Record(&gettext, queued, only_other), ElementsAre("n.one", "n.other"));
  // Any other adapter: the target needs its CLDR categories, for ja "other" alone, so the
  // group is complete too; without an adapter every source form must come back.
  testing::ScriptedAdapter plain;
  EXPECT_THAT(Record(&plain, queued, only_other), ElementsAre("n.one", "n.other"));
  EXPECT_THAT(Record(nullptr, queued, only_other), ElementsAre("n.other"));

  // A missing form of the group keeps every entry of the group out, also those that came back.
  const WrittenEntries both = {
      {{"ja", 1, 1}, {PluralForm("n", "one", "x"), PluralForm("n", "other", "x")}}};
  EXPECT_THAT(Record(&plain, queued, both, {"n.one"}), ElementsAre());
  EXPECT_THAT(Record(&plain, queued, both), ElementsAre("n.one", "n.other"));

  // A failed bare-key id blocks the group with a plural variable, and a plain key ending in a
  // plural category counts as a failed plural id of the part before the dot.
  const StringsByLanguage with_variable = {
      {"ja",
       {PluralForm("m", "one", "1", "en.json", "count"),
        PluralForm("m", "other", "2", "en.json", "count"), Plain("title", "T")}}};
  const WrittenEntries all_back = {
      {{"ja", 1, 1},
       {PluralForm("m", "one", "x", "en.json", "count"),
        PluralForm("m", "other", "x", "en.json", "count"), Plain("title", "x")}}};
  EXPECT_THAT(Record(&plain, with_variable, all_back, {"m.one"}), ElementsAre("title"));

  const StringsByLanguage dotted = {
      {"ja", {Plain("title.other", "T"), PluralForm("title", "one", "1")}}};
  const WrittenEntries dotted_back = {
      {{"ja", 1, 1}, {Plain("title.other", "x"), PluralForm("title", "one", "x")}}};
  EXPECT_THAT(Record(&plain, dotted, dotted_back), ElementsAre("title.one", "title.other"));
  EXPECT_THAT(Record(&plain, dotted, dotted_back, {"title.other"}), ElementsAre());
}

TEST_F(LockfileUpdateTest, LegacyResultUnderTheBareKey) {
  // A group with a plural variable whose key has no other group, answered under the bare key.
  const StringsByLanguage queued = {{"ja",
                                     {PluralForm("m", "one", "1", "en.json", "count"),
                                      PluralForm("m", "other", "2", "en.json", "count")}}};
  const WrittenEntries bare = {
      {{"ja", 1, 1}, {PluralForm("m", "one", "x"), PluralForm("m", "other", "x")}}};
  testing::ScriptedAdapter plain;
  EXPECT_THAT(Record(&plain, queued, bare), ElementsAre("m.count.one", "m.count.other"));
}

TEST_F(LockfileUpdateTest, NothingQualifiesStillSaves) {
  EXPECT_THAT(Record(nullptr, {{"de", {Plain("a", "A")}}}, {}), ElementsAre());
  EXPECT_THAT(out_.str(), HasSubstr("Lockfile updated (0 entries).\n"));
  EXPECT_TRUE(std::filesystem::exists(lockfile_path_ + "1"));
}

TEST_F(LockfileUpdateTest, SaveFailureIsReturned) {
  lockfile::Lockfile lock = lockfile::NewLockfile(run_.clock());
  auto st = UpdateTranslationLockfile(run_, lock, nullptr, {}, {}, {}, dir_ + "/missing/dir/lock");
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Text(), ::testing::StartsWith("Warning: failed to save lockfile: "));
}

TEST_F(LockfileUpdateTest, AcknowledgementFailuresArePrintedAndTheRestGoesOn) {
  ResultsMap results;
  results[{"de", 1, 1}].job_id = "j-de";
  results[{"fr", 1, 2}].job_id = "j-fr1";
  results[{"fr", 2, 2}].job_id = "j-fr2";
  RecordingAcknowledger ack;
  ack.failing = {"j-de", "j-fr1", "j-fr2"};
  AcknowledgeJobs(run_, ack, results, {{"fr", 2, 2}, {"de", 1, 1}, {"fr", 1, 2}});
  EXPECT_THAT(ack.acknowledged, ElementsAre("j-fr2", "j-de", "j-fr1"));
  EXPECT_EQ(out_.str(),
            "  fr (chunk 2/2): failed to acknowledge job: ack refused\n"
            "  de: failed to acknowledge job: ack refused\n"
            "  fr (chunk 1/2): failed to acknowledge job: ack refused\n");
}

TEST(FailureIds, LockfileIdsAndPluralSplit) {
  EXPECT_EQ(FailedUIDForLockfile({"", "missing_target_plural_form", "n", "count", "few", "", ""}),
            "n.count.few");
  EXPECT_EQ(FailedUIDForLockfile({"u", "missing_target_plural_form", "n", "", "few", "", ""}), "u");
  EXPECT_EQ(FailedUIDForLockfile({"", "missing_target_plural_form", "n", "", "", "", ""}), "n");
  EXPECT_EQ(FailedUIDForLockfile({"", "other_kind", "k", "", "", "", ""}), "k");
  EXPECT_EQ(FailedUIDForLockfile({}), "");

  struct Case {
    const char* id;
    bool plural;
    const char* group;
    const char* form;
  } cases[] = {
      {"a.one", true, "a", "one"},
      {"a.b.other", true, "a.b", "other"},
      {".one", false, "", ""},
      {"a.", false, "", ""},
      {"a.other.x", false, "", ""},
      {"a.ones", false, "", ""},
      {"title.other", true, "title", "other"},
      {"one", false, "", ""},
  };
  for (const Case& c : cases) {
    PluralFailureUID got = SplitPluralFailureUID(c.id);
    EXPECT_EQ(got.is_plural, c.plural) << c.id;
    EXPECT_EQ(got.group, c.group) << c.id;
    EXPECT_EQ(got.form, c.form) << c.id;
  }
}

}  // namespace
}  // namespace velkorin::commands
