// Errors of system calls, with the texts users and scripts know ("open x: no such file or
// directory") and the error number kept for callers that test it.
#pragma once

#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::platform {

/// The error number of a failed system call, carried by the leaf of a system error.
class ErrnoDetail : public clierror::Detail {
 public:
  explicit ErrnoDetail(int number) : number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

/// The system's description of `number` with a lower-case first letter ("permission denied").
std::string ErrnoText(int number);

/// The error of a call that failed with `number`: text "<op> <path>: <description>" (or
/// "<op>: <description>" for an empty path), an ErrnoDetail on its leaf, and a NotFoundDetail
/// when the thing looked up does not exist (ENOENT).
clierror::Error SystemError(std::string_view op, std::string_view path, int number);

/// The error number carried along the chain of `err`, or 0.
int ErrnoOf(const clierror::Error& err);

}  // namespace velkorin::platform
