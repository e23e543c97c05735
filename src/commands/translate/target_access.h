// The check, before anything is sent, that this process may write every target file a run's
// write-back would write and create every folder it would make.
#pragma once

#include <set>
#include <string>

#include "clierror/error.h"
#include "commands/translate/scan.h"

namespace velkorin::commands {

/// Each target file the write-back of `scan` would write for each language it sends strings to
/// (entries without a file go to `default_source_path`), as the adapter names them.
std::set<std::string> WriteTargetsOf(const ScanResult& scan,
                                     const std::string& default_source_path);

/// Checks each of `targets`, and each folder its write would create, for writing. Fails with
/// "translate.error.targets_not_writable", naming every file or folder that refuses it, so that
/// nothing is paid for that cannot be written.
clierror::Status CheckTargetsWritable(const std::set<std::string>& targets);

}  // namespace velkorin::commands
