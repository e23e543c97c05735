// Where a command's human-readable output goes: the run's standard output, or a stream that
// discards everything (a --json run, whose only output is its document).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/iostreams.h"

namespace velkorin::commands {

/// A stream that accepts every write and keeps nothing.
std::ostream& DiscardStream();

/// The human-readable output of one run over its streams. Never the destination of warnings
/// or of a JSON document.
class RunOutput {
 public:
  /// Output to `io.out` (to the discarding stream when `discard` or when `io.out` is null).
  RunOutput(const platform::IOStreams& io, bool discard);

  /// The run's streams, as handed in (prompts read and draw on them; a JSON document goes to
  /// their `out`).
  const platform::IOStreams& streams() const { return io_; }
  /// The writer of human-readable output.
  std::ostream& writer() const { return *writer_; }
  /// Whether the writer discards (a --json run).
  bool discarding() const { return discard_; }
  /// Writes `text` and a line break to the writer, and flushes it.
  void Line(std::string_view text) const;
  /// Writes the message of `id` as one line to the writer, and flushes it.
  void TLine(std::string_view id) const;
  /// A rule of `width` "-" characters, cut to the terminal's width when the writer is one, so
  /// that it never wraps.
  std::string Rule(size_t width) const;
  /// The streams a spinner draws on: the run's streams with `out` replaced by the discarding
  /// stream while the writer discards.
  platform::IOStreams SpinnerStreams() const;

 private:
  platform::IOStreams io_;
  std::ostream* writer_;
  bool discard_;
};

}  // namespace velkorin::commands
