/*
 * Scope guards that note the old state of the process in the constructor and put it back in the
 * destructor.
 */
#include "tests/support/common/env.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace velkorin::testsupport {

namespace fs = std::filesystem;

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change; an unset variable leaves `saved_` empty, so the destructor removes
  // it again.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedChdir::ScopedChdir(const std::string& dir) : saved_(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  fs::current_path(saved_, ec);
}

}  // namespace velkorin::testsupport
