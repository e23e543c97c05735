/*
 * Writes translations into a JSON string catalog by patching its text, so whatever no edit touches
 * keeps its bytes. Each entry is walked from the root down to its unit; the walk leaves the parsed
 * document alone and gathers changes in two maps keyed by node, one for members to add and one for
 * values to replace. Finish turns both maps into edits whose offsets refer to the original text,
 * sorts them and applies them together. Entries therefore have to be set before Finish, and the
 * document must outlive the editor, which holds its nodes and views of its text.
 */
#include "frameworks/apple/catalog_update.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "collections/position_table.h"
#include "frameworks/apple/catalog.h"
#include "frameworks/apple/catalog_reading.h"
#include "frameworks/apple/lines.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr std::string_view kTranslated = "translated";
// New objects with more members than this are indexed by name.
constexpr size_t kIndexedMembers = 8;

// A value the update writes anew: an object (its members written in Xcode's order), a string, or
// text copied as it stood elsewhere in the catalog.
struct NewValue {
  // An object uses `members` and the other two use `text`. A string is escaped when rendered,
  // while raw text goes out verbatim, so it must already be valid JSON with its own quotes.
  enum class Kind { kObject, kString, kRaw };
  Kind kind = Kind::kObject;
  std::string text{};
  // Kept in order of insertion and sorted when rendered. The values sit on the heap, so a pointer
  // to one, as a Cursor holds, survives growth of the vector.
  std::vector<std::pair<std::string, std::unique_ptr<NewValue>>> members{};

  static NewValue String(std::string_view s) { return {Kind::kString, std::string(s), {}}; }
  static NewValue Raw(std::string_view s) { return {Kind::kRaw, std::string(s), {}}; }

  NewValue* Find(std::string_view name) {
    // Once the index exists it is trusted for misses too, so a member added without updating it
    // would be invisible here.
    if (index_) {
      auto it = index_->find(std::string(name));
      return it == index_->end() ? nullptr : members[it->second].second.get();
    }
    for (auto& [member, value] : members) {
      if (member == name) return value.get();
    }
    return nullptr;
  }

  // The member `name`, set to `value` (added when missing).
  NewValue& Set(std::string_view name, NewValue value) {
    // Assigning in place keeps the value's address, but whatever members it had before are
    // destroyed.
    if (NewValue* existing = Find(name)) {
      *existing = std::move(value);
      return *existing;
    }
    members.emplace_back(std::string(name), std::make_unique<NewValue>(std::move(value)));
    if (index_) {
      index_->emplace(members.back().first, members.size() - 1);
    } else if (members.size() > kIndexedMembers) {
      // The ninth member triggers this: the loop indexes all nine, the new one included, and later
      // calls add theirs one at a time above.
      index_ = std::make_unique<std::unordered_map<std::string, size_t>>();
      for (size_t i = 0; i < members.size(); ++i) index_->emplace(members[i].first, i);
    }
    return *members.back().second;
  }

  // Maps a name to its position in `members`, not to an address, so it stays right when the whole
  // value is moved. Null while the object is small.
  std::unique_ptr<std::unordered_map<std::string, size_t>> index_{};
};

// Where the walk of one entry stands: in an object of the file, or in one the update makes.
struct Cursor {
  // One of the two pointers is set, and `made` is tested first. Once the walk leaves the file's
  // objects it stays in made ones until the entry is done.
  const JSONNode* node = nullptr;
  NewValue* made = nullptr;
};

