/*
 * Runs the transactional write-back against real files in a throwaway folder and checks what is
 * left on disk. A scripted adapter appends key=value lines to its targets and can fail after a
 * file has already been changed, so a rollback has real damage to undo. The tests start with
 * single group transactions, go on to whole runs with acknowledgement, lockfile and printed
 * report, and end with the step that writes the jobs of a language together. Expectations compare
 * file contents and modes, the order of adapter calls, the job ids acknowledged and the output
 * text.
 */
#include "commands/translate/writeback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "commands/translate/report.h"
#include "commands/translate/translate_test_support.h"
#include "fileutil/fileutil.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

namespace fs = std::filesystem;
using frameworks::StringEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Plain;

// Gives an empty string for a file that does not exist, because a stream that failed to open
// yields no characters. FileAdapter relies on this to start a new target, and tests that must tell
// a missing file from an empty one also check fs::exists.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mode is set with chmod after writing, so it is exact whatever the umask and also applies to
// a file that was already there.
void Spit(const std::string& path, const std::string& content, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the mode is changed.
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
}

// Masks out the file type bits, so the result compares directly with a literal such as 0640.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Writes "key=value" lines into the target that `targets` names for each source path (by
// default the source path followed by "." and the language). A source path in `fail_on` fails
// after its file was written, as an update that breaks halfway.
class FileAdapter : public testing::ScriptedAdapter, public virtual frameworks::InPlaceUpdater {
 public:
  // Several sources may name the same target, which is how a test makes two groups write one file.
  std::map<std::string, std::string> targets;
  // Holds source paths as they are passed to UpdateStrings, not target paths.
  std::set<std::string> fail_on;
  // Fails by language instead of by source, for tests where two languages share a source path and
  // just one of them must break.
  std::set<std::string> fail_languages;
  // Filled at the start of each update, so attempts that fail are listed too and a retry shows up
  // as a second entry.
  std::vector<std::string> updated_sources;

  // With no entry in targets, source "src" and language "de" give "src.de". An entry in targets is
  // returned as it is, without the language.
  std::string TargetOf(const std::string& source, const std::string& language) const {
    auto it = targets.find(source);
    return it != targets.end() ? it->second : source + "." + language;
  }
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source, const std::string& language,
      const std::vector<StringEntry>&) override {
    return std::vector<std::string>{TargetOf(source, language)};
  }
  // Appends to what the target holds instead of replacing it, so leftovers of an earlier attempt
  // that was not undone would show up in the final content as extra lines.
  clierror::Result<frameworks::UpdateResult> UpdateStrings(
      const std::string& source, const std::string& language,
      const std::vector<StringEntry>& entries) override {
    updated_sources.push_back(source);
    const std::string target = TargetOf(source, language);
    std::string content = Slurp(target);
    for (const StringEntry& e : entries) content += frameworks::UniqueID(e) + "=" + e.value + "\n";
    fs::create_directories(fs::path(target).parent_path());
    if (auto st = fileutil::WriteFileSecure(target, content, fileutil::kSharedFileMode); !st) {
      return clierror::Fail(st.error());
    }
    ::chmod(target.c_str(), 0666);  // an update that also changes the mode
    // The failure comes after the content and the mode have been changed. Failing earlier would
    // leave nothing to restore, and the rollback checks would pass without proving anything.
    if (fail_on.contains(source) || fail_languages.contains(language))
      return clierror::Fail(clierror::Plain("disk full"));
    return frameworks::UpdateResult{0, static_cast<int64_t>(entries.size()), {target}};
  }
};

// A file adapter whose source paths belong to rollback scopes (as Xcode projects do).
class ScopedFileAdapter : public FileAdapter, public frameworks::TransactionalUpdater {
 public:
  // A source without an entry here has no scope and is handled like a source of the plain
  // FileAdapter.
  std::map<std::string, std::string> scope_of;
  std::vector<std::string> events;
  // When set, each rollback callback fails with this text, after it has logged its event.
  std::optional<std::string> rollback_error;

