// A set of strings for the ids a target file already translates.
//
// A scan reads the ids of every target language, 100,000 or more each, and drops them after one
// look-up per source string. This set keeps its strings end to end in one block and finds them
// through a table of positions, so that adding an id costs no allocation of its own and the
// whole set is freed as three blocks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "collections/position_table.h"
#include "collections/text_list.h"

namespace velkorin::collections {

class KeySet {
 public:
  /// Walks the strings in the order they were first added.
  using const_iterator = TextList::const_iterator;
  using iterator = const_iterator;
  using value_type = std::string_view;

  KeySet() = default;
  KeySet(std::initializer_list<std::string_view> keys);

  size_t size() const { return texts_.size(); }
  bool empty() const { return texts_.empty(); }
  const_iterator begin() const { return texts_.begin(); }
  const_iterator end() const { return texts_.end(); }

  /// Makes room for `count` strings in all without growing the table again.
  void reserve(size_t count);
  /// Adds `key` unless present; whether it was added.
  bool insert(std::string_view key);
  bool contains(std::string_view key) const {
    // The set of a target not written yet is empty: nothing to hash.
    return !empty() && Find(key, PositionTable::Hash(key)) != PositionTable::kNone;
  }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  /// The same strings, in any order.
  bool operator==(const KeySet& other) const;

 private:
  uint32_t Find(std::string_view key, uint64_t hash) const {
    return table_.Find(hash, [&](uint32_t i) { return texts_[i] == key; });
  }

  TextList texts_;
  PositionTable table_;
};

}  // namespace velkorin::collections
