// The rescan offer of `velkorin translate` as a person at a terminal meets it: the built binary on
// a pseudo-terminal (CI unset), in temporary projects with real git, against the fake service,
// with a stand-in for the Elixir build tool on PATH where the project is a Phoenix one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"
#include "tests/support/pty/pty_session.h"

namespace velkorin {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ProjectConfig;
using testsupport::TestProject;

// Relative to the project folder. AndroidConfig() leaves it out of source_paths, so a rescan finds
// it as new once AddFeatureModule() has written it.
constexpr char kFeatureStrings[] = "feature/src/main/res/values/strings.xml";
constexpr char kTemplate[] = "priv/gettext/default.pot";
// Missing from PhoenixConfig() and written by the fake merge, so it is the path a successful
// gettext run gives the rescan to offer.
constexpr char kSourcePO[] = "priv/gettext/en/LC_MESSAGES/default.po";

ProjectConfig AndroidConfig() {
  return {.framework = "android",
          .target_languages = {"de"},
          .source_paths = {"app/src/main/res/values/strings.xml"}};
}

ProjectConfig PhoenixConfig() {
  return {.framework = "phoenix",
          .target_languages = {"de", "ru"},
          .source_paths = {"priv/gettext/default.pot", "priv/gettext/errors.pot"}};
}

// The Elixir build tool's gettext tasks as a script: the extraction adds a message to the
// tracked template, the merge writes the source-language catalog (untracked until now).
// FAKE_MIX_FAIL=merge makes the merge fail with exit status 3 after the extraction's change.
class FakeMixOnPath {
 public:
  FakeMixOnPath() {
    // The script works on paths relative to its working directory, so it has to be started in the
    // project folder. The failing merge exits before mkdir, which leaves the template changed and
    // no catalog; in the other cases the closing echo makes the exit status 0.
    std::string script = bin_.Write("mix", R"sh(#!/bin/sh
case "$1" in
  gettext.extract)
    printf '\nmsgid "Pay now"\nmsgstr ""\n' >> priv/gettext/default.pot ;;
  gettext.merge)
    if [ "$FAKE_MIX_FAIL" = merge ]; then echo "merge broke"; exit 3; fi
    mkdir -p priv/gettext/en/LC_MESSAGES
    cp priv/gettext/default.pot priv/gettext/en/LC_MESSAGES/default.po ;;
esac
echo "$1 done"
)sh");
    ::chmod(script.c_str(), 0755);
  }
  // The fake's folder comes first, so it wins over an installed mix while git and sh are still
  // found further along. The null check matters because a std::string must not be built from a
  // null pointer.
  std::string PathValue() const {
    const char* path = std::getenv("PATH");
    return bin_.path() + ":" + (path != nullptr ? path : "");
  }

 private:
  testsupport::TempDir bin_;
};

// GoogleTest builds a new fixture object for each test, so the requests recorded by service_
// belong to one test. Cases looped over inside a single test share them.
class RescanE2E : public ::testing::Test {
 protected:
  // A committed copy of `fixture` configured with `config` (with what `add` writes into it),
  // pointed at the fake service.
  std::unique_ptr<TestProject> Project(const std::string& fixture, const ProjectConfig& config,
                                       const std::function<void(const TestProject&)>& add = {}) {
    auto p = std::make_unique<TestProject>(fixture);
    // Runs before InitGit() so that what it writes belongs to the fixture commit. Files added
    // later would leave the tree dirty, and a dirty tree gets the "Continue anyway?" question
    // instead of the rescan offer.
    if (add) add(*p);
    p->WriteConfig(config);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and this function
    // returns a pointer.
    EXPECT_TRUE(p->InitGit());
    p->SetServiceURL(service_.URL());
    return p;
  }

