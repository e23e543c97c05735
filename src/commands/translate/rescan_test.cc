/*
 * Exercises the path helpers of the rescan offer on small tables, then the whole offer against a
 * fixture project under real git. The fixture scripts the prompts and the `mix` calls, so a test
 * sets its answers, calls Rescan and then checks the output, the options, the configuration and
 * the repository. Answers are consumed from the front of a queue in the order the questions come,
 * and the callbacks record what was asked and offered. Git itself is not faked, except for one
 * command in the abort test.
 */
#include "commands/translate/rescan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "commands/shared/mix.h"
#include "commands/translate/translate_test_support.h"
#include "git/git.h"
#include "tests/support/common/env.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::ScopedEnv;
using testsupport::TestProject;

TEST(AppendUniqueSortedTest, KeepsTheBaseAndAddsTheNewItemsSorted) {
  struct Case {
    std::vector<std::string> base, extra, want;
  };
  // In the second row "a" is dropped because the base holds it, the repeated "c" counts once, and
  // the remaining "b" and "c" follow the base, whose own order and repeated "z" stay.
  const Case cases[] = {
      {{}, {"b", "a", "b"}, {"a", "b"}},
      {{"z", "a", "z"}, {"c", "a", "b", "c"}, {"z", "a", "z", "b", "c"}},
      {{"a"}, {}, {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppendUniqueSorted(c.base, c.extra), c.want) << ::testing::PrintToString(c.extra);
  }
}

TEST(DirtyPathCoversTouchedPathTest, SamePathOrAFolderAboveIt) {
  struct Case {
    std::string dirty, touched;
    bool covered;
  };
  // Repeated slashes, "." segments and backslashes do not affect the comparison. A folder must
  // match up to its final slash, so "priv/gettext/e/" does not cover a path under
  // "priv/gettext/en/".
  const Case cases[] = {
      {"priv/gettext/en/a.po", "priv/gettext/en/a.po", true},
      {"priv//gettext/./en/a.po", "priv/gettext/en/a.po", true},
      {"priv\\gettext\\en\\a.po", "priv/gettext/en/a.po", true},
      {"priv/gettext/en/", "priv/gettext/en/a.po", true},
      {"priv\\gettext\\en\\", "priv/gettext/en/LC_MESSAGES/a.po", true},
      {"priv/gettext/en", "priv/gettext/en/a.po", false},  // a file, not a folder
      {"priv/gettext/e/", "priv/gettext/en/a.po", false},
      {"priv/gettext/en/a.po", "priv/gettext/en/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirtyPathCoversTouchedPath(c.dirty, c.touched), c.covered)
        << c.dirty << " / " << c.touched;
  }
}

TEST(FindNewSourcePathsTest, OffersTheDetectorsSourcePathsNotConfiguredInAnySpelling) {
  TestProject p("android");
  p.Write("feature/src/main/res/values/strings.xml", "<resources/>\n");
  p.Write("feature/src/main/res/values-de/strings.xml", "<resources/>\n");
  const std::string feature = "feature/src/main/res/values/strings.xml";
  // The configured path is spelled with "./" and "//" yet still counts as listed, and the German
  // file is left out because the source language is "en".
  EXPECT_THAT(
      FindNewSourcePaths(p.dir(), "android", "en", {"./app/src/main/res//values/strings.xml"}),
      ElementsAre(feature));
  // A trailing slash does not make a configured path look new either.
  EXPECT_THAT(FindNewSourcePaths(p.dir(), "android", "en",
                                 {"app/src/main/res/values/strings.xml", feature + "/"}),
              IsEmpty());
  EXPECT_THAT(FindNewSourcePaths(p.dir(), "unknown", "en", {}), IsEmpty());
  EXPECT_THAT(FindNewSourcePaths(p.dir(), "go-i18n", "en", {}), IsEmpty());  // not recognised
}

constexpr char kTemplate[] = "priv/gettext/default.pot";
constexpr char kSourcePO[] = "priv/gettext/en/LC_MESSAGES/default.po";

// A committed Phoenix project as the working directory, with a private per-user environment,
// scripted prompts and a `mix` whose extraction changes the template and whose merge writes
// the source-language catalog.
class RescanTest : public ::testing::Test {
 protected:
  explicit RescanTest(const std::string& fixture = "phoenix")
      : project_(fixture),
        env_([this] {
          // Held by pointer so that the vector can grow without moving a ScopedEnv.
          std::vector<std::unique_ptr<ScopedEnv>> env;
          for (const auto& [name, value] : project_.Env()) {
            env.push_back(std::make_unique<ScopedEnv>(name, value));
          }
          return env;
        }()),
        chdir_(project_.dir()) {
    t_.run.seams.mix.look_path = [] { return clierror::Result<std::string>("/usr/bin/mix"); };
    // The order of the two calls shows in the files: extraction appends "Pay now" to the tracked
    // template, and the merge then copies that template into a catalog git does not track yet.
    t_.run.seams.mix.run = [this](const platform::Context&, const std::vector<std::string>& args) {
      mix_calls_.push_back(args[0]);
      if (args[0] == "gettext.extract") {
        project_.Write(kTemplate, project_.Read(kTemplate) +
                                      "\nmsgid \"Pay now\"\n"
                                      "msgstr \"\"\n");
      } else {
        project_.Write(kSourcePO, project_.Read(kTemplate));
      }
      return platform::RunResult{};
    };
    // Both templates are listed from the start, which leaves the merged catalog as the one path
    // the Phoenix rescan can offer.
    std::vector<std::string> source_paths = {"priv/gettext/default.pot", "priv/gettext/errors.pot"};
    if (fixture == "android") source_paths = {"app/src/main/res/values/strings.xml"};
    // Written before git is set up, since a configuration added afterwards would leave the tree
    // dirty and suppress the offer.
    project_.WriteConfig(
        {.framework = fixture, .target_languages = {"de", "ru"}, .source_paths = source_paths});
    EXPECT_TRUE(project_.InitGit());
    Prompts p;
    p.interactive = [] { return true; };
    p.single_select =
        [this](std::vector<ui::SingleSelectItem> items,
               SingleSelectSettings settings) -> clierror::Result<ui::PromptResult<std::string>> {
      asked_.push_back(settings.title);
      for (const auto& item : items) labels_.push_back(item.label);
      // A question with no scripted answer turns into an error, so a test also fails when the
      // rescan asks more than expected.
      if (answers_.empty()) return clierror::Fail(clierror::Plain("unexpected prompt"));
      auto answer = answers_.front();
      answers_.pop_front();
      return answer;
    };
    // Stands for a user who accepts the preselected items unchanged, or who presses Esc when
    // skip_new_paths_ is set. The "[x]" or "[ ]" suffix records the preselection.
    p.multi_select = [this](std::vector<ui::MultiSelectItem> items, MultiSelectTexts texts)
        -> clierror::Result<ui::PromptResult<std::vector<std::string>>> {
      asked_.push_back(texts.title);
      ui::PromptResult<std::vector<std::string>> answer;
      answer.cancelled = skip_new_paths_;
      for (const auto& item : items) {
        offered_.push_back(item.value + (item.selected ? " [x]" : " [ ]"));
        if (!skip_new_paths_ && item.selected) answer.value.push_back(item.value);
      }
      return answer;
    };
    p.wait_for_enter = [this] {
      if (while_paused_) while_paused_();
      return clierror::Status{};
    };
    testing::ApplyPrompts(t_.run.prompts, p);
    // The relative name resolves inside the project because chdir_ is already in force here.
    auto loaded = config::LoadConfigFromPath(".velkorin.yml");
    EXPECT_TRUE(loaded);
    if (loaded) config_ = *loaded;
  }

  clierror::Status Rescan() { return MaybePromptRescan(t_.run, config_, options_); }
  // The empty format suppresses the commit header, leaving just the file names, one to a line.
  std::string CommittedFiles() {
    return project_.Git({"show", "--name-only", "--format=", "HEAD"}).out;
  }

  // Declaration order matters: env_ and chdir_ are built from project_, and destruction in reverse
  // ends them before it. t_ comes last, so its callbacks go before the members they use.
  TestProject project_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  std::vector<std::string> mix_calls_;
  // Each answer is a value and a cancelled flag; {"", true} is Esc.
  std::deque<ui::PromptResult<std::string>> answers_;
  std::vector<std::string> asked_, labels_, offered_;
  bool skip_new_paths_ = false;
  std::function<void()> while_paused_;
  config::Config config_;
  TranslateOptions options_;
  testing::TestRun t_;
};

TEST_F(RescanTest, PauseExcludesWhatIsStillDirtyAndTakesTheEditedConfiguration) {
  answers_ = {{"run", false}, {"pause", false}};
  // Copied first because the pause replaces config_ with the file's content, which will have no
  // id.
  const std::string project_id = config_.project_id;
  while_paused_ = [this] {
    // The user commits the template and rewrites the configuration without its project id,
    // listing a language twice.
    EXPECT_EQ(project_.Git({"commit", "-qm", "template", "--", kTemplate}).exit_code, 0);
    project_.Write(".velkorin.yml",
                   "version: 1\nframework: phoenix\nsource_language: en\n"
                   "target_languages: [de, fr, fr, ru]\n"
                   "source_paths: [priv/gettext/default.pot]\n");
  };
  ASSERT_TRUE(Rescan()) << t_.err.str();
  EXPECT_THAT(mix_calls_, ElementsAre("gettext.extract", "gettext.merge"));
  EXPECT_THAT(offered_, ElementsAre(std::string(kSourcePO) + " [x]"));
  EXPECT_THAT(labels_, ElementsAre("Yes, rescan", "No, skip", "Commit now",
                                   "Pause — I'll commit these myself, then press Enter",
                                   "Continue without committing", "Abort this translate run"));
  EXPECT_EQ(t_.out.str(),
            "\nRescan made these changes:\n  .velkorin.yml\n  " + std::string(kTemplate) + "\n  " +
                kSourcePO +
                "\n\nAdded 1 new path(s) to source_paths.\n"
                "Commit, stash, reset, or edit the listed changes, then press Enter to continue. "
                "I'll re-read .velkorin.yml before continuing. Ctrl+C aborts.\n");
  // The template was committed during the pause, so only the rewritten configuration and the
  // untracked catalog are still dirty.
  EXPECT_THAT(options_.rescan_dirty_exclusions, ElementsAre(".velkorin.yml", kSourcePO));
  EXPECT_THAT(config_.target_languages, ElementsAre("de", "fr", "ru"));
  // The file's list wins over the one in memory, so the catalog path added before the pause is
  // gone.
  EXPECT_THAT(config_.source_paths, ElementsAre("priv/gettext/default.pot"));
  EXPECT_EQ(config_.project_id, project_id);
}

TEST_F(RescanTest, EscAtTheChoiceContinuesAndEscAtTheNewPathsAddsNone) {
  answers_ = {{"run", false}, {"", true}};
  skip_new_paths_ = true;
  const std::string config_before = project_.Read(".velkorin.yml");
  ASSERT_TRUE(Rescan());
  // With no path added the configuration is not saved, hence it is absent here.
  EXPECT_THAT(options_.rescan_dirty_exclusions, ElementsAre(kTemplate, kSourcePO));
  EXPECT_EQ(project_.Read(".velkorin.yml"), config_before);
  EXPECT_THAT(t_.out.str(), Not(HasSubstr("Added")));
}

TEST_F(RescanTest, CommitWithoutALockfileStagesTheListedPathsAndTheConfiguration) {
  answers_ = {{"run", false}, {"commit", false}};
  ASSERT_TRUE(Rescan());
  EXPECT_EQ(CommittedFiles(), ".velkorin.yml\n" + std::string(kTemplate) + "\n" + kSourcePO + "\n");
  // An empty status shows that the untracked catalog was staged along with the modified files.
  EXPECT_EQ(project_.Git({"status", "--porcelain"}).out, "");
  EXPECT_THAT(t_.out.str(), HasSubstr("Added 1 new path(s) to source_paths.\n"
                                      "Committed rescan changes.\n"));
  EXPECT_THAT(options_.rescan_dirty_exclusions, IsEmpty());
}

TEST_F(RescanTest, AbortThatCannotDiscardSaysSoAndStillEndsTheRun) {
  answers_ = {{"run", false}, {"abort", false}};
  git::Runner& git = t_.run.seams.git;
  // The capture copies the real runner before the assignment replaces it; calling git.run inside
  // would recurse. Only "checkout", which restores the changed paths, fails.
  git.run = [real = git.run](const std::vector<std::string>& args) {
    if (args[0] == "checkout") return clierror::Status(clierror::Fail(clierror::Plain("locked")));
    return real(args);
  };
  auto aborted = Rescan();
  ASSERT_FALSE(aborted);
  EXPECT_EQ(clierror::ExitCode(aborted.error()), 2);
  EXPECT_EQ(aborted.error().Text(), "Translate aborted; rescan changes discarded.");
  EXPECT_THAT(t_.out.str(), HasSubstr("Failed to discard rescan changes (locked) — review "
                                      "`git status` and clean up manually.\n"));
  EXPECT_TRUE(project_.Exists(kSourcePO));  // the second step is skipped after a failure
}

TEST_F(RescanTest, RefusalOrADirtyTreeLeavesEverythingAlone) {
  answers_ = {{"skip", false}};
  ASSERT_TRUE(Rescan());
  answers_ = {{"", true}};  // Esc
  ASSERT_TRUE(Rescan());
  EXPECT_THAT(mix_calls_, IsEmpty());

  project_.Write("notes.txt", "draft\n");
  // Forgets the titles of the two earlier runs, so the check below concerns the dirty tree alone.
  // The untracked notes.txt is enough to make it dirty.
  asked_.clear();
  ASSERT_TRUE(Rescan());
  EXPECT_THAT(asked_, IsEmpty());
  EXPECT_EQ(t_.out.str(), "");
}

class AndroidRescanTest : public RescanTest {
 protected:
  AndroidRescanTest() : RescanTest("android") {}
};

// The only source file is already configured and the gettext step is for Phoenix projects, so the
// run ends after its first question, without a choice about changes.
TEST_F(AndroidRescanTest, NothingNewAndNoChangeSaysSo) {
  answers_ = {{"run", false}};
  ASSERT_TRUE(Rescan());
  EXPECT_EQ(t_.out.str(), "No new source files detected.\n");
  EXPECT_THAT(mix_calls_, IsEmpty());
}

}  // namespace
}  // namespace velkorin::commands
