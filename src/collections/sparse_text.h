// A text that most values leave empty (a translator's comment, a plural variable) or that many
// share (the file an entry came from): one pointer in its owner, no room kept while it is
// empty, and one copy of the text for all its copies. It reads as the std::string it holds.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace velkorin::collections {

class SparseText {
 public:
  SparseText() = default;
  SparseText(std::string text) { Assign(std::move(text)); }  // NOLINT: a text is its string
  SparseText(std::string_view text) : SparseText(std::string(text)) {}  // NOLINT
  SparseText(const char* text) : SparseText(std::string(text)) {}       // NOLINT
  SparseText(const SparseText& other) : held_(other.held_) { Share(); }
  SparseText(SparseText&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  SparseText& operator=(const SparseText& other) {
    SparseText copy(other);
    std::swap(held_, copy.held_);
    return *this;
  }
  SparseText& operator=(SparseText&& other) noexcept {
    std::swap(held_, other.held_);
    return *this;
  }
  SparseText& operator=(std::string text) { return Assign(std::move(text)); }
  SparseText& operator=(std::string_view text) { return Assign(std::string(text)); }
  SparseText& operator=(const char* text) { return Assign(std::string(text)); }
  ~SparseText() { Release(); }

  /// The text; an empty one where none is held.
  const std::string& str() const { return held_ != nullptr ? held_->text : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT: read as its string
  operator std::string_view() const { return str(); }    // NOLINT
  bool empty() const { return held_ == nullptr; }
  size_t size() const { return str().size(); }
  void clear() { *this = SparseText(); }

  friend bool operator==(const SparseText& a, const SparseText& b) {
    return a.held_ == b.held_ || a.str() == b.str();
  }
  friend bool operator==(const SparseText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SparseText& a, const char* b) { return a.str() == b; }
  friend bool operator==(const SparseText& a, const std::string& b) { return a.str() == b; }
  friend std::strong_ordering operator<=>(const SparseText& a, const SparseText& b) {
    return a.str() <=> b.str();
  }
  friend std::string operator+(const SparseText& a, std::string_view b) {
    return a.str() + std::string(b);
  }
  friend std::string operator+(std::string_view a, const SparseText& b) {
    return std::string(a) + b.str();
  }
  friend std::ostream& operator<<(std::ostream& out, const SparseText& t) { return out << t.str(); }

 private:
  // The text, shared by the copies of one sparse text (it never changes: assigning makes a new
  // one), so that the entries of a file share one copy of its path.
  struct Held {
    std::atomic<size_t> copies{1};
    std::string text;
  };

  SparseText& Assign(std::string&& text) {
    Release();
    held_ = text.empty() ? nullptr : new Held{.text = std::move(text)};
    return *this;
  }
  void Share() {
    if (held_ != nullptr) held_->copies.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() {
    if (held_ != nullptr && held_->copies.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete held_;
    }
    held_ = nullptr;
  }
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  Held* held_ = nullptr;
};

}  // namespace velkorin::collections