  // The binary with `args` on a terminal in `p`'s folder (or `cwd` below it), CI unset.
  testsupport::PtyOptions OnATerminal(
      const TestProject& p, std::vector<std::string> args, std::string_view cwd = "",
      std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    testsupport::PtyOptions options;
    options.argv = {testsupport::VelkorinExecutable()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = cwd.empty() ? p.dir() : p.Path(cwd);
    options.env = p.Env();
    // nullopt unsets the variable. With CI=true inherited from a build server the offer would not
    // appear, as the "ci" case of RescanNotOffered shows.
    options.env.emplace_back("CI", std::nullopt);
    options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
    options.env.emplace_back("PATH", mix_.PathValue());
    // The caller's entries go last because tests rely on them overriding the ones above: the "ci"
    // case sets CI again, and WithoutMixTheRescanGoesOn replaces PATH.
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.cols = 120;
    return options;
  }

  // Target language to the number of jobs created for it.
  std::map<std::string, int> JobsPerLanguage() const {
    std::map<std::string, int> jobs;
    for (const auto& r : service_.RequestsTo("POST", "/api/v1/translate")) {
      // A language's count starts at 0 on first use, so two requests for de and one for ru give
      // {de: 2, ru: 1}. A body without target_language is counted under the empty string, which
      // makes the comparisons in the tests fail visibly.
      ++jobs[r.JSONBody().value("target_language", "")];
    }
    return jobs;
  }

  velkorin::testing::FakeService service_;
  FakeMixOnPath mix_;
};

// An Android project whose second module's strings are committed but not configured.
void AddFeatureModule(const TestProject& p, std::string_view below = "") {
  // An empty `below` gives "feature/build.gradle"; "apps/mobile" gives
  // "apps/mobile/feature/build.gradle".
  std::string prefix = below.empty() ? "" : std::string(below) + "/";
  p.Write(prefix + "feature/build.gradle", "apply plugin: 'com.android.library'\n");
  p.Write(prefix + kFeatureStrings,
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
          "    <string name=\"feature_title\">Feature</string>\n</resources>\n");
}

// Goes through the offer, the path list and the four ways with "continue without committing", then
// declines the translation. The saved configuration must outlive that refusal.
TEST_F(RescanE2E, ContinueSavesTheNewPathAndTheGitCheckIgnoresIt) {
  auto p = Project("android", AndroidConfig(), [](const TestProject& t) { AddFeatureModule(t); });

  testsupport::PtySession s(OnATerminal(*p, {"translate"}));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("Rescan for new source files before translating? (1-2)"));
  // The second matcher catches a menu that numbers an option whose text already carries its
  // number.
  EXPECT_THAT(s.Screen(), AllOf(HasSubstr("1. Yes, rescan"), Not(HasSubstr("1. 1."))));
  s.Send("1");
  ASSERT_TRUE(s.WaitFor("Detected new source files. Select which to add to source_paths:"));
  // The entry is ticked from the start, so Enter alone accepts it in the next step.
  ASSERT_TRUE(s.WaitForScreen(std::string("[x] 1. ") + kFeatureStrings));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor("How should we handle these? (1-4)"));
  // The strings file is not listed, since it was committed with the fixture; the configuration is
  // the one file the rescan changed. Lines end in \r\n because the output passes through a
  // terminal.
  EXPECT_THAT(s.Output(), HasSubstr("Rescan made these changes:\r\n  .velkorin.yml\r\n"));
  s.Send("3");  // continue without committing
  ASSERT_TRUE(s.WaitFor("Added 1 new path(s) to source_paths."));
  ASSERT_TRUE(s.WaitFor("Confirm and start translation"));
  s.Send("n");
  EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
  // The configuration is now modified and uncommitted, yet the git check must not complain about a
  // change the rescan itself made.
  EXPECT_THAT(s.Output(), Not(HasSubstr("uncommitted changes")));
  // Pins the order and the layout: the new path follows the configured one, at the same
  // indentation.
  EXPECT_THAT(p->Read(".velkorin.yml"),
              HasSubstr("source_paths:\n    - app/src/main/res/values/strings.xml\n    - " +
                        std::string(kFeatureStrings) + "\n"));
}

