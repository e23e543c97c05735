// A read-only list of entries that shares their storage: a large vector is made once, and each
// list drawn from it (what one language is sent, what one job carries, what one count reads) is
// a list of positions into that one vector, not a copy of every entry per list.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace velkorin::collections {

/// A random-access iterator over a sequence of entries read by index (`seq[i]`).
template <typename Seq, typename Entry>
class IndexIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = const value_type&;

  IndexIterator() = default;
  IndexIterator(const Seq* seq, size_t i) : seq_(seq), i_(i) {}
  reference operator*() const { return (*seq_)[i_]; }
  pointer operator->() const { return &(*seq_)[i_]; }
  reference operator[](difference_type n) const { return (*seq_)[i_ + n]; }
  IndexIterator& operator++() { return ++i_, *this; }
  IndexIterator operator++(int) { return {seq_, i_++}; }
  IndexIterator& operator--() { return --i_, *this; }
  IndexIterator operator--(int) { return {seq_, i_--}; }
  IndexIterator& operator+=(difference_type n) { return i_ += n, *this; }
  IndexIterator& operator-=(difference_type n) { return i_ -= n, *this; }
  friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
  friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
  friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
    return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
  }
  bool operator==(const IndexIterator& o) const { return i_ == o.i_; }
  auto operator<=>(const IndexIterator& o) const { return i_ <=> o.i_; }

 private:
  const Seq* seq_ = nullptr;
  size_t i_ = 0;
};

/// Entries of one shared vector at a list of positions, in that order. Copies share the vector;
/// no list changes it, so lists of one vector may be read by several threads at once.
template <typename Entry>
class EntryList {
 public:
  using value_type = Entry;
  using size_type = size_t;
  /// The vector the entries are kept in.
  using Storage = std::vector<Entry>;

  /// A random-access iterator over the list's entries, in the list's order.
  using const_iterator = IndexIterator<EntryList, Entry>;
  using iterator = const_iterator;

  /// An empty list of no vector.
  EntryList() = default;
  /// A list of its own entries.
  EntryList(Storage entries)  // NOLINT(google-explicit-constructor): a list is its entries
      : all_(std::make_shared<const Storage>(std::move(entries))) {
    positions_.resize(all_->size());
    for (size_t i = 0; i < positions_.size(); ++i) positions_[i] = static_cast<uint32_t>(i);
  }
  /// A list of its own copies of `entries`.
  EntryList(std::initializer_list<Entry> entries) : EntryList(Storage(entries)) {}
  /// The entries of `all` at `positions`, in that order.
  EntryList(std::shared_ptr<const Storage> all, std::vector<uint32_t> positions)
      : all_(std::move(all)), positions_(std::move(positions)) {}

  /// The number of entries listed.
  size_t size() const { return positions_.size(); }
  /// Whether no entry is listed.
  bool empty() const { return positions_.empty(); }
  /// The `i`th listed entry; `front` and `back` the first and the last (the list is not empty).
  const Entry& operator[](size_t i) const { return (*all_)[positions_[i]]; }
  const Entry& front() const { return (*this)[0]; }
  const Entry& back() const { return (*this)[size() - 1]; }
  /// The listed entries, in the list's order.
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  /// The vector the entries are kept in (null for a default-made list), and where in it this
  /// list's entries stand.
  const std::shared_ptr<const Storage>& storage() const { return all_; }
  const std::vector<uint32_t>& positions() const { return positions_; }

  /// The entries at `local` positions of this list, sharing the same vector.
  EntryList Subset(const std::vector<size_t>& local) const {
    std::vector<uint32_t> picked;
    picked.reserve(local.size());
    for (size_t i : local) picked.push_back(positions_[i]);
    return EntryList(all_, std::move(picked));
  }
  /// Drops the entries for which `pred` holds; the vector stays as it is.
  template <typename Pred>
  void RemoveIf(Pred pred) {
    std::erase_if(positions_, [&](uint32_t at) { return pred((*all_)[at]); });
  }
  /// A copy of the listed entries, for the calls that take a vector of their own.
  Storage ToVector() const {
    Storage out;
    out.reserve(size());
    for (const Entry& e : *this) out.push_back(e);
    return out;
  }

  /// Whether both lists hold equal entries in the same order, whatever vector they share.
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

/// Entries kept elsewhere, read in order without copying them: a whole vector, or the entries a
/// list of their addresses points at. A parameter type: the vector or the list it views outlives
/// the call it is handed to.
template <typename Entry>
class EntryView {
 public:
  /// A random-access iterator over the viewed entries.
  using const_iterator = IndexIterator<EntryView, Entry>;
  using iterator = const_iterator;
  using value_type = Entry;
  using size_type = size_t;

  /// No entries.
  EntryView() = default;
  /// Every entry of `all`.
  EntryView(const std::vector<Entry>& all)  // NOLINT(google-explicit-constructor): a vector
      : contiguous_(all.data()), size_(all.size()) {}  // is read as itself
  /// The entries `picked` points at, in that order.
  explicit EntryView(const std::vector<const Entry*>& picked)
      : picked_(picked.data()), size_(picked.size()) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Entry& operator[](size_t i) const {
    return contiguous_ != nullptr ? contiguous_[i] : *picked_[i];
  }
  const Entry& front() const { return (*this)[0]; }
  const Entry& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  // Either the first of `size_` entries side by side, or the first of `size_` addresses.
  const Entry* contiguous_ = nullptr;
  const Entry* const* picked_ = nullptr;
  size_t size_ = 0;
};

}  // namespace velkorin::collections
