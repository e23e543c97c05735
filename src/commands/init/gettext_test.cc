/*
 * Tests the gettext step of `init`, both through the whole wizard and by direct calls to its
 * parts. The fixture enters a Phoenix project without catalogs and puts a fake `mix` in place,
 * whose recorded calls show what ran and in which order. Scripted answers are used up in the order
 * of the questions, so a change to the wizard's order means changing the scripts too. The last
 * test needs no fixture and checks how the dependency folder is worked out.
 */
#include "commands/init/gettext.h"

#include <gtest/gtest.h>

#include "clierror/error.h"
#include "commands/init/init.h"
#include "commands/init/init_test_support.h"
#include "commands/shared/fake_mix.h"
#include "config/config.h"
#include "tests/support/common/env.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using testing::CtrlC;
using testing::Esc;
using testing::InitRun;
using testing::Pick;
using testing::Preselected;
using testing::ScriptedPrompts;

// The Phoenix fixture before its first extraction: no catalogs, its dependencies installed.
class InitPhoenixTest : public ::testing::Test {
 protected:
  // MIX_DEPS_PATH is unset so that a value in the developer's own environment cannot redirect the
  // dependency check.
  InitPhoenixTest()
      : project_("phoenix"), chdir_(project_.dir()), deps_env_("MIX_DEPS_PATH", std::nullopt) {
    project_.Remove("priv/gettext");
    // One file is enough: the dependency check asks only whether the folder has an entry.
    project_.Write("deps/gettext/mix.exs", "");
  }
  clierror::Status Run(ScriptedPrompts& prompts, InitRun& r) {
    prompts.ApplyTo(r.run);
    r.SignIn("token");
    return RunInitCore(r.run);
  }
  // Declared before chdir_, which needs the project's folder in its constructor; members are built
  // in order of declaration.
  testsupport::TestProject project_;
  testsupport::ScopedChdir chdir_;
  testsupport::ScopedEnv deps_env_;
  // Also reached through DefaultMixRunner, as the failing deps.get test shows, so it is not bound
  // to one InitRun.
  testing::FakeMix mix_;
};

TEST_F(InitPhoenixTest, ExtractionAndMergeRunFirstAndTheirCatalogsAreOffered) {
  // In order: confirm the framework, source language (blank takes "en"), target, gettext step,
  // offered paths, additional paths, untranslated terms, tone, politeness, domain, audience.
  ScriptedPrompts prompts({Pick("yes"), Pick(""), Pick("de"), Pick("run"), Preselected(), Pick(""),
                           Pick(""), Pick("neutral"), Pick("neutral"), Pick("general"),
                           Pick("general")});
  InitRun r(/*interactive=*/true);
  ASSERT_TRUE(Run(prompts, r)) << r.out.str();
  // The exact text checks three things at once: extraction comes before the merge, nothing else is
  // run (deps.get would show up here), and mix gets no terminal input.
  EXPECT_EQ(mix_.Calls(), "gettext.extract </dev/null\ngettext.merge priv/gettext </dev/null\n");
  auto cfg = config::LoadConfig();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->source_paths,
            (std::vector<std::string>{"priv/gettext/default.pot",
                                      "priv/gettext/en/LC_MESSAGES/default.po"}));
}

TEST_F(InitPhoenixTest, AFailedExtractionEndsInitWithMixsStatusBeforeTheMerge) {
  mix_.FailOn("gettext.extract");
  // The script stops after "run", because the failure must end the wizard before the path
  // question.
  ScriptedPrompts prompts({Pick("yes"), Pick(""), Pick("de"), Pick("run")});
  InitRun r(/*interactive=*/true);
  auto status = Run(prompts, r);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "Failed to run mix gettext: exit status 3\ngettext.extract broke\n");
  EXPECT_EQ(clierror::ExitCode(status.error()), 3);
  EXPECT_EQ(mix_.Calls(), "gettext.extract </dev/null\n");
  // The configuration is saved after the last question, so an earlier failure leaves none behind.
  EXPECT_FALSE(project_.Exists(".velkorin.yml"));
}

TEST_F(InitPhoenixTest, SkippingLeavesNoPathsToChoose) {
  // The last blank answer is for the additional paths. With no catalogs there is nothing to offer,
  // so the path selection is left out and the wizard ends for lack of a path.
  ScriptedPrompts prompts({Pick("yes"), Pick(""), Pick("de"), Pick("skip"), Pick("")});
  InitRun r;
  auto status = Run(prompts, r);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "At least one path must be selected.");
  EXPECT_NE(r.out.str().find("No translation resource paths found. You can add paths manually.\n"),
            std::string::npos);
  EXPECT_EQ(mix_.Calls(), "");
}