// Ctrl+C at the offer, at the new-path list or at the four ways ends the run there: exit status
// 2, no job, and the configuration as it was; Esc at the offer only skips the rescan.
TEST_F(RescanE2E, CtrlCAtTheRescanQuestionsEndsTheRunBeforeAnyJob) {
  // Each case answers the questions in `before` in order, waiting for each text before typing, and
  // then presses Ctrl+C once `stop_at` is shown.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> before;  // shown, then typed
    const char* stop_at;
  } cases[] = {
      {"offer", {}, "Rescan for new source files before translating? (1-2)"},
      {"new paths", {{"(1-2)", "1"}}, "Select which to add to source_paths:"},
      {"four ways", {{"(1-2)", "1"}, {"Select which to add", "\r"}}, "(1-4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own project, so a configuration changed by one cannot affect the next.
    auto p = Project("android", AndroidConfig(), [](const TestProject& t) { AddFeatureModule(t); });
    const std::string config_before = p->Read(".velkorin.yml");

    testsupport::PtySession s(OnATerminal(*p, {"translate"}));
    ASSERT_TRUE(s.Started()) << s.StartError();
    for (const auto& [shown, typed] : c.before) {
      ASSERT_TRUE(s.WaitFor(shown));
      s.Send(typed);
    }
    ASSERT_TRUE(s.WaitFor(c.stop_at));
    // 0x03 is the byte a terminal sends for Ctrl+C.
    s.Send("\x03");
    EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
    EXPECT_THAT(s.Output(), HasSubstr("Cancelled: Translation cancelled."));
    // The "four ways" case is the demanding one: by that question the rescan already lists the
    // configuration as changed, so equality here means the change was taken back.
    EXPECT_EQ(p->Read(".velkorin.yml"), config_before);
    EXPECT_EQ(p->Git({"status", "--porcelain"}).out, "");
    // service_ is shared by the loop, so this also covers the requests of the cases before.
    EXPECT_TRUE(service_.RequestsTo("POST", "/api/v1/translate").empty());
  }

  // Esc at the offer goes on to the translation without rescanning.
  auto p = Project("android", AndroidConfig(), [](const TestProject& t) { AddFeatureModule(t); });
  testsupport::PtySession s(OnATerminal(*p, {"translate"}));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("(1-2)"));
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitFor("Confirm and start translation"));
  s.Send("n");
  EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
  EXPECT_THAT(p->Read(".velkorin.yml"), Not(HasSubstr(kFeatureStrings)));
}

// Whatever suppresses the offer, no word of it is printed. Each case ends the run its own way.
struct NoOfferCase {
  std::string name;
  std::vector<std::string> args;
  // Applied after the defaults of OnATerminal(), so an entry here can set CI again.
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
  // False leaves the project without a repository.
  bool git = true;
  // True adds an untracked file after the fixture commit.
  bool dirty = false;
  std::string answer_after = "";  // text to wait for before typing `answer`
  std::string answer = "";
};

class RescanNotOffered : public RescanE2E, public ::testing::WithParamInterface<NoOfferCase> {};

