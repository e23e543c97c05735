#include "frameworks/gettext/update_plan.h"

#include <algorithm>
#include <span>
#include <utility>

#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/strings.h"
#include "platform/strings.h"

namespace velkorin::frameworks::gettext {

namespace {

bool IsBlank(std::string_view s) { return TrimPOSpace(s).empty(); }

// Whether the first line of `text` ends in a carriage return and a line feed.
bool UsesCrlf(std::string_view text) {
  size_t nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r';
}

// `entries` (only those of a plural form for kPluralEntries) sorted by key (byte order), each
// key's entries in the given order. The sort runs over compact records (the key's first bytes as
// two numbers, the key, the position) so that most comparisons need no reach into the entries.
std::vector<const StringEntry*> SortedByKey(EntryView entries, PoPlanScope scope) {
  struct Record {
    uint64_t prefix[2];
    std::string_view key;
    size_t index;
  };
  std::vector<Record> records;
  records.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (scope == PoPlanScope::kPluralEntries && entries[i].plural_form.empty()) continue;
    std::string_view key = entries[i].key;
    Record r{.prefix = {0, 0}, .key = key, .index = i};
    for (size_t k = 0; k < 16; ++k) {
      uint64_t& word = r.prefix[k / 8];
      word = (word << 8) | (k < key.size() ? static_cast<unsigned char>(key[k]) : 0u);
    }
    records.push_back(r);
  }
  // Equal prefixes compare the whole keys (a key shorter than 16 bytes is padded with NULs, so
  // "a" and "a\0" share a prefix and are told apart there); equal keys keep their order.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
    if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
    if (int c = a.key.compare(b.key); c != 0) return c < 0;
    return a.index < b.index;
  });
  std::vector<const StringEntry*> sorted;
  sorted.reserve(records.size());
  for (const Record& r : records) sorted.push_back(&entries[r.index]);
  return sorted;
}

// Calls `fn(PoGroupView)` for each key's entries of `sorted`, in key order.
template <typename Fn>
void ForEachKeyGroup(const std::vector<const StringEntry*>& sorted, Fn&& fn) {
  for (size_t first = 0; first < sorted.size();) {
    size_t last = first + 1;
    while (last < sorted.size() && sorted[last]->key == sorted[first]->key) ++last;
    fn(PoGroupView(sorted.data() + first, last - first));
    first = last;
  }
}

bool HasPluralForm(PoGroupView group) {
  return std::any_of(group.begin(), group.end(),
                     [](const StringEntry* e) { return !e->plural_form.empty(); });
}

// The first non-empty plural source of the group, or "".
std::string_view PluralSourceOf(PoGroupView group) {
  for (const StringEntry* e : group) {
    if (!e->plural_source.empty()) return e->plural_source;
  }
  return {};
}

// The plan of each key of a target that has lines, made in two passes: where each key goes and
// how many slots its plural entry needs (which decides the header), then the line changes.
class UpdatePlanner {
 public:
  UpdatePlanner(PoUpdatePlan& plan, std::string_view language)
      : plan_(plan), language_(language), rule_nplurals_(GetGettextLocaleSpec(language).nplurals) {}

  // Each key's entry and, for entries written in place, the slots of its plural translations.
  void PlaceKeys(const std::vector<const StringEntry*>& sorted) {
    plan_.keys.reserve(sorted.size());
    ForEachKeyGroup(sorted, [&](PoGroupView group) {
      PoKeyPlan key{.group = group, .plural = HasPluralForm(group)};
      const std::string& name = group.front()->key;
      if (const PoEntryBlock* active = plan_.blocks.FindActive(name)) {
        key.placement = PoPlacement::kInPlace;
        key.block = active;
      } else if (const PoEntryBlock* obsolete = plan_.blocks.FindObsolete(name)) {
        key.placement = PoPlacement::kRevived;
        key.block = obsolete;
      }
      if (key.plural && key.placement == PoPlacement::kInPlace) PlanSlots(key);
      CountNeededSlots(key);
      plan_.keys.push_back(std::move(key));
    });
  }

  // The header gets the language's rule when it declares fewer forms than the entries written
  // need, and the rule has enough of them.
  void DecideHeader(int64_t file_nplurals) {
    PoHeaderPlan& header = plan_.header;
    header.set_plural_forms = needed_slots_ > file_nplurals && rule_nplurals_ >= needed_slots_;
    header.nplurals = header.set_plural_forms ? rule_nplurals_ : file_nplurals;
  }