// Ctrl+C at either gettext question ends `init` (Esc at the first one skips the step).
TEST_F(InitPhoenixTest, CtrlCAtAGettextQuestionCancelsInit) {
  ScriptedPrompts prompts({Pick("yes"), Pick(""), Pick("de"), CtrlC()});
  InitRun r;
  auto status = Run(prompts, r);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "Initialization cancelled.");
  EXPECT_EQ(clierror::ExitCode(status.error()), 2);
  EXPECT_EQ(mix_.Calls(), "");
  EXPECT_FALSE(project_.Exists(".velkorin.yml"));
}

TEST_F(InitPhoenixTest, MissingDependenciesAreAskedForAndSkipOrEscEndInit) {
  project_.Remove("deps/gettext");  // an empty dependency folder counts as not installed
  struct Case {
    testing::Answer answer;
    int exit_code;
    std::string text;
  };
  // Skip is a refusal with advice and status 1, while Esc and Ctrl+C are cancellations with status
  // 2. Each case gets a new script and run, so `asked` counts that case's question alone.
  for (const Case& c : {Case{Pick("skip"), 1,
                             "Cannot run `mix gettext` without dependencies. Run `mix deps.get` "
                             "manually and re-run `velkorin init`."},
                        Case{Esc(), 2, "Initialization cancelled."},
                        Case{CtrlC(), 2, "Initialization cancelled."}}) {
    ScriptedPrompts prompts({c.answer});
    InitRun r(true);
    prompts.ApplyTo(r.run);
    auto status = EnsureMixDepsInstalled(r.run, project_.dir());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.text);
    EXPECT_EQ(clierror::ExitCode(status.error()), c.exit_code);
    ASSERT_EQ(prompts.asked.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(prompts.asked[0].rfind("single:Hex dependencies aren't installed", 0), 0u);
  }

  // "run" installs them through mix.
  ScriptedPrompts run_prompts({Pick("run")});
  InitRun r(/*interactive=*/false);  // plain progress lines instead of a spinner
  run_prompts.ApplyTo(r.run);
  EXPECT_TRUE(EnsureMixDepsInstalled(r.run, project_.dir()));
  EXPECT_EQ(mix_.Calls(), "deps.get </dev/null\n");
  EXPECT_EQ(r.out.str(), "Running mix deps.get...\n");
}

TEST_F(InitPhoenixTest, MixDepsPathPointingAtAFilledFolderAsksNothing) {
  // The project's own folder is emptied first, so only the folder named by the environment can
  // satisfy the check.
  project_.Remove("deps/gettext");
  testsupport::TempDir elsewhere;
  elsewhere.Write("gettext/mix.exs", "");
  testsupport::ScopedEnv deps("MIX_DEPS_PATH", elsewhere.path());
  // An empty script: the step has to succeed without asking anything.
  ScriptedPrompts prompts({});
  InitRun r(true);
  prompts.ApplyTo(r.run);
  EXPECT_TRUE(EnsureMixDepsInstalled(r.run, project_.dir()));
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(InitPhoenixTest, AFailedDepsGetCarriesItsOutputAndStatus) {
  mix_.FailOn("deps.get");
  auto status = RunMixDepsGet(DefaultMixRunner(), platform::Context::Background());
  ASSERT_FALSE(status);
  // The first line is the cause and the second the tool's own output, both kept in the error text.
  EXPECT_EQ(status.error().Text(), "Failed to run mix deps.get: exit status 3\ndeps.get broke\n");
  EXPECT_EQ(clierror::ExitCode(status.error()), 3);
}

TEST(PhoenixDepsPathTest, ReadsMixExsAndTheEnvironmentLikeMix) {
  testsupport::TempDir root;
  testsupport::ScopedEnv unset("MIX_DEPS_PATH", std::nullopt);
  struct Case {
    std::string mix_exs;
    std::string want;
  };
  // The cases with "#" and with backslashes do not match the pattern and fall back to "deps", as
  // does a file without deps_path. The absolute path is taken without the root.
  for (const Case& c : std::vector<Case>{
           {"deps_path: \"../shared/deps\",", root.path() + "/../shared/deps"},
           {"deps_path:\"../shared/deps\"", root.path() + "/../shared/deps"},
           {"deps_path: \"a#b\"", root.path() + "/deps"},
           {"deps_path: \"a\\\\b\"", root.path() + "/deps"},
           {"deps_path: \"/opt/deps\"", "/opt/deps"},
           {"[app: :shop]", root.path() + "/deps"},
       }) {
    root.Write("mix.exs", c.mix_exs);
    EXPECT_EQ(PhoenixDepsPath(root.path()), c.want) << c.mix_exs;
  }
  testsupport::ScopedEnv env("MIX_DEPS_PATH", "/cache/deps");
  EXPECT_EQ(PhoenixDepsPath(root.path()), "/cache/deps");
  // Covers the value set just above with an empty one, which counts as unset; mix.exs still holds
  // the last case, which names no folder, so "deps" is expected.
  testsupport::ScopedEnv empty("MIX_DEPS_PATH", "");
  EXPECT_EQ(PhoenixDepsPath(root.path()), root.path() + "/deps");
}

}  // namespace
}  // namespace velkorin::commands
