/*
 * Fills and compares string sets; an insertion hashes its key once, for both look-up and table.
 */
#include "collections/key_set.h"

#include <algorithm>
#include <functional>

namespace velkorin::collections {

KeySet::KeySet(std::initializer_list<std::string_view> keys) {
  reserve(keys.size());
  for (std::string_view key : keys) insert(key);
}

void KeySet::reserve(size_t count) {
  texts_.reserve(count);
  table_.Reserve(count);
}

bool KeySet::insert(std::string_view key) {
  const uint64_t hash = PositionTable::Hash(key);
  if (Find(key, hash) != PositionTable::kNone) return false;
  // Table and texts grow together, as positions found in the table index `texts_`.
  table_.Add(hash);
  texts_.push_back(key);
  return true;
}

bool KeySet::operator==(const KeySet& other) const {
  // Neither set holds duplicates, so equal sizes make one-way containment enough.
  if (size() != other.size()) return false;
  for (std::string_view key : *this) {
    if (!other.contains(key)) return false;
  }
  return true;
}

}  // namespace velkorin::collections
