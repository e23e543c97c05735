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

// Appends the value's element text and notes whether it needs the xliff prefix declared.
void AppendValue(std::string& out, const StringEntry& entry, const SourceFacts::Resource* facts,
                 bool& uses_xliff) {
  FormattedValue formatted = FormatValueText(entry.value, facts != nullptr && facts->tags_as_text);
  uses_xliff = uses_xliff || formatted.uses_xliff;
  out += formatted.text;
}

}  // namespace

clierror::Result<std::string> StartTag(std::string_view element, std::string_view key,
                                       const SourceFacts::Resource* facts) {
  // A product variant's key is its name, "#" and the product (see ResourceKey).
  size_t hash = key.find('#');
  std::string_view name = key.substr(0, hash);
  std::string_view product =
      hash == std::string_view::npos ? std::string_view() : key.substr(hash + 1);
  if (facts != nullptr && !facts->product.empty()) product = facts->product;
  auto quoted_name = QuoteAttribute(name);
  if (!quoted_name) return clierror::Fail(quoted_name.error());
  std::string tag;
  tag.reserve(element.size() + quoted_name->size() + 32);
  tag += '<';
  tag += element;
  tag += " name=";
  tag += *quoted_name;
  if (!product.empty()) {
    auto quoted_product = QuoteAttribute(product);
    if (!quoted_product) return clierror::Fail(quoted_product.error());
    tag += " product=";
    tag += *quoted_product;
  }
  if (facts != nullptr && facts->unformatted) tag += " formatted=\"false\"";
  tag += ">";
  return tag;
}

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
    auto tag = StartTag("string", e->key, f);
    if (!tag) return clierror::Fail(tag.error());
    body += "    ";
    body += *tag;
    AppendValue(body, *e, f, uses_xliff);
    body += "</string>\n";
  }
  for (const auto& [key, items] : arrays) {
    const SourceFacts::Resource* f = facts.Find(key);
    auto tag = StartTag("string-array", key, f);
    if (!tag) return clierror::Fail(tag.error());
    body += "    " + *tag + "\n";
    // Missing positions are written as the source's reference items or as empty items, so
    // that every item keeps its index; the array ends where the source's does.
    int64_t count = items.rbegin()->first + 1;
    if (f != nullptr && f->items >= 0) count = f->items;
    for (int64_t index = 0; index < count; ++index) {
      body += "        <item>";
      if (auto e = items.find(index); e != items.end()) {
        AppendValue(body, *e->second, f, uses_xliff);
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
    auto tag = StartTag("plurals", key, f);
    if (!tag) return clierror::Fail(tag.error());
    body += "    " + *tag + "\n";
    for (std::string_view form : kPluralOrder) {
      auto it = given.find(form);
      std::string value;
      if (it != given.end()) {
        AppendValue(value, *it->second, f, uses_xliff);
      } else if (f != nullptr && (forms == nullptr || forms->contains(form))) {
        auto ref = f->reference_forms.find(form);
        if (ref == f->reference_forms.end()) continue;
        value = ref->second;
      } else {
        continue;
      }
      body += "        <item quantity=\"" + std::string(form) + "\">" + value + "</item>\n";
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
