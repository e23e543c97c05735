// A read-only list of source entries that shares its texts: the scan extracts every entry once,
// and what each language is sent, each job carries and each count reads is a list of positions
// into that one vector, not a copy of every text per language and per step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "frameworks/adapter.h"

namespace velkorin::commands {

class EntryList {
 public:
  using value_type = frameworks::StringEntry;
  using size_type = size_t;
  using Storage = std::vector<frameworks::StringEntry>;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = frameworks::StringEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const frameworks::StringEntry*;
    using reference = const frameworks::StringEntry&;

    const_iterator() = default;
    reference operator*() const { return (*list_)[i_]; }
    pointer operator->() const { return &(*list_)[i_]; }
    reference operator[](difference_type n) const { return (*list_)[i_ + n]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { return {list_, i_++}; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { return {list_, i_--}; }
    const_iterator& operator+=(difference_type n) { return i_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return i_ -= n, *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    auto operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }

   private:
    friend class EntryList;
    const_iterator(const EntryList* list, size_t i) : list_(list), i_(i) {}
    const EntryList* list_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = const_iterator;

  EntryList() = default;
  /// A list of its own entries.
  EntryList(Storage entries)  // NOLINT(google-explicit-constructor): a list is its entries
      : all_(std::make_shared<const Storage>(std::move(entries))) {
    positions_.resize(all_->size());
    for (size_t i = 0; i < positions_.size(); ++i) positions_[i] = static_cast<uint32_t>(i);
  }
  EntryList(std::initializer_list<frameworks::StringEntry> entries) : EntryList(Storage(entries)) {}
  /// The entries of `all` at `positions`, in that order.
  EntryList(std::shared_ptr<const Storage> all, std::vector<uint32_t> positions)
      : all_(std::move(all)), positions_(std::move(positions)) {}

  size_t size() const { return positions_.size(); }
  bool empty() const { return positions_.empty(); }
  const frameworks::StringEntry& operator[](size_t i) const { return (*all_)[positions_[i]]; }
  const frameworks::StringEntry& front() const { return (*this)[0]; }
  const frameworks::StringEntry& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  /// The vector the entries are kept in, and where in it this list's entries stand.
  const std::shared_ptr<const Storage>& storage() const { return all_; }
  const std::vector<uint32_t>& positions() const { return positions_; }

  /// The entries at `local` positions of this list, sharing the same texts.
  EntryList Subset(const std::vector<size_t>& local) const {
    std::vector<uint32_t> picked;
    picked.reserve(local.size());
    for (size_t i : local) picked.push_back(positions_[i]);
    return EntryList(all_, std::move(picked));
  }
  /// Drops the entries for which `pred` holds; the texts stay where they are.
  template <typename Pred>
  void RemoveIf(Pred pred) {
    std::erase_if(positions_, [&](uint32_t at) { return pred((*all_)[at]); });
  }
  /// A copy of the entries, for the calls that take a vector of their own.
  Storage ToVector() const {
    Storage out;
    out.reserve(size());
    for (const frameworks::StringEntry& e : *this) out.push_back(e);
    return out;
  }

  bool operator==(const EntryList& o) const {
    if (size() != o.size()) return false;
    for (size_t i = 0; i < size(); ++i) {
      if (!((*this)[i] == o[i])) return false;
    }
    return true;
  }

 private:
  std::shared_ptr<const Storage> all_;
  std::vector<uint32_t> positions_;
};

}  // namespace velkorin::commands
