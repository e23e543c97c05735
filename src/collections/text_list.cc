#include "collections/text_list.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

namespace velkorin::collections {

namespace {

// Where a text ends is kept in 32 bits.
constexpr size_t kMaxBytes = UINT32_MAX;

}  // namespace

void TextList::reserve(size_t count, size_t bytes) {
  ends_.reserve(count);
  bytes_.reserve(bytes);
}

void TextList::push_back(std::string_view text) {
  const std::less<const char*> before;
  if (!before(text.data(), bytes_.data()) && before(text.data(), bytes_.data() + bytes_.size())) {
    push_back(std::string(text));  // a view into this list's own block, which may move
    return;
  }
  if (bytes_.size() + text.size() > kMaxBytes) {
    throw std::length_error("a text list holds at most 4 GiB");
  }
  bytes_.append(text);
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
}

std::ostream& operator<<(std::ostream& out, const TextList& list) {
  out << '[';
  for (size_t i = 0; i < list.size(); ++i) out << (i == 0 ? "\"" : ", \"") << list[i] << '"';
  return out << ']';
}

}  // namespace velkorin::collections
