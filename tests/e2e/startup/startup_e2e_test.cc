// Runs the built binary with the dynamic loader reporting every object it loads
// (LD_DEBUG=files, on standard error) and checks that the commands which use neither the
// network, the keyring nor a hash load none of the libraries those need.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/project/project.h"

namespace velkorin {
namespace {

using testsupport::ProjectConfig;
using testsupport::RunResult;
using testsupport::TestProject;

// The SONAMEs of the objects the loader reported loading ("file=NAME [0];  ...").
std::set<std::string> LoadedObjects(const std::string& loader_log) {
  std::set<std::string> names;
  std::istringstream lines(loader_log);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("file=");
    if (at == std::string::npos) continue;
    size_t end = line.find_first_of(" \t", at);
    names.insert(line.substr(at + 5, end == std::string::npos ? end : end - at - 5));
  }
  return names;
}

struct StartupCase {
  std::string name;
  std::vector<std::string> args;
};

class StartupE2E : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupE2E, LoadsNoHTTPKeyringOrCryptoLibrary) {
  TestProject project("go-i18n");
  project.WriteConfig(ProjectConfig{
      .framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.json"}});
  // Nothing listens there: a command that tried the service would fail.
  project.SetServiceURL("http://127.0.0.1:9");
  RunResult r = project.Run(GetParam().args, {{"LD_DEBUG", "files"}, {"VISUAL", "true"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> loaded = LoadedObjects(r.err);
  // The loader did report: the C++ runtime is always there.
  ASSERT_TRUE(loaded.contains("libstdc++.so.6")) << r.err;
  for (const char* lib :
       {"libcurl.so.4", "libsecret-1.so.0", "libglib-2.0.so.0", "libgobject-2.0.so.0",
        "libgio-2.0.so.0", "libssl.so.3", "libcrypto.so.3"}) {
    EXPECT_FALSE(loaded.contains(lib))
        << lib << " was loaded by: velkorin " << ::testing::PrintToString(GetParam().args);
  }
}

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Commands, StartupE2E,
                         ::testing::Values(StartupCase{"Version", {"--version"}},
                                           StartupCase{"Help", {"help"}},
                                           StartupCase{"Completion", {"completion", "bash"}},
                                           StartupCase{"Status", {"status"}},
                                           StartupCase{"StatusJSON", {"status", "--json"}},
                                           StartupCase{"Config", {"config"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkorin
