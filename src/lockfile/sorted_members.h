// The members of a lockfile map in natural order of their keys; shared by the writer and the
// save's merge with the file on disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lockfile/internal.h"
#include "platform/memory.h"

namespace velkorin::lockfile {

// The members of a map in natural order of their keys.
//
// A map's nodes lie scattered in memory, and at a million keys reading them is what the time of
// a save depends on. So each member's sort key, key and the text written with it are copied once
// side by side into one block of memory, and the members are sorted as small records holding
// eight bytes of their sort key: a range of members is sorted by those bytes, and each run of
// members whose eight bytes are equal is then sorted by the next eight. Comparisons read only
// the records, each sort key is read once per eight bytes that tell it apart, and the writing
// reads each member from one place.
template <typename Value>
class SortedMembers {
 public:
  // `text` gives the text written with a member's value, if any (copied beside its key).
  template <typename Map, typename Text>
  SortedMembers(const Map& map, Text text) {
    size_t total = 0;
    // A sort key takes at most four bytes for each byte of its key (a lone digit does).
    for (const auto& [key, value] : map) total += 5 * key.size() + text(value).size();
    arena_.reserve(total);
    platform::AdviseHugePages(arena_.data(), arena_.capacity());
    members_.reserve(map.size());
    platform::AdviseHugePages(members_.data(), members_.capacity() * sizeof(Member));
    for (const auto& [key, value] : map) {
      Member m{.at = arena_.size(), .value = &value};
      AppendNaturalSortKey(key, arena_);
      m.sort_key_size = arena_.size() - m.at;
      arena_.append(key);
      m.key_size = key.size();
      const std::string_view written = text(value);
      arena_.append(written);
      m.text_size = written.size();
      members_.push_back(m);
    }
    Sort();
  }

  size_t size() const { return members_.size(); }
  std::string_view key(size_t i) const {
    const Member& m = members_[i];
    return std::string_view(arena_).substr(m.at + m.sort_key_size, m.key_size);
  }
  std::string_view text(size_t i) const {
    const Member& m = members_[i];
    return std::string_view(arena_).substr(m.at + m.sort_key_size + m.key_size, m.text_size);
  }
  const Value& value(size_t i) const { return *members_[i].value; }
  // Starts loading into the cache the key and text of the member some places after `i`: members
  // are read in sorted order, which jumps about the arena, and asking early hides the wait.
  void PrefetchAfter(size_t i) const {
    if (i + kAhead >= members_.size()) return;
    const Member& m = members_[i + kAhead];
    const char* p = arena_.data() + m.at + m.sort_key_size;
    const size_t size = m.key_size + m.text_size;
    for (size_t off = 0; off < size; off += 64) __builtin_prefetch(p + off);
  }
  // The bytes of the keys and texts together.
  size_t written_size() const { return written_size_; }

 private:
  // How many members ahead the walks in sorted order ask for memory.
  static constexpr size_t kAhead = 16;

  struct Member {
    uint64_t head = 0;   // bytes [depth, depth + 8) of the sort key, big-endian, zero-padded
    uint8_t length = 0;  // how many of those eight bytes the sort key has
    size_t at = 0;       // where the sort key starts in the arena; key and text follow
    size_t sort_key_size = 0, key_size = 0, text_size = 0;
    const Value* value = nullptr;
  };

  void Load(Member& m, size_t depth) const {
    m.head = 0;
    m.length = 0;
    for (size_t i = 0; i < 8; ++i) {
      unsigned char byte = 0;
      if (depth + i < m.sort_key_size) {
        byte = static_cast<unsigned char>(arena_[m.at + depth + i]);
        ++m.length;
      }
      m.head = m.head << 8 | byte;
    }
  }

  void Sort() {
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
          __builtin_prefetch(arena_.data() + members_[i + kAhead].at + r.depth);
        }
        Load(members_[i], r.depth);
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
    for (const Member& m : members_) written_size_ += m.key_size + m.text_size;
  }

  std::string arena_;
  std::vector<Member> members_;
  size_t written_size_ = 0;
};

using SortedEntries = SortedMembers<LockEntry>;

/// The entries of `entries` in natural order, each with its hash as the text.
inline SortedEntries SortEntries(const EntryMap& entries) {
  return SortedEntries(entries, [](const LockEntry& e) { return std::string_view(e.source_hash); });
}

/// SerializeLockfile with `entries` made by SortEntries from the record's entries as they are.
clierror::Result<std::string> SerializeSorted(const Lockfile& lockfile,
                                              const SortedEntries& entries);

}  // namespace velkorin::lockfile
