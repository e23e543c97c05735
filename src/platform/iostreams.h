// The standard streams a command writes through, handed down from main. Tests pass string
// streams; nothing below main writes to std::cout directly.
#pragma once

#include <iosfwd>

namespace velkorin::platform {

struct IOStreams {
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  /// File descriptors behind the streams, or -1 when a stream is not backed by one (tests).
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  /// Whether each stream is a terminal (isatty).
  bool in_is_terminal = false;
  bool out_is_terminal = false;
  bool err_is_terminal = false;

  /// The process's own streams, with terminal flags from isatty.
  static IOStreams System();
};

}  // namespace velkorin::platform
