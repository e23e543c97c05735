#include "frameworks/android/update.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "collections/key_set.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/escape.h"
#include "frameworks/android/values.h"
#include "frameworks/android/xml_text.h"
#include "langutil/langutil.h"
#include "platform/strings.h"

namespace velkorin::frameworks::android {

namespace {

constexpr const auto& kPluralOrder = langutil::kPluralCategories;
constexpr std::string_view kDefaultResourceIndent = "    ";
constexpr std::string_view kDefaultItemIndent = "        ";

// One start or end tag of the text, from its "<" to just after its ">". Kept small: a large
// target has several tags per line.
struct Token {
  size_t begin = 0;
  size_t end = 0;
  uint32_t name_size = 0;
  bool closing = false;
  bool self_closing = false;

  std::string_view Name(std::string_view text) const {
    return text.substr(begin + (closing ? 2 : 1), name_size);
  }
};

bool IsNameBreak(char c) {
  return IsXMLSpace(c) || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'';
}

// The end of a "<!...>" declaration starting at `lt` (a DOCTYPE with an internal subset
// included), or the end of the text.
size_t SkipDeclaration(std::string_view text, size_t lt) {
  int brackets = 0;
  for (size_t i = lt + 2; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return text.size();
      i = close;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return i + 1;
    }
  }
  return text.size();
}

size_t SkipPast(std::string_view text, size_t from, std::string_view terminator) {
  size_t found = text.find(terminator, from);
  return found == std::string_view::npos ? text.size() : found + terminator.size();
}

// The tags of `text`, in order, outside comments, CDATA sections, processing instructions and
// declarations. A "<" that starts no well-formed tag is text.
std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  tokens.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '<')));
  size_t pos = 0;
  while (true) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    std::string_view rest = text.substr(lt);
    if (rest.starts_with("<!--")) {
      pos = SkipPast(text, lt + 4, "-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      pos = SkipPast(text, lt + 9, "]]>");
      continue;
    }
    if (rest.starts_with("<?")) {
      pos = SkipPast(text, lt + 2, "?>");
      continue;
    }
    if (rest.starts_with("<!")) {
      pos = SkipDeclaration(text, lt);
      continue;
    }
    Token t;
    t.begin = lt;
    size_t i = lt + 1;
    if (i < text.size() && text[i] == '/') {
      t.closing = true;
      ++i;
    }
    size_t name_begin = i;
    while (i < text.size() && !IsNameBreak(text[i])) ++i;
    t.name_size = static_cast<uint32_t>(std::min<size_t>(i - name_begin, UINT32_MAX));
    bool found = false;
    // Attribute values cannot hold "<", so a tag never runs past the next one.
    while (t.name_size > 0 && i < text.size()) {
      char c = text[i];
      if (c == '<') break;
      if (c == '>') {
        found = true;
        t.end = i + 1;
        break;
      }
      if (c == '"' || c == '\'') {
        size_t close = text.find_first_of(c == '"' ? "\"<" : "'<", i + 1);
        if (close == std::string_view::npos || text[close] == '<') break;
        i = close;
      }
      ++i;
    }
    if (!found) {
      pos = lt + 1;
      continue;
    }
    t.self_closing = !t.closing && text[t.end - 2] == '/';
    tokens.push_back(t);
    pos = t.end;
  }
  return tokens;
}

