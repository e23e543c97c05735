// Texts kept side by side in blocks that never move, each handed out as a view: for the many
// short texts of a large project (its ids), which as strings of their own would take a header
// and an allocation each.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace velkorin::collections {

class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  TextStore(TextStore&&) = default;
  TextStore& operator=(TextStore&&) = default;

  /// A copy of `text`, valid as long as the store.
  std::string_view Keep(std::string_view text);

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  // The free room of the newest block of kBlockSize.
  char* free_ = nullptr;
  size_t left_ = 0;
};

}  // namespace velkorin::collections
