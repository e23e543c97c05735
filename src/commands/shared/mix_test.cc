/*
 * Runs the real process code against a fake `mix` script in a temporary project folder, and checks
 * the order of calls, error texts, exit statuses, PATH lookup and cancellation. The fixture makes
 * the project the working directory and puts the script's folder first on PATH, so
 * DefaultMixRunner finds it without any change to the seams. The script's log shows which steps
 * were reached.
 */
#include "commands/shared/mix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "clierror/error.h"
#include "commands/init/init_test_support.h"
#include "commands/shared/fake_mix.h"
#include "tests/support/common/env.h"
#include "tests/support/common/files.h"
#include "tests/support/common/waits.h"

namespace velkorin::commands {
namespace {

// Whether `pid` ends (gone, or a zombie waiting for its new parent).
bool Ended(pid_t pid) { return testsupport::WaitForProcessEnd(pid); }

// Member order matters: the project folder exists before the change into it, and destruction in
// reverse leaves the folder before its TempDir goes.
class MixTest : public ::testing::Test {
 protected:
  MixTest() : chdir_(project_.path()) {}
  testsupport::TempDir project_;
  testsupport::ScopedChdir chdir_;
  testing::FakeMix mix_;
};

TEST_F(MixTest, ExtractionThenMergeWithStandardInputOnDevNull) {
  ASSERT_TRUE(RunMixGettextSequence(DefaultMixRunner(), platform::Context::Background()));
  EXPECT_EQ(mix_.Calls(), "gettext.extract </dev/null\ngettext.merge priv/gettext </dev/null\n");
  EXPECT_TRUE(std::ifstream(project_.Path("priv/gettext/en/LC_MESSAGES/default.po")).good());
}

TEST_F(MixTest, AFailedExtractionStopsBeforeTheMergeWithMixsOutputAndStatus) {
  mix_.FailOn("gettext.extract");
  auto status = RunMixGettextSequence(DefaultMixRunner(), platform::Context::Background());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "Failed to run mix gettext: exit status 3\ngettext.extract broke\n");
  // The script exits with 3 for the failing task, and that number must survive the wrapping of the
  // error.
  EXPECT_EQ(clierror::ExitCode(status.error()), 3);
  EXPECT_EQ(mix_.Calls(), "gettext.extract </dev/null\n");
}

TEST_F(MixTest, ARelativePathEntryIsNeverUsed) {
  // A mix planted in the working folder is not found through "." or an empty PATH entry.
  std::string planted = project_.Write("mix", "#!/bin/sh\necho planted\n");
  ::chmod(planted.c_str(), 0755);
  // This replaces the PATH holding the fake script with three entries: ".", an empty one and a
  // folder that does not exist.
  testsupport::ScopedEnv path("PATH", ".::/nonexistent");
  const MixRunner mix = DefaultMixRunner();
  EXPECT_FALSE(mix.look_path());
  platform::RunResult r = mix.run(platform::Context::Background(), {"gettext.extract"});
  EXPECT_FALSE(r.status);
  // The planted script would have printed "planted", so empty output shows that it did not run.
  EXPECT_EQ(r.output, "");
}

TEST_F(MixTest, AnInterruptDuringASlowMergeEndsMixsWholeGroupAndCancels) {
  std::string fifo = mix_.dir().Path("merging");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  mix_.BlockOn("gettext.merge", fifo);
  std::thread user([&] {
    // Opening the fifo blocks until the script opens it for writing, which it does after starting
    // its child and recording the pid. The signal therefore arrives while the merge is running,
    // with the interrupt handling already in place.
    std::ifstream started(fifo);
    std::string line;
    std::getline(started, line);
    ::kill(::getpid(), SIGINT);  // Ctrl+C at a terminal in line mode
  });
  testing::InitRun r(/*interactive=*/false);
  auto status = RunMixGettextWithSpinner(r.run);
  user.join();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "Gettext extract+merge cancelled.");
  EXPECT_EQ(clierror::ExitCode(status.error()), 2);
  EXPECT_EQ(r.out.str(), "Running mix gettext.extract && mix gettext.merge...\n");
  pid_t child = 0;
  // This is the `sleep` that the script started in the background. Ending the shell alone would
  // leave it running, so its end shows that the whole group was reached.
  std::ifstream(fifo + ".pid") >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(Ended(child)) << "the merge's own child outlived the cancellation";
  // The check above does not stop the test on failure, so this can still remove a child that would
  // otherwise sleep on for up to 1000 seconds.
  if (!Ended(child)) ::kill(child, SIGKILL);
}

TEST_F(MixTest, TheRescanGoesOnWithANoticeWhenMixIsMissing) {
  testing::InitRun r;
  // The fake script is still on PATH, so the lookup itself has to fail here. The empty log below
  // then proves that the runner was not called.
  r.run.seams.mix.look_path = [] -> clierror::Result<std::string> {
    return clierror::Fail(clierror::Plain("not found"));
  };
  EXPECT_TRUE(RunPhoenixRescanPrep(r.run));
  EXPECT_EQ(r.out.str(), "Could not find `mix` in PATH. Skipping gettext extract+merge.\n");
  EXPECT_EQ(mix_.Calls(), "");
}

}  // namespace
}  // namespace velkorin::commands
