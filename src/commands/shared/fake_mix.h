// A stand-in for the Elixir build tool in tests: a shell script named `mix` in a folder put
// first on PATH. It logs each call's arguments and what its standard input is, writes the
// gettext files the real tasks would, and fails, or blocks until killed, when told to.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/common/env.h"
#include "tests/support/common/files.h"

namespace velkorin::commands::testing {

class FakeMix {
 public:
  FakeMix()
      : path_("PATH",
              bin_.path() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")),
        log_env_("FAKE_MIX_LOG", bin_.Path("calls.log")),
        fail_env_("FAKE_MIX_FAIL", std::nullopt),
        block_env_("FAKE_MIX_BLOCK", std::nullopt) {
    std::string script = bin_.Write("mix", R"sh(#!/bin/sh
echo "$* <$(readlink /proc/$$/fd/0)" >> "$FAKE_MIX_LOG"
if [ "$1" = "$FAKE_MIX_FAIL" ]; then echo "$1 broke"; exit 3; fi
if [ "$1" = "${FAKE_MIX_BLOCK%%:*}" ]; then
  sleep 1000 &
  echo $! > "${FAKE_MIX_BLOCK#*:}.pid"
  echo go > "${FAKE_MIX_BLOCK#*:}"
  wait
fi
case "$1" in
  gettext.extract) mkdir -p priv/gettext && printf 'msgid "Hello"\nmsgstr ""\n' > priv/gettext/default.pot ;;
  gettext.merge) mkdir -p priv/gettext/en/LC_MESSAGES &&
    printf 'msgid "Hello"\nmsgstr ""\n' > priv/gettext/en/LC_MESSAGES/default.po ;;
  deps.get) mkdir -p deps/gettext ;;
esac
echo "$1 done"
)sh");
    ::chmod(script.c_str(), 0755);
  }

  /// The calls so far, one line each: the arguments, " <" and the path of standard input.
  std::string Calls() const { return testsupport::ReadFile(bin_.Path("calls.log")); }
  /// The folder of the script, for more files of the test.
  const testsupport::TempDir& dir() const { return bin_; }
  /// Makes the task `task` fail with exit status 3 and the output "<task> broke".
  void FailOn(const std::string& task) { fail_.emplace("FAKE_MIX_FAIL", task); }
  /// Makes the task `task` start a background child, write its pid to `fifo`.pid, say "go"
  /// into `fifo` and wait for the child.
  void BlockOn(const std::string& task, const std::string& fifo) {
    block_.emplace("FAKE_MIX_BLOCK", task + ":" + fifo);
  }

 private:
  testsupport::TempDir bin_;
  testsupport::ScopedEnv path_;
  testsupport::ScopedEnv log_env_;
  testsupport::ScopedEnv fail_env_;
  testsupport::ScopedEnv block_env_;
  std::optional<testsupport::ScopedEnv> fail_;
  std::optional<testsupport::ScopedEnv> block_;
};

}  // namespace velkorin::commands::testing
