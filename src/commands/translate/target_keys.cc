/*
 * Gathers the keys that one language's target files already hold, so that an entry is looked up in
 * the right set. SourceFilesOf reduces the entries to distinct files and marks those to be read
 * alone. TargetKeysOf follows these marks, asking the adapter once per marked file and at most
 * once for the rest together. For then picks a file's own set, or the shared one when it has none.
 */
#include "commands/translate/target_keys.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace velkorin::commands {

const frameworks::ExistingKeys& TargetKeys::For(const std::string& file) const {
  auto it = by_file.find(file);
  return it == by_file.end() ? shared : it->second;
}

bool TargetKeys::HoldNothing() const {
  return shared.empty() && std::all_of(by_file.begin(), by_file.end(),
                                       [](const auto& kv) { return kv.second.empty(); });
}

SourceFiles SourceFilesOf(const std::vector<frameworks::StringEntry>& entries,
                          const std::vector<std::string>& source_paths,
                          const StringIdentities& identities) {
  const std::unordered_set<std::string_view> configured(source_paths.begin(), source_paths.end());
  SourceFiles out;
  std::unordered_map<std::string_view, size_t> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& file = entries[i].file;
    // The value is the file's index in both parallel vectors, taken before the push_back below.
    auto [it, added] = seen.try_emplace(file, out.files.size());
    if (added) {
      out.files.push_back(file);
      out.read_alone.push_back(configured.contains(file));
    }
    // A later entry can only turn the mark on: if the second entry of an unconfigured "a.json" is
    // per-file, its false becomes true.
    if (identities.PerFile(i) && !file.empty()) out.read_alone[it->second] = true;
  }
  return out;
}

clierror::Result<TargetKeys> TargetKeysOf(frameworks::FrameworkAdapter& adapter,
                                          const std::vector<std::string>& source_paths,
                                          const SourceFiles& files, const std::string& language) {
  TargetKeys keys;
  bool shared = false;
  // Every file whose targets cannot be read is named, not only the first.
  std::vector<clierror::Error> failures;
  for (size_t k = 0; k < files.files.size(); ++k) {
    const std::string& file = files.files[k];
    if (!files.read_alone[k]) {
      // Only noted here, so the combined read below runs once however many files need it.
      shared = true;
      continue;
    }
    auto existing = adapter.GetExistingKeys({file}, language);
    if (!existing) {
      failures.push_back(existing.error());
      continue;
    }
    keys.by_file.emplace(file, std::move(*existing));
  }
  if (shared) {
    auto existing = adapter.GetExistingKeys(source_paths, language);
    if (!existing) {
      failures.push_back(existing.error());
    } else {
      keys.shared = std::move(*existing);
    }
  }
  if (auto all = clierror::AllOf(std::move(failures)); !all) return clierror::Fail(all.error());
  return keys;
}

}  // namespace velkorin::commands
