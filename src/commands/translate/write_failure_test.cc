// A run whose every job fails to write, in process on the fake clock: a go-i18n project with a
// second source folder whose targets cannot be written. Each job writes its first target, then
// fails in that folder; every file of the project is left byte for byte as it was, and the run
// ends with the error that nothing was written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "commands/translate/translate.h"
#include "commands/translate/translate_test_support.h"
#include "fileutil/fileutil.h"
#include "platform/scoped_override.h"
#include "tests/support/common/env.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;

// Whether the open file `fd` lies in the folder `dir` (a path ending in "/").
bool InFolder(int fd, const std::string& dir) {
  char path[PATH_MAX];
  const ssize_t n =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  return n > 0 && std::string(path, static_cast<size_t>(n)).starts_with(dir);
}

// A way the folder locales/zz refuses what is written into it once the run has begun (a folder
// made read-only beforehand stops the run before any job instead).
struct Refusal {
  std::string name;
  /// Makes the folder `dir` refuse writes until the returned object is destroyed; null when
  /// this way cannot work here.
  std::function<std::shared_ptr<void>(const std::string& dir)> refuse;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

std::vector<Refusal> Refusals() {
  return {
      {"FailingWrites",
       [](const std::string& dir) -> std::shared_ptr<void> {
         fileutil::WriteCalls calls = fileutil::writeCalls();
         auto write = calls.write;
         calls.write = [write, dir = dir + "/"](int fd, const void* data, size_t size) {
           if (InFolder(fd, dir)) {
             errno = EACCES;
             return ssize_t{-1};
           }
           return write(fd, data, size);
         };
         return std::make_shared<platform::ScopedOverride<fileutil::WriteCalls>>(
             fileutil::writeCalls(), std::move(calls));
       }},
  };
}

class EveryWriteFailsTest : public ::testing::TestWithParam<Refusal> {
 protected:
  EveryWriteFailsTest() : project_("go-i18n"), chdir_(project_.dir()) {
    for (const auto& [name, value] : project_.Env()) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
  }

  testsupport::TestProject project_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
};

TEST_P(EveryWriteFailsTest, LeavesEveryFileByteIdenticalAndSaysNothingWasWritten) {
  project_.Write("locales/zz/en.json", R"([{"id": "extra", "translation": "Extra"}])"
                                       "\n");
  project_.WriteConfig({.framework = "go-i18n",
                        .target_languages = {"de", "fr"},
                        .source_paths = {"locales/en.json", "locales/zz/en.json"}});
  ASSERT_TRUE(project_.InitGit());
  const auto before = project_.Snapshot();

  clierror::Status status;
  testing::TestRun t;
  t.run.seams.client = testing::ClientsFor(service_, client_err_);
  {
    std::shared_ptr<void> refusing = GetParam().refuse(project_.Path("locales/zz"));
    if (!refusing) GTEST_SKIP() << "this way of refusing writes does not work here";
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    status = RunTranslateCommand(t.run, std::move(options));
  }

  ASSERT_FALSE(status) << t.out.str();
  EXPECT_EQ(clierror::ExitCode(status.error()), 1);
  EXPECT_THAT(clierror::Format(status.error()),
              HasSubstr("Error: Failed to write any translation files"));
  EXPECT_THAT(t.out.str(), HasSubstr("  de: failed to write locales/zz/en.json: "));
  EXPECT_THAT(t.out.str(), HasSubstr("  fr: failed to write locales/zz/en.json: "));
  EXPECT_EQ(service_.RequestsTo("POST", "/api/v1/translate").size(), 2u) << "both jobs ran";
  auto after = project_.Snapshot();
  after.erase(".velkorin.lock");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWriteFailsTest, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velkorin::commands