  // The line changes of every key, in key order, then the slots a new header gives the plural
  // entries no key reaches.
  void PlanChanges() {
    // Most keys take one change, a fuzzy entry's three: room for two each spares the copy of a
    // large plan, and the room never used costs no memory.
    plan_.changes.reserve(2 * plan_.keys.size());
    if (plan_.header.set_plural_forms) written_blocks_.resize(plan_.blocks.active.size());
    for (size_t k = 0; k < plan_.keys.size(); ++k) {
      PoKeyPlan& key = plan_.keys[k];
      if (key.placement == PoPlacement::kInPlace) {
        PlanInPlace(key);
        continue;
      }
      if (key.plural) PlanSlots(key);
      plan_.added += static_cast<int64_t>(key.group.size());
      if (key.placement == PoPlacement::kRevived) PlanRevived(k, *key.block);
    }
    if (plan_.header.set_plural_forms) PadOtherPluralEntries();
  }

 private:
  void PlanSlots(PoKeyPlan& key) {
    key.slots = PlanPluralSlots(key.group, language_);
    plan_.unplaced.insert(plan_.unplaced.end(), key.slots.unplaced.begin(),
                          key.slots.unplaced.end());
  }

  // The slots the key's plural entry has once written: the header must declare at least that
  // many.
  void CountNeededSlots(const PoKeyPlan& key) {
    if (!key.plural) return;
    if (key.placement != PoPlacement::kInPlace) {
      // An entry written whole gets the rule's slots and those of "_unknown_slot_" forms.
      needed_slots_ = std::max(needed_slots_, rule_nplurals_);
      for (const StringEntry* e : key.group) {
        if (auto n = ParseUnknownSlotTag(e->plural_form)) {
          needed_slots_ = std::max(needed_slots_, *n + 1);
        }
      }
    } else if (key.block->IsPlural()) {
      needed_slots_ = std::max({needed_slots_, key.block->SlotCount(), key.slots.highest + 1});
    } else if (!key.slots.slots.empty()) {
      needed_slots_ = std::max({needed_slots_, rule_nplurals_, key.slots.highest + 1});
    }
  }

  void PlanInPlace(const PoKeyPlan& key) {
    const PoEntryBlock& block = *key.block;
    if (!written_blocks_.empty()) {
      written_blocks_[static_cast<size_t>(&block - plan_.blocks.active.data())] = true;
    }
    int64_t written = 0;
    if (!key.plural) {
      WriteSingular(block, key.group.back()->value);
      written = 1;
    } else if (!block.IsPlural() && !key.slots.slots.empty()) {
      MakePlural(block, key);
      written = static_cast<int64_t>(key.slots.slots.size());
    } else if (block.IsPlural()) {
      written = FillSlots(block, key.slots, plan_.header.nplurals, block.IsFuzzy());
    }
    plan_.updated += written;
    if (written > 0) ClearFuzzy(block);
  }

  // A singular value: into the entry's msgstr lines, or a msgstr line of its own; an entry that
  // was plural gives its plural lines way to one msgstr.
  void WriteSingular(const PoEntryBlock& block, std::string_view value) {
    if (block.IsPlural()) {
      int64_t at = block.end;
      Remove(block.msgid_plural_lines);
      for (const auto& [n, positions] : block.msgstr_plural_lines) {
        at = std::min(at, positions.front());
        Remove(positions);
      }
      Remove(block.msgstr_lines);
      Insert(at, PoValueKeyword::kMsgstr, 0, value);
    } else if (block.msgstr_lines.empty()) {
      Insert(block.end, PoValueKeyword::kMsgstr, 0, value);
    } else {
      WriteValue(block.msgstr_lines, value, block.IsFuzzy());
    }
  }

  // The message became plural: its msgstr gives way to msgid_plural and the slots.
  void MakePlural(const PoEntryBlock& block, const PoKeyPlan& key) {
    const int64_t at = block.msgstr_lines.empty() ? block.end : block.msgstr_lines.front();
    Remove(block.msgstr_lines);
    std::string_view source = PluralSourceOf(key.group);
    Insert(at, PoValueKeyword::kMsgidPlural, 0, source.empty() ? block.msgid : source);
    const int64_t count = std::max({rule_nplurals_, key.slots.highest + 1, plan_.header.nplurals});
    for (int64_t n = 0; n < count; ++n) {
      Insert(at, PoValueKeyword::kMsgstrSlot, n, SlotText(key.slots, n));
    }
  }

