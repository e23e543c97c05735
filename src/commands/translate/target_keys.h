// What each language's targets hold: the keys its target files have, read per source file where
// a file's target must answer for that file alone.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "clierror/error.h"
#include "commands/translate/identity.h"
#include "frameworks/adapter.h"

namespace velkorin::commands {

/// The ids one language's targets hold: the target of each source file that is a configured
/// source path, read alone, and for entries of any other file the targets of every configured
/// source path together.
struct TargetKeys {
  std::unordered_map<std::string, frameworks::ExistingKeys> by_file;
  frameworks::ExistingKeys shared;
  /// The keys that the target of `file` holds.
  const frameworks::ExistingKeys& For(const std::string& file) const;
  /// Whether no target holds any key (none is written yet, say): every target lacks every id.
  bool HoldNothing() const;
};

/// The source files of a scan's entries, distinct, and which of them have their targets read
/// alone: those that are configured source paths, and those holding a key another file holds
/// too (read together, one file's target would answer for the other's).
struct SourceFiles {
  std::vector<std::string> files;
  std::vector<bool> read_alone;
};

/// The SourceFiles of `entries`, in extraction order; `identities` tells the entries whose key
/// lives in several files.
SourceFiles SourceFilesOf(const std::vector<frameworks::StringEntry>& entries,
                          const std::vector<std::string>& source_paths,
                          const StringIdentities& identities);

/// What the targets of `language` hold for entries of `files`: the target of each file read
/// alone by itself, the others' through every configured source path together. The first
/// failing read is the error.
clierror::Result<TargetKeys> TargetKeysOf(frameworks::FrameworkAdapter& adapter,
                                          const std::vector<std::string>& source_paths,
                                          const SourceFiles& files, const std::string& language);

}  // namespace velkorin::commands
