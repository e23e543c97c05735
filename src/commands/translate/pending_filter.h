// Results of earlier runs are older than the project: only what the current source still needs
// is written from them.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "commands/translate/identity.h"
#include "commands/translate/writeback.h"
#include "frameworks/adapter.h"
#include "lockfile/lockfile.h"

namespace velkorin::commands {

/// Keeps in `groups` only the translations the current scan would still send to `language`:
/// ids of `source` (the current extraction, its strings told apart by `identities`; plural
/// forms by their group) whose target lacks them or whose source text changed since `lock`
/// recorded it. Keys the source does not hold (whatever the result carries) and strings
/// translated in the meantime are dropped; when a target cannot be read, the source alone
/// decides. Without an extraction (it failed), the ids the lockfile routes (`known`) stand for
/// the source, and only what the target lacks is kept. Gives the number of entries dropped.
size_t KeepStillNeeded(WriteGroups& groups, frameworks::FrameworkAdapter& adapter,
                       const std::vector<std::string>& source_paths,
                       const std::vector<frameworks::StringEntry>& source,
                       const StringIdentities& identities,
                       const std::unordered_map<std::string, std::string>& known,
                       const lockfile::Lockfile* lock, const std::string& language);

}  // namespace velkorin::commands
