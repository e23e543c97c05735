// Values kept side by side in blocks that never move: for the many small lists of a large tree
// (the members of each object of a JSON document), which as vectors of their own would take an
// allocation each and keep up to half their room unused. The store owns the values and frees
// them at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace velkorin::collections {

template <typename T>
class BlockStore {
 public:
  BlockStore() = default;
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;
  BlockStore(BlockStore&&) = default;
  BlockStore& operator=(BlockStore&&) = default;

  /// Moves `values` into the store, one after another, and gives the first of them (null for
  /// none); they stay where they are as long as the store. `values` is left empty.
  T* MoveIn(std::vector<T>& values) {
    const size_t count = values.size();
    if (count == 0) return nullptr;
    if (left_ < count) {
      // A list longer than a block gets a block of its own size.
      const size_t size = std::max(count, kBlockValues);
      blocks_.push_back(std::make_unique<T[]>(size));
      free_ = blocks_.back().get();
      left_ = size;
    }
    T* first = free_;
    std::move(values.begin(), values.end(), first);
    free_ += count;
    left_ -= count;
    values.clear();
    return first;
  }

 private:
  static constexpr size_t kBlockValues = 4096;

  std::vector<std::unique_ptr<T[]>> blocks_;
  // The free room of the newest block.
  T* free_ = nullptr;
  size_t left_ = 0;
};

}  // namespace velkorin::collections
