/*
 * Converts flat string entries into the grouped form of a translation job, and translated groups
 * back into entries. Each direction has one template behind two public overloads: grouping reads
 * entries or pointers to them, and ungrouping copies or moves the texts. On the way back, each
 * entry gets its source file by rebuilding the string's id and looking it up in the SourceMap.
 * BackfillPluralSourceFromRequest has to run before ungrouping if the entries are to carry the
 * filled-in plural source, because ungrouping copies it from the group.
 */
#include "api/grouping.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velkorin::api {

namespace {

// Not the CLDR order: "one" and "other" exist in nearly every source project, so they come first.
constexpr std::array<std::string_view, 6> kPluralFormFallbackOrder = {"one", "other", "zero",
                                                                      "two", "few",   "many"};

// A missing id and an id mapped to an empty file name both give "", so callers can treat them
// alike.
std::string Lookup(const SourceMap& source_map, const std::string& id) {
  if (source_map.empty()) return std::string();  // not even the id's hash
  auto it = source_map.find(id);
  return it == source_map.end() ? std::string() : it->second;
}

// These two overloads let one loop serve both kinds of list. Pointers in the list must not be
// null.
const model::StringEntry& Deref(const model::StringEntry& e) { return e; }
const model::StringEntry& Deref(const model::StringEntry* e) { return *e; }

template <typename Entries>
GroupedStrings GroupEntries(const Entries& entries) {
  GroupedStrings out;
  // Both maps hold positions rather than pointers, since push_back can move the groups in memory.
  // The positions hold only until the sorts below.
  std::map<std::pair<std::string, std::string>, size_t> plural_index;
  std::map<std::string, size_t> array_index;

  for (const auto& each : entries) {
    const model::StringEntry& e = Deref(each);
    // This test comes before the array test, so an entry with both a plural form and an array
    // index joins the plural group only.
    if (!e.plural_form.empty()) {
      // The current size is the position the new group is about to take; for a group already
      // known, try_emplace leaves the old position in place.
      auto [it, inserted] =
          plural_index.try_emplace({e.key, e.plural_variable}, out.plurals.size());
      if (inserted) {
        PluralItem item;
        item.key = e.key;
        item.plural_variable = e.plural_variable;
        item.comment = e.comment;
        item.placeholders = e.placeholders;
        item.plural_source = e.plural_source;
        item.forms[e.plural_form] = e.value;
        out.plurals.push_back(std::move(item));
        continue;
      }
      PluralItem& item = out.plurals[it->second];
      // A repeated form replaces the earlier text, whereas the plural source keeps the first
      // non-empty value. Comment and placeholders stay those of the group's first entry.
      item.forms[e.plural_form] = e.value;
      if (item.plural_source.empty() && !e.plural_source.empty()) {
        item.plural_source = e.plural_source;
      }
      continue;
    }
    if (e.array_index >= 0) {
      auto index = static_cast<size_t>(e.array_index);
      auto [it, inserted] = array_index.try_emplace(e.key, out.arrays.size());
      if (inserted) {
        ArrayItem item;
        item.key = e.key;
        item.comment = e.comment;
        out.arrays.push_back(std::move(item));
      }
      ArrayItem& item = out.arrays[it->second];
      // Items may arrive in any order: index 2 first makes three slots, two of them "", and a
      // later index 0 fills its own.
      if (item.items.size() <= index) item.items.resize(index + 1);
      item.items[index] = e.value;
      continue;
    }
    out.strings.push_back(StringItem{e.key, e.value, e.comment, e.placeholders});
  }

  // std::string compares byte by byte (as unsigned char), the order the service expects.
  std::sort(out.plurals.begin(), out.plurals.end(), [](const PluralItem& a, const PluralItem& b) {
    return std::tie(a.key, a.plural_variable) < std::tie(b.key, b.plural_variable);
  });
  // Keys are unique within each sorted list after grouping, so the unstable std::sort still gives
  // one fixed order.
  std::sort(out.arrays.begin(), out.arrays.end(),
            [](const ArrayItem& a, const ArrayItem& b) { return a.key < b.key; });
  return out;
}

}  // namespace

GroupedStrings GroupStrings(const std::vector<model::StringEntry>& entries) {
  return GroupEntries(entries);
}

GroupedStrings GroupStrings(const std::vector<const model::StringEntry*>& entries) {
  return GroupEntries(entries);
}

