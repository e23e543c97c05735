// Texts kept end to end in one block, in the order they were added, with where each ends: for
// the lists of a large project's keys, which as strings of their own would take a header and an
// allocation each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::collections {

class TextList {
 public:
  /// Walks the texts in the order they were added.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const { return (*list_)[index_]; }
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
    friend class TextList;
    const_iterator(const TextList* list, size_t index) : list_(list), index_(index) {}
    const TextList* list_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  TextList() = default;
  TextList(std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) push_back(text);
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  /// The bytes of all the texts together.
  size_t bytes() const { return bytes_.size(); }
  std::string_view operator[](size_t index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  /// Makes room for `count` texts in all, and for `bytes` bytes of them when given.
  void reserve(size_t count, size_t bytes = 0);
  /// Adds `text` as the last one (also a view of one of this list's own texts).
  void push_back(std::string_view text);

  /// The same texts in the same order.
  bool operator==(const TextList&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const TextList& list);

 private:
  std::string bytes_;           // the texts end to end
  std::vector<uint32_t> ends_;  // where each text ends in bytes_
};

}  // namespace velkorin::collections
