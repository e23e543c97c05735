/*
 * Works out which ids a language still needs, then strips all other entries from the groups of an
 * earlier result. With a current extraction, each source string is classified against the lockfile
 * and the target's keys, and the per-language selection gives the needed ids. Without one, the ids
 * the lockfile routes are taken, less those the target already holds. A single predicate then
 * filters the groups, and the count of erased entries is returned.
 */
#include "commands/translate/pending_filter.h"

#include <unordered_set>

#include "commands/translate/scan.h"

namespace velkorin::commands {

size_t KeepStillNeeded(WriteGroups& groups, frameworks::FrameworkAdapter& adapter,
                       const std::vector<std::string>& source_paths,
                       const std::vector<frameworks::StringEntry>& source,
                       const StringIdentities& identities,
                       const std::unordered_map<std::string, std::string>& known,
                       const lockfile::Lockfile* lock, const std::string& language) {
  std::unordered_set<std::string> needed;  // target ids, plural forms by their own id
  // A target that cannot be read tells nothing of what it holds: the source alone decides, and
  // the write that follows meets the same fault and is rolled back.
  clierror::Result<frameworks::ExistingKeys> existing = frameworks::ExistingKeys();
  if (!source.empty()) {
    std::vector<lockfile::Lockfile::Change> changes;
    // `changes[i]` must describe `source[i]`, since the two lists are handed on together; without
    // a lockfile each string counts as new.
    for (size_t i = 0; i < source.size(); ++i) {
      changes.push_back(
          lock == nullptr ? lockfile::Lockfile::Change::kNew
                          : lock->ClassifyCopy(identities.CopyOf(source[i], UniqueID(source[i]), i),
                                               source[i].value));
    }
    auto keys = TargetKeysOf(adapter, source_paths, SourceFilesOf(source, source_paths, identities),
                             language);
    frameworks::NeededPluralForms forms(adapter);
    SelectForLanguage(forms, source, changes, keys ? *keys : TargetKeys{}, language, !keys)
        .needed.ForEach(
            [&](std::string_view id, const std::vector<std::string>&) { needed.emplace(id); });
  } else {
    existing = adapter.GetExistingKeys(source_paths, language);
  }
  std::unordered_set<std::string> known_keys;  // keys of the routed ids, for plural forms
  if (source.empty()) {
    for (const auto& [id, file] : known) {
      if (!existing || !existing->contains(model::KeyInFile(id, file))) needed.insert(id);
      known_keys.insert(id.substr(0, id.find('.')));
    }
  }
  auto keep = [&](const frameworks::StringEntry& e) {
    const std::string id = frameworks::UniqueID(e);
    // Without an extraction a plural form is matched by its key, because a result can carry forms,
    // such as "few", whose ids the lockfile never recorded.
    if (e.plural_form.empty() || !source.empty()) return needed.contains(id);
    return known_keys.contains(e.key) &&
           (!existing || !existing->contains(model::KeyInFile(id, e.file)));
  };
  size_t dropped = 0;
  for (auto it = groups.begin(); it != groups.end();) {
    dropped +=
        std::erase_if(it->second, [&](const frameworks::StringEntry& e) { return !keep(e); });
    // A group left empty is removed, so no write is attempted for its file; erase gives the next
    // valid iterator.
    it = it->second.empty() ? groups.erase(it) : std::next(it);
  }
  return dropped;
}

}  // namespace velkorin::commands
