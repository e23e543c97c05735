/*
 * Pairs each C++ standard stream with its descriptor and asks isatty for each one separately, so
 * redirecting one leaves the other flags alone.
 */
#include "platform/iostreams.h"

#include <unistd.h>

#include <iostream>

namespace velkorin::platform {

IOStreams IOStreams::System() {
  IOStreams s;
  s.in = &std::cin;
  s.out = &std::cout;
  s.err = &std::cerr;
  s.in_fd = STDIN_FILENO;
  s.out_fd = STDOUT_FILENO;
  s.err_fd = STDERR_FILENO;
  s.in_is_terminal = isatty(STDIN_FILENO) == 1;
  s.out_is_terminal = isatty(STDOUT_FILENO) == 1;
  s.err_is_terminal = isatty(STDERR_FILENO) == 1;
  return s;
}

}  // namespace velkorin::platform
