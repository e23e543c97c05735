// What every language of a scan is sent and needs, selected, checked against the targets its
// write-back would update, and kept in the scan result in configuration order.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "commands/translate/identity.h"
#include "commands/translate/options.h"
#include "commands/translate/scan.h"
#include "commands/translate/selection.h"
#include "config/config.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

/// The most threads a scan reads languages or checks targets on.
inline constexpr size_t kMaxScanThreads = 8;

/// What one language's targets hold, or why they could not be read; none when they were not read.
using TargetReading = std::optional<clierror::Result<TargetKeys>>;

/// Selects, checks and keeps in `result` what every language of `languages` is sent and needs:
/// with --all every entry, else what changed since the lockfile or what the language's targets
/// (`targets`, by language) lack; then, unless a dry run, records the hashes of what every
/// language already holds. With `side_by_side`, an adapter whose checks change nothing checks
/// the languages on `pool` at once. What the selections are made from is freed when it returns.
clierror::Status SelectEveryLanguage(ScanResult& result, const config::Config& config,
                                     const TranslateOptions& options,
                                     const std::shared_ptr<const EntryList::Storage>& shared,
                                     const StringIdentities& identities,
                                     const std::vector<std::string>& languages,
                                     const std::vector<TargetReading>& targets, bool side_by_side,
                                     platform::WorkerPool& pool);

}  // namespace velkorin::commands
