#include "commands/translate/identity.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace velkorin::commands {

namespace {

using model::StringEntry;

// Whether the entries come from more than one file (most projects keep one source file; they
// need nothing more).
bool SeveralFiles(const std::vector<StringEntry>& entries) {
  const StringEntry* first = nullptr;
  for (const StringEntry& e : entries) {
    if (e.file.empty()) continue;
    if (first == nullptr) {
      first = &e;
    } else if (e.file != first->file) {
      return true;
    }
  }
  return false;
}

// The positions of the entries whose key some other file holds too, in extraction order.
std::vector<uint32_t> EntriesOfSharedKeys(const std::vector<StringEntry>& entries) {
  struct Holder {
    std::string_view file;
    bool several = false;
  };
  std::unordered_map<std::string_view, Holder> holders;
  holders.reserve(entries.size());
  bool any = false;
  for (const StringEntry& e : entries) {
    if (e.file.empty()) continue;
    auto [it, added] = holders.try_emplace(e.key, Holder{e.file});
    if (!added && !it->second.several && it->second.file != e.file) {
      it->second.several = true;
      any = true;
    }
  }
  std::vector<uint32_t> shared;
  if (!any) return shared;
  for (size_t i = 0; i < entries.size(); ++i) {
    const StringEntry& e = entries[i];
    if (!e.file.empty() && holders.at(e.key).several) shared.push_back(static_cast<uint32_t>(i));
  }
  return shared;
}

// One entry of a shared key, as the comparison of its files sees it.
struct Copy {
  std::string_view key;
  std::string_view file;
  std::string id;
  uint32_t at;
};

// The texts of one file's copy of a key: its ids in order, each with the text of its last entry.
std::vector<std::pair<std::string_view, std::string_view>> TextsOfFile(
    const std::vector<StringEntry>& entries, std::vector<Copy>::const_iterator begin,
    std::vector<Copy>::const_iterator end) {
  std::vector<std::pair<std::string_view, std::string_view>> texts;
  for (auto it = begin; it != end; ++it) {
    if (!texts.empty() && texts.back().first == it->id) {
      texts.back().second = entries[it->at].value;
    } else {
      texts.emplace_back(it->id, entries[it->at].value);
    }
  }
  return texts;
}

// Whether the files holding the key of the copies [begin, end) (sorted by file, then id) hold
// it with different texts.
bool FilesDiffer(const std::vector<StringEntry>& entries, std::vector<Copy>::const_iterator begin,
                 std::vector<Copy>::const_iterator end) {
  std::vector<std::pair<std::string_view, std::string_view>> first;
  for (auto file_begin = begin; file_begin != end;) {
    auto file_end = file_begin;
    while (file_end != end && file_end->file == file_begin->file) ++file_end;
    auto texts = TextsOfFile(entries, file_begin, file_end);
    if (file_begin == begin) {
      first = std::move(texts);
    } else if (texts != first) {
      return true;
    }
    file_begin = file_end;
  }
  return false;
}

// The positions of the entries of `shared` whose key the files hold with different texts.
std::vector<uint32_t> EntriesOfDivergingKeys(const std::vector<StringEntry>& entries,
                                             const std::vector<uint32_t>& shared) {
  std::vector<Copy> copies;
  copies.reserve(shared.size());
  for (uint32_t at : shared) {
    const StringEntry& e = entries[at];
    copies.push_back(Copy{e.key, e.file, model::UniqueID(e), at});
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return std::tie(a.key, a.file, a.id, a.at) < std::tie(b.key, b.file, b.id, b.at);
  });
  std::vector<uint32_t> diverging;
  for (auto begin = copies.cbegin(); begin != copies.cend();) {
    auto end = begin;
    while (end != copies.cend() && end->key == begin->key) ++end;
    if (FilesDiffer(entries, begin, end)) {
      for (auto it = begin; it != end; ++it) diverging.push_back(it->at);
    }
    begin = end;
  }
  return diverging;
}

}  // namespace

lockfile::Lockfile::Copy StringIdentities::CopyOf(const StringEntry& entry, std::string_view id,
                                                  size_t i) const {
  const bool per_file = PerFile(i);
  return lockfile::Lockfile::Copy{.id = model::KeyInFile(id, entry.file),
                                  .file = entry.file,
                                  .per_file = per_file,
                                  .maybe_kept_per_file = !per_file && lockfile_holds_file_copies_};
}

void StringIdentities::Keep(const std::vector<size_t>& positions) {
  if (per_file_.empty()) return;
  std::vector<bool> kept(positions.size());
  bool any = false;
  for (size_t k = 0; k < positions.size(); ++k) {
    kept[k] = PerFile(positions[k]);
    any = any || kept[k];
  }
  per_file_ = any ? std::move(kept) : std::vector<bool>();
}

StringIdentities IdentifyStrings(std::vector<StringEntry>& entries, bool keys_are_texts) {
  if (keys_are_texts || !SeveralFiles(entries)) return StringIdentities();
  const std::vector<uint32_t> shared = EntriesOfSharedKeys(entries);
  if (shared.empty()) return StringIdentities();
  // The keys are viewed while they are compared: they change only after.
  const std::vector<uint32_t> diverging = EntriesOfDivergingKeys(entries, shared);
  for (uint32_t at : diverging) {
    StringEntry& e = entries[at];
    e.key = model::FileQualifiedKey(e.file, e.key);
  }
  std::vector<bool> per_file(entries.size(), false);
  for (uint32_t at : shared) per_file[at] = true;
  return StringIdentities(std::move(per_file));
}

void UseKeyInFile(StringEntry& entry) {
  const std::string_view key = model::KeyInFile(entry.key, entry.file);
  if (key.size() != entry.key.size()) entry.key = std::string(key);
}

}  // namespace velkorin::commands
