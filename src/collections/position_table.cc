#include "collections/position_table.h"

#include <cstring>
#include <stdexcept>

#include "platform/memory.h"

namespace velkorin::collections {

// Performance-critical (catalog_read_bench, lockfile_bench): benchmark any change.
uint64_t PositionTable::ChainHash(uint64_t state, std::string_view piece) {
  const auto mix = [&](uint64_t word) {
    state = (state ^ word) * 0xFF51AFD7ED558CCDULL;
    state ^= state >> 29;
  };
  size_t i = 0;
  for (; i + 8 <= piece.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, piece.data() + i, 8);
    mix(word);
  }
  uint64_t tail = 0;
  if (i < piece.size()) std::memcpy(&tail, piece.data() + i, piece.size() - i);
  mix(tail ^ (uint64_t{piece.size()} << 56));
  return state;
}

uint64_t PositionTable::FinishHash(uint64_t state) {
  state ^= state >> 33;
  state *= 0xC4CEB9FE1A85EC53ULL;
  state ^= state >> 33;
  return state;
}

void PositionTable::Reserve(size_t count, const std::vector<uint64_t>& hashes) {
  if (slots_.size() >= 2 * count) return;
  size_t slot_count = 16;
  while (slot_count < 2 * count) slot_count *= 2;
  Rebuild(slot_count, hashes);
}

void PositionTable::Rebuild(size_t slot_count, const std::vector<uint64_t>& hashes) {
  std::vector<uint64_t>().swap(slots_);
  platform::GrowVector(slots_, slot_count);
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

}  // namespace velkorin::collections
