// The ids of a scan's entries: every id is given a slot once, in one index that the selections
// of every language share, and each entry's id is read off that index by the entry's slot. A
// string is known by its id here, and only here: the scan's other steps take the ids and slots
// these functions give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "collections/entry_list.h"
#include "collections/needed_id_index.h"
#include "frameworks/adapter.h"

namespace velkorin::commands {

/// A list of the scan's source entries; the lists of one scan share the entries' texts.
using EntryList = collections::EntryList<frameworks::StringEntry>;

/// The UniqueID of each of a scan's entries, in their order (every later step looks them up many
/// times), read off the index that holds them through the slot of each entry. Valid as long as
/// the index and the slots it was made of are held (a vector of slots that is moved keeps them
/// where they are).
class EntryIDs {
 public:
  EntryIDs() = default;
  EntryIDs(const collections::NeededIdIndex& index, const std::vector<uint32_t>& slot_of)
      : index_(&index), slots_(slot_of.data()), size_(slot_of.size()) {}
  std::string_view operator[](size_t i) const { return index_->Id(slots_[i]); }
  size_t size() const { return size_; }

 private:
  const collections::NeededIdIndex* index_ = nullptr;
  const uint32_t* slots_ = nullptr;
  size_t size_ = 0;
};

/// The ids of a scan's entries in one index, which the selections of every language share.
struct IndexedIDs {
  std::shared_ptr<collections::NeededIdIndex> index;
  /// The slot of each entry's id, and (by slot) the last entry of each id.
  std::vector<uint32_t> slot_of;
  std::vector<uint32_t> last;
  /// The id of each entry, valid as long as `index` and `slot_of` are held (by these or by what
  /// they are given to).
  EntryIDs IDs() const { return EntryIDs(*index, slot_of); }
};

/// Gives every id of `entries` (the UniqueID of each) its slot, with the files that hold it in
/// extraction order. An id that is an entry's own key is not copied: the index keeps `entries`.
IndexedIDs IndexIDs(const std::shared_ptr<const EntryList::Storage>& entries);

/// Warns once per id that two entries claim by mistake: twice in one file, or a plural form and
/// a plain string alike, naming the first entry and the last. The same id in different files of
/// one kind is no mistake (each file has its own target); every later step uses the last entry.
void WarnOfCollidingIDs(const std::vector<frameworks::StringEntry>& entries, const EntryIDs& ids,
                        const IndexedIDs& indexed);

}  // namespace velkorin::commands
