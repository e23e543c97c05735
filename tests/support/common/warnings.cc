/*
 * Collects warning lines in one mutex-guarded list that the installed sink and the accessors
 * share, so lines may arrive from other threads while a test reads or clears them.
 */
#include "tests/support/common/warnings.h"

namespace velkorin::testsupport {

CapturedWarnings::CapturedWarnings()
    : state_(std::make_shared<State>()),
      override_(platform::warning_sink(), [state = state_](std::string_view line) {
        std::lock_guard<std::mutex> lock(state->mu);
        state->lines.emplace_back(line);
      }) {}

std::vector<std::string> CapturedWarnings::lines() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->lines;
}

std::string CapturedWarnings::text() const {
  std::string all;
  for (const std::string& line : lines()) all += line;
  return all;
}

void CapturedWarnings::Clear() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->lines.clear();
}

}  // namespace velkorin::testsupport
