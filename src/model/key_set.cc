#include "model/key_set.h"

#include <algorithm>
#include <functional>

#include "platform/memory.h"

namespace velkorin::model {

using platform::PositionTable;

KeySet::KeySet(std::initializer_list<std::string_view> keys) {
  reserve(keys.size());
  for (std::string_view key : keys) insert(key);
}

void KeySet::reserve(size_t count) {
  platform::GrowVector(ends_, count);
  platform::GrowVector(hashes_, count);
  table_.Reserve(count, hashes_);
}

bool KeySet::insert(std::string_view key) {
  const uint64_t hash = PositionTable::Hash(key);
  if (Find(key, hash) != PositionTable::kNone) return false;
  const std::less<const char*> before;
  if (!before(key.data(), bytes_.data()) && before(key.data(), bytes_.data() + bytes_.size())) {
    Append(std::string(key), hash);  // a view into this set's own block, which may move
  } else {
    Append(key, hash);
  }
  return true;
}

void KeySet::Append(std::string_view key, uint64_t hash) {
  table_.Add(hash, hashes_);
  if (bytes_.size() + key.size() > bytes_.capacity()) {
    bytes_.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + key.size()));
    platform::AdviseHugePages(bytes_.data(), bytes_.capacity());
  }
  bytes_.append(key);
  if (ends_.size() == ends_.capacity()) {
    const size_t grown = std::max<size_t>(16, 2 * ends_.size());
    platform::GrowVector(ends_, grown);
    platform::GrowVector(hashes_, grown);
  }
  ends_.push_back(bytes_.size());
  hashes_.push_back(hash);
}

bool KeySet::operator==(const KeySet& other) const {
  if (size() != other.size()) return false;
  for (std::string_view key : *this) {
    if (!other.contains(key)) return false;
  }
  return true;
}

}  // namespace velkorin::model
