// The queue of warnings about what an extraction left out (projects whose export failed or that a
// workspace supersedes, catalogs that lost to another of the same table name): each warning is
// given once per identity, until the identity is forgotten.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::frameworks::apple::xcode {

/// The warnings one adapter has queued and the identities it has reported. Safe for concurrent
/// callers.
class ExtractionWarnings {
 public:
  /// Queues `warning` unless a warning of `identity` was queued before and not forgotten since.
  void QueueOnce(const std::string& identity, PartialExtractionWarning warning);

  /// The queued warnings, in the order they came; the queue is emptied (the identities stay
  /// reported).
  std::vector<PartialExtractionWarning> Drain();

  /// Lets the next warning of `identity` be queued again.
  void Forget(const std::string& identity);

 private:
  std::mutex mu_;
  std::vector<PartialExtractionWarning> pending_;
  std::set<std::string> reported_;
};

}  // namespace velkorin::frameworks::apple::xcode