// The value of attribute `name` (exact) of a start tag, with entities decoded.
std::optional<std::string> TagAttribute(std::string_view tag, std::string_view name) {
  size_t i = 1;
  while (i < tag.size() && !IsNameBreak(tag[i])) ++i;
  while (i < tag.size()) {
    while (i < tag.size() && IsXMLSpace(tag[i])) ++i;
    size_t attr_begin = i;
    while (i < tag.size() && !IsNameBreak(tag[i])) ++i;
    std::string_view attr = tag.substr(attr_begin, i - attr_begin);
    if (attr.empty()) return std::nullopt;
    while (i < tag.size() && IsXMLSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') return std::nullopt;
    ++i;
    while (i < tag.size() && IsXMLSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
    size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (attr == name) return UnescapeXMLEntities(tag.substr(i + 1, close - i - 1));
    i = close + 1;
  }
  return std::nullopt;
}

// A value's place in the text: the inner range between the tags, or, for a self-closing tag,
// the "/>" that ends it (inner_begin, with inner_end equal).
struct Slot {
  size_t inner_begin = 0;
  size_t inner_end = 0;
  bool self_closing = false;
  size_t tag_begin = 0;
  size_t outer_end = 0;  // just after the closing tag (or the self-closing tag)
};

struct Item {
  Slot slot;
  std::string quantity;
};

struct Element {
  std::string_view tag_name;
  Slot slot;
  std::vector<Item> items;
  std::optional<std::string_view> indent;
  std::optional<std::string_view> item_indent;
};

enum class Kind { kNone, kString, kArray, kPlurals };

Kind KindOf(std::string_view name) {
  if (name == "string") return Kind::kString;
  if (name == "string-array") return Kind::kArray;
  if (name == "plurals") return Kind::kPlurals;
  return Kind::kNone;
}

bool IsIndentSpace(char c) { return IsXMLSpace(c) || c == '\f'; }

// The white space of the tag's own line before it (never a line break), when only white space
// lies between the line's start (or the start of the text) and the tag; none when the tag does
// not start a line.
std::optional<std::string_view> LineIndent(std::string_view text, size_t tag_begin) {
  size_t p = tag_begin;
  while (p > 0 && text[p - 1] != '\n' && IsIndentSpace(text[p - 1])) --p;
  if (p > 0 && text[p - 1] != '\n') return std::nullopt;
  std::string_view indent = text.substr(p, tag_begin - p);
  // A carriage return belongs to the line break before, never to the indent.
  while (!indent.empty() && indent.front() == '\r') indent.remove_prefix(1);
  return indent;
}

// What the scan found: the first element of each kind per name, the last </resources>, the
// root start tag and the indent of the first resource element that starts a line.
using ElementsByKey =
    std::unordered_map<std::string, Element, collections::TextHash, std::equal_to<>>;

struct TargetIndex {
  ElementsByKey strings;
  ElementsByKey arrays;
  ElementsByKey plurals;
  std::optional<size_t> resources_close;
  std::optional<Token> root;
  std::optional<std::string_view> resource_indent;
  /// The first resource whose kind and name (and product) an earlier element already has.
  std::optional<std::string> repeated;
};

Slot SlotOf(const Token& start, const std::vector<Token>& tokens, size_t match) {
  Slot slot;
  slot.tag_begin = start.begin;
  if (start.self_closing) {
    slot.self_closing = true;
    slot.inner_begin = slot.inner_end = start.end - 2;
    slot.outer_end = start.end;
  } else {
    slot.inner_begin = start.end;
    slot.inner_end = tokens[match].begin;
    slot.outer_end = tokens[match].end;
  }
  return slot;
}

TargetIndex IndexTarget(std::string_view text) {
  std::vector<Token> tokens = Tokenize(text);
  constexpr size_t kNone = static_cast<size_t>(-1);
  // The end tag balancing each start tag, counting tags of the same name only.
  std::vector<size_t> match(tokens.size(), kNone);
  std::unordered_map<std::string_view, std::vector<size_t>> open;
  size_t starts[4] = {};  // start tags per kind, to size the name maps once
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (!t.closing) ++starts[static_cast<size_t>(KindOf(t.Name(text)))];
    if (t.self_closing) continue;
    if (!t.closing) {
      open[t.Name(text)].push_back(i);
    } else if (auto it = open.find(t.Name(text)); it != open.end() && !it->second.empty()) {
      match[it->second.back()] = i;
      it->second.pop_back();
    }
  }

  TargetIndex index;
  index.strings.reserve(starts[static_cast<size_t>(Kind::kString)]);
  index.arrays.reserve(starts[static_cast<size_t>(Kind::kArray)]);
  index.plurals.reserve(starts[static_cast<size_t>(Kind::kPlurals)]);
  for (size_t i = 0; i < tokens.size();) {
    const Token& t = tokens[i];
    if (!index.root && !t.closing) index.root = t;
    if (t.closing) {
      if (t.Name(text) == "resources") index.resources_close = t.begin;
      ++i;
      continue;
    }
    const std::string_view tag = text.substr(t.begin, t.end - t.begin);
    Kind kind = KindOf(t.Name(text));
    // <item type="string" name="x"> outside an array or plurals is a string resource.
    if (kind == Kind::kNone && t.Name(text) == "item" && TagAttribute(tag, "type") == "string") {
      kind = Kind::kString;
    }
    if (kind == Kind::kNone || (!t.self_closing && match[i] == kNone)) {
      ++i;
      continue;
    }
    std::optional<std::string_view> indent = LineIndent(text, t.begin);
    if (!index.resource_indent) index.resource_indent = indent;
    size_t last = t.self_closing ? i : match[i];
    Element element;
    element.tag_name = t.Name(text);
    element.indent = indent;
    element.slot = SlotOf(t, tokens, match[i]);
    if (kind != Kind::kString) {
      for (size_t k = i + 1; k < last;) {
        const Token& item = tokens[k];
        if (item.closing || item.Name(text) != "item" ||
            (!item.self_closing && (match[k] == kNone || match[k] >= last))) {
          ++k;
          continue;
        }
        Item found;
        found.slot = SlotOf(item, tokens, match[k]);
        if (kind == Kind::kPlurals) {
          found.quantity =
              TagAttribute(text.substr(item.begin, item.end - item.begin), "quantity").value_or("");
        }
        if (!element.item_indent) element.item_indent = LineIndent(text, item.begin);
        element.items.push_back(std::move(found));
        k = item.self_closing ? k + 1 : match[k] + 1;
      }
    }
    std::optional<std::string> name = TagAttribute(tag, "name");
    if (name) {
      auto& by_key = kind == Kind::kString  ? index.strings
                     : kind == Kind::kArray ? index.arrays
                                            : index.plurals;
      const auto [at, fresh] = by_key.try_emplace(
          ResourceKey(*name, TagAttribute(tag, "product").value_or("")), std::move(element));
      if (!fresh && !index.repeated) index.repeated = *name;
    }
    i = last + 1;
  }
  return index;
}

struct Edit {
  size_t begin;
  size_t end;
  std::string replacement;
};

// Plans the edits of one update against the scanned text.
class UpdatePlanner {
 public:
  // With `check_only`, values are not formatted and no text is made: Finish only fails as it
  // would. Formatting never fails, and the one edit it decides (the namespace declaration, an
  // insertion inside the root's start tag, before any other edit can begin) never overlaps.
  UpdatePlanner(std::string_view text, const TargetIndex& index, const SourceFacts& facts,
                const std::set<std::string, std::less<>>* forms, bool check_only)
      : text_(text), index_(index), facts_(facts), forms_(forms), check_only_(check_only) {
    size_t nl = text.find('\n');
    newline_ = nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
    resource_indent_ = index.resource_indent.value_or(kDefaultResourceIndent);
  }

  // Replaces the value of the entry's string in the target; false when the target has none.
  bool ReplaceString(const StringEntry& entry) {
    auto it = index_.strings.find(entry.key);
    if (it == index_.strings.end()) return false;
    Replace(it->second.slot, it->second.tag_name, entry);
    ++updated_;
    return true;
  }

  // Appends a new string element for the entry, whose source facts are `facts`.
  clierror::Status AppendString(const StringEntry& entry, const SourceFacts::Resource* facts) {
    auto tag = StartTag("string", entry.key, facts);
    if (!tag) return clierror::Fail(tag.error());
    ++added_;
    if (check_only_) {
      if (blocks_.empty()) blocks_.emplace_back();  // what matters is that there is one
      return {};
    }
    blocks_.push_back(std::string(resource_indent_) + *tag + Format(entry) + "</string>");
    return {};
  }

  const SourceFacts::Resource* FactsOf(std::string_view key) const { return facts_.Find(key); }

  clierror::Status Array(std::string_view key, const std::map<int64_t, const StringEntry*>& items) {
    const SourceFacts::Resource* facts = facts_.Find(key);
    // The array ends where the source's does; without the source, after the last entry.
    int64_t count = items.rbegin()->first + 1;
    if (facts != nullptr && facts->items >= 0) count = facts->items;
    auto it = index_.arrays.find(key);
    if (it == index_.arrays.end()) {
      auto tag = StartTag("string-array", key, facts);
      if (!tag) return clierror::Fail(tag.error());
      std::string indent(resource_indent_);
      std::string block = indent + *tag;
      for (int64_t index = 0; index < count; ++index) {
        block += newline_ + indent + "    <item>" + ItemValue(items, index, facts) + "</item>";
      }
      block += newline_ + indent + "</string-array>";
      blocks_.push_back(std::move(block));
      added_ += static_cast<int64_t>(items.size());
      return {};
    }
    const Element& element = it->second;
    int64_t existing = static_cast<int64_t>(element.items.size());
    std::vector<std::string> lines;
    for (const auto& [index, entry] : items) {
      if (index >= count) break;
      if (index < existing) {
        Replace(element.items[static_cast<size_t>(index)].slot, "item", *entry);
        ++updated_;
        continue;
      }
      ++added_;
    }
    // Missing positions get the source's reference items or empty items, so that every item
    // keeps its index.
    int64_t last = items.rbegin()->first;
    if (facts != nullptr) {
      for (const auto& [index, raw] : facts->reference_items) last = std::max(last, index);
    }
    for (int64_t index = existing; index <= last && index < count; ++index) {
      lines.push_back("<item>" + ItemValue(items, index, facts) + "</item>");
    }
    InsertItems(element, lines);
    if (existing > count) RemoveItems(element, static_cast<size_t>(count));
    return {};
  }

  clierror::Status Plurals(std::string_view key,
                           const std::map<std::string, const StringEntry*>& given) {
    const SourceFacts::Resource* facts = facts_.Find(key);
    // The forms to write: the entries' and the source's reference items the language uses.
    std::map<std::string, std::string> values;
    for (const auto& [form, entry] : given) values[form] = Format(*entry);
    if (facts != nullptr) {
      for (const auto& [form, raw] : facts->reference_forms) {
        if (forms_ == nullptr || forms_->contains(form)) values.try_emplace(form, raw);
      }
    }
    std::vector<std::pair<std::string_view, const std::string*>> ordered;
    for (std::string_view form : kPluralOrder) {
      if (auto f = values.find(std::string(form)); f != values.end()) {
        ordered.emplace_back(form, &f->second);
      }
    }
    for (const auto& [form, value] : values) {
      if (std::find(std::begin(kPluralOrder), std::end(kPluralOrder), form) ==
          std::end(kPluralOrder)) {
        ordered.emplace_back(form, &value);
      }
    }
    auto it = index_.plurals.find(key);
    if (it == index_.plurals.end()) {
      auto tag = StartTag("plurals", key, facts);
      if (!tag) return clierror::Fail(tag.error());
      std::string indent(resource_indent_);
      std::string block = indent + *tag;
      for (const auto& [form, value] : ordered) {
        auto quantity = QuoteAttribute(form);
        if (!quantity) return clierror::Fail(quantity.error());
        block += newline_ + indent + "    <item quantity=" + *quantity + ">" + *value + "</item>";
      }
      block += newline_ + indent + "</plurals>";
      blocks_.push_back(std::move(block));
      added_ += static_cast<int64_t>(given.size());
      return {};
    }
    const Element& element = it->second;
    std::vector<std::string> lines;
    for (const auto& [form, value] : ordered) {
      const bool translated = given.contains(std::string(form));
      auto item = std::find_if(element.items.begin(), element.items.end(),
                               [&](const Item& i) { return i.quantity == form; });
      if (item != element.items.end()) {
        if (translated) {
          ReplaceWith(item->slot, "item", *value);
          ++updated_;
        }
        continue;
      }
      auto quantity = QuoteAttribute(form);
      if (!quantity) return clierror::Fail(quantity.error());
      lines.push_back("<item quantity=" + *quantity + ">" + *value + "</item>");
      if (translated) ++added_;
    }
    InsertItems(element, lines);
    return {};
  }

  clierror::Result<UpdatedText> Finish() {
    // The namespace goes in first: on a self-closing root both edits start at the same place.
    if (uses_xliff_ && index_.root) {
      const Token& root = *index_.root;
      if (!TagAttribute(text_.substr(root.begin, root.end - root.begin), "xmlns:xliff")) {
        size_t after_name = root.begin + 1 + root.name_size;
        edits_.push_back(Edit{after_name, after_name, " " + std::string(kXliffNamespaceAttribute)});
      }
    }
    if (!blocks_.empty()) {
      std::string insertion;
      for (const std::string& block : blocks_) insertion += newline_ + block;
      if (index_.resources_close) {
        // After the last content; the white space before </resources> stays as it was.
        size_t split = TrimmedEnd(0, *index_.resources_close);
        if (split == 0) insertion.erase(0, newline_.size());
        edits_.push_back(Edit{split, split, std::move(insertion)});
      } else if (index_.root && index_.root->self_closing &&
                 index_.root->Name(text_) == "resources") {
        // An empty <resources/> opens up around the new elements.
        edits_.push_back(Edit{TrimmedEnd(index_.root->begin, index_.root->end - 2),
                              index_.root->end, ">" + insertion + newline_ + "</resources>"});
      } else {
        return clierror::Fail(clierror::Plain("missing </resources> in strings.xml"));
      }
    }
    std::stable_sort(edits_.begin(), edits_.end(),
                     [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    UpdatedText result;
    if (check_only_) {
      size_t pos = 0;
      for (const Edit& e : edits_) {
        if (e.begin < pos) {
          return clierror::Fail(clierror::Plain("cannot update strings.xml: overlapping elements"));
        }
        pos = e.end;
      }
      result.updated = updated_;
      result.added = added_;
      return result;
    }
    size_t growth = 0;
    for (const Edit& e : edits_) growth += e.replacement.size();
    result.text.reserve(text_.size() + growth);
    size_t pos = 0;
    for (const Edit& e : edits_) {
      if (e.begin < pos) {
        return clierror::Fail(clierror::Plain("cannot update strings.xml: overlapping elements"));
      }
      result.text.append(text_.substr(pos, e.begin - pos));
      result.text += e.replacement;
      pos = e.end;
    }
    result.text.append(text_.substr(pos));
    result.updated = updated_;
    result.added = added_;
    return result;
  }

 private:
  std::string Format(const StringEntry& entry) {
    if (check_only_) return {};
    FormattedValue formatted = FormatValueText(entry.value, facts_.SplitOf(entry));
    uses_xliff_ = uses_xliff_ || formatted.uses_xliff;
    return std::move(formatted.text);
  }

  // The element text of array position `index`: the entry's value, else the source's
  // reference item there, else nothing.
  std::string ItemValue(const std::map<int64_t, const StringEntry*>& items, int64_t index,
                        const SourceFacts::Resource* facts) {
    if (auto e = items.find(index); e != items.end()) return Format(*e->second);
    if (facts != nullptr) {
      if (auto ref = facts->reference_items.find(index); ref != facts->reference_items.end()) {
        return ref->second;
      }
    }
    return "";
  }

  // The end of the range [begin, end) without its trailing spaces, tabs and line breaks.
  size_t TrimmedEnd(size_t begin, size_t end) const {
    while (end > begin && IsXMLSpace(text_[end - 1])) --end;
    return end;
  }

  // Where a self-closing tag's "/>" becomes ">" when it opens up: the white space before the
  // "/>" goes too, so that `<item quantity="other" />` becomes `<item quantity="other">`.
  size_t OpenedTagEnd(const Slot& slot) const {
    return TrimmedEnd(slot.tag_begin, slot.inner_begin);
  }

  void Replace(const Slot& slot, std::string_view element, const StringEntry& entry) {
    ReplaceWith(slot, element, Format(entry));
  }

  // The new value goes between the old value's leading and trailing white space; an old value
  // of white space only stands both before and after it.
  void ReplaceWith(const Slot& slot, std::string_view element, std::string value) {
    if (slot.self_closing) {
      edits_.push_back(Edit{OpenedTagEnd(slot), slot.inner_begin + 2,
                            ">" + value + "</" + std::string(element) + ">"});
      return;
    }
    std::string_view inner = text_.substr(slot.inner_begin, slot.inner_end - slot.inner_begin);
    size_t lead = 0;
    while (lead < inner.size() && IsXMLSpace(inner[lead])) ++lead;
    if (lead == inner.size()) {
      edits_.push_back(Edit{slot.inner_end, slot.inner_end, value + std::string(inner)});
      return;
    }
    size_t trail_begin = TrimmedEnd(slot.inner_begin, slot.inner_end);
    edits_.push_back(Edit{slot.inner_begin + lead, trail_begin, std::move(value)});
  }

  // Appends `lines` after the element's last content, each on a line of its own with the indent
  // of the element's items (or its own indent and four spaces); the white space before the
  // closing tag stays as it was. A self-closing element opens up around them.
  void InsertItems(const Element& element, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    const Slot& slot = element.slot;
    std::string own_indent(element.indent.value_or(resource_indent_));
    std::string indent(element.item_indent ? std::string(*element.item_indent)
                       : element.indent    ? own_indent + "    "
                                           : std::string(kDefaultItemIndent));
    std::string joined;
    for (const std::string& line : lines) joined += newline_ + indent + line;
    if (slot.self_closing) {
      edits_.push_back(
          Edit{OpenedTagEnd(slot), slot.inner_begin + 2,
               ">" + joined + newline_ + own_indent + "</" + std::string(element.tag_name) + ">"});
      return;
    }
    size_t split = TrimmedEnd(slot.inner_begin, slot.inner_end);
    // An element without a line break before its closing tag gets one, at its own indent.
    std::string_view tail = text_.substr(split, slot.inner_end - split);
    if (tail.find('\n') == std::string_view::npos && element.indent)
      joined += newline_ + own_indent;
    edits_.push_back(Edit{split, split, std::move(joined)});
  }

  // Removes the items from position `from` on, with the white space before each.
  void RemoveItems(const Element& element, size_t from) {
    if (from >= element.items.size()) return;
    const Slot& first = element.items[from].slot;
    size_t begin = TrimmedEnd(element.slot.inner_begin, first.tag_begin);
    edits_.push_back(Edit{begin, element.items.back().slot.outer_end, ""});
  }

  std::string_view text_;
  const TargetIndex& index_;
  const SourceFacts& facts_;
  const std::set<std::string, std::less<>>* forms_;
  const bool check_only_;
  std::string newline_;
  std::string_view resource_indent_;
  std::vector<Edit> edits_;
  std::vector<std::string> blocks_;
  int64_t updated_ = 0;
  int64_t added_ = 0;
  bool uses_xliff_ = false;
};

}  // namespace

namespace {

clierror::Result<UpdatedText> PlanUpdate(std::string_view text, EntryView entries,
                                         const SourceFacts& facts,
                                         const std::set<std::string, std::less<>>* forms,
                                         bool check_only) {
  // A later entry of the same key (and form, or index) replaces an earlier one; the maps also
  // give the key order in which new arrays and plurals are appended. Plain strings, the bulk of
  // a file, stay in a list in the order of the entries.
  std::map<std::string_view, std::map<std::string, const StringEntry*>> plurals;
  std::vector<const StringEntry*> strings;
  std::map<std::string_view, std::map<int64_t, const StringEntry*>> arrays;
  for (const StringEntry& e : entries) {
    if (!e.plural_form.empty()) {
      plurals[e.key][e.plural_form] = &e;
    } else if (e.array_index < 0) {
      strings.push_back(&e);
    } else {
      arrays[e.key][e.array_index] = &e;
    }
  }
  // The last entry of each key is the one written.
  {
    collections::KeySet seen;
    seen.reserve(strings.size());
    size_t kept = strings.size();
    for (size_t i = strings.size(); i-- > 0;) {
      if (seen.insert(strings[i]->key)) strings[--kept] = strings[i];
    }
    strings.erase(strings.begin(), strings.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  TargetIndex index = IndexTarget(text);
  // The build rejects a resource defined twice, and an edit could reach only one of them.
  if (index.repeated) {
    return clierror::Fail(
        clierror::Plain("resource " + platform::Quote(*index.repeated) + " is defined twice"));
  }
  UpdatePlanner planner(text, index, facts, forms, check_only);
  // Values are replaced in the order of the entries, which is mostly that of the files, so that
  // the look-ups walk the tables in order.
  std::vector<std::pair<const StringEntry*, const SourceFacts::Resource*>> new_strings;
  for (const StringEntry* entry : strings) {
    if (!planner.ReplaceString(*entry)) {
      new_strings.emplace_back(entry, planner.FactsOf(entry->key));
    }
  }
  // New strings are appended in key order. A check needs that order only to name the failure
  // the update would name, so it sorts only once a new string fails.
  auto by_key = [](const auto& a, const auto& b) { return a.first->key < b.first->key; };
  if (!check_only) std::sort(new_strings.begin(), new_strings.end(), by_key);
  bool failed = false;
  for (const auto& [entry, entry_facts] : new_strings) {
    auto st = planner.AppendString(*entry, entry_facts);
    if (!st && !check_only) return clierror::Fail(st.error());
    failed = failed || !st;
  }
  if (failed) {
    std::sort(new_strings.begin(), new_strings.end(), by_key);
    for (const auto& [entry, entry_facts] : new_strings) {
      if (auto tag = StartTag("string", entry->key, entry_facts); !tag) {
        return clierror::Fail(tag.error());
      }
    }
  }
  for (const auto& [key, items] : arrays) {
    if (auto st = planner.Array(key, items); !st) return clierror::Fail(st.error());
  }
  for (const auto& [key, forms] : plurals) {
    if (auto st = planner.Plurals(key, forms); !st) return clierror::Fail(st.error());
  }
  return planner.Finish();
}

}  // namespace

clierror::Result<UpdatedText> UpdateStringsText(std::string_view text,
                                                const std::vector<StringEntry>& entries,
                                                const SourceFacts& facts,
                                                const std::set<std::string, std::less<>>* forms) {
  return PlanUpdate(text, entries, facts, forms, /*check_only=*/false);
}

clierror::Status CheckStringsText(std::string_view text, EntryView entries,
                                  const SourceFacts& facts,
                                  const std::set<std::string, std::less<>>* forms) {
  auto planned = PlanUpdate(text, entries, facts, forms, /*check_only=*/true);
  if (!planned) return clierror::Fail(planned.error());
  return {};
}

}  // namespace velkorin::frameworks::android