  // The callbacks run after this call has returned, so they capture scope and source by value.
  // They also hold this, so the adapter must outlive the transaction.
  clierror::Result<std::optional<frameworks::PreparedUpdate>> PrepareUpdate(
      const std::string& source, const std::string&, const std::vector<StringEntry>&) override {
    auto it = scope_of.find(source);
    // Needing no scope is a success that holds an empty optional, not an error.
    if (it == scope_of.end()) return std::optional<frameworks::PreparedUpdate>();
    const std::string scope = it->second;
    frameworks::PreparedUpdate update;
    update.scope_id = scope;
    update.rollback = [this, scope, source]() -> clierror::Status {
      events.push_back("rollback " + scope + " from " + source);
      if (rollback_error) return clierror::Fail(clierror::Plain(*rollback_error));
      return {};
    };
    update.release = [this, scope, source] {
      events.push_back("release " + scope + " from " + source);
    };
    return std::optional<frameworks::PreparedUpdate>(std::move(update));
  }
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source, const std::string& language,
      const std::vector<StringEntry>& entries) override {
    // Logged so that a test can see which sources were asked for their files. Sources with a scope
    // are expected to leave no such event.
    events.push_back("write paths " + source);
    return FileAdapter::GetWritePaths(source, language, entries);
  }
  clierror::Result<frameworks::UpdateResult> UpdateStrings(
      const std::string& source, const std::string& language,
      const std::vector<StringEntry>& entries) override {
    return FileAdapter::UpdateStrings(source, language, entries);
  }
};

class WriteBackTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, so it needs a writable array and not a string
  // literal. The environment variables come second because their values are built from the
  // folder's name, which is also why their holders are optionals filled in here.
  WriteBackTest() {
    char tmpl[] = "/tmp/velkorin-writeback-XXXXXX";
    dir_ = mkdtemp(tmpl);
    config_home_.emplace("XDG_CONFIG_HOME", dir_ + "/config");
    home_.emplace("HOME", dir_);
  }
  ~WriteBackTest() override { fs::remove_all(dir_); }
  std::string P(const std::string& rel) const { return dir_ + "/" + rel; }

  std::string dir_;
  // The lockfile's save lock lives under the per-user folder: a private one per test.
  std::optional<testsupport::ScopedEnv> config_home_, home_;
  // run_ and out_ are references into this object, so it has to stay declared before them.
  testing::TestRun t_;
  RunContext& run_ = t_.run;
  std::ostringstream& out_ = t_.out;
};

// Four groups cover three kinds of target: an existing file shared by two sources, a file in
// folders that do not exist yet, and an existing file whose update fails last, when the other
// three updates are already on disk.
TEST_F(WriteBackTest, FailedGroupPutsBackExactlyWhatWasThere) {
  FileAdapter adapter;
  const std::string shared = P("res/shared.de"), created = P("new/sub/created.de");
  const std::string broken = P("res/broken.de");
  fs::create_directories(P("res"));
  ::chmod(P("res").c_str(), 0750);
  // The modes 0640 and 0600 differ from each other and from the 0666 that the adapter sets, so a
  // restore that brought back just the content would be noticed.
  Spit(shared, "orig\n", 0640);
  Spit(broken, "before\n", 0600);
  adapter.targets = {{P("a"), shared}, {P("b"), shared}, {P("c"), created}, {P("d"), broken}};
  adapter.fail_on = {P("d")};

  WriteGroups groups = {{P("a"), {Plain("k1", "v1")}},
                        {P("b"), {Plain("k2", "v2")}},
                        {P("c"), {Plain("k3", "v3")}},
                        {P("d"), {Plain("k4", "v4")}}};
  auto written = UpdateGroupsTransactional(adapter, "de", groups);
  ASSERT_FALSE(written);
  // The error carries the source path of the group that failed, next to the adapter's own message.
  EXPECT_EQ(written.error().source_path, P("d"));
  EXPECT_EQ(written.error().err.Text(), "disk full");
  EXPECT_THAT(adapter.updated_sources, ElementsAre(P("a"), P("b"), P("c"), P("d")));

  // The shared file is back as it was before the job (not as the first group left it).
  EXPECT_EQ(Slurp(shared), "orig\n");
  EXPECT_EQ(ModeOf(shared), 0640u);
  EXPECT_EQ(Slurp(broken), "before\n");
  EXPECT_EQ(ModeOf(broken), 0600u);
  EXPECT_FALSE(fs::exists(created));
  // Folders that existed keep their mode; the one the update created stays.
  EXPECT_EQ(ModeOf(P("res")), 0750u);
  EXPECT_TRUE(fs::is_directory(P("new/sub")));

  // The same groups are written again without the failure. Since updates append, shared ends as
  // "orig", k1, k2 just once each, which shows that the first attempt left nothing behind.
  adapter.fail_on.clear();
  written = UpdateGroupsTransactional(adapter, "de", groups);
  ASSERT_TRUE(written) << written.error().err.Text();
  // The paths come back sorted and without duplicates: shared is listed once although two groups
  // wrote it, and new/sub sorts before res.
  EXPECT_THAT(*written, ElementsAre(created, broken, shared));
  EXPECT_EQ(Slurp(shared), "orig\nk1=v1\nk2=v2\n");
}

