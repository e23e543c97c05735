// A map from texts to values that keeps its members side by side.
//
// A map may hold a million members (a lockfile's entries), and a save walks all of them. The
// members of a node-based hash map lie scattered in memory, in no order a walk can follow
// cheaply, so this map keeps its members in one array (in order of insertion; removing one moves
// the last into its place) and finds them through the program's one hash table
// (collections/position_table.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collections/position_table.h"

namespace velkorin::collections {

/// Values by text, found by any kind of string. The keys of the members must not be changed
/// through an iterator. Inserting or removing invalidates iterators and references.
template <typename Value>
class TextMap {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<std::string, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  TextMap() = default;

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

  /// Makes room for `count` members without growing again.
  void reserve(size_t count) {
    members_.reserve(count);
    table_.Reserve(count);
  }
  void clear() {
    members_.clear();
    table_.Clear();
  }

  iterator find(std::string_view key) {
    const uint32_t i = Find(key);
    return i == kNone ? members_.end() : members_.begin() + i;
  }
  const_iterator find(std::string_view key) const {
    const uint32_t i = Find(key);
    return i == kNone ? members_.end() : members_.begin() + i;
  }
  bool contains(std::string_view key) const { return Find(key) != kNone; }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  /// Adds `key` with `value` unless the key is present; the member and whether it was added.
  std::pair<iterator, bool> try_emplace(std::string_view key, Value value = {}) {
    return TryEmplace(key, std::move(value));
  }
  std::pair<iterator, bool> try_emplace(std::string&& key, Value value = {}) {
    return TryEmplace(std::move(key), std::move(value));
  }
  /// The value of `key`; std::out_of_range when missing.
  const Value& at(std::string_view key) const {
    const uint32_t i = Find(key);
    if (i == kNone) throw std::out_of_range("no member " + std::string(key));
    return members_[i].second;
  }
  /// The value of `key`, added empty when missing.
  Value& operator[](std::string_view key) { return try_emplace(key).first->second; }

  /// Removes the member of `key`; the number removed (0 or 1).
  size_t erase(std::string_view key) {
    const uint32_t i = Find(key);
    if (i == kNone) return 0;
    EraseIndex(i);
    return 1;
  }
  /// Removes the member at `it`; the iterator to the member now at its place.
  iterator erase(const_iterator it) {
    const auto index = static_cast<uint32_t>(it - members_.cbegin());
    EraseIndex(index);
    return members_.begin() + index;
  }

  /// The same keys with the same values, in any order.
  bool operator==(const TextMap& other) const {
    if (size() != other.size()) return false;
    for (const auto& [key, value] : members_) {
      const uint32_t i = other.Find(key);
      if (i == kNone || !(other.members_[i].second == value)) return false;
    }
    return true;
  }

 private:
  static constexpr uint32_t kNone = PositionTable::kNone;

  // The member's index, or kNone.
  uint32_t Find(std::string_view key) const { return Find(key, PositionTable::Hash(key)); }
  uint32_t Find(std::string_view key, uint64_t hash) const {
    return table_.Find(hash, [&](uint32_t i) { return members_[i].first == key; });
  }

  template <typename Key>
  std::pair<iterator, bool> TryEmplace(Key&& key, Value&& value) {
    const uint64_t hash = PositionTable::Hash(key);
    if (uint32_t i = Find(key, hash); i != kNone) return {members_.begin() + i, false};
    table_.Add(hash);
    members_.emplace_back(std::string(std::forward<Key>(key)), std::move(value));
    return {members_.end() - 1, true};
  }

  void EraseIndex(uint32_t index) {
    table_.Remove(index, PositionTable::Hash(members_[index].first),
                  PositionTable::Hash(members_.back().first));
    // The last member takes the freed place.
    if (index + 1 != members_.size()) members_[index] = std::move(members_.back());
    members_.pop_back();
  }

  std::vector<value_type> members_;
  PositionTable table_;
};

}  // namespace velkorin::collections