// How new text is laid out where it goes: the catalog's line end and indent unit, the text
// between a name and its value, and whether objects are written over several lines (else on
// one, with `inline_space` inside their braces and after their commas).
struct Layout {
  bool expanded = true;
  // The line end: "\r\n" where the file's lines end so.
  std::string newline = "\n";
  std::string unit = "  ";
  std::string colon = " : ";
  std::string inline_space{};
};

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class CatalogEditor {
 public:
  // Learns the file's layout from its first line end and the root's first member. An empty root
  // leaves the defaults of Layout in force.
  CatalogEditor(const JSONDocument& catalog, std::string language)
      : doc_(catalog),
        text_(catalog.text()),
        language_(std::move(language)),
        source_language_(CatalogSourceLanguage(catalog)) {
    const JSONNode& root = catalog.root();
    const size_t lf = text_.find('\n');
    if (lf != std::string_view::npos && lf > 0 && text_[lf - 1] == '\r')
      layout_.newline.insert(0, 1, '\r');
    if (root.IsObject() && !root.members.empty()) {
      // For a file starting with a brace, a line end and two spaces before the first name, this is
      // "\n  ": expanded, with a unit of two spaces.
      const std::string_view space = SpaceBefore(root, 0);
      layout_.expanded = space.find('\n') != std::string_view::npos;
      if (layout_.expanded) {
        const std::string_view unit = space.substr(space.rfind('\n') + 1);
        // Members standing at column zero show no unit, so the default of two spaces stays.
        if (!unit.empty()) layout_.unit = std::string(unit);
      } else {
        layout_.inline_space = std::string(space);
      }
      layout_.colon = std::string(ColonOf(root.members.front()));
    }
    // Xcode's own writer escapes "/"; where the file shows nothing, a file it wrote gets it too.
    style_ = catalog.escapes().Style({.escape_slash = layout_.colon == " : "});
  }

  void Set(const StringEntry& entry, CatalogTextUpdate& result);

  std::string Finish();

 private:
  // ---- the walk ----
  Cursor Step(Cursor at, std::string_view name);
  void SetString(Cursor unit, std::string_view name, std::string_view value);
  bool IsBare(Cursor sub) const;
  void CopySubstitution(Cursor sub, const JSONNode& source);

  // ---- the text ----
  std::string_view SpaceBefore(const JSONNode& object, size_t i) const;
  std::string_view ColonOf(const JSONMember& member) const;
  std::string_view LineIndent(size_t offset) const;
  Layout LayoutOf(const JSONNode& object) const;
  void Render(const NewValue& value, std::string_view indent, const Layout& layout,
              std::string& out) const;
  void RenderMember(std::string_view name, const NewValue& value, std::string_view indent,
                    const Layout& layout, std::string& out) const;
  void InsertMembers(const JSONNode& object, size_t owner, NewValue& added);

  struct Pending {
    NewValue value{};
    // The offset of the name of the member whose value the object or null is (the root: 0).
    size_t owner = 0;
  };

  // Held by reference: the maps below use addresses of its nodes as keys.
  const JSONDocument& doc_;
  std::string_view text_;
  const std::string language_;
  const std::string source_language_;
  Layout layout_{};
  JSONEscapeStyle style_{};
  // New members of the file's objects, and new values in place of the file's values.
  std::unordered_map<const JSONNode*, Pending> additions_{};
  // Keyed by the value that gives way, so a later entry reaching the same value finds the pending
  // one.
  std::unordered_map<const JSONNode*, Pending> replacements_{};
  // The offset of the member name of each object the walk entered (for its indent).
  size_t owner_ = 0;
  // Filled by Finish, with offsets into the unchanged `text_`.
  std::vector<TextEdit> edits_{};
};

// Moves to the object `name` below `at`, creating a pending one where the file has none. Creating
// is a lasting side effect: an object stepped into is written even if nothing is put in it.
Cursor CatalogEditor::Step(Cursor at, std::string_view name) {
  if (at.made != nullptr) {
    // An object made for an earlier entry is taken up again, so that two plural forms of one
    // string end up under the same parent.
    NewValue* next = at.made->Find(name);
    return {nullptr, next != nullptr ? next : &at.made->Set(name, NewValue{})};
  }
  const JSONMember* member = at.node->FindMember(name);
  if (member != nullptr && member->value.IsObject()) {
    // Remembered because the node does not know its own name's offset, which the indent of members
    // added to it may need.
    owner_ = member->name_begin;
    return {&member->value, nullptr};
  }
  if (member != nullptr) {
    // A null in the file is no object yet: it is replaced by one.
    auto [it, fresh] = replacements_.try_emplace(&member->value);
    if (fresh) it->second.owner = member->name_begin;
    // Pointers to values in an unordered_map survive rehashing, so the cursor stays good while
    // further entries are added to the map.
    return {nullptr, &it->second.value};
  }
  auto [it, fresh] = additions_.try_emplace(at.node);
  // `owner_` still belongs to `at.node` here, since it changes when the walk enters a file object
  // and not when it makes one.
  if (fresh) it->second.owner = owner_;
  NewValue* next = it->second.value.Find(name);
  return {nullptr, next != nullptr ? next : &it->second.value.Set(name, NewValue{})};
}