  // Gives a plural entry the slots 0 to count - 1: planned texts where the plan has them, empty
  // strings in the slots it lacks; returns the values written from the plan.
  int64_t FillSlots(const PoEntryBlock& block, const PluralSlotPlan& slots, int64_t count,
                    bool afresh) {
    int64_t written = 0;
    count = std::max({count, block.SlotCount(), slots.highest + 1});
    for (int64_t n = 0; n < count; ++n) {
      auto planned = slots.slots.find(n);
      auto existing = block.msgstr_plural_lines.find(n);
      if (existing != block.msgstr_plural_lines.end()) {
        if (planned != slots.slots.end()) {
          WriteValue(existing->second, planned->second, afresh);
          ++written;
        }
        continue;
      }
      auto next = block.msgstr_plural_lines.upper_bound(n);
      const int64_t at = next == block.msgstr_plural_lines.end() ? block.end : next->second.front();
      Insert(at, PoValueKeyword::kMsgstrSlot, n, SlotText(slots, n));
      if (planned != slots.slots.end()) ++written;
    }
    return written;
  }

  // The key's obsolete entry comes back to life in its place (as msgmerge does), rather than a
  // second definition of the message being appended. Its translator comments stay; the
  // template's extracted comments, references and flags replace its own (without them, a new
  // extracted comment replaces the old).
  void PlanRevived(size_t key, const PoEntryBlock& old) {
    const PoKeyPlan& plan = plan_.keys[key];
    if (plan.notes != nullptr) {
      Remove(old.extracted_comment_lines);
      Remove(old.reference_lines);
      Remove(old.flag_lines);
      Remove(old.previous_lines);
    } else {
      if (!plan.group.front()->comment.empty()) Remove(old.extracted_comment_lines);
      ClearFuzzy(old);
    }
    Remove(old.obsolete_lines);
    plan_.changes.push_back(PoLineChange{
        .kind = PoLineChange::Kind::kInsertEntry, .at = old.obsolete_lines.front(), .key = key});
  }

  // Every plural entry of the file gets the slots the new header declares.
  void PadOtherPluralEntries() {
    static const PluralSlotPlan kNoSlots;
    for (size_t b = 0; b < plan_.blocks.active.size(); ++b) {
      const PoEntryBlock& block = plan_.blocks.active[b];
      if (!written_blocks_[b] && !block.msgstr_plural_lines.empty()) {
        FillSlots(block, kNoSlots, plan_.header.nplurals, false);
      }
    }
  }

  // An unreviewed translation must not go live: the entry loses its fuzzy flags, wherever they
  // stand, and the previous msgid that went with them.
  void ClearFuzzy(const PoEntryBlock& block) {
    if (!block.IsFuzzy()) return;
    plan_.changes.push_back(
        PoLineChange{.kind = PoLineChange::Kind::kStripFuzzy, .lines = block.flag_lines});
    Remove(block.previous_lines);
  }

  // Writes `value` into value lines: in their own split, or afresh for a fuzzy entry.
  void WriteValue(std::span<const int64_t> lines, std::string_view value, bool afresh) {
    plan_.changes.push_back(PoLineChange{
        .kind = afresh ? PoLineChange::Kind::kRewriteValue : PoLineChange::Kind::kWriteValue,
        .lines = lines,
        .text = value});
  }

  void Insert(int64_t at, PoValueKeyword keyword, int64_t slot, std::string_view value) {
    plan_.changes.push_back(PoLineChange{.kind = PoLineChange::Kind::kInsertValue,
                                         .at = at,
                                         .keyword = keyword,
                                         .slot = slot,
                                         .text = value});
  }

  void Remove(std::span<const int64_t> lines) {
    if (lines.empty()) return;
    plan_.changes.push_back(PoLineChange{.kind = PoLineChange::Kind::kRemove, .lines = lines});
  }

  static std::string_view SlotText(const PluralSlotPlan& slots, int64_t n) {
    auto it = slots.slots.find(n);
    return it == slots.slots.end() ? std::string_view() : std::string_view(it->second);
  }

  PoUpdatePlan& plan_;
  const std::string_view language_;
  const int64_t rule_nplurals_;
  int64_t needed_slots_ = 0;
  // Per active entry, whether a key is written into it (kept only for a new header).
  std::vector<bool> written_blocks_;
};

// Gives each key written whole the template's notes, asking `notes` once for all of them.
void FindNotesOfWholeEntries(std::vector<PoKeyPlan>& keys, const PoNotesSource* notes) {
  if (notes == nullptr || !*notes) return;
  std::unordered_set<std::string_view> wanted;
  wanted.reserve(keys.size());
  for (const PoKeyPlan& key : keys) {
    if (key.placement != PoPlacement::kInPlace) wanted.insert(key.group.front()->key);
  }
  if (wanted.empty()) return;
  const PoNotesByKey* found = (*notes)(wanted);
  for (PoKeyPlan& key : keys) {
    if (key.placement != PoPlacement::kInPlace) {
      key.notes = FindNotes(found, key.group.front()->key);
    }
  }
}

