#include "commands/translate/entry_ids.h"

#include <string>
#include <utility>

#include "i18n/i18n.h"
#include "model/string_entry.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;

// How a colliding entry is named in a warning: its key, its plural form or array index, and
// `where` it is.
std::string DescribeEntry(const StringEntry& e, const std::string& where) {
  std::string text = platform::Quote(e.key);
  if (!e.plural_form.empty()) {
    text += " [" + (e.plural_variable.empty() ? "" : e.plural_variable + " ") + e.plural_form + "]";
  } else if (e.array_index >= 0) {
    text += " [" + std::to_string(e.array_index) + "]";
  }
  return text + " (" + where + ")";
}

// Two colliding entries as a warning names them, each with its file and line where the adapter
// knows it. Of one file the second names its line alone; where the file's two lines are not known
// apart (a reader that numbers a key's lines by the key), both name the file alone.
std::pair<std::string, std::string> DescribeCollision(const StringEntry& first,
                                                      const StringEntry& last) {
  auto at = [](const StringEntry& e) {
    return e.line > 0 ? e.file.str() + ", line " + std::to_string(e.line) : e.file.str();
  };
  if (first.file != last.file) {
    return {DescribeEntry(first, at(first)), DescribeEntry(last, at(last))};
  }
  if (first.line <= 0 || last.line <= 0 || first.line == last.line) {
    return {DescribeEntry(first, first.file), DescribeEntry(last, last.file)};
  }
  return {DescribeEntry(first, at(first)),
          DescribeEntry(last, "line " + std::to_string(last.line))};
}

}  // namespace

// An id that is an entry's own key is borrowed, not copied, and a file the entry before added
// to the same list is added in one step.
// Performance-critical (translate_bench): benchmark any change.
IndexedIDs IndexIDs(const std::shared_ptr<const EntryList::Storage>& shared) {
  const std::vector<StringEntry>& entries = *shared;
  // The index keeps the entries, so the id of a plain string, its own key, is borrowed from
  // them; an id made of the key and a plural form or index is copied.
  const std::shared_ptr<const void> owner = shared;
  IndexedIDs indexed;
  indexed.index = std::make_shared<collections::NeededIdIndex>();
  indexed.slot_of.resize(entries.size());
  collections::NeededIdIndex& index = *indexed.index;
  index.Reserve(entries.size());
  std::string made;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string_view id = model::UniqueIDView(entries[i], made);
    const uint32_t slot =
        id.data() == entries[i].key.data() ? index.AddBorrowed(id, owner) : index.Add(id);
    indexed.slot_of[i] = slot;
    if (slot == indexed.last.size()) {
      indexed.last.push_back(static_cast<uint32_t>(i));
    } else {
      indexed.last[slot] = static_cast<uint32_t>(i);
    }
    index.AddFile(slot, entries[i].file);
  }
  return indexed;
}

void WarnOfCollidingIDs(const std::vector<StringEntry>& entries, const EntryIDs& ids,
                        const IndexedIDs& indexed) {
  constexpr uint32_t kNone = static_cast<uint32_t>(-1);
  std::vector<uint32_t> first(indexed.last.size(), kNone);
  // The last entry that collides with the first of its id.
  std::vector<uint32_t> colliding(indexed.last.size(), kNone);
  bool any = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t slot = indexed.slot_of[i];
    if (first[slot] == kNone) {
      first[slot] = static_cast<uint32_t>(i);
      continue;
    }
    const StringEntry& earlier = entries[first[slot]];
    if (earlier.file == entries[i].file ||
        earlier.plural_form.empty() != entries[i].plural_form.empty()) {
      colliding[slot] = static_cast<uint32_t>(i);
      any = true;
    }
  }
  if (!any) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t slot = indexed.slot_of[i];
    if (colliding[slot] == kNone || first[slot] != i) continue;
    const auto [named_first, named_last] = DescribeCollision(entries[i], entries[colliding[slot]]);
    platform::Warn(i18n::TWithData("translate.scan.colliding_id", {{"ID", platform::Quote(ids[i])},
                                                                   {"First", named_first},
                                                                   {"Last", named_last}}) +
                   "\n");
  }
}

}  // namespace velkorin::commands