// The feature module is present in every case, so a rescan would have something to find; silence
// therefore comes from the suppression and not from a lack of new files.
TEST_P(RescanNotOffered, PrintsNothingOfTheRescan) {
  const NoOfferCase& c = GetParam();
  // Built by hand instead of with Project(), which always creates a repository.
  auto p = std::make_unique<TestProject>("android");
  AddFeatureModule(*p);
  p->WriteConfig(AndroidConfig());
  if (c.git) {
    ASSERT_TRUE(p->InitGit());
  }
  // Has to come after InitGit(); written earlier, the file would be part of the commit and the
  // tree would be clean.
  if (c.dirty) p->Write("notes.txt", "draft\n");
  p->SetServiceURL(service_.URL());
  service_.RefuseConfirmations();

  testsupport::PtySession s(OnATerminal(*p, c.args, "", c.env));
  ASSERT_TRUE(s.Started()) << s.StartError();
  if (!c.answer_after.empty()) {
    ASSERT_TRUE(s.WaitFor(c.answer_after));
    s.Send(c.answer);
  }
  // The cases end with different statuses, so the check only rules out -1.
  EXPECT_NE(s.ExitStatus(), -1);
  // "escan" without its first letter matches both "Rescan" and "rescan".
  EXPECT_THAT(s.Output(), AllOf(Not(HasSubstr("escan")), Not(HasSubstr("source_paths"))))
      << testsupport::Printable(s.Output());
  EXPECT_THAT(p->Read(".velkorin.yml"), Not(HasSubstr(kFeatureStrings)));
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// NoOfferCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const NoOfferCase& c, std::ostream* os) { *os << c.name; }
// Cases without `answer_after` must end without input. "force" still asks for confirmation, and
// "dirtytree" meets the question about uncommitted changes, where "2" declines. The names become
// part of the test names, which allow no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Suppressed, RescanNotOffered,
    ::testing::Values(NoOfferCase{.name = "yes", .args = {"translate", "--yes"}},
                      NoOfferCase{.name = "force",
                                  .args = {"translate", "--force"},
                                  .answer_after = "Confirm",
                                  .answer = "n"},
                      NoOfferCase{.name = "dryrun", .args = {"translate", "--dry-run"}},
                      NoOfferCase{.name = "json", .args = {"translate", "--json"}},
                      NoOfferCase{.name = "ci", .args = {"translate"}, .env = {{"CI", "true"}}},
                      NoOfferCase{.name = "outsidegit",
                                  .args = {"translate"},
                                  .git = false,
                                  .answer_after = "Confirm",
                                  .answer = "n"},
                      NoOfferCase{.name = "dirtytree",
                                  .args = {"translate"},
                                  .dirty = true,
                                  .answer_after = "Continue anyway?",
                                  .answer = "2"}),
    [](const auto& info) { return info.param.name; });

// A project in a subfolder of a larger repository, its configuration not committed yet.
class RescanInSubfolder : public RescanE2E, public ::testing::WithParamInterface<bool> {};

// The parameter tells whether git ignores the lockfile, which decides whether the commit made by
// the rescan holds it.
TEST_P(RescanInSubfolder, CommitHoldsTheConfigurationAndTheNewFile) {
  const bool lockfile_ignored = GetParam();
  TestProject mono;
  testsupport::CopyTree(testsupport::FixturePath("android"), mono.Path("apps/mobile"));
  AddFeatureModule(mono, "apps/mobile");
  // Written before InitGit(), so the ignore rule is itself committed and does not show up as a
  // change.
  if (lockfile_ignored) mono.Write(".gitignore", ".velkorin.lock\n");
  ASSERT_TRUE(mono.InitGit());
  // Written after InitGit(), unlike in Project(), so the configuration is untracked when the
  // rescan starts and the commit has to add it.
  mono.Write("apps/mobile/.velkorin.yml",
             "version: 1\nproject_id: \"p\"\nframework: android\nsource_language: en\n"
             "target_languages: [de]\nsource_paths: [app/src/main/res/values/strings.xml]\n");
  mono.SetServiceURL(service_.URL());
  // An earlier dry run left the lockfile.
  ASSERT_EQ(mono.Run({"translate", "--dry-run"}, {}, "", "apps/mobile").exit_code, 0);
  // Without a lockfile on disk the two variants would not differ, and the list of committed files
  // below would prove nothing.
  ASSERT_TRUE(mono.Exists("apps/mobile/.velkorin.lock"));

  testsupport::PtySession s(OnATerminal(mono, {"translate"}, "apps/mobile"));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("(1-2)"));
  s.Send("1");
  ASSERT_TRUE(s.WaitFor("Select which to add"));
  s.Send("\r");
  // The path is shown from the top of the repository, although the command runs in apps/mobile.
  ASSERT_TRUE(s.WaitFor("  apps/mobile/.velkorin.yml\r\n"));
  ASSERT_TRUE(s.WaitFor("(1-4)"));
  s.Send("1");  // commit now
  ASSERT_TRUE(s.WaitFor("Committed rescan changes."));
  ASSERT_TRUE(s.WaitFor("Confirm and start translation"));

  auto log = mono.Git({"log", "--format=%s", "-n", "2"});
  // Two entries, newest first: exactly one commit was made on top of the fixture's.
  EXPECT_EQ(log.out, "velkorin: refresh source files and source_paths\nfixture\n");
  auto files = mono.Git({"show", "--name-only", "--format=", "HEAD"});
  if (lockfile_ignored) {
    // The strings file is missing from both lists because the fixture commit already holds it. An
    // ignored lockfile must be left out and must not make the commit fail.
    EXPECT_EQ(files.out, "apps/mobile/.velkorin.yml\n");
  } else {
    EXPECT_EQ(files.out, "apps/mobile/.velkorin.lock\napps/mobile/.velkorin.yml\n");
  }
  // Clean but for the lockfile, which the scan has written again since.
  auto status = mono.Git({"status", "--porcelain", "--", ".", ":!apps/mobile/.velkorin.lock"});
  EXPECT_EQ(status.out, "");
  // Inside the configuration the path is relative to the project folder, so it carries no
  // apps/mobile prefix, unlike the paths git prints.
  EXPECT_THAT(mono.Git({"show", "HEAD:apps/mobile/.velkorin.yml"}).out,
              HasSubstr(std::string("  - ") + kFeatureStrings));
  s.Send("n");
  EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
}

