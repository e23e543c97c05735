// A set of strings for the ids a target file already translates.
//
// A scan reads the ids of every target language, 100,000 or more each, and drops them after one
// look-up per source string. This set keeps its strings end to end in one block and finds them
// through a table of positions, so that adding an id costs no allocation of its own and the
// whole set is freed as three blocks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/position_table.h"

namespace velkorin::model {

class KeySet {
 public:
  /// Walks the strings in the order they were first added.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const { return set_->At(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class KeySet;
    const_iterator(const KeySet* set, size_t index) : set_(set), index_(index) {}
    const KeySet* set_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  KeySet() = default;
  KeySet(std::initializer_list<std::string_view> keys);

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  /// Makes room for `count` strings in all without growing the table again.
  void reserve(size_t count);
  /// Adds `key` unless present; whether it was added.
  bool insert(std::string_view key);
  bool contains(std::string_view key) const {
    return Find(key, platform::PositionTable::Hash(key)) != platform::PositionTable::kNone;
  }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  /// The same strings, in any order.
  bool operator==(const KeySet& other) const;

 private:
  std::string_view At(size_t index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
  }
  uint32_t Find(std::string_view key, uint64_t hash) const {
    return table_.Find(hash, [&](uint32_t i) { return At(i) == key; });
  }
  void Append(std::string_view key, uint64_t hash);

  std::string bytes_;             // the strings end to end
  std::vector<size_t> ends_;      // where each string ends in bytes_
  std::vector<uint64_t> hashes_;  // the hash of each string
  platform::PositionTable table_;
};

}  // namespace velkorin::model
