// Everything one command run works with, handed to each of its steps by reference: its streams
// and output writer, its prompts, its clock, its cancellation, its timing settings, its thread
// budget and the factories and runners it reaches the outside through (its seams). Nothing of a
// run lives in globals; a test builds a RunContext of its own (string streams, scripted
// prompts, a platform::FakeClock, a budget of its choice, fakes among the seams).
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "clierror/error.h"
#include "commands/shared/prompts.h"
#include "commands/shared/run_output.h"
#include "commands/shared/seams.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/iostreams.h"
#include "platform/warnings.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

/// The timing settings of a run's waits.
struct Waits {
  /// The random addition to a retry delay (default: uniform in [0, delay/4)).
  std::function<std::chrono::nanoseconds(std::chrono::nanoseconds)> retry_jitter;
  /// Interval of the polling passes (5 s) and the idle limit (30 min; 0 or less: none).
  std::chrono::nanoseconds poll_interval = std::chrono::seconds(5);
  std::chrono::nanoseconds poll_idle_timeout = std::chrono::minutes(30);
};

/// The default jitter: uniform in [0, delay/4), 0 for delays too short to spread.
std::chrono::nanoseconds DefaultRetryJitter(std::chrono::nanoseconds delay);

class RunContext {
 public:
  /// A run over `io` (output discarded when `discard_output`), with the terminal prompts on
  /// `io`, the default waits, the production seams and a context that is never cancelled.
  /// `clock` and `pool` must outlive the run.
  RunContext(const platform::IOStreams& io, platform::Clock& clock, platform::WorkerPool& pool,
             bool discard_output = false);

  /// The run's streams.
  const platform::IOStreams& streams() const { return output_.streams(); }
  /// Human-readable output.
  const RunOutput& output() const { return output_; }
  /// The writer of human-readable output (see RunOutput).
  std::ostream& out() const { return output_.writer(); }
  /// Writes `text` and a line break to out().
  void Println(std::string_view text) const { output_.Line(text); }
  /// Writes the message of `id` as one line to out().
  void TPrintln(std::string_view id) const { output_.TLine(id); }
  /// Writes one warning line (a line feed is added when missing) to the run's err stream.
  void Warn(std::string_view line) const;
  /// A sink that passes warnings to Warn, for platform::warning_sink() over the run's length.
  platform::WarningSink WarningSinkForRun() const;

  /// The same run with its human-readable output discarded (or not).
  RunContext WithOutputDiscarded(bool discard) const;
  /// The same run with `ctx` as its cancellation.
  RunContext WithContext(platform::Context ctx) const;

  platform::Clock& clock() const { return *clock_; }
  platform::WorkerPool& pool() const { return *pool_; }
  /// The run's cancellation.
  const platform::Context& ctx() const { return ctx_; }

  /// Waits `duration` on the run's clock: no error after the full wait (or at once for 0 or
  /// less), else "context canceled" / "context deadline exceeded" as the context ended.
  clierror::Status Sleep(std::chrono::nanoseconds duration) const;

  /// The prompt hooks; a test replaces members it scripts.
  Prompts prompts;
  /// The timing settings.
  Waits waits;
  /// The factories and runners tests replace.
  RunSeams seams;

 private:
  RunOutput output_;
  platform::Clock* clock_;
  platform::WorkerPool* pool_;
  platform::Context ctx_;
};

}  // namespace velkorin::commands
