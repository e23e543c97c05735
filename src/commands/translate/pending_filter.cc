#include "commands/translate/pending_filter.h"

#include <unordered_set>

#include "commands/translate/scan.h"

namespace velkorin::commands {

namespace {

std::string PluralGroup(const frameworks::StringEntry& e) {
  return e.key + '\0' + e.plural_variable;
}

}  // namespace

size_t KeepStillNeeded(WriteGroups& groups, frameworks::FrameworkAdapter& adapter,
                       const std::vector<std::string>& source_paths,
                       const std::vector<frameworks::StringEntry>& source,
                       const std::unordered_map<std::string, std::string>& known,
                       const lockfile::Lockfile* lock, const std::string& language) {
  std::unordered_set<std::string> needed;         // plain strings and array items, by id
  std::unordered_set<std::string> needed_groups;  // plural groups
  // A target that cannot be read tells nothing of what it holds: the source alone decides, and
  // the write that follows meets the same fault and is rolled back.
  auto existing = adapter.GetExistingKeys(source_paths, language);
  const std::unordered_set<std::string> present =
      existing ? SourceUIDsWithExistingTargetTranslations(adapter, source, *existing, language)
               : std::unordered_set<std::string>();
  for (const frameworks::StringEntry& e : source) {
    const std::string id = frameworks::UniqueID(e);
    const bool changed =
        lock != nullptr && lock->Classify(id, e.value) == lockfile::Lockfile::Change::kModified;
    if (present.contains(id) && !changed) continue;
    if (e.plural_form.empty()) {
      needed.insert(id);
    } else {
      needed_groups.insert(PluralGroup(e));
    }
  }
  std::unordered_set<std::string> known_keys;  // keys of the routed ids, for plural forms
  if (source.empty()) {
    for (const auto& [id, file] : known) {
      if (!existing || !existing->contains(id)) needed.insert(id);
      known_keys.insert(id.substr(0, id.find('.')));
    }
  }
  auto keep = [&](const frameworks::StringEntry& e) {
    const std::string id = frameworks::UniqueID(e);
    if (e.plural_form.empty()) return needed.contains(id);
    if (!source.empty()) return needed_groups.contains(PluralGroup(e));
    return known_keys.contains(e.key) && (!existing || !existing->contains(id));
  };
  size_t dropped = 0;
  for (auto it = groups.begin(); it != groups.end();) {
    dropped +=
        std::erase_if(it->second, [&](const frameworks::StringEntry& e) { return !keep(e); });
    it = it->second.empty() ? groups.erase(it) : std::next(it);
  }
  return dropped;
}

}  // namespace velkorin::commands
