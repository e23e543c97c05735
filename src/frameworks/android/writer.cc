// The writing side of AndroidAdapter: target paths and whole new target files.
#include <algorithm>
#include <map>

#include "frameworks/adapter_helpers.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/escape.h"
#include "langutil/langutil.h"

namespace velkorin::frameworks::android {

namespace {

constexpr const auto& kPluralOrder = langutil::kPluralCategories;

// Appends the value's element text (its tags written as the source's value writes them) and
// notes whether it needs the xliff prefix declared.
void AppendValue(std::string& out, const StringEntry& entry, const SourceFacts& facts,
                 bool& uses_xliff) {
  uses_xliff = AppendFormattedValue(out, entry.value, facts.SplitOf(entry)) || uses_xliff;
}

}  // namespace

clierror::Status AppendStartTag(std::string& out, std::string_view element, std::string_view key,
                                const SourceFacts::Resource* facts) {
  // A product variant's key is its name, "#" and the product (see ResourceKey).
  size_t hash = key.find('#');
  std::string_view name = key.substr(0, hash);
  std::string_view product =
      hash == std::string_view::npos ? std::string_view() : key.substr(hash + 1);
  if (facts != nullptr && !facts->product.empty()) product = facts->product;
  const size_t start = out.size();
  out += '<';
  out += element;
  out += " name=";
  auto quoted = AppendQuotedAttribute(out, name);
  if (quoted && !product.empty()) {
    out += " product=";
    quoted = AppendQuotedAttribute(out, product);
  }
  if (!quoted) {
    out.resize(start);
    return quoted;
  }
  if (facts != nullptr && facts->unformatted) out += " formatted=\"false\"";
  out += '>';
  return {};
}

clierror::Result<std::string> StartTag(std::string_view element, std::string_view key,
                                       const SourceFacts::Resource* facts) {
  std::string tag;
  if (auto st = AppendStartTag(tag, element, key, facts); !st) return clierror::Fail(st.error());
  return tag;
}

// Performance-critical (android_bench BM_DryRunWriteBackNew): benchmark any change. Tags and
// values are appended to the file's text, not made as strings of their own first.
clierror::Result<std::string> GenerateXML(const std::vector<StringEntry>& entries,
                                          const SourceFacts& facts,
                                          const std::set<std::string, std::less<>>* forms) {
  std::vector<const StringEntry*> strings;
  // An array's items by position: a later entry of a position replaces an earlier one.
  std::map<std::string, std::map<int64_t, const StringEntry*>> arrays;
  std::map<std::string, std::map<std::string, const StringEntry*, std::less<>>> plurals;
  for (const StringEntry& e : entries) {
    if (e.array_index >= 0) {
      arrays[e.key][e.array_index] = &e;
    } else if (!e.plural_form.empty()) {
      plurals[e.key][e.plural_form] = &e;
    } else {
      strings.push_back(&e);
    }
  }

  bool uses_xliff = false;
  std::string body;
  size_t expected = 0;
  for (const StringEntry& e : entries) expected += e.key.size() + e.value.size() + 40;
  body.reserve(expected + expected / 8);
  for (const StringEntry* e : strings) {
    const SourceFacts::Resource* f = facts.Find(e->key);
    body += "    ";
    if (auto st = AppendStartTag(body, "string", e->key, f); !st) return clierror::Fail(st.error());
    AppendValue(body, *e, facts, uses_xliff);
    body += "</string>\n";
  }
  for (const auto& [key, items] : arrays) {
    const SourceFacts::Resource* f = facts.Find(key);
    body += "    ";
    if (auto st = AppendStartTag(body, "string-array", key, f); !st) {
      return clierror::Fail(st.error());
    }
    body += '\n';
    // Missing positions are written as the source's reference items or as empty items, so
    // that every item keeps its index; the array ends where the source's does.
    int64_t count = items.rbegin()->first + 1;
    if (f != nullptr && f->items >= 0) count = f->items;
    for (int64_t index = 0; index < count; ++index) {
      body += "        <item>";
      if (auto e = items.find(index); e != items.end()) {
        AppendValue(body, *e->second, facts, uses_xliff);
      } else if (f != nullptr) {
        if (auto ref = f->reference_items.find(index); ref != f->reference_items.end()) {
          body += ref->second;
        }
      }
      body += "</item>\n";
    }
    body += "    </string-array>\n";
  }
  for (const auto& [key, given] : plurals) {
    const SourceFacts::Resource* f = facts.Find(key);
    body += "    ";
    if (auto st = AppendStartTag(body, "plurals", key, f); !st) return clierror::Fail(st.error());
    body += '\n';
    for (std::string_view form : kPluralOrder) {
      // A form the entries give, else the source's reference form where the language has it.
      auto it = given.find(form);
      const std::string* reference = nullptr;
      if (it == given.end()) {
        if (f == nullptr || (forms != nullptr && !forms->contains(form))) continue;
        auto ref = f->reference_forms.find(form);
        if (ref == f->reference_forms.end()) continue;
        reference = &ref->second;
      }
      body += "        <item quantity=\"";
      body += form;
      body += "\">";
      if (reference != nullptr) {
        body += *reference;
      } else {
        AppendValue(body, *it->second, facts, uses_xliff);
      }
      body += "</item>\n";
    }
    body += "    </plurals>\n";
  }

  std::string text;
  text.reserve(body.size() + 128);
  text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  text +=
      uses_xliff ? "<resources " + std::string(kXliffNamespaceAttribute) + ">\n" : "<resources>\n";
  text += body;
  text += "</resources>\n";
  return text;
}

}  // namespace velkorin::frameworks::android