INSTANTIATE_TEST_SUITE_P(Lockfile, RescanInSubfolder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ignored" : "tracked"; });

// A Phoenix project at the top of its repository or in a subfolder; its configuration and
// lockfile untracked.
class PhoenixRescan : public RescanE2E, public ::testing::WithParamInterface<std::string> {
 protected:
  // The order sets up what is tracked: the fixture is committed first, then the configuration and
  // the lockfile are written and stay untracked. The abort test depends on this, since git has no
  // copy of those two files.
  void SetUp() override {
    below_ = GetParam();
    // "apps/shop" becomes "apps/shop/", while an empty parameter stays empty so that paths do not
    // start with a slash.
    prefix_ = below_.empty() ? "" : below_ + "/";
    testsupport::CopyTree(testsupport::FixturePath("phoenix"), repo_.Path(below_));
    ASSERT_TRUE(repo_.InitGit());
    repo_.Write(prefix_ + ".velkorin.yml",
                "version: 1\nproject_id: \"p\"\nframework: phoenix\nsource_language: en\n"
                "target_languages: [de, ru]\n"
                "source_paths: [priv/gettext/default.pot, priv/gettext/errors.pot]\n");
    repo_.Write(prefix_ + ".velkorin.lock", "version: 1\n");
    repo_.SetServiceURL(service_.URL());
  }
  // Turns a project path into one relative to the repository, the form that both repo_ and the
  // printed file lists use.
  std::string Path(std::string_view relative) const { return prefix_ + std::string(relative); }

  TestProject repo_;
  // Has no trailing slash and serves as the working directory; prefix_ is the same folder made
  // ready to be joined with a file name.
  std::string below_;
  std::string prefix_;
};

// Three kinds of file have to be undone differently: a tracked template that was modified, a
// catalog that the run created, and an untracked configuration that existed before it.
TEST_P(PhoenixRescan, AbortRestoresTheGettextFilesAndKeepsTheOwnFiles) {
  const std::string template_before = repo_.Read(Path(kTemplate));
  const std::string config_before = repo_.Read(Path(".velkorin.yml"));

  testsupport::PtySession s(OnATerminal(repo_, {"translate"}, below_));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("(1-2)"));
  s.Send("1");
  // The merge wrote the source-language catalog, which is offered as a source path.
  ASSERT_TRUE(s.WaitFor("Select which to add"));
  ASSERT_TRUE(s.WaitForScreen(std::string("[x] 1. ") + kSourcePO));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor("(1-4)"));
  // The configuration is listed although it is untracked, next to the extended template and the
  // new catalog.
  EXPECT_THAT(s.Output(),
              HasSubstr("Rescan made these changes:\r\n  " + Path(".velkorin.yml") + "\r\n  " +
                        Path(kTemplate) + "\r\n  " + Path(kSourcePO) + "\r\n"));
  s.Send("4");  // abort
  EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
  EXPECT_THAT(s.Output(), HasSubstr("Translate aborted; rescan changes discarded."));
  EXPECT_THAT(s.Output(), Not(HasSubstr("Failed to discard")));
  EXPECT_EQ(repo_.Read(Path(kTemplate)), template_before);
  // The merge created this file, so undoing the rescan means deleting it.
  EXPECT_FALSE(repo_.Exists(Path(kSourcePO)));
  // The file was never committed, so git cannot supply its earlier content; simply removing it as
  // untracked would lose the user's configuration.
  EXPECT_EQ(repo_.Read(Path(".velkorin.yml")), config_before);
  EXPECT_EQ(repo_.Read(Path(".velkorin.lock")), "version: 1\n");
  // The same two untracked files as after SetUp() and nothing else, so no leftover of the gettext
  // run remains.
  EXPECT_EQ(repo_.Git({"status", "--porcelain"}).out,
            "?? " + Path(".velkorin.lock") + "\n?? " + Path(".velkorin.yml") + "\n");
}

