// The map of a lockfile's entries: recorded hashes by entry key.
//
// A lockfile may hold a million entries, and a save walks all of them. The members of a node-based
// hash map lie scattered in memory, in no order a walk can follow cheaply, so this map keeps its
// members side by side in one array (in order of insertion; removing one moves the last into its
// place) and finds them through a table of positions (collections/position_table.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collections/position_table.h"

namespace velkorin::lockfile {

/// One recorded string: the lower-case hexadecimal SHA-256 of its source text.
struct LockEntry {
  std::string source_hash{};
  bool operator==(const LockEntry&) const = default;
};

/// Recorded hashes by entry key, found by any kind of string. The keys of the members must not
/// be changed through an iterator. Inserting or removing invalidates iterators and references.
class EntryMap {
 public:
  using key_type = std::string;
  using mapped_type = LockEntry;
  using value_type = std::pair<std::string, LockEntry>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  EntryMap() = default;

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

  /// Makes room for `count` members without growing again.
  void reserve(size_t count);
  void clear();

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return Find(key) != kNone; }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  /// Adds `key` with `entry` unless the key is present; the member and whether it was added.
  std::pair<iterator, bool> try_emplace(std::string_view key, LockEntry entry = {});
  std::pair<iterator, bool> try_emplace(std::string&& key, LockEntry entry = {});
  /// The entry of `key`; std::out_of_range when missing.
  const LockEntry& at(std::string_view key) const;
  /// The entry of `key`, added empty when missing.
  LockEntry& operator[](std::string_view key) { return try_emplace(key).first->second; }

  /// Removes the member of `key`; the number removed (0 or 1).
  size_t erase(std::string_view key);
  /// Removes the member at `it`; the iterator to the member now at its place.
  iterator erase(const_iterator it);

  /// The same keys with the same entries, in any order.
  bool operator==(const EntryMap& other) const;

 private:
  static constexpr uint32_t kNone = collections::PositionTable::kNone;

  // The member's index, or kNone.
  uint32_t Find(std::string_view key) const {
    return Find(key, collections::PositionTable::Hash(key));
  }
  uint32_t Find(std::string_view key, uint64_t hash) const {
    return table_.Find(hash, [&](uint32_t i) { return members_[i].first == key; });
  }
  // Adds a member whose key is known to be absent.
  iterator Append(std::string&& key, LockEntry&& entry, uint64_t hash);
  void EraseIndex(uint32_t index);

  std::vector<value_type> members_;
  std::vector<uint64_t> hashes_;  // the hash of each member's key
  collections::PositionTable table_;
};

}  // namespace velkorin::lockfile
