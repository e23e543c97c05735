#include "lockfile/entry_map.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "platform/memory.h"

namespace velkorin::lockfile {

uint64_t EntryMap::Hash(std::string_view key) {
  // The standard hash of strings, with its bits mixed so that the low bits that pick the slot and
  // the high bits kept in it are independent.
  uint64_t h = std::hash<std::string_view>{}(key);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

namespace {

// Makes room for `count` elements in `v`, advising huge pages for a large block.
template <typename T>
void Grow(std::vector<T>& v, size_t count) {
  if (count <= v.capacity()) return;
  v.reserve(count);
  platform::AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}

}  // namespace

void EntryMap::reserve(size_t count) {
  Grow(members_, count);
  Grow(hashes_, count);
  if (slots_.size() < 2 * count) {
    size_t slot_count = 16;
    while (slot_count < 2 * count) slot_count *= 2;
    Rebuild(slot_count);
  }
}

void EntryMap::clear() {
  members_.clear();
  hashes_.clear();
  slots_.clear();
}

void EntryMap::Rebuild(size_t slot_count) {
  std::vector<uint64_t>().swap(slots_);
  Grow(slots_, slot_count);
  slots_.resize(slot_count, 0);
  const size_t mask = slot_count - 1;
  for (uint32_t i = 0; i < members_.size(); ++i) {
    size_t s = hashes_[i] & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = SlotOf(hashes_[i], i);
  }
}

uint32_t EntryMap::Find(std::string_view key, uint64_t hash) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  const uint64_t high = hash & ~uint64_t{UINT32_MAX};
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    const uint64_t slot = slots_[s];
    if (slot == 0) return kNone;
    if ((slot & ~uint64_t{UINT32_MAX}) == high && members_[IndexIn(slot)].first == key) {
      return IndexIn(slot);
    }
  }
}

EntryMap::iterator EntryMap::find(std::string_view key) {
  const uint32_t i = Find(key);
  return i == kNone ? members_.end() : members_.begin() + i;
}

EntryMap::const_iterator EntryMap::find(std::string_view key) const {
  const uint32_t i = Find(key);
  return i == kNone ? members_.end() : members_.begin() + i;
}

const LockEntry& EntryMap::at(std::string_view key) const {
  const uint32_t i = Find(key);
  if (i == kNone) throw std::out_of_range("lockfile: no entry " + std::string(key));
  return members_[i].second;
}

EntryMap::iterator EntryMap::Append(std::string&& key, LockEntry&& entry, uint64_t hash) {
  if (members_.size() >= kNone - 1) throw std::length_error("lockfile: too many entries");
  if (2 * (members_.size() + 1) > slots_.size()) {
    Rebuild(slots_.empty() ? 16 : 2 * slots_.size());
  }
  const uint32_t index = static_cast<uint32_t>(members_.size());
  if (members_.size() == members_.capacity()) {
    const size_t grown = std::max<size_t>(16, 2 * members_.size());
    Grow(members_, grown);
    Grow(hashes_, grown);
  }
  members_.emplace_back(std::move(key), std::move(entry));
  hashes_.push_back(hash);
  const size_t mask = slots_.size() - 1;
  size_t s = hash & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = SlotOf(hash, index);
  return members_.begin() + index;
}

std::pair<EntryMap::iterator, bool> EntryMap::try_emplace(std::string_view key, LockEntry entry) {
  const uint64_t hash = Hash(key);
  if (uint32_t i = Find(key, hash); i != kNone) return {members_.begin() + i, false};
  return {Append(std::string(key), std::move(entry), hash), true};
}

std::pair<EntryMap::iterator, bool> EntryMap::try_emplace(std::string&& key, LockEntry entry) {
  const uint64_t hash = Hash(key);
  if (uint32_t i = Find(key, hash); i != kNone) return {members_.begin() + i, false};
  return {Append(std::move(key), std::move(entry), hash), true};
}

size_t EntryMap::SlotHolding(uint32_t index, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t s = hash & mask;
  while (slots_[s] == 0 || IndexIn(slots_[s]) != index) s = (s + 1) & mask;
  return s;
}

void EntryMap::EraseIndex(uint32_t index) {
  const size_t mask = slots_.size() - 1;
  // Empty the member's slot and shift back the slots after it that would no longer be reached.
  size_t hole = SlotHolding(index, hashes_[index]);
  slots_[hole] = 0;
  for (size_t s = (hole + 1) & mask; slots_[s] != 0; s = (s + 1) & mask) {
    const size_t home = hashes_[IndexIn(slots_[s])] & mask;
    // The slot stays when its home lies cyclically after the hole, up to the slot itself.
    const bool stays = hole < s ? (home > hole && home <= s) : (home > hole || home <= s);
    if (stays) continue;
    slots_[hole] = slots_[s];
    slots_[s] = 0;
    hole = s;
  }
  // Move the last member into the freed place.
  const uint32_t last = static_cast<uint32_t>(members_.size() - 1);
  if (index != last) {
    slots_[SlotHolding(last, hashes_[last])] = SlotOf(hashes_[last], index);
    members_[index] = std::move(members_[last]);
    hashes_[index] = hashes_[last];
  }
  members_.pop_back();
  hashes_.pop_back();
}

size_t EntryMap::erase(std::string_view key) {
  const uint32_t i = Find(key);
  if (i == kNone) return 0;
  EraseIndex(i);
  return 1;
}

EntryMap::iterator EntryMap::erase(const_iterator it) {
  const auto index = static_cast<uint32_t>(it - members_.cbegin());
  EraseIndex(index);
  return members_.begin() + index;
}

bool EntryMap::operator==(const EntryMap& other) const {
  if (size() != other.size()) return false;
  for (const auto& [key, entry] : members_) {
    const uint32_t i = other.Find(key);
    if (i == kNone || other.members_[i].second != entry) return false;
  }
  return true;
}

}  // namespace velkorin::lockfile