// Sets a string member of the unit along one of three routes: into a made object, as an addition
// to a file object, or in place of the file's value.
void CatalogEditor::SetString(Cursor unit, std::string_view name, std::string_view value) {
  if (unit.made != nullptr) {
    unit.made->Set(name, NewValue::String(value));
    return;
  }
  const JSONNode* current = unit.node->Find(name);
  if (current == nullptr) {
    auto [it, fresh] = additions_.try_emplace(unit.node);
    if (fresh) it->second.owner = owner_;
    it->second.value.Set(name, NewValue::String(value));
    return;
  }
  // Equal text makes no edit, so the file's own spelling of it, escapes included, is kept.
  if (current->IsString() && current->text == value) {
    replacements_.erase(current);  // an earlier entry of the batch may have set another text
    return;
  }
  // No owner is recorded, as a string is rendered without using the indent.
  replacements_[current].value = NewValue::String(value);
}

// Tells whether a substitution has nothing yet but empty variations, which is when the source
// language's details are worth copying. An object with no members at all is bare as well.
bool CatalogEditor::IsBare(Cursor sub) const {
  auto bare_members = [](const NewValue& v) {
    return std::all_of(v.members.begin(), v.members.end(), [](const auto& m) {
      return m.first == "variations" && m.second->members.empty();
    });
  };
  if (sub.made != nullptr) return bare_members(*sub.made);
  for (const JSONMember& m : sub.node->members) {
    if (m.value.IsNull()) continue;
    if (m.name != "variations" || !m.value.IsObject() || !m.value.members.empty()) return false;
  }
  // Members still pending count too, so details copied for an earlier entry are seen although the
  // file lacks them.
  auto added = additions_.find(sub.node);
  return added == additions_.end() || bare_members(added->second.value);
}

void CatalogEditor::CopySubstitution(Cursor sub, const JSONNode& source) {
  for (const JSONMember& m : source.members) {
    // Variations hold the source language's texts; the walk builds the target's own.
    if (m.name == "variations" || m.value.IsNull()) continue;
    // Copied as text rather than parsed and rewritten, so numbers and escapes come out exactly as
    // in the source.
    NewValue copy = NewValue::Raw(text_.substr(m.value.begin, m.value.end - m.value.begin));
    if (sub.made != nullptr) {
      sub.made->Set(m.name, std::move(copy));
    } else {
      auto [it, fresh] = additions_.try_emplace(sub.node);
      if (fresh) it->second.owner = owner_;
      it->second.value.Set(m.name, std::move(copy));
    }
  }
}

