/*
 * Keeps distinct strings in insertion order, with insert hashing each key once for the duplicate
 * look-up, the position table and the stored hashes.
 */
#include "model/key_set.h"

#include <algorithm>
#include <functional>

namespace velkorin::model {

using platform::PositionTable;

KeySet::KeySet(std::initializer_list<std::string_view> keys) {
  reserve(keys.size());
  for (std::string_view key : keys) insert(key);
}

void KeySet::reserve(size_t count) {
  texts_.reserve(count);
  hashes_.reserve(count);
  table_.Reserve(count, hashes_);
}

bool KeySet::insert(std::string_view key) {
  const uint64_t hash = PositionTable::Hash(key);
  if (Find(key, hash) != PositionTable::kNone) return false;
  table_.Add(hash, hashes_);
  texts_.push_back(key);
  // Room doubles from a floor of 16, so a full list of 16 hashes gets room for 32.
  if (hashes_.size() == hashes_.capacity()) {
    hashes_.reserve(std::max<size_t>(16, 2 * hashes_.size()));
  }
  hashes_.push_back(hash);
  return true;
}

bool KeySet::operator==(const KeySet& other) const {
  // Strings are distinct within a set, so equal sizes and one-way containment prove equality.
  if (size() != other.size()) return false;
  for (std::string_view key : *this) {
    if (!other.contains(key)) return false;
  }
  return true;
}

}  // namespace velkorin::model
