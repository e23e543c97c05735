// An index of ids, each with the files that hold it: a slot per id, handed out in the order the
// ids are added, so that lists kept per language (of what each needs) can name ids by slot
// rather than by text. Made for the hundreds of thousands of ids of a large project, most of
// which share one list of files (or a few): each distinct list of files is kept once. An id whose
// text something else holds (an entry's own key) is borrowed rather than copied, and the index
// keeps that holder alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collections/position_table.h"
#include "collections/text_store.h"

namespace velkorin::collections {

/// Ids with the files that hold them ("" for an entry without a file), in the order added.
/// Slots, ids and lists of files stay where they are as the index grows. Not safe for use by
/// several threads at once.
class NeededIdIndex {
 public:
  NeededIdIndex();

  /// The slot of `id`; a new id gets `files` (the files of an id that is there are kept). A new
  /// id is copied.
  uint32_t Add(std::string_view id, const std::vector<std::string>& files = {});
  /// The same as Add, but a new id is not copied: its text is held by `owner`, which the index
  /// keeps alive for as long as it lives itself. Without an owner the id is copied.
  uint32_t AddBorrowed(std::string_view id, const std::shared_ptr<const void>& owner,
                       const std::vector<std::string>& files = {});
  /// The slot of `id`, or none when it was never added.
  std::optional<uint32_t> Find(std::string_view id) const;
  /// The id of `slot`, valid as long as the index (in its own store, or in an owner it keeps).
  std::string_view Id(uint32_t slot) const { return ids_[slot]; }
  /// The files of `slot`. Slots with the same files share one list.
  const std::vector<std::string>& Files(uint32_t slot) const { return file_lists_[list_of_[slot]]; }
  /// The file of every id, when all of them are held in that one file (or in none); none when
  /// some id is held in another file, or in two.
  const std::string* OnlyFile() const;
  /// Adds `file` to the files of `slot` unless it is one of them already.
  void AddFile(uint32_t slot, const std::string& file);
  /// Makes `files` the files of `slot`.
  void SetFiles(uint32_t slot, const std::vector<std::string>& files);
  /// Makes room for `ids` ids.
  void Reserve(size_t ids);
  /// The number of ids.
  size_t size() const { return ids_.size(); }

 private:
  // The slot of `id`, whose hash is `hash`, or PositionTable::kNone.
  uint32_t FindSlot(std::string_view id, uint64_t hash) const {
    return table_.Find(hash, [&](uint32_t slot) { return ids_[slot] == id; });
  }
  // Add and AddBorrowed: a new id is copied unless `owner` holds it.
  uint32_t Insert(std::string_view id, const std::shared_ptr<const void>& owner,
                  const std::vector<std::string>& files);
  uint32_t Intern(const std::vector<std::string>& files);

  // The ids that are copied, kept in a store whose texts stay where they are as the index grows;
  // the holders of the ids that are borrowed, each kept once for a run of ids it holds.
  TextStore texts_;
  std::vector<std::shared_ptr<const void>> owners_;
  std::vector<std::string_view> ids_;
  // The table that finds a slot by its id.
  PositionTable table_;
  // Most ids of a project share one list of files (or a few): each distinct list is kept once.
  std::vector<uint32_t> list_of_;
  // A deque keeps the lists where they are, as Files hands them out.
  std::deque<std::vector<std::string>> file_lists_;
  std::map<std::vector<std::string>, uint32_t> list_ids_;
  // The last list AddFile made, from which list and file: consecutive entries of one file
  // make the same step.
  uint32_t step_from_ = 0, step_to_ = 0;
  std::string step_file_;
  bool has_step_ = false;
};

}  // namespace velkorin::collections
