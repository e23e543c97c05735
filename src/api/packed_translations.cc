/*
 * Flattens grouped translations into one block of bytes and rebuilds them from it. The constructor
 * runs the same Writer code twice, first to count the bytes, then to fill a block of that size. No
 * names or tags are stored, so Unpack must read the fields in exactly the order in which
 * Writer::Translations writes them, and a member added on one side must be added at the same place
 * on the other.
 */
#include "api/packed_translations.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velkorin::api {
namespace {

// Counts and lengths are written in seven-bit groups, low first; a text follows its length.
// Without a block the bytes are only counted, so that the block can be made to size.
class Writer {
 public:
  explicit Writer(char* block = nullptr) : block_(block) {}
  size_t size() const { return size_; }

  // The high bit of a byte says that another follows. 300 becomes 0xac (its low seven bits, 0x2c,
  // with the high bit set) and then 0x02; anything below 128 takes one byte.
  void Count(size_t n) {
    while (n >= 0x80) {
      Byte(static_cast<char>((n & 0x7f) | 0x80));
      n >>= 7;
    }
    Byte(static_cast<char>(n));
  }
  void Text(std::string_view text) {
    Count(text.size());
    if (block_ != nullptr) std::memcpy(block_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void Placeholders(const std::vector<PlaceholderInfo>& placeholders) {
    Count(placeholders.size());
    for (const PlaceholderInfo& p : placeholders) {
      Text(p.pattern);
      Text(p.example);
      Text(p.id);
    }
  }
  void Translations(const GroupedTranslations& t) {
    Count(t.strings.size());
    for (const StringItem& s : t.strings) {
      Text(s.key);
      Text(s.value);
      Text(s.comment);
      Placeholders(s.placeholders);
    }
    Count(t.plurals.size());
    for (const PluralItem& p : t.plurals) {
      Text(p.key);
      Text(p.plural_variable);
      Text(p.comment);
      Count(p.forms.size());
      for (const auto& [form, text] : p.forms) {
        Text(form);
        Text(text);
      }
      Placeholders(p.placeholders);
      Text(p.plural_source);
    }
    Count(t.arrays.size());
    for (const ArrayItem& a : t.arrays) {
      Text(a.key);
      Text(a.comment);
      Count(a.items.size());
      for (const std::string& item : a.items) Text(item);
    }
  }

 private:
  void Byte(char c) {
    if (block_ != nullptr) block_[size_] = c;
    ++size_;
  }

  char* block_;
  size_t size_ = 0;
};

// Reads what Writer wrote; the block is this program's own, made in this process.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  // Undoes Writer::Count: 0xac 0x02 gives 0x2c | (2 << 7), which is 300.
  size_t Count() {
    size_t n = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(in_[at_++]);
      n |= static_cast<size_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return n;
    }
  }
  std::string Text() {
    const size_t n = Count();
    std::string text(in_.substr(at_, n));
    at_ += n;
    return text;
  }
  std::vector<PlaceholderInfo> Placeholders() {
    std::vector<PlaceholderInfo> placeholders(Count());
    for (PlaceholderInfo& p : placeholders) {
      p.pattern = Text();
      p.example = Text();
      p.id = Text();
    }
    return placeholders;
  }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

}  // namespace

PackedTranslations::PackedTranslations(const GroupedTranslations& t) {
  Writer counted;
  counted.Translations(t);
  bytes_ = platform::PageBlock(counted.size());
  Writer(bytes_.data()).Translations(t);
}

GroupedTranslations PackedTranslations::Unpack() const {
  GroupedTranslations t;
  // A default-made object holds no bytes, not even the three zero counts that empty translations
  // pack to, so there is no count to read.
  if (bytes_.size() == 0) return t;
  Reader r(std::string_view(bytes_.data(), bytes_.size()));
  t.strings.resize(r.Count());
  for (StringItem& s : t.strings) {
    s.key = r.Text();
    s.value = r.Text();
    s.comment = r.Text();
    s.placeholders = r.Placeholders();
  }
  t.plurals.resize(r.Count());
  for (PluralItem& p : t.plurals) {
    p.key = r.Text();
    p.plural_variable = r.Text();
    p.comment = r.Text();
    for (size_t n = r.Count(); n > 0; --n) {
      std::string form = r.Text();
      // The form is read in a statement of its own because the order in which arguments are
      // evaluated is not fixed, and the name comes before its text in the block. The forms were
      // written in map order, so the end is the right hint for each.
      p.forms.emplace_hint(p.forms.end(), std::move(form), r.Text());
    }
    p.placeholders = r.Placeholders();
    p.plural_source = r.Text();
  }
  t.arrays.resize(r.Count());
  for (ArrayItem& a : t.arrays) {
    a.key = r.Text();
    a.comment = r.Text();
    a.items.resize(r.Count());
    for (std::string& item : a.items) item = r.Text();
  }
  return t;
}

}  // namespace velkorin::api
