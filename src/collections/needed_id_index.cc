#include "collections/needed_id_index.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace velkorin::collections {

NeededIdIndex::NeededIdIndex() { Intern({}); }

void NeededIdIndex::Reserve(size_t ids) {
  table_.Reserve(ids);
  ids_.reserve(ids);
  list_of_.reserve(ids);
}

uint32_t NeededIdIndex::Add(std::string_view id, const std::vector<std::string>& files) {
  return Insert(id, nullptr, files);
}

uint32_t NeededIdIndex::AddBorrowed(std::string_view id, const std::shared_ptr<const void>& owner,
                                    const std::vector<std::string>& files) {
  return Insert(id, owner, files);
}

uint32_t NeededIdIndex::Insert(std::string_view id, const std::shared_ptr<const void>& owner,
                               const std::vector<std::string>& files) {
  const uint64_t hash = PositionTable::Hash(id);
  if (const uint32_t slot = FindSlot(id, hash); slot != PositionTable::kNone) return slot;
  table_.Add(hash);
  const auto slot = static_cast<uint32_t>(ids_.size());
  if (owner == nullptr) {
    ids_.push_back(texts_.Keep(id));
  } else {
    // Ids are borrowed in runs from one holder (a scan's entries): it is kept once per run.
    if (owners_.empty() || owners_.back() != owner) owners_.push_back(owner);
    ids_.push_back(id);
  }
  list_of_.push_back(files.empty() ? 0 : Intern(files));
  return slot;
}

std::optional<uint32_t> NeededIdIndex::Find(std::string_view id) const {
  const uint32_t slot = FindSlot(id, PositionTable::Hash(id));
  if (slot == PositionTable::kNone) return std::nullopt;
  return slot;
}

uint32_t NeededIdIndex::Intern(const std::vector<std::string>& files) {
  auto [at, added] = list_ids_.try_emplace(files, static_cast<uint32_t>(file_lists_.size()));
  if (added) file_lists_.push_back(files);
  return at->second;
}

const std::string* NeededIdIndex::OnlyFile() const {
  // The first list is the empty one, which every index has.
  if (file_lists_.size() != 2 || file_lists_[1].size() != 1) return nullptr;
  return &file_lists_[1].front();
}

// Consecutive entries of one file make the same step from one list to the next: the step last
// made is taken again without a look-up.
// Performance-critical (translate_bench): benchmark any change.
void NeededIdIndex::AddFile(uint32_t slot, const std::string& file) {
  const uint32_t from = list_of_[slot];
  if (has_step_ && step_from_ == from && step_file_ == file) {
    list_of_[slot] = step_to_;
    return;
  }
  const std::vector<std::string>& had = file_lists_[from];
  if (std::find(had.begin(), had.end(), file) != had.end()) return;
  std::vector<std::string> files = had;
  files.push_back(file);
  list_of_[slot] = Intern(files);
  step_from_ = from;
  step_to_ = list_of_[slot];
  step_file_ = file;
  has_step_ = true;
}

void NeededIdIndex::SetFiles(uint32_t slot, const std::vector<std::string>& files) {
  list_of_[slot] = Intern(files);
}

}  // namespace velkorin::collections
