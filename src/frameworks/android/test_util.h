// Helpers of the Android adapter's tests (header only; not part of the library).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/process.h"

namespace velkorin::frameworks::android::test_util {

/// Makes `dir` the working directory for the object's lifetime (the adapter refuses writes
/// outside the working directory, where every command runs).
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    char buf[4096];
    EXPECT_NE(::getcwd(buf, sizeof buf), nullptr);
    saved_ = buf;
    EXPECT_EQ(::chdir(dir.c_str()), 0) << dir;
  }
  ~ScopedChdir() { (void)::chdir(saved_.c_str()); }
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string saved_;
};

/// The fixture project of the Android adapter.
inline std::string FixtureDir() {
  return std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/android";
}

/// Runs a program found on PATH; none when it is not installed.
inline std::optional<platform::RunResult> RunTool(const std::string& program,
                                                  std::vector<std::string> args) {
  if (!platform::LookPath(program)) return std::nullopt;
  platform::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.output = platform::Command::Output::kSeparate;
  return platform::Run(platform::Context::Background(), cmd);
}

}  // namespace velkorin::frameworks::android::test_util
