// `scripts/try` as CI runs it: no standard input, CI=true, the binaries of this build (so nothing
// is built), and a temporary folder whose path holds a space. Each run must leave neither the
// stand-in service nor its folder behind, however it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/common/waits.h"
#include "tests/support/project/project.h"

namespace velkorin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

const std::string kScript = std::string(VELKORIN_SOURCE_DIR) + "/scripts/try";

class TryScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmp_); }

  // Runs scripts/try with `args`; `velkorin` replaces the built binary when given.
  RunResult Try(std::vector<std::string> args, std::string velkorin = VELKORIN_EXECUTABLE) const {
    std::vector<std::string> argv{kScript};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env = {{"TMPDIR", tmp_},
                   {"CI", "true"},
                   {"VELKORIN_BIN", std::move(velkorin)},
                   {"VELKORIN_FAKE_SERVICE", FAKE_SERVICE_MAIN},
                   {"VELKORIN_AUTH_TOKEN", std::nullopt},
                   {"VELKORIN_API_URL", std::nullopt}};
    return RunProgram(argv, options);
  }

  // What the script left in its temporary folder (nothing, when it cleaned up).
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_)) names.push_back(e.path().string());
    return names;
  }

  TempDir root_{"velkorin-try-e2e-"};
  std::string tmp_ = root_.path() + "/tmp with space";
};

// The service's pid as the script reports it; 0 when the output names none.
pid_t ServicePid(const std::string& out) {
  static const std::string kLead = "Local stand-in service (pid ";
  const size_t at = out.find(kLead);
  return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + kLead.size());
}

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// Whether `pid` ends: a process sent a signal by the script ends a moment after the script
// itself has exited.
bool Ends(pid_t pid) { return testsupport::WaitForProcessEnd(pid); }

TEST_F(TryScriptTest, AndroidSampleIsTranslatedOnceAndThenUpToDate) {
  RunResult r = Try({});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  // The missing German entries are added, the existing ones stay; French is a new file.
  EXPECT_THAT(r.out, HasSubstr("+    <string name=\"cooking_time\">[de] Ready in %1$d minutes"));
  EXPECT_THAT(r.out, HasSubstr("+        <item quantity=\"other\">[de] %d recipes</item>"));
  EXPECT_THAT(r.out, HasSubstr("+    <string name=\"welcome\">[fr] Welcome back, %1$s!</string>"));
  EXPECT_THAT(r.out, HasSubstr("new file mode 100644\nindex 0000000..")) << "the lockfile";
  EXPECT_THAT(r.out, HasSubstr("+++ b/.velkorin.lock"));
  EXPECT_THAT(r.out, Not(HasSubstr("\n-    <string"))) << "no existing entry is changed";
  EXPECT_THAT(r.out, Not(HasSubstr("app_name"))) << "untranslatable strings stay out";

  const size_t second = r.out.find("once more");
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_THAT(r.out.substr(second),
              HasSubstr("No strings need translation. All translations are up to date."));

  const pid_t service = ServicePid(r.out);
  EXPECT_GT(service, 0) << r.out;
  EXPECT_TRUE(Ends(service));
  EXPECT_THAT(Leftovers(), IsEmpty());
}

TEST_F(TryScriptTest, UnsupportedAndUnknownFrameworksAreRefused) {
  RunResult ios = Try({"ios"});
  EXPECT_EQ(ios.exit_code, 2);
  EXPECT_THAT(ios.err, HasSubstr("Apple projects (ios) are not supported by velkorin yet."));

  RunResult unknown = Try({"cobol"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown framework 'cobol'"));
  EXPECT_THAT(unknown.err, HasSubstr("android flutter go-i18n react phoenix"));
  EXPECT_THAT(Leftovers(), IsEmpty());
}

// A signal to the script while velkorin runs (here a stand-in for velkorin that sends it and
// then would sleep for minutes): the script ends at once and takes everything with it.
struct SignalCase {
  std::string name;
  int signal;
  int exit_code;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << "SIG" << c.name; }

class TryScriptSignalTest : public TryScriptTest,
                            public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TryScriptSignalTest, EndsTheRunAndCleansUp) {
  const SignalCase& c = GetParam();
  // An inherited "ignore" would keep the script from trapping the signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction saved {};
  sigaction(c.signal, &dfl, &saved);

  const std::string stub = root_.path() + "/velkorin stub";
  const std::string stub_pid = root_.path() + "/stub.pid";
  testsupport::WriteFile(stub, "#!/bin/sh\necho $$ > '" + stub_pid + "'\nkill -" + c.name +
                                   " \"$PPID\"\nexec sleep 300 >/dev/null 2>&1\n");
  fs::permissions(stub, fs::perms::owner_all);

  RunResult r = Try({"phoenix"}, stub);
  sigaction(c.signal, &saved, nullptr);

  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("==> velkorin translate --dry-run"));
  EXPECT_THAT(r.out, Not(HasSubstr("==> velkorin translate --yes")));
  const pid_t service = ServicePid(r.out);
  EXPECT_GT(service, 0) << r.out;
  EXPECT_TRUE(Ends(service));
  const std::string pid_text = testsupport::ReadFile(stub_pid);
  ASSERT_FALSE(pid_text.empty());
  const pid_t velkorin = std::stoi(pid_text);
  EXPECT_TRUE(Ends(velkorin)) << "the program that was running is stopped";
  if (Alive(velkorin)) kill(velkorin, SIGKILL);
  EXPECT_THAT(Leftovers(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, TryScriptSignalTest,
                         ::testing::Values(SignalCase{"INT", SIGINT, 130},
                                           SignalCase{"TERM", SIGTERM, 143}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkorin
