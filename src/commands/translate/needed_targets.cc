/*
 * Records, for one language, which ids of a shared index need writing and in which of their files.
 * Every change of state goes through Mark, which keeps the byte per slot and the count in step;
 * lookups turn an id into a slot and read that byte first. A slot has a list in some_files_
 * exactly while its state is kSomeFiles, and FindSlot relies on this when it reads the list with
 * at().
 */
#include "commands/translate/needed_targets.h"

#include <algorithm>
#include <utility>

namespace velkorin::commands {

NeededTargets::NeededTargets() : index_(std::make_shared<collections::NeededIdIndex>()) {}

NeededTargets::NeededTargets(std::shared_ptr<collections::NeededIdIndex> index)
    : index_(std::move(index)) {}

void NeededTargets::Mark(uint32_t slot, State state) {
  // Growing to the size of the index at once spares a resize per slot. The sum is done in size_t,
  // so the largest uint32_t slot does not wrap to 0.
  if (slot >= state_.size())
    state_.resize(std::max<size_t>(index_->size(), size_t{slot} + 1), kNotNeeded);
  const bool was = state_[slot] != kNotNeeded;
  const bool is = state != kNotNeeded;
  state_[slot] = state;
  // Only a change between needed and not needed moves the count; going from kSomeFiles to
  // kEveryFile leaves it alone.
  if (was != is) is ? ++count_ : --count_;
}

void NeededTargets::Add(std::string_view id, std::vector<std::string> files) {
  if (files.empty()) return;
  const uint32_t slot = index_->Add(id, files);
  AddSlot(slot, std::move(files));
}

void NeededTargets::AddSlot(uint32_t slot, std::vector<std::string> files) {
  if (files.empty()) return;
  if (const std::vector<std::string>* had = FindSlot(slot)) {
    // An id marked again gains the files it did not name yet.
    std::vector<std::string> merged = *had;
    for (std::string& file : files) {
      if (std::find(merged.begin(), merged.end(), file) == merged.end()) {
        merged.push_back(std::move(file));
      }
    }
    files = std::move(merged);
  }
  // The comparison heeds order, so a list equal to the index's own drops its private copy and any
  // other is kept as given.
  if (files == index_->Files(slot)) {
    some_files_.erase(slot);
    Mark(slot, kEveryFile);
    return;
  }
  some_files_[slot] = std::move(files);
  Mark(slot, kSomeFiles);
}

void NeededTargets::AddSlot(uint32_t slot) {
  if (index_->Files(slot).empty()) return;
  if (StateOf(slot) == kSomeFiles) some_files_.erase(slot);
  Mark(slot, kEveryFile);
}

const std::vector<std::string>* NeededTargets::FindSlot(uint32_t slot) const {
  switch (StateOf(slot)) {
    case kEveryFile:
      return &index_->Files(slot);
    case kSomeFiles:
      return &some_files_.at(slot);
    default:
      return nullptr;
  }
}

const std::vector<std::string>* NeededTargets::Find(std::string_view id) const {
  auto slot = index_->Find(id);
  return slot ? FindSlot(*slot) : nullptr;
}

std::optional<uint32_t> NeededTargets::NeededSlot(std::string_view id) const {
  auto slot = index_->Find(id);
  if (!slot || StateOf(*slot) == kNotNeeded) return std::nullopt;
  return slot;
}

std::map<std::string, std::vector<std::string>> NeededTargets::ToMap() const {
  std::map<std::string, std::vector<std::string>> out;
  ForEach([&](std::string_view id, const std::vector<std::string>& files) {
    out[std::string(id)] = files;
  });
  return out;
}

}  // namespace velkorin::commands
