// Running an external program: an argument vector (never a shell), a working directory,
// environment changes, captured output, cancellation through a Context, lookup on PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "platform/context.h"

namespace velkorin::platform {

/// One change to the child's environment: a value sets `name`, no value removes it.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

/// What to run and how.
struct Command {
  /// A name looked up on PATH, or a path that holds a "/" and is used as it is.
  std::string program;
  /// The arguments after the program name.
  std::vector<std::string> args;
  /// The child's working directory; empty keeps the current one.
  std::string dir;
  /// Changes over the current environment, applied in order.
  std::vector<EnvChange> env;
  /// Where standard output and error go: one captured stream, two captured streams, or the
  /// program's own (for an editor the user works in).
  enum class Output { kCombined, kSeparate, kInherit };
  Output output = Output::kCombined;
  /// Whether the child reads the program's standard input; otherwise it reads /dev/null.
  bool inherit_stdin = false;
  /// Whether the child leads a process group of its own: the end of the context then kills the
  /// whole group (the programs it started too), and the terminal's Ctrl+C no longer reaches it.
  bool own_process_group = false;
};

/// The end of a run.
struct RunResult {
  /// Standard output and error interleaved (kCombined), or standard output alone (kSeparate).
  std::string output;
  /// Standard error (kSeparate only).
  std::string error_output;
  /// Success, or why the run failed: the program could not start (`exec: "git": executable
  /// file not found in $PATH`, with a NotFoundDetail), or it ended unsuccessfully ("exit
  /// status 1", "signal: killed"), with a ChildExitDetail.
  clierror::Status status;
};

/// Runs `cmd` and waits for it. When `ctx` ends first the child (its group, with
/// `own_process_group`) is killed (SIGKILL) and the run fails as a killed child; a context that has
/// already ended starts nothing and fails with "context canceled" or "context deadline exceeded".
/// The child gets default signal handling.
RunResult Run(const Context& ctx, const Command& cmd);

/// Starts `cmd` without waiting for it, detached from the program: in a session of its own,
/// standard input, output and error on /dev/null (`cmd.output` and `cmd.inherit_stdin` are not
/// used). Only a failure to start is reported; the child is reaped in the background.
clierror::Status StartDetached(const Command& cmd);

/// The path of the executable `name` on PATH; a name with a "/" is checked as it is. Empty and
/// relative PATH entries are skipped, so no program is picked up from the current folder.
clierror::Result<std::string> LookPath(std::string_view name);

}  // namespace velkorin::platform
