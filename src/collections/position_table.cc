#include "collections/position_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

namespace {

// The slots for `count` members: room for half as many again, so that a table reserved for its
// members is two thirds full at most.
size_t SlotsFor(size_t count) { return std::max<size_t>(16, count + count / 2 + 1); }

}  // namespace

void PositionTable::Reserve(size_t count) {
  if (count > kMaxMembers) throw std::length_error("too many members for one table");
  if (slots_.size() >= SlotsFor(count)) return;
  Rebuild(SlotsFor(count));
}

void PositionTable::Rebuild(size_t slot_count) {
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(slot_count, 0);
  for (uint64_t slot : old) {
    if (slot != 0) Place(slot);
  }
}

void PositionTable::Place(uint64_t slot) {
  size_t s = HomeOf(slot);
  while (slots_[s] != 0) s = Next(s);
  slots_[s] = slot;
}

void PositionTable::Add(uint64_t hash) {
  if (count_ >= kMaxMembers) throw std::length_error("too many members for one table");
  if (3 * (count_ + 1) > 2 * slots_.size())
    Rebuild(std::max(SlotsFor(count_ + 1), 2 * slots_.size()));
  Place(SlotOf(hash, static_cast<uint32_t>(count_)));
  ++count_;
}

size_t PositionTable::SlotHolding(uint32_t index, uint64_t hash) const {
  size_t s = HomeOf(hash);
  while (slots_[s] != SlotOf(hash, index)) s = Next(s);
  return s;
}

void PositionTable::Remove(uint32_t index, uint64_t hash, uint64_t last_hash) {
  // Empty the member's slot and shift back the slots after it that would no longer be reached.
  size_t hole = SlotHolding(index, hash);
  slots_[hole] = 0;
  for (size_t s = Next(hole); slots_[s] != 0; s = Next(s)) {
    const size_t home = HomeOf(slots_[s]);
    // The slot stays when its home lies cyclically after the hole, up to the slot itself.
    const bool stays = hole < s ? (home > hole && home <= s) : (home > hole || home <= s);
    if (stays) continue;
    slots_[hole] = slots_[s];
    slots_[s] = 0;
    hole = s;
  }
  --count_;
  const auto last = static_cast<uint32_t>(count_);
  if (index != last) slots_[SlotHolding(last, last_hash)] = SlotOf(last_hash, index);
}

}  // namespace velkorin::collections