// Places one entry, or lists it as unplaced. The checks come before the walk because stepping
// already records new objects.
void CatalogEditor::Set(const StringEntry& entry, CatalogTextUpdate& result) {
  CatalogKey parsed = ParseCatalogKey(entry.key);
  // A key that yields no string name is used whole as the name, with an empty path.
  if (parsed.string_key.empty()) parsed = CatalogKey{.string_key = entry.key};
  VariationPath path = parsed.path;
  // The plural form becomes the innermost step: a path ending in device "mac" with the form "one"
  // leads to the plural case "one" inside the mac case.
  if (!entry.plural_form.empty()) path.push_back({"plural", entry.plural_form});
  if (!path.empty() && path.back().dimension == "substitution") {
    result.unplaced.push_back(UniqueID(entry));  // a substitution holds no unit of its own
    return;
  }
  const JSONNode& root = doc_.root();
  const JSONNode* strings = root.Member("strings");
  const JSONNode* s = strings == nullptr ? nullptr : strings->Member(parsed.string_key);
  if (s != nullptr && ShouldTranslateFalse(*s)) {
    result.unplaced.push_back(UniqueID(entry));
    return;
  }
  const JSONNode* locs = s == nullptr ? nullptr : s->Member("localizations");
  const JSONNode* unit = UnitAt(locs == nullptr ? nullptr : locs->Member(language_), path);
  const JSONNode* value = unit == nullptr ? nullptr : unit->Member("value");
  // Read from the document, not from pending changes, so the counts below compare with the file as
  // it was.
  const std::string_view old_value = value == nullptr ? std::string_view() : value->text;
  // An empty text may clear an existing unit but does not create one.
  if (entry.value.empty() && unit == nullptr) return;

  // Follows the source language down the same path as `at`. Once it lacks a step it becomes null
  // and stays so, and nothing more is copied.
  const JSONNode* source =
      s == nullptr ? nullptr : FindLocalization(*s, CatalogSourceLanguage(doc_));
  // The root has no name, so its owner is offset 0. Without this reset, members added to the root
  // would carry the last entry's owner.
  owner_ = 0;
  Cursor at = Step({&root, nullptr}, "strings");
  at = Step(Step(Step(at, parsed.string_key), "localizations"), language_);
  for (const VariationSegment& segment : path) {
    if (segment.dimension == "substitution") {
      at = Step(Step(at, "substitutions"), segment.value);
      const JSONNode* subs = source == nullptr ? nullptr : source->Member("substitutions");
      source = subs == nullptr ? nullptr : subs->Member(segment.value);
      // Has to run before the walk goes deeper: the next step would put a case under "variations"
      // and the substitution would no longer count as bare.
      if (source != nullptr && IsBare(at)) CopySubstitution(at, *source);
    } else {
      // One segment takes three levels, for example "variations", then "plural", then "one".
      at = Step(Step(Step(at, "variations"), segment.dimension), segment.value);
      const JSONNode* variations = source == nullptr ? nullptr : source->Member("variations");
      const JSONNode* cases =
          variations == nullptr ? nullptr : variations->Member(segment.dimension);
      source = cases == nullptr ? nullptr : cases->Member(segment.value);
    }
  }
  at = Step(at, "stringUnit");
  SetString(at, "state", kTranslated);
  SetString(at, "value", entry.value);
  // A unit that had text counts as updated whatever the new text is; one that was empty or absent
  // counts as added if it now gets text. Empty to empty counts as neither.
  if (!old_value.empty()) {
    ++result.updated;
  } else if (!entry.value.empty()) {
    ++result.added;
  }
}

// ---- the text ----

std::string_view CatalogEditor::SpaceBefore(const JSONNode& object, size_t i) const {
  size_t from = object.begin + 1;
  // The search starts past the previous value, so commas inside that value are not mistaken for
  // the separator.
  if (i > 0) from = text_.find(',', object.members[i - 1].value.end) + 1;
  return text_.substr(from, object.members[i].name_begin - from);
}

std::string_view CatalogEditor::ColonOf(const JSONMember& member) const {
  // Works backwards from the value over blanks, colon and blanks. In `"a" : 1` the value is at 6,
  // the colon at 4 and the name ends at 3, giving " : ".
  size_t name_end = member.value.begin;
  while (name_end > member.name_begin && IsJSONSpace(text_[name_end - 1])) --name_end;
  --name_end;  // the colon
  while (name_end > member.name_begin && IsJSONSpace(text_[name_end - 1])) --name_end;
  return text_.substr(name_end, member.value.begin - name_end);
}

std::string_view CatalogEditor::LineIndent(size_t offset) const {
  // At offset 0 the subtraction would wrap round and search the whole text, so that case is taken
  // as the first line.
  const size_t lf = offset == 0 ? std::string_view::npos : text_.rfind('\n', offset - 1);
  const size_t start = lf == std::string_view::npos ? 0 : lf + 1;
  size_t end = start;
  while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t')) ++end;
  return text_.substr(start, end - start);
}

