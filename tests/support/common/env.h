// The environment and the working folder of the test process, changed for a scope.
#pragma once

#include <optional>
#include <string>

namespace velkorin::testsupport {

/// Sets (or, for nullopt, removes) an environment variable of this process; restored at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

/// Makes `dir` this process's working directory; the earlier one comes back at the end.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string saved_;
};

}  // namespace velkorin::testsupport