// The environment variable reaches the fake mix through the binary under test. No answer follows
// the "1", because the failed run must end without asking anything more.
TEST_P(PhoenixRescan, FailedGettextRunListsWhatItChangedAndEndsWithItsStatus) {
  testsupport::PtySession s(
      OnATerminal(repo_, {"translate"}, below_, {{"FAKE_MIX_FAIL", "merge"}}));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("(1-2)"));
  s.Send("1");
  // The 3 is the exit status of the fake merge, passed on as the status of the whole run.
  EXPECT_EQ(s.ExitStatus(), 3) << testsupport::Printable(s.Output());
  // Just the template is expected: the extraction had extended it, and the merge failed before it
  // could write the catalog.
  EXPECT_THAT(s.Output(), AllOf(HasSubstr("The failed gettext run changed these files:\r\n  " +
                                          Path(kTemplate) + "\r\n"),
                                HasSubstr("Nothing was discarded"),
                                HasSubstr("Failed to run mix gettext: exit status 3"),
                                HasSubstr("merge broke")));
  EXPECT_THAT(repo_.Read(Path(kTemplate)), HasSubstr("Pay now"));  // left for the user
}

// The parameters cannot serve as test names themselves, one being empty and the other containing a
// slash.
INSTANTIATE_TEST_SUITE_P(Places, PhoenixRescan, ::testing::Values("", "apps/shop"),
                         [](const auto& info) { return info.param.empty() ? "top" : "subfolder"; });

TEST_F(RescanE2E, PauseTakesTheEditedConfigurationAndSendsEachLanguageOnce) {
  auto p = Project("phoenix", PhoenixConfig());
  service_.RefuseConfirmations();
  testsupport::PtySession s(OnATerminal(*p, {"translate"}));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("(1-2)"));
  s.Send("1");
  ASSERT_TRUE(s.WaitFor("Select which to add"));
  // Even with no path added the four ways still follow, because the gettext run has changed files.
  s.Send("\x1b");  // add no path
  ASSERT_TRUE(s.WaitFor("(1-4)"));
  s.Send("2");  // pause
  ASSERT_TRUE(s.WaitFor("then press Enter to continue."));

  // Meanwhile the user commits the template and adds a language, twice.
  ASSERT_EQ(p->Git({"add", kTemplate}).exit_code, 0);
  ASSERT_EQ(p->Git({"commit", "-q", "-m", "template"}).exit_code, 0);
  std::string config = p->Read(".velkorin.yml");
  size_t targets = config.find("target_languages:\n");
  ASSERT_NE(targets, std::string::npos) << config;
  // 18 is the length of "target_languages:\n", so the entries land at the head of the list: fr,
  // fr, de, ru. The repeated fr must still lead to one job, as the last check shows.
  config.insert(targets + 18, "  - fr\n  - fr\n");
  p->Write(".velkorin.yml", config);
  s.Send("\r");

  ASSERT_TRUE(s.WaitFor("Confirm and start translation"));
  s.Send("y");
  EXPECT_EQ(s.ExitStatus(), 1) << testsupport::Printable(s.Output());
  // The template is committed by now, but the catalog written by the merge is still untracked; the
  // check must let it pass.
  EXPECT_THAT(s.Output(), Not(HasSubstr("uncommitted changes")));
  // fr appearing here proves that the configuration was read again after the pause.
  EXPECT_EQ(JobsPerLanguage(), (std::map<std::string, int>{{"de", 1}, {"fr", 1}, {"ru", 1}}));
}