Layout CatalogEditor::LayoutOf(const JSONNode& object) const {
  // Line end and unit stay those of the file; the object's first member decides the rest, so an
  // object on one line keeps its form in an expanded file.
  Layout layout = layout_;
  if (object.members.empty()) return layout;
  const std::string_view space = SpaceBefore(object, 0);
  layout.expanded = space.find('\n') != std::string_view::npos;
  layout.inline_space = layout.expanded ? "" : std::string(space);
  layout.colon = std::string(ColonOf(object.members.front()));
  return layout;
}

void CatalogEditor::RenderMember(std::string_view name, const NewValue& value,
                                 std::string_view indent, const Layout& layout,
                                 std::string& out) const {
  AppendCatalogString(out, name, style_);
  out += layout.colon;
  Render(value, indent, layout, out);
}

// Writes `value` as the value of a member whose line is indented by `indent`.
void CatalogEditor::Render(const NewValue& value, std::string_view indent, const Layout& layout,
                           std::string& out) const {
  if (value.kind == NewValue::Kind::kString) {
    AppendCatalogString(out, value.text, style_);
    return;
  }
  if (value.kind == NewValue::Kind::kRaw) {
    out += value.text;
    return;
  }
  if (value.members.empty()) {
    out += "{}";
    return;
  }
  // Pointers are sorted because the value is const and its members, holding unique_ptrs, can't be
  // copied.
  std::vector<const std::pair<std::string, std::unique_ptr<NewValue>>*> sorted;
  sorted.reserve(value.members.size());
  for (const auto& member : value.members) sorted.push_back(&member);
  if (sorted.size() > 1) {
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return XcodeOrderLess(a->first, b->first); });
  }
  // With an indent of two spaces and a unit of two, members stand at four and the closing brace
  // returns to two. Passing `inner` down repeats this for nested objects.
  const std::string inner = std::string(indent) + layout.unit;
  out += '{';
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += ',';
    if (layout.expanded) {
      out += layout.newline;
      out += inner;
    } else {
      out += layout.inline_space;
    }
    RenderMember(sorted[i]->first, *sorted[i]->second, inner, layout, out);
  }
  if (layout.expanded) {
    out += layout.newline;
    out += indent;
  } else {
    out += layout.inline_space;
  }
  out += '}';
}

// The edits that insert `added`'s members into the file's `object`: each before the first member
// Xcode would write after it (in a file in Xcode's order, its place there), else after the last.
void CatalogEditor::InsertMembers(const JSONNode& object, size_t owner, NewValue& added) {
  const Layout layout = LayoutOf(object);
  std::vector<std::pair<std::string, std::unique_ptr<NewValue>>*> sorted;
  for (auto& member : added.members) sorted.push_back(&member);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return XcodeOrderLess(a->first, b->first); });

  if (object.members.empty()) {
    // An empty object has no member to take an indent from, so the line holding its name supplies
    // it.
    const std::string outer(LineIndent(owner));
    const std::string inner = outer + layout.unit;
    // Covers everything between the braces, so blanks or line ends inside the empty object go
    // away.
    TextEdit edit{object.begin + 1, object.end - 1, {}};
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (i > 0) edit.text += ',';
      if (layout.expanded) {
        edit.text += layout.newline;
        edit.text += inner;
      }
      RenderMember(sorted[i]->first, *sorted[i]->second, inner, layout, edit.text);
    }
    if (layout.expanded) {
      edit.text += layout.newline;
      edit.text += outer;
    }
    edits_.push_back(std::move(edit));
    return;
  }

  const size_t count = object.members.size();
  size_t next = 0;
  // Each pass makes one edit for a run of new members sharing a place. If the order is a, b, c, d,
  // x and the file has a and d, then b and c go before d in one edit and x after d in another.
  // `next` never moves back, as the new members are sorted.
  for (size_t k = 0; k < sorted.size();) {
    while (next < count && !XcodeOrderLess(sorted[k]->first, object.members[next].name)) ++next;
    // When appending, `next` equals `count`, so the blank before the last member is the model.
    const std::string_view space = SpaceBefore(object, std::min(next, count - 1));
    // Without a line end in the blank, npos + 1 wraps to 0 and the whole blank is taken.
    const std::string indent(space.substr(space.rfind('\n') + 1));
    TextEdit edit;
    if (next < count) {
      // Before the member `next`: the new member, a comma and the blank that stood before it.
      edit.begin = edit.end = object.members[next].name_begin;
      for (; k < sorted.size() && XcodeOrderLess(sorted[k]->first, object.members[next].name);
           ++k) {
        RenderMember(sorted[k]->first, *sorted[k]->second, indent, layout, edit.text);
        edit.text += ',';
        edit.text += space;
      }
    } else {
      // Inserting right after the last value leaves the blank before the closing brace where it
      // was.
      edit.begin = edit.end = object.members.back().value.end;
      for (; k < sorted.size(); ++k) {
        edit.text += ',';
        edit.text += space;
        RenderMember(sorted[k]->first, *sorted[k]->second, indent, layout, edit.text);
      }
    }
    edits_.push_back(std::move(edit));
  }
}

