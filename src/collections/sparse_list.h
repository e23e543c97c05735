// A list that most of its owners leave empty (the placeholders of a string): an empty one holds
// nothing but a pointer. It reads, and is given, as the vector it holds.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace velkorin::collections {

template <typename T>
class SparseList {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  SparseList() = default;
  SparseList(std::vector<T> list) { Assign(std::move(list)); }  // NOLINT
  SparseList(std::initializer_list<T> list) : SparseList(std::vector<T>(list)) {}
  SparseList(const SparseList& other) : SparseList(other.list()) {}
  SparseList(SparseList&&) noexcept = default;
  SparseList& operator=(const SparseList& other) {
    if (this != &other) Assign(other.list());
    return *this;
  }
  SparseList& operator=(SparseList&&) noexcept = default;

  /// The members as a vector (an empty one when there are none).
  const std::vector<T>& list() const { return held_ ? *held_ : Empty(); }
  operator const std::vector<T>&() const { return list(); }  // NOLINT
  bool empty() const { return held_ == nullptr; }
  size_t size() const { return list().size(); }
  const T& operator[](size_t i) const { return (*held_)[i]; }
  const T& at(size_t i) const { return list().at(i); }
  const T* begin() const { return held_ ? held_->data() : nullptr; }
  const T* end() const { return held_ ? held_->data() + held_->size() : nullptr; }
  T* begin() { return held_ ? held_->data() : nullptr; }
  T* end() { return held_ ? held_->data() + held_->size() : nullptr; }
  void push_back(T member) {
    if (!held_) held_ = std::make_unique<std::vector<T>>();
    held_->push_back(std::move(member));
  }

  bool operator==(const SparseList& other) const { return list() == other.list(); }

 private:
  void Assign(std::vector<T> list) {
    held_ = list.empty() ? nullptr : std::make_unique<std::vector<T>>(std::move(list));
  }
  static const std::vector<T>& Empty() {
    static const std::vector<T> empty;
    return empty;
  }

  std::unique_ptr<std::vector<T>> held_;
};

}  // namespace velkorin::collections