// The rescan offers the source-language catalog beside the template that the configuration
// names already: the ids both hold go out once per language.
TEST_F(RescanE2E, TemplateAndSourceCatalogTogetherSendEachIdOnce) {
  // The fake merge copies the template to the catalog, so once both are source paths, each id of
  // default.pot occurs in two files.
  auto p = Project("phoenix", PhoenixConfig());
  service_.RefuseConfirmations();
  testsupport::PtySession s(OnATerminal(*p, {"translate"}));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("(1-2)"));
  s.Send("1");
  ASSERT_TRUE(s.WaitFor("Select which to add"));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor("(1-4)"));
  s.Send("3");  // continue
  ASSERT_TRUE(s.WaitFor("Confirm and start translation"));
  s.Send("y");
  EXPECT_EQ(s.ExitStatus(), 1) << testsupport::Printable(s.Output());
  // Makes sure the catalog really became a source path; otherwise the ids could not be duplicated
  // and the check below would pass for nothing.
  EXPECT_THAT(p->Read(".velkorin.yml"), HasSubstr(std::string("- ") + kSourcePO));

  std::map<std::string, std::vector<std::string>> keys;
  for (const auto& r : service_.RequestsTo("POST", "/api/v1/translate")) {
    nlohmann::json body = r.JSONBody();
    // Collects the keys of strings and plurals in one list per language, across requests, so an id
    // sent twice is found even if the copies travel in different lists or jobs.
    auto& sent = keys[body.value("target_language", "")];
    for (const auto& e : body.value("strings", nlohmann::json::array())) sent.push_back(e["key"]);
    for (const auto& e : body.value("plurals", nlohmann::json::array())) sent.push_back(e["key"]);
  }
  ASSERT_EQ(keys.size(), 2u);
  for (auto& [language, sent] : keys) {
    // The message exists only after the extraction, so this shows that the jobs carry the
    // rescanned content.
    EXPECT_THAT(sent, ::testing::Contains("Pay now")) << language;
    // adjacent_find sees only neighbours, so equal keys must be brought together first: Pay now,
    // Home, Pay now sorts to Home, Pay now, Pay now.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(std::adjacent_find(sent.begin(), sent.end()), sent.end()) << language;
  }
  EXPECT_EQ(JobsPerLanguage(), (std::map<std::string, int>{{"de", 1}, {"ru", 1}}));
}

// A missing build tool is reported but does not end the run, unlike a gettext run that fails.
TEST_F(RescanE2E, WithoutMixTheRescanGoesOn) {
  auto p = Project("phoenix", PhoenixConfig());
  testsupport::TempDir bin;
  // A search path that holds git and nothing else.
  std::string git = testsupport::RunProgram({"sh", "-c", "command -v git"}).out;
  while (!git.empty() && git.back() == '\n') git.pop_back();
  // The newline printed by the shell has been stripped above; left in, it would become part of the
  // link's target and git would not be found.
  ASSERT_EQ(::symlink(git.c_str(), bin.Path("git").c_str()), 0) << git;
  // This PATH overrides the one from OnATerminal(), which would have put the fake mix back in
  // reach.
  testsupport::PtySession s(OnATerminal(*p, {"translate"}, "", {{"PATH", bin.path()}}));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("(1-2)"));
  s.Send("1");
  ASSERT_TRUE(s.WaitFor("Could not find `mix` in PATH. Skipping gettext extract+merge."));
  // Without the merge no catalog appears, and both templates are configured already. With nothing
  // changed, the run goes straight to the confirmation, without the list or the four ways.
  ASSERT_TRUE(s.WaitFor("No new source files detected."));
  ASSERT_TRUE(s.WaitFor("Confirm and start translation"));
  s.Send("n");
  EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
}

}  // namespace
}  // namespace velkorin
