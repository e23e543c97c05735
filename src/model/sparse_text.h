// A text that most values leave empty (a translator's comment, a plural variable): one pointer
// in its owner, and no room kept while it is empty. It reads as the std::string it holds.
#pragma once

#include <compare>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace velkorin::model {

class SparseText {
 public:
  SparseText() = default;
  SparseText(std::string text) { Assign(std::move(text)); }  // NOLINT: a text is its string
  SparseText(std::string_view text) : SparseText(std::string(text)) {}  // NOLINT
  SparseText(const char* text) : SparseText(std::string(text)) {}       // NOLINT
  SparseText(const SparseText& other) { *this = other; }
  SparseText(SparseText&&) noexcept = default;
  SparseText& operator=(const SparseText& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  SparseText& operator=(SparseText&&) noexcept = default;
  SparseText& operator=(std::string text) { return Assign(std::move(text)); }
  SparseText& operator=(std::string_view text) { return Assign(std::string(text)); }
  SparseText& operator=(const char* text) { return Assign(std::string(text)); }
  ~SparseText() = default;

  /// The text; an empty one where none is held.
  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT: read as its string
  operator std::string_view() const { return str(); }    // NOLINT
  bool empty() const { return !text_; }
  size_t size() const { return str().size(); }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  void clear() { text_.reset(); }

  friend bool operator==(const SparseText& a, const SparseText& b) { return a.str() == b.str(); }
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
  SparseText& Assign(std::string&& text) {
    if (text.empty()) {
      text_.reset();
    } else {
      text_ = std::make_unique<std::string>(std::move(text));
    }
    return *this;
  }
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  std::unique_ptr<std::string> text_;
};

}  // namespace velkorin::model