// A blank text is written whole, like a new target: every key appended in key order.
void PlanFreshFile(PoUpdatePlan& plan, EntryView entries, std::string_view language,
                   PoPlanScope scope) {
  plan.fresh = true;
  plan.sorted_entries = SortedByKey(entries, scope);
  plan.keys.reserve(plan.sorted_entries.size());
  ForEachKeyGroup(plan.sorted_entries, [&](PoGroupView group) {
    PoKeyPlan key{.group = group, .plural = HasPluralForm(group)};
    if (key.plural) {
      key.slots = PlanPluralSlots(group, language);
      plan.unplaced.insert(plan.unplaced.end(), key.slots.unplaced.begin(),
                           key.slots.unplaced.end());
    }
    plan.keys.push_back(std::move(key));
  });
  plan.added = static_cast<int64_t>(plan.sorted_entries.size());
}

}  // namespace

clierror::Result<PoUpdatePlan> PlanPOTextUpdate(std::string_view text, std::string_view language,
                                                EntryView entries, const std::string& path,
                                                PoPlanScope scope, const PoNotesSource* notes) {
  PoUpdatePlan plan;
  if (auto st = CheckTargetPOText(text); !st) {
    return clierror::Fail(clierror::Prefix(path, st.error()));
  }
  if (IsBlank(text)) {
    PlanFreshFile(plan, entries, language, scope);
    FindNotesOfWholeEntries(plan.keys, notes);
    return plan;
  }
  plan.lines = SplitAtLineFeeds(text);
  plan.crlf = UsesCrlf(text);
  plan.ends_with_newline = text.ends_with('\n');
  plan.header.canonical = GettextPluralFormsHeader(language);
  plan.header.declared = FileHeaderPluralForms(plan.lines);
  auto file_nplurals = FileHeaderNPlurals(plan.lines);
  if (!file_nplurals) return clierror::Fail(clierror::Prefix(path, file_nplurals.error()));
  auto blocks = ParsePOEntryBlocks(plan.lines);
  if (!blocks) return clierror::Fail(clierror::Prefix(path, blocks.error()));
  plan.blocks = std::move(*blocks);

  UpdatePlanner planner(plan, language);
  plan.sorted_entries = SortedByKey(entries, scope);
  planner.PlaceKeys(plan.sorted_entries);
  FindNotesOfWholeEntries(plan.keys, notes);
  planner.DecideHeader(file_nplurals->value_or(0));
  planner.PlanChanges();
  return plan;
}

bool SamePluralForms(std::string_view declared, std::string_view canonical) {
  constexpr size_t npos = std::string_view::npos;
  // The position of the first byte at or after `at` that is no ASCII white space.
  auto next = [](std::string_view text, size_t at) {
    while (at < text.size() && std::string_view(" \t\r\n\v\f").find(text[at]) != npos) ++at;
    return at;
  };
  size_t d = next(declared, 0), c = next(canonical, 0);
  while (d < declared.size() && c < canonical.size()) {
    if (declared[d] != canonical[c]) return false;
    d = next(declared, d + 1);
    c = next(canonical, c + 1);
  }
  return d == declared.size() && c == canonical.size();
}

std::vector<std::string> PlanFormWarnings(const PoUpdatePlan& plan, std::string_view language) {
  std::vector<std::string> warnings;
  warnings.reserve(plan.unplaced.size());
  for (const StringEntry* e : plan.unplaced) {
    warnings.push_back(UnplacedFormWarning(language, e->plural_form));
  }
  return warnings;
}

std::optional<std::string> PlanHeaderWarning(const PoUpdatePlan& plan, std::string_view language,
                                             const std::string& path) {
  const PoHeaderPlan& header = plan.header;
  if (header.set_plural_forms) {
    return "Warning: " + path +
           (header.declared ? " declares Plural-Forms " + platform::Quote(*header.declared)
                            : std::string(" has no Plural-Forms header")) +
           ", too few for the msgstr slots of " + platform::Quote(language) + "; setting it to " +
           platform::Quote(header.canonical) + "\n";
  }
  if (header.declared && !SamePluralForms(*header.declared, header.canonical)) {
    return "Warning: " + path + " declares Plural-Forms " + platform::Quote(*header.declared) +
           " but canonical for " + platform::Quote(language) + " is " +
           platform::Quote(header.canonical) + "; leaving header unchanged\n";
  }
  return std::nullopt;
}

}  // namespace velkorin::frameworks::gettext
