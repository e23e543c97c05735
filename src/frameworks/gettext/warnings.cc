/*
 * Sends each warning line through one process-wide sink guarded by a mutex; a scoped object swaps
 * that sink and later puts the old one back.
 */
#include "frameworks/gettext/warnings.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace velkorin::frameworks::gettext {

namespace {

struct SinkState {
  std::mutex mu;
  GettextWarningSink sink = DefaultGettextWarningSink;
};

SinkState& State() {
  // Never deleted, so warnings during static destruction still find it.
  static SinkState* state = new SinkState();
  return *state;
}

}  // namespace

void DefaultGettextWarningSink(std::string_view line) {
  std::cerr << line;
  std::cerr.clear();  // a failed write is ignored
}

void ReportGettextWarning(std::string_view line) {
  SinkState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  // The lock is held during the call, so a sink must not report a warning itself; an empty sink
  // drops the line.
  if (state.sink) state.sink(line);
}

ScopedGettextWarningSink::ScopedGettextWarningSink(GettextWarningSink sink) {
  SinkState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  previous_ = std::exchange(state.sink, std::move(sink));
}

ScopedGettextWarningSink::~ScopedGettextWarningSink() {
  SinkState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  // Nested replacements must end in reverse order, or the wrong sink comes back.
  state.sink = std::move(previous_);
}

}  // namespace velkorin::frameworks::gettext
