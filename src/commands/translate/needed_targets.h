// What each language needs written, per source file. The ids and their files are held once per
// scan in an index (collections::NeededIdIndex) that every language shares; a language keeps a
// byte per id (and a list of its own only for an id that some, not all, of its files need), so
// ten languages of a large project cost ten small arrays rather than ten maps of copied ids and
// paths.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collections/needed_id_index.h"

namespace velkorin::commands {

/// Target ids to write for one language: each id to the source files whose own targets need it
/// (in extraction order). Plural ids name target forms.
class NeededTargets {
 public:
  /// Targets over an index of their own.
  NeededTargets();
  /// Targets over `index`, which other languages may share.
  explicit NeededTargets(std::shared_ptr<collections::NeededIdIndex> index);

  /// Marks `id` needed in `files` (added to the index when it lacks the id).
  void Add(std::string_view id, std::vector<std::string> files);
  /// Marks the index's `slot` needed in `files`, which are some or all of the slot's files.
  void AddSlot(uint32_t slot, std::vector<std::string> files);
  /// Marks the index's `slot` needed in every file of the slot.
  void AddSlot(uint32_t slot);

  /// The files whose targets need `id`, or null when none does. The list stays where it is
  /// until `id` is removed (ids with the same files may share it).
  const std::vector<std::string>* Find(std::string_view id) const;
  /// The index's slot of `id` when `id` is needed.
  std::optional<uint32_t> NeededSlot(std::string_view id) const;
  /// The same for the index's `slot`.
  const std::vector<std::string>* FindSlot(uint32_t slot) const;
  bool contains(std::string_view id) const { return Find(id) != nullptr; }
  /// Whether the index's `slot` is needed.
  bool ContainsSlot(uint32_t slot) const { return StateOf(slot) != kNotNeeded; }
  /// Drops the files of `id` for which `drop(file)` holds, and the id when none is left.
  template <typename Pred>
  void RemoveFiles(std::string_view id, Pred drop);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  /// The index the ids are held in.
  const std::shared_ptr<collections::NeededIdIndex>& index() const { return index_; }

  /// Calls `fn(id, files)` for every needed id (a std::string_view), in the index's order.
  template <typename Fn>
  void ForEach(Fn fn) const;
  /// Every needed id with its files.
  std::map<std::string, std::vector<std::string>> ToMap() const;
  bool operator==(const NeededTargets& o) const { return ToMap() == o.ToMap(); }

 private:
  enum State : uint8_t { kNotNeeded = 0, kEveryFile = 1, kSomeFiles = 2 };
  State StateOf(uint32_t slot) const {
    return slot < state_.size() ? static_cast<State>(state_[slot]) : kNotNeeded;
  }
  // Gives `slot` its state; a slot past the array makes room for every slot the index holds.
  void Mark(uint32_t slot, State state);

  std::shared_ptr<collections::NeededIdIndex> index_;
  std::vector<uint8_t> state_;
  std::unordered_map<uint32_t, std::vector<std::string>> some_files_;
  size_t count_ = 0;
};

template <typename Pred>
void NeededTargets::RemoveFiles(std::string_view id, Pred drop) {
  auto slot = index_->Find(id);
  if (!slot || StateOf(*slot) == kNotNeeded) return;
  std::vector<std::string> kept;
  for (const std::string& file : *Find(id)) {
    if (!drop(file)) kept.push_back(file);
  }
  if (kept.size() == Find(id)->size()) return;
  some_files_.erase(*slot);
  Mark(*slot, kNotNeeded);
  if (!kept.empty()) AddSlot(*slot, std::move(kept));
}

template <typename Fn>
void NeededTargets::ForEach(Fn fn) const {
  for (uint32_t slot = 0; slot < state_.size(); ++slot) {
    switch (state_[slot]) {
      case kEveryFile:
        fn(index_->Id(slot), index_->Files(slot));
        break;
      case kSomeFiles:
        fn(index_->Id(slot), some_files_.at(slot));
        break;
      default:
        break;
    }
  }
}

}  // namespace velkorin::commands