// For key "k", variable "v" and form "many", this tries the entry's own id, then "k.v.one",
// "k.v.other" and so on, then "k.one", "k.other" and the rest. A translation can have forms the
// source language lacks, and this gives them the file of a sibling form.
std::string SourceFileForPluralForm(const model::StringEntry& entry, const SourceMap& source_map) {
  if (source_map.empty()) return "";
  if (std::string file = Lookup(source_map, model::UniqueID(entry)); !file.empty()) {
    return file;
  }
  if (!entry.plural_variable.empty()) {
    for (std::string_view form : kPluralFormFallbackOrder) {
      std::string id = entry.key + "." + entry.plural_variable + "." + std::string(form);
      if (std::string file = Lookup(source_map, id); !file.empty()) return file;
    }
  }
  for (std::string_view form : kPluralFormFallbackOrder) {
    if (std::string file = Lookup(source_map, entry.key + "." + std::string(form)); !file.empty()) {
      return file;
    }
  }
  return "";
}

namespace {

// A text of the translations, copied, or moved out of translations being taken.
template <typename Text>
std::string TextOf(Text& text) {
  // Text is deduced as const when the translations are const, so the choice between copy and move
  // is made at compile time.
  if constexpr (std::is_const_v<Text>) {
    return text;
  } else {
    return std::move(text);
  }
}

template <typename Translations>
std::vector<model::StringEntry> Ungroup(Translations& translations, const SourceMap& source_map) {
  std::vector<model::StringEntry> out;
  size_t count = translations.strings.size();
  for (const PluralItem& p : translations.plurals) count += p.forms.size();
  for (const ArrayItem& a : translations.arrays) count += a.items.size();
  out.reserve(count);
  for (auto& s : translations.strings) {
    model::StringEntry e;
    e.key = TextOf(s.key);
    e.value = TextOf(s.value);
    // A negative index marks an entry outside any array; GroupEntries takes 0 and above as a
    // position.
    e.array_index = -1;
    // Uses e.key because s.key may already have been moved from.
    e.file = Lookup(source_map, e.key);
    out.push_back(std::move(e));
  }
  for (auto& p : translations.plurals) {
    for (auto& [form, text] : p.forms) {
      model::StringEntry e;
      // The key, variable and source are copied, as every form of the group needs them; only the
      // text can be moved.
      e.key = p.key;
      e.value = TextOf(text);
      e.plural_variable = p.plural_variable;
      e.plural_form = form;
      e.plural_source = p.plural_source;
      e.array_index = -1;
      // The lookup builds ids from the key, variable and form, so those must be set first.
      e.file = SourceFileForPluralForm(e, source_map);
      out.push_back(std::move(e));
    }
  }
  for (auto& a : translations.arrays) {
    for (size_t i = 0; i < a.items.size(); ++i) {
      model::StringEntry e;
      e.key = a.key;
      e.value = TextOf(a.items[i]);
      e.array_index = static_cast<int32_t>(i);
      e.file = Lookup(source_map, a.key + "[" + std::to_string(i) + "]");
      out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace

std::vector<model::StringEntry> UngroupTranslations(const GroupedTranslations& translations,
                                                    const SourceMap& source_map) {
  return Ungroup(translations, source_map);
}

std::vector<model::StringEntry> UngroupTranslations(GroupedTranslations&& translations,
                                                    const SourceMap& source_map) {
  // A named rvalue reference is an lvalue here, so the template sees a non-const object and moves
  // its texts out.
  return Ungroup(translations, source_map);
}

void BackfillPluralSourceFromRequest(const std::vector<PluralItem>& request_plurals,
                                     std::vector<PluralItem>& result_plurals) {
  if (request_plurals.empty() || result_plurals.empty()) return;
  std::map<std::pair<std::string, std::string>, std::string> sources;
  for (const PluralItem& p : request_plurals) {
    // When the request repeats a group, the last non-empty source wins.
    if (!p.plural_source.empty()) sources[{p.key, p.plural_variable}] = p.plural_source;
  }
  if (sources.empty()) return;
  for (PluralItem& p : result_plurals) {
    if (!p.plural_source.empty()) continue;
    if (auto it = sources.find({p.key, p.plural_variable}); it != sources.end()) {
      p.plural_source = it->second;
    }
  }
}

}  // namespace velkorin::api
