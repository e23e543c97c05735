// Helpers of the Android adapter's tests (header only; not part of the library).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/process.h"

namespace velkorin::frameworks::android::test_util {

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
