/*
 * Keeps entries in insertion order until an erase, with `hashes_[i]` holding the hash of the key
 * in `members_[i]` and `table_` finding that position from a hash. Lookups turn a position into an
 * iterator or reference; inserts and erases must change all three together.
 */
#include "lockfile/entry_map.h"

#include <algorithm>
#include <stdexcept>

namespace velkorin::lockfile {

using platform::PositionTable;

void EntryMap::reserve(size_t count) {
  members_.reserve(count);
  hashes_.reserve(count);
  table_.Reserve(count, hashes_);
}

void EntryMap::clear() {
  members_.clear();
  hashes_.clear();
  table_.Clear();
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
  // Runs while `hashes_` still lacks the new hash, which is pushed below at the position equal to
  // the old size.
  table_.Add(hash, hashes_);
  if (members_.size() == members_.capacity()) {
    // Both arrays grow in step: room for 16 at first, then a full 16 becomes 32.
    const size_t grown = std::max<size_t>(16, 2 * members_.size());
    members_.reserve(grown);
    hashes_.reserve(grown);
  }
  members_.emplace_back(std::move(key), std::move(entry));
  hashes_.push_back(hash);
  return members_.end() - 1;
}

std::pair<EntryMap::iterator, bool> EntryMap::try_emplace(std::string_view key, LockEntry entry) {
  const uint64_t hash = PositionTable::Hash(key);
  if (uint32_t i = Find(key, hash); i != kNone) return {members_.begin() + i, false};
  return {Append(std::string(key), std::move(entry), hash), true};
}

std::pair<EntryMap::iterator, bool> EntryMap::try_emplace(std::string&& key, LockEntry entry) {
  const uint64_t hash = PositionTable::Hash(key);
  // `key` is moved from only on insertion, so a duplicate leaves the caller's string intact.
  if (uint32_t i = Find(key, hash); i != kNone) return {members_.begin() + i, false};
  return {Append(std::move(key), std::move(entry), hash), true};
}

void EntryMap::EraseIndex(uint32_t index) {
  // Must come before the move below, while `hashes_` still matches the table's positions. Erasing
  // index 1 of 5 then puts member 4 at 1.
  table_.Remove(index, hashes_);
  // The last member takes the freed place.
  if (index + 1 != members_.size()) {
    members_[index] = std::move(members_.back());
    hashes_[index] = hashes_.back();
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
  // Now the former last member, or `end()` if the last was erased; a loop that erases must not
  // advance past it.
  return members_.begin() + index;
}

bool EntryMap::operator==(const EntryMap& other) const {
  // With equal sizes and unique keys, finding each key in `other` suffices, whatever the order.
  if (size() != other.size()) return false;
  for (const auto& [key, entry] : members_) {
    const uint32_t i = other.Find(key);
    if (i == kNone || other.members_[i].second != entry) return false;
  }
  return true;
}

}  // namespace velkorin::lockfile
