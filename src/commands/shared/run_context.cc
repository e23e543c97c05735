/*
 * Implements the parts of a run's context that do more than hand out a member: warnings, derived
 * copies, cancellable waits and retry jitter. The With functions change a copy and leave the
 * original alone, so a step can run quietly or under another cancellation without affecting its
 * caller.
 */
#include "commands/shared/run_context.h"

#include <ostream>
#include <random>
#include <string>
#include <utility>

namespace velkorin::commands {

namespace {

void WriteWarning(std::ostream* err, std::string_view line) {
  if (err == nullptr) return;
  *err << line;
  if (line.empty() || line.back() != '\n') *err << '\n';
  err->flush();
  // A standard error that cannot be written to does not stop the command.
  err->clear();
}

}  // namespace

std::chrono::nanoseconds DefaultRetryJitter(std::chrono::nanoseconds delay) {
  // A delay of 1 s gives a maximum of 250,000,000 ns, so the pick lies between 0 and 249,999,999.
  // Below 4 ns the quarter truncates to 0, which would be an invalid range for the distribution.
  const int64_t max = static_cast<int64_t>(static_cast<double>(delay.count()) * 0.25);
  if (max <= 0) return std::chrono::nanoseconds(0);
  // Seeded once per thread: the jitter only spreads retries, it protects nothing.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<int64_t> pick(0, max - 1);
  return std::chrono::nanoseconds(pick(generator));
}

RunContext::RunContext(const platform::IOStreams& io, platform::Clock& clock,
                       std::shared_ptr<platform::WorkerPool> pool, bool discard_output)
    : prompts(TerminalPrompts(io)),
      output_(io, discard_output),
      clock_(&clock),
      pool_(std::move(pool)),
      ctx_(platform::Context::Background()) {
  waits.retry_jitter = DefaultRetryJitter;
}

void RunContext::Warn(std::string_view line) const { WriteWarning(streams().err, line); }

platform::WarningSink RunContext::WarningSinkForRun() const {
  // The sink holds the stream pointer and not this object, so it stays usable after a temporary
  // copy of the context is gone.
  return [err = streams().err](std::string_view line) { WriteWarning(err, line); };
}

RunContext RunContext::WithOutputDiscarded(bool discard) const {
  RunContext copy = *this;
  // streams() still has the streams as first handed in, so passing false brings back output that
  // an earlier copy discarded.
  copy.output_ = RunOutput(streams(), discard);
  return copy;
}

RunContext RunContext::WithContext(platform::Context ctx) const {
  RunContext copy = *this;
  copy.ctx_ = std::move(ctx);
  return copy;
}

clierror::Status RunContext::Sleep(std::chrono::nanoseconds duration) const {
  if (duration <= std::chrono::nanoseconds(0)) return {};
  // A false result is taken as the context ending before the full wait, and the deadline check
  // picks the matching text.
  if (clock_->Sleep(ctx_, duration)) return {};
  return clierror::Fail(
      clierror::Plain(ctx_.DeadlineExceeded() ? "context deadline exceeded" : "context canceled"));
}

}  // namespace velkorin::commands
