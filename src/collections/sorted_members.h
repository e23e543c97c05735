// The members of a map in the order of a sort key made from each key (a lockfile's natural order
// of keys): for walking a map of a million members in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::collections {

/// The members of a map in the byte order of their sort keys.
//
// A map's members lie about memory in no order a walk in sorted order can follow cheaply, and at
// a million keys such reading is what the time of a save depends on. So each member's sort key,
// key and the text written with it are first copied side by side into one block, in the map's
// order. The members are sorted as small records holding eight bytes of their sort key: a range
// of members is sorted by those bytes, and each run whose eight bytes are equal is then sorted by
// the next eight, so comparisons read only the records. Last, the keys and texts are gathered
// into a block of their own in sorted order: one tight loop of independent reads, after which
// the writing and the merge read every member in the order of memory.
template <typename Value>
class SortedMembers {
 public:
  /// `text` gives the text written with a member's value, if any (copied beside its key);
  /// `append_sort_key(key, out)` appends the key's sort key, at most four bytes for each byte
  /// of the key.
  // Performance-critical (lockfile_bench BM_Save): benchmark any change.
  template <typename Map, typename Text, typename SortKey>
  SortedMembers(const Map& map, Text text, SortKey append_sort_key) {
    size_t total = 0;
    // A sort key takes at most four bytes for each byte of its key (a lone digit does).
    for (const auto& [key, value] : map) total += 5 * key.size() + text(value).size();
    std::string staged;
    staged.reserve(total);
    members_.reserve(map.size());
    for (const auto& [key, value] : map) {
      Member m{.at = staged.size(), .value = &value};
      append_sort_key(key, staged);
      m.sort_key_size = staged.size() - m.at;
      staged.append(key);
      m.key_size = key.size();
      const std::string_view written = text(value);
      staged.append(written);
      m.text_size = written.size();
      members_.push_back(m);
    }
    Sort(staged);
    Gather(staged);
  }

  size_t size() const { return members_.size(); }
  std::string_view key(size_t i) const {
    const Member& m = members_[i];
    return std::string_view(arena_).substr(m.at, m.key_size);
  }
  std::string_view text(size_t i) const {
    const Member& m = members_[i];
    return std::string_view(arena_).substr(m.at + m.key_size, m.text_size);
  }
  const Value& value(size_t i) const { return *members_[i].value; }
  // The bytes of the keys and texts together.
  size_t written_size() const { return arena_.size(); }

 private:
  // How many members ahead the loops that jump about the staged block ask for its memory.
  static constexpr size_t kAhead = 16;

  struct Member {
    uint64_t head = 0;   // bytes [depth, depth + 8) of the sort key, big-endian, zero-padded
    uint8_t length = 0;  // how many of those eight bytes the sort key has
    size_t at = 0;       // staged: where the sort key starts, key and text following it;
                         // gathered: where the key starts in the arena, the text following it
    size_t sort_key_size = 0, key_size = 0, text_size = 0;
    const Value* value = nullptr;
  };

  static void Load(Member& m, std::string_view staged, size_t depth) {
    m.head = 0;
    m.length = 0;
    for (size_t i = 0; i < 8; ++i) {
      unsigned char byte = 0;
      if (depth + i < m.sort_key_size) {
        byte = static_cast<unsigned char>(staged[m.at + depth + i]);
        ++m.length;
      }
      m.head = m.head << 8 | byte;
    }
  }

  void Sort(std::string_view staged) {
    // A sort key that ends within the eight bytes is a prefix of any other with the same padded
    // bytes, so it comes first: the count of bytes breaks such ties. Members equal in both have
    // eight more bytes each and are sorted further.
    auto less = [](const Member& a, const Member& b) {
      return a.head != b.head ? a.head < b.head : a.length < b.length;
    };
    struct Range {
      size_t begin, end, depth;
    };
    std::vector<Range> pending{{0, members_.size(), 0}};
    while (!pending.empty()) {
      const Range r = pending.back();
      pending.pop_back();
      for (size_t i = r.begin; i < r.end; ++i) {
        if (r.depth != 0 && i + kAhead < r.end) {
          __builtin_prefetch(staged.data() + members_[i + kAhead].at + r.depth);
        }
        Load(members_[i], staged, r.depth);
      }
      std::sort(members_.begin() + r.begin, members_.begin() + r.end, less);
      for (size_t i = r.begin; i < r.end;) {
        size_t j = i + 1;
        while (j < r.end && members_[j].head == members_[i].head &&
               members_[j].length == members_[i].length) {
          ++j;
        }
        if (j - i > 1 && members_[i].length == 8) pending.push_back({i, j, r.depth + 8});
        i = j;
      }
    }
  }

  void Gather(std::string_view staged) {
    size_t total = 0;
    for (const Member& m : members_) total += m.key_size + m.text_size;
    arena_.reserve(total);
    for (size_t i = 0; i < members_.size(); ++i) {
      if (i + kAhead < members_.size()) {
        const Member& ahead = members_[i + kAhead];
        __builtin_prefetch(staged.data() + ahead.at + ahead.sort_key_size);
      }
      Member& m = members_[i];
      const size_t at = arena_.size();
      arena_.append(staged.substr(m.at + m.sort_key_size, m.key_size + m.text_size));
      m.at = at;
    }
  }

  std::string arena_;  // keys and texts in sorted order
  std::vector<Member> members_;
};

}  // namespace velkorin::collections
