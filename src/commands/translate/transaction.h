// One write of translations as a transaction: the groups of one or more jobs are written through
// the adapter's in-place update, and on any failure every file is put back exactly as it was
// (by the adapter's rollback scopes, or by backups of the files written outside them).
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "commands/translate/result_check.h"
#include "frameworks/adapter.h"

namespace velkorin::commands {

/// Why a transaction failed: the source path of the group that failed ("" when the adapter
/// cannot update in place) and the error, with any rollback failure appended.
struct GroupsWriteFailure {
  std::string source_path;
  clierror::Error err;
};

/// Writes the groups of one or more jobs (source paths in sorted order) as one transaction: the
/// files written, sorted (and, when `files_by_source` is given, the files of each source path);
/// or, after everything was put back, the failing source path and error. The ids of entries an
/// update could not place are added to `unplaced` (when given).
std::expected<std::vector<std::string>, GroupsWriteFailure> UpdateGroupsTransactional(
    frameworks::FrameworkAdapter& adapter, const std::string& language, const WriteGroups& groups,
    std::map<std::string, std::vector<std::string>>* files_by_source = nullptr,
    std::vector<std::string>* unplaced = nullptr);

}  // namespace velkorin::commands