// With no entry in targets, the target of "a" is "a.fr", where a directory stands. The empty list
// of updated sources shows that the check comes before the adapter's update.
TEST_F(WriteBackTest, DirectoryAtATargetFailsBeforeTheGroupIsWritten) {
  FileAdapter adapter;
  fs::create_directories(P("a.fr"));
  auto written = UpdateGroupsTransactional(adapter, "fr", {{P("a"), {Plain("k", "v")}}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().err.Text(), "expected file but found directory: " + P("a.fr"));
  EXPECT_THAT(adapter.updated_sources, IsEmpty());
}

// ScriptedAdapter alone does not implement InPlaceUpdater, which FileAdapter adds, so the
// transaction fails with a message about the framework, not about a file.
TEST_F(WriteBackTest, NoInPlaceUpdater) {
  testing::ScriptedAdapter adapter;
  auto written = UpdateGroupsTransactional(adapter, "fr", {{"a", {Plain("k", "v")}}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().source_path, "");
  EXPECT_EQ(written.error().err.Text(),
            "This framework does not support in-place translation updates yet");
}

TEST_F(WriteBackTest, ScopesAreRegisteredOnceReleasedAfterSuccessRolledBackNewestFirst) {
  ScopedFileAdapter adapter;
  adapter.scope_of = {{P("p1/a"), "ios-xcode:P1"}, {P("p1/b"), "ios-xcode:P1"}};
  fs::create_directories(P("p1"));
  // Both sources report the same scope id. Each prepared update is released exactly once, p1/b
  // before p1/a, with no rollback and no request for write paths in between.
  auto written = UpdateGroupsTransactional(
      adapter, "de", {{P("p1/a"), {Plain("k", "v")}}, {P("p1/b"), {Plain("k", "v")}}});
  ASSERT_TRUE(written);
  EXPECT_THAT(adapter.events, ElementsAre("release ios-xcode:P1 from " + P("p1/b"),
                                          "release ios-xcode:P1 from " + P("p1/a")));

  adapter.events.clear();
  // Now each scoped source has its own scope, and z, which has none, fails after both. The scopes
  // are then rolled back newest first, P2 before P1, and no release follows.
  adapter.scope_of = {{P("p1/a"), "ios-xcode:P1"}, {P("p2/a"), "ios-xcode:P2"}};
  adapter.fail_on = {P("z")};
  adapter.rollback_error = "snapshot gone";
  Spit(P("z.de"), "z\n");
  written = UpdateGroupsTransactional(adapter, "de",
                                      {{P("p1/a"), {Plain("k", "v")}},
                                       {P("p2/a"), {Plain("k", "v")}},
                                       {P("z"), {Plain("k", "v")}}});
  ASSERT_FALSE(written);
  EXPECT_THAT(adapter.events,
              ElementsAre("write paths " + P("z"), "rollback ios-xcode:P2 from " + P("p2/a"),
                          "rollback ios-xcode:P1 from " + P("p1/a")));
  // Both rollbacks fail, and each failure is appended to the original error, so "snapshot gone"
  // appears twice. The first failed rollback does not keep the second from running.
  EXPECT_EQ(written.error().err.Text(), "disk full; rollback failed: snapshot gone; snapshot gone");
  // The plain file is restored even though the scope rollbacks failed.
  EXPECT_EQ(Slurp(P("z.de")), "z\n");
}

class RecordingAcknowledger : public JobAcknowledger {
 public:
  std::vector<std::string> acknowledged;
  // Accepts each job, so the list shows which ones the write-back acknowledged and in which order.
  // The id is copied, as a string_view does not own its text.
  clierror::Status AcknowledgeJob(const platform::Context&, std::string_view id) override {
    acknowledged.emplace_back(id);
    return {};
  }
};

TEST_F(WriteBackTest, WriteAndFinalizeGoesOnPastAFailedJob) {
  auto adapter = std::make_unique<FileAdapter>();
  // Both languages use the same source path, so a failure by source would break de as well.
  adapter->fail_languages = {"fr"};
  Spit(P("src.fr"), "fr before\n", 0644);

  ScanResult scan;
  scan.adapter = std::move(adapter);
  scan.lockfile = lockfile::NewLockfile(run_.clock());
  scan.strings_by_language = {{"de", {Plain("a", "A", P("src")), Plain("b", "B", P("src"))}},
                              {"fr", {Plain("a", "A", P("src"))}}};
  scan.lockfile->SetSourceFiles(scan.strings_by_language["de"].ToVector());

  config::Config cfg;
  cfg.source_paths = {P("src")};
  ResultsMap results;
  results[{"de", 1, 1}].job_id = "job-de";
  results[{"de", 1, 1}].translations.strings = {{"a", "A-de", "", {}}};
  // A failed string does not make the job fail: de is still written with "a", and "b" goes to the
  // report.
  results[{"de", 1, 1}].failed_strings = {"b"};
  results[{"fr", 1, 1}].job_id = "job-fr";
  results[{"fr", 1, 1}].translations.strings = {{"a", "A-fr", "", {}}};

  RecordingAcknowledger ack;
  auto written = WriteAndFinalize(run_, ack, cfg, scan, results, P(".velkorin.lock"));
  ASSERT_TRUE(written) << written.error().Text();
  EXPECT_THAT(written->written_langs, ElementsAre(TranslationJobKey{"de", 1, 1}));
  EXPECT_THAT(written->files_updated, ElementsAre(P("src.de")));
  EXPECT_THAT(written->failed_strings, ElementsAre("b"));
  EXPECT_THAT(ack.acknowledged, ElementsAre("job-de"));
  EXPECT_EQ(Slurp(P("src.de")), "a=A-de\n");
  // The update had already appended "a=A-fr" before it failed, so this content is the result of a
  // rollback.
  EXPECT_EQ(Slurp(P("src.fr")), "fr before\n");
  // "a" came back for de only; fr's job was rolled back, so "a" stays unrecorded.
  EXPECT_EQ(scan.lockfile->GetStringHash("a"), "");

  const std::string out = out_.str();
  EXPECT_THAT(out, HasSubstr("\nWriting translations...\n"
                             "  de: 1 string(s) translated, 1 failed\n"
                             "  fr: failed to write " +
                             P("src") + ": disk full\n"));
  // Neither string is recorded: "a" was not written for fr, and "b" failed for de.
  EXPECT_THAT(out, HasSubstr("Lockfile updated (0 entries).\n"));
  EXPECT_THAT(out, HasSubstr("\nThe following 1 string(s) could not be translated:\n  - b\n"));
  // fr's job was not written, so the run ends in an error: it is not headed "complete".
  EXPECT_TRUE(
      out.ends_with("\nTranslation incomplete: wrote 1 language(s), 1 file(s); not every "
                    "translation job was written.\n"));
}

TEST_F(WriteBackTest, RejectedResultTouchesNothingAndNoWriteIsAnError) {
  auto adapter = std::make_unique<FileAdapter>();
  // The scan takes ownership of the adapter, so a raw pointer is kept to inspect it afterwards. It
  // is valid as long as scan lives.
  FileAdapter* files = adapter.get();
  ScanResult scan;
  scan.adapter = std::move(adapter);
  scan.strings_by_language = {{"de", {Plain("a", "A", P("src"))}}};
  ResultsMap results;
  results[{"de", 1, 1}].job_id = "job-de";
  // "a" is a valid answer, but one id that was not sent rejects the whole job, so "a" is not
  // written either.
  results[{"de", 1, 1}].translations.strings = {{"a", "x", "", {}}, {"evil", "x", "", {}}};
  RecordingAcknowledger ack;
  auto written = WriteAndFinalize(run_, ack, config::Config{}, scan, results, P(".velkorin.lock"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Text(), "Failed to write any translation files");
  EXPECT_THAT(files->updated_sources, IsEmpty());
  EXPECT_THAT(ack.acknowledged, IsEmpty());
  EXPECT_FALSE(fs::exists(P(".velkorin.lock")));
  EXPECT_THAT(out_.str(), HasSubstr("  de: result not written, it does not match the job: "
                                    "string \"evil\" was not sent in this job\n"));
}

TEST_F(WriteBackTest, ResultWithoutTheJobsStringsOrWithControlsIsAFailure) {
  // As downloaded results, and as a run's own downloads, whose translations are packed.
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "downloaded");
    // Both rounds use the same folder and output stream. Without this reset, the appending adapter
    // would leave "a=A-de" twice in src.de, and the output checks could match text of the first
    // round.
    fs::remove(P("src.de"));
    fs::remove(P(".velkorin.lock"));
    out_.str("");
    ScanResult scan;
    scan.adapter = std::make_unique<FileAdapter>();
    scan.lockfile = lockfile::NewLockfile(run_.clock());
    scan.strings_by_language = {
        {"de", {Plain("a", "A", P("src")), Plain("b", "B", P("src")), Plain("c", "C", P("src"))}},
        {"fr", {Plain("a", "A", P("src"))}}};
    config::Config cfg;
    cfg.source_paths = {P("src")};
    ResultsMap results;
    // de: "b" is missing, "c" holds a NUL; fr: "translations": {} (or null) brings nothing back.
    results[{"de", 1, 1}].job_id = "job-de";
    // The explicit length 3 keeps the NUL and the "x" after it; without it the string would end at
    // "C".
    results[{"de", 1, 1}].translations.strings = {{"a", "A-de", "", {}},
                                                  {"c", std::string("C\0x", 3), "", {}}};
    results[{"fr", 1, 1}].job_id = "job-fr";
    RecordingAcknowledger ack;
    CollectedResults collected;
    // Splits each result as a run's own downloads are held: the translations go into packed, and
    // the copy in results has its translations emptied, so the packed path cannot read them from
    // there.
    for (auto& [key, result] : results) {
      collected.packed.emplace(key, api::PackedTranslations(result.translations));
      collected.results.emplace(key, result).first->second.translations = {};
    }
    auto written =
        packed ? WriteAndFinalizeCollected(run_, ack, cfg, scan, collected, P(".velkorin.lock"))
               : WriteAndFinalize(run_, ack, cfg, scan, results, P(".velkorin.lock"));
    ASSERT_TRUE(written) << written.error().Text();
    EXPECT_THAT(written->written_langs, ElementsAre(TranslationJobKey{"de", 1, 1}));
    EXPECT_THAT(ack.acknowledged, ElementsAre("job-de"));
    EXPECT_EQ(Slurp(P("src.de")), "a=A-de\n");
    EXPECT_FALSE(fs::exists(P("src.fr")));
    EXPECT_EQ(scan.lockfile->GetStringHash("b"), "");
    EXPECT_EQ(scan.lockfile->GetStringHash("c"), "");
    // The list joins the failures of both jobs: "a" from fr, which returned nothing, "b" missing
    // from de, and "c" because of its control character.
    EXPECT_THAT(out_.str(), HasSubstr("could not be translated:\n  - a\n  - b\n  - c\n"));
    // The job that brought nothing back makes the run fail.
    auto unwritten = UnwrittenJobsError(scan, *written);
    ASSERT_TRUE(unwritten.has_value());
    EXPECT_THAT(unwritten->Text(), HasSubstr("fr"));
  }
}

TEST_F(WriteBackTest, CleanRunCompletionLineAndDefaultSourcePath) {
  auto adapter = std::make_unique<FileAdapter>();
  ScanResult scan;
  scan.adapter = std::move(adapter);
  scan.strings_by_language = {{"de", {Plain("a", "A", "")}}};
  config::Config cfg;
  cfg.source_paths = {P("first"), P("second")};
  ResultsMap results;
  results[{"de", 1, 1}].translations.strings = {{"a", "x", "", {}}};
  RecordingAcknowledger ack;
  auto written = WriteAndFinalize(run_, ack, cfg, scan, results, P(".velkorin.lock"));
  ASSERT_TRUE(written) << written.error().Text();
  // Of the two configured source paths, the first serves as the default and gives the target
  // "first.de".
  EXPECT_THAT(written->files_updated, ElementsAre(P("first.de")));
  // The lockfile records the hash of the source text "A", not of the translation "x".
  EXPECT_EQ(scan.lockfile->GetStringHash("a"), lockfile::HashString("A"));
  EXPECT_THAT(out_.str(), HasSubstr("  de: 1 file(s) updated\n"));
  EXPECT_TRUE(out_.str().ends_with("\nTranslation complete! Wrote 1 language(s), 1 file(s).\n"));
}

// The jobs of one language are written together: each source path is updated once, with the
// texts of every job. When that write fails, each job is written alone, so the job that cannot
// be written leaves its files as they were and the other job is still written.
TEST_F(WriteBackTest, JobsOfALanguageShareOneWriteAndFallBackToOneWriteEach) {
  // The numbers of a key are the chunk and the count of chunks, so {"de", 2, 2} is printed as "de
  // (chunk 2/2)".
  const TranslationJobKey first{"de", 1, 2}, second{"de", 2, 2};
  const SentByJob sent = {{first, {Plain("a", "A", P("src"))}},
                          {second, {Plain("b", "B", P("src")), Plain("c", "C", P("other"))}}};
  api::SourceMap source_map;
  source_map.emplace("a", P("src"));
  source_map.emplace("b", P("src"));
  source_map.emplace("c", P("other"));
  // Builds new results for each case, because WriteTranslations releases the translations of a
  // language once it is written.
  auto results_of = [&] {
    ResultsMap results;
    results[first].translations.strings = {{"a", "A-de", "", {}}};
    results[second].translations.strings = {{"b", "B-de", "", {}}, {"c", "C-de", "", {}}};
    return results;
  };
  struct Case {
    const char* name;
    std::set<std::string> fail_on;
    std::vector<std::string> updated_sources;
    std::string src, other;
    std::vector<TranslationJobKey> written;
    const char* lines;
  };
  // In the second case the joint write stops at "other" and is rolled back. Then chunk 1 alone
  // updates "src", and chunk 2 alone fails at "other" again before it reaches "src", which gives
  // the order other, src, other and leaves "b" out of src. In the first case src is written once
  // but counts for both chunks, hence 1 file and 2 files.
  const Case kCases[] = {
      {"together",
       {},
       {P("other"), P("src")},
       "a=A-de\nb=B-de\n",
       "c=C-de\n",
       {first, second},
       "  de (chunk 1/2): 1 file(s) updated\n  de (chunk 2/2): 2 file(s) updated\n"},
      {"one job fails",
       {P("other")},
       {P("other"), P("src"), P("other")},
       "before\na=A-de\n",
       "",
       {first},
       "  de (chunk 1/2): 1 file(s) updated\n  de (chunk 2/2): failed to write "},
  };
  // Also through an adapter with rollback scopes whose files need none (Apple tables and
  // catalogs): a language's jobs still take one write per file.
  for (const bool transactional : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (transactional ? ", transactional adapter" : ""));
      // Updates append, so a file left by the previous case would change the expected content.
      fs::remove(P("other.de"));
      Spit(P("src.de"), c.fail_on.empty() ? "" : "before\n");
      FileAdapter plain;
      ScopedFileAdapter scoped;
      FileAdapter& adapter = transactional ? scoped : plain;
      adapter.fail_on = c.fail_on;
      out_.str("");
      ResultsMap results = results_of();
      WriteTranslationsOutcome outcome =
          WriteTranslations(run_, adapter, source_map, P("src"), sent, {}, results);
      EXPECT_EQ(adapter.updated_sources, c.updated_sources);
      EXPECT_EQ(Slurp(P("src.de")), c.src);
      // An empty expected text stands for a file that must not exist, which Slurp alone could not
      // tell from an empty one.
      EXPECT_EQ(fs::exists(P("other.de")), !c.other.empty());
      if (!c.other.empty()) {
        EXPECT_EQ(Slurp(P("other.de")), c.other);
      }
      EXPECT_EQ(outcome.written_keys, c.written);
      EXPECT_THAT(out_.str(), HasSubstr(c.lines));
    }
  }
}

}  // namespace
}  // namespace velkorin::commands