// Meant to be called once, after the last Set: the maps are not cleared, so a second call would
// queue the same edits again.
std::string CatalogEditor::Finish() {
  // The objects and values in the order of the text, so that it is read front to back.
  std::vector<std::pair<const JSONNode*, Pending*>> changed;
  changed.reserve(additions_.size() + replacements_.size());
  for (auto& [node, pending] : additions_) changed.emplace_back(node, &pending);
  // Marks where additions end and replacements begin in `changed`, as the two are turned into
  // edits differently.
  const size_t added = changed.size();
  for (auto& [node, pending] : replacements_) changed.emplace_back(node, &pending);
  std::sort(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(added),
            [](const auto& a, const auto& b) { return a.first->begin < b.first->begin; });
  for (size_t i = 0; i < added; ++i) {
    InsertMembers(*changed[i].first, changed[i].second->owner, changed[i].second->value);
  }
  for (size_t i = added; i < changed.size(); ++i) {
    const auto& [node, pending] = changed[i];
    TextEdit edit{node->begin, node->end, {}};
    // A replaced value has no members to show a layout, so the file's general one is used,
    // indented from the line of its name.
    Render(pending->value, LineIndent(pending->owner), layout_, edit.text);
    edits_.push_back(std::move(edit));
  }
  // Additions and replacements were queued separately, so their edits are brought into text order
  // together here.
  std::sort(edits_.begin(), edits_.end(),
            [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
  return ApplyTextEdits(text_, edits_);
}

}  // namespace

CatalogTextUpdate UpdateCatalogText(const JSONDocument& catalog, const std::string& language,
                                    const std::vector<StringEntry>& entries) {
  CatalogTextUpdate result;
  // Of several entries of one unit the last counts: only it is set.
  struct UnitHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& unit) const {
      using collections::PositionTable;
      return PositionTable::FinishHash(PositionTable::ChainHash(
          PositionTable::ChainHash(PositionTable::kHashStart, unit.first), unit.second));
    }
  };
  // The keys are views into `entries`, which therefore must stay unchanged while the map is in
  // use.
  std::unordered_map<std::pair<std::string_view, std::string_view>, size_t, UnitHash> last;
  last.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // A later index overwrites an earlier one: if entries 0 and 3 share key and plural form, 3
    // remains and 0 is skipped below.
    last[{entries[i].key, entries[i].plural_form}] = i;
  }
  CatalogEditor editor(catalog, language);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Skipped entries reach neither the counts nor the unplaced list.
    if (last.at({entries[i].key, entries[i].plural_form}) == i) editor.Set(entries[i], result);
  }
  result.text = editor.Finish();
  return result;
}

}  // namespace velkorin::frameworks::apple
