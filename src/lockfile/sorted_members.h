// The members of a lockfile map in natural order of their keys; shared by the writer and the
// save's merge with the file on disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lockfile/internal.h"

namespace velkorin::lockfile {

// The members of a map in natural order of their keys.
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
  // `text` gives the text written with a member's value, if any (copied beside its key).
  template <typename Map, typename Text>
  SortedMembers(const Map& map, Text text) {
    size_t total = 0;
    // A sort key takes at most four bytes for each byte of its key (a lone digit does).
    for (const auto& [key, value] : map) total += 5 * key.size() + text(value).size();
    std::string staged;
    staged.reserve(total);
    members_.reserve(map.size());
    for (const auto& [key, value] : map) {
      Member m{.at = staged.size(), .value = &value};
      AppendNaturalSortKey(key, staged);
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

using SortedEntries = SortedMembers<LockEntry>;

/// The entries of `entries` in natural order, each with its hash as the text.
inline SortedEntries SortEntries(const EntryMap& entries) {
  return SortedEntries(entries, [](const LockEntry& e) { return std::string_view(e.source_hash); });
}

/// SerializeLockfile with `entries` made by SortEntries from the record's entries as they are.
clierror::Result<std::string> SerializeSorted(const Lockfile& lockfile,
                                              const SortedEntries& entries);

/// The text of SerializeSorted, handed to `piece` in order, a piece of about 64 KiB at a time,
/// without the whole text ever being held; it stops when `piece` answers false. Gives whether
/// every piece was taken, or the first error met while writing.
clierror::Result<bool> WriteSortedInPieces(const Lockfile& lockfile, const SortedEntries& entries,
                                           const std::function<bool(std::string_view)>& piece);

}  // namespace velkorin::lockfile
