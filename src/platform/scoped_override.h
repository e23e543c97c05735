// Replaceable defaults for tests: a seam is a plain object (a std::function, a record of hooks,
// a setting) that production code reads, and a ScopedOverride puts another value in its place
// for the life of a scope.
#pragma once

#include <utility>

namespace velkorin::platform {

/// Replaces `target` with `replacement` for its lifetime and puts the earlier value back on every
/// way out. Overrides of one seam nest: each restores what it found. Not for seams that another
/// thread reads while the override is made or undone.
template <typename T>
class [[nodiscard]] ScopedOverride {
 public:
  ScopedOverride(T& target, T replacement) : target_(target), saved_(std::move(target)) {
    target_ = std::move(replacement);
  }
  ~ScopedOverride() { target_ = std::move(saved_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

  /// The value the seam held before this override.
  const T& saved() const { return saved_; }

 private:
  T& target_;
  T saved_;
};

template <typename T>
ScopedOverride(T&, T) -> ScopedOverride<T>;

}  // namespace velkorin::platform
