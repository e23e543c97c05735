// The program's one hash table and its one hash function.
//
// A table of positions for containers that keep their members side by side in one array.
//
// A node-based hash set scatters its members over the heap, one allocation each. The containers
// built on this table keep their members in arrays (walked in order, freed at once) and find a
// member's index here, by linear probing. Each slot holds the upper half of the member's hash
// beside its index: that half picks the slot's home, so the table grows and removes from its
// slots alone, and a lookup compares a member only when its half matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velkorin::collections {

class PositionTable {
 public:
  /// The index returned when no member matches.
  static constexpr uint32_t kNone = UINT32_MAX;
  /// The most members a table indexes.
  static constexpr size_t kMaxMembers = kNone - 1;

  /// The hash of `key` to give this table: its low bits (which pick the slot) and its high bits
  /// (kept in the slot) are independent.
  static uint64_t Hash(std::string_view key) { return FinishHash(ChainHash(kHashStart, key)); }

  /// The same hash made of pieces: a key that is a sequence of pieces (the names of a member
  /// path) is hashed as FinishHash(ChainHash(...ChainHash(kHashStart, first)..., last)), so that
  /// equal sequences hash equal however they are held, and each beginning of the sequence has its
  /// hash on the way. Pieces are delimited: ("ab", "c") and ("a", "bc") hash apart.
  static constexpr uint64_t kHashStart = 0x9E3779B97F4A7C15ULL;
  static uint64_t ChainHash(uint64_t state, std::string_view piece);
  static uint64_t FinishHash(uint64_t state);

  void Clear() {
    slots_.clear();
    count_ = 0;
  }
  /// The number of members placed.
  size_t size() const { return count_; }

  /// Makes the table hold `count` members in all without growing.
  void Reserve(size_t count);

  /// The index of the member with hash `hash` for which `is_key(index)` holds, or kNone.
  // Performance-critical (translate_bench, lockfile_bench): benchmark any change.
  template <typename IsKey>
  uint32_t Find(uint64_t hash, IsKey&& is_key) const {
    if (slots_.empty()) return kNone;
    const uint64_t high = hash & kHighHalf;
    for (size_t s = HomeOf(hash);; s = Next(s)) {
      const uint64_t slot = slots_[s];
      if (slot == 0) return kNone;
      if ((slot & kHighHalf) == high && is_key(IndexIn(slot))) return IndexIn(slot);
    }
  }

  /// Places the next member (index size()) with hash `hash`, growing the table first when it
  /// would be more than two thirds full.
  void Add(uint64_t hash);

  /// Removes the member at `index`, whose hash is `hash`, and gives the last member (index
  /// size() - 1, hash `last_hash`) the position `index`. The caller then moves its last member
  /// there and drops the last one.
  void Remove(uint32_t index, uint64_t hash, uint64_t last_hash);

 private:
  static constexpr uint64_t kHighHalf = ~uint64_t{UINT32_MAX};

  // The slot's content for the member at `index` whose key hashes to `hash`; 0 is an empty slot.
  static uint64_t SlotOf(uint64_t hash, uint32_t index) {
    return (hash & kHighHalf) | (uint64_t{index} + 1);
  }
  static uint32_t IndexIn(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }
  // The first slot to probe for `hash` (or for the slot content `hash`): its upper half scaled
  // to the table's size.
  size_t HomeOf(uint64_t hash) const { return ((hash >> 32) * slots_.size()) >> 32; }
  size_t Next(size_t s) const { return s + 1 == slots_.size() ? 0 : s + 1; }

  void Place(uint64_t slot);
  void Rebuild(size_t slot_count);
  // The slot that holds the member at `index`, whose hash is `hash`.
  size_t SlotHolding(uint32_t index, uint64_t hash) const;

  std::vector<uint64_t> slots_;  // at most two thirds full
  size_t count_ = 0;
};

/// PositionTable::Hash for the standard unordered containers keyed by text: transparent, so a
/// container of strings is searched by a view without a copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return PositionTable::Hash(text); }
};

}  // namespace velkorin::collections
