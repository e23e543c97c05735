#include "platform/position_table.h"

#include <functional>
#include <stdexcept>

namespace velkorin::platform {

uint64_t PositionTable::Hash(std::string_view key) {
  // The standard hash of strings, its bits mixed so that the low and the high ones are
  // independent.
  uint64_t h = std::hash<std::string_view>{}(key);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

void PositionTable::Reserve(size_t count, const std::vector<uint64_t>& hashes) {
  if (slots_.size() >= 2 * count) return;
  size_t slot_count = 16;
  while (slot_count < 2 * count) slot_count *= 2;
  Rebuild(slot_count, hashes);
}

void PositionTable::Rebuild(size_t slot_count, const std::vector<uint64_t>& hashes) {
  std::vector<uint64_t>().swap(slots_);
  slots_.reserve(slot_count);
  slots_.resize(slot_count, 0);
  for (uint32_t i = 0; i < hashes.size(); ++i) Place(hashes[i], i);
}

void PositionTable::Place(uint64_t hash, uint32_t index) {
  const size_t mask = slots_.size() - 1;
  size_t s = hash & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = SlotOf(hash, index);
}

void PositionTable::Add(uint64_t hash, const std::vector<uint64_t>& hashes) {
  if (hashes.size() >= kMaxMembers) throw std::length_error("too many members for one table");
  if (2 * (hashes.size() + 1) > slots_.size()) {
    Rebuild(slots_.empty() ? 16 : 2 * slots_.size(), hashes);
  }
  Place(hash, static_cast<uint32_t>(hashes.size()));
}

size_t PositionTable::SlotHolding(uint32_t index, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t s = hash & mask;
  while (slots_[s] == 0 || IndexIn(slots_[s]) != index) s = (s + 1) & mask;
  return s;
}

void PositionTable::Remove(uint32_t index, const std::vector<uint64_t>& hashes) {
  const size_t mask = slots_.size() - 1;
  // Empty the member's slot and shift back the slots after it that would no longer be reached.
  size_t hole = SlotHolding(index, hashes[index]);
  slots_[hole] = 0;
  for (size_t s = (hole + 1) & mask; slots_[s] != 0; s = (s + 1) & mask) {
    const size_t home = hashes[IndexIn(slots_[s])] & mask;
    // The slot stays when its home lies cyclically after the hole, up to the slot itself.
    const bool stays = hole < s ? (home > hole && home <= s) : (home > hole || home <= s);
    if (stays) continue;
    slots_[hole] = slots_[s];
    slots_[s] = 0;
    hole = s;
  }
  const uint32_t last = static_cast<uint32_t>(hashes.size() - 1);
  if (index != last) slots_[SlotHolding(last, hashes[last])] = SlotOf(hashes[last], index);
}

}  // namespace velkorin::platform
