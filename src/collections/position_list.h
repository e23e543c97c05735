// Positions in a text (line numbers, offsets), in order, for records that mostly hold one or
// none: the first is kept in place and only more take a list of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace velkorin::collections {

class PositionList {
 public:
  PositionList() = default;
  PositionList(std::initializer_list<int64_t> positions) {
    for (int64_t at : positions) push_back(at);
  }
  PositionList(const PositionList& other)
      : one_(other.one_),
        more_(other.more_ ? std::make_unique<std::vector<int64_t>>(*other.more_) : nullptr) {}
  PositionList& operator=(const PositionList& other) {
    PositionList copy(other);
    return *this = std::move(copy);
  }
  PositionList(PositionList&&) noexcept = default;
  PositionList& operator=(PositionList&&) noexcept = default;

  /// Adds `at` (never negative) as the last one.
  void push_back(int64_t at) {
    if (one_ < 0) {
      one_ = at;
      return;
    }
    if (more_ == nullptr) more_ = std::make_unique<std::vector<int64_t>>(1, one_);
    more_->push_back(at);
  }
  size_t size() const { return more_ != nullptr ? more_->size() : one_ < 0 ? 0 : 1; }
  bool empty() const { return one_ < 0; }
  const int64_t* data() const { return more_ != nullptr ? more_->data() : &one_; }
  const int64_t* begin() const { return data(); }
  const int64_t* end() const { return data() + size(); }
  int64_t front() const { return *begin(); }
  int64_t back() const { return end()[-1]; }

 private:
  // The first position (-1 while there is none), and all of them once there are more.
  int64_t one_ = -1;
  std::unique_ptr<std::vector<int64_t>> more_;
};

}  // namespace velkorin::collections
