/*
 * Queues a warning once per identity and hands the queue over whole; one mutex guards both
 * members, so checking an identity and queuing its warning are a single step.
 */
#include "frameworks/apple/xcode/warnings.h"

namespace velkorin::frameworks::apple::xcode {

void ExtractionWarnings::QueueOnce(const std::string& identity, PartialExtractionWarning warning) {
  std::lock_guard lock(mu_);
  if (!reported_.insert(identity).second) return;
  pending_.push_back(std::move(warning));
}

std::vector<PartialExtractionWarning> ExtractionWarnings::Drain() {
  std::lock_guard lock(mu_);
  std::vector<PartialExtractionWarning> drained = std::move(pending_);
  // A moved-from vector has no guaranteed content, so clearing it ensures the next warnings start
  // from an empty queue.
  pending_.clear();
  return drained;
}

void ExtractionWarnings::Forget(const std::string& identity) {
  std::lock_guard lock(mu_);
  reported_.erase(identity);
}

}  // namespace velkorin::frameworks::apple::xcode
