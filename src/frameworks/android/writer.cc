// The writing side of AndroidAdapter: target paths and whole new target files.
#include <algorithm>
#include <map>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/escape.h"
#include "frameworks/path_safety.h"
#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::android {

namespace {

constexpr std::string_view kPluralOrder[] = {"zero", "one", "two", "few", "many", "other"};

// Appends the value's element text and notes whether it needs the xliff prefix declared.
void AppendValue(std::string& out, const StringEntry& entry, bool& uses_xliff) {
  FormattedValue formatted = FormatValueText(entry.value);
  uses_xliff = uses_xliff || formatted.uses_xliff;
  out += formatted.text;
}

}  // namespace

clierror::Result<std::string> GenerateXML(const std::vector<StringEntry>& entries) {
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
  for (const StringEntry* e : strings) {
    auto name = QuoteAttribute(e->key);
    if (!name) return clierror::Fail(name.error());
    body += "    <string name=" + *name + ">";
    AppendValue(body, *e, uses_xliff);
    body += "</string>\n";
  }
  for (const auto& [key, items] : arrays) {
    auto name = QuoteAttribute(key);
    if (!name) return clierror::Fail(name.error());
    body += "    <string-array name=" + *name + ">\n";
    // Missing positions are written as empty items, so that every item keeps its index.
    int64_t next = 0;
    for (const auto& [index, e] : items) {
      for (; next < index; ++next) body += "        <item></item>\n";
      body += "        <item>";
      AppendValue(body, *e, uses_xliff);
      body += "</item>\n";
      next = index + 1;
    }
    body += "    </string-array>\n";
  }
  for (const auto& [key, forms] : plurals) {
    auto name = QuoteAttribute(key);
    if (!name) return clierror::Fail(name.error());
    body += "    <plurals name=" + *name + ">\n";
    for (std::string_view form : kPluralOrder) {
      auto it = forms.find(form);
      if (it == forms.end()) continue;
      body += "        <item quantity=\"" + std::string(form) + "\">";
      AppendValue(body, *it->second, uses_xliff);
      body += "</item>\n";
    }
    body += "    </plurals>\n";
  }

  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  text +=
      uses_xliff ? "<resources " + std::string(kXliffNamespaceAttribute) + ">\n" : "<resources>\n";
  text += body;
  text += "</resources>\n";
  return text;
}

clierror::Result<std::vector<std::string>> AndroidAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return std::vector<std::string>{};
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  return std::vector<std::string>{android::TargetPath(source_path, language)};
}

clierror::Status AndroidAdapter::WriteStrings(const std::string& source_path,
                                              const std::string& language,
                                              const std::vector<StringEntry>& entries) {
  if (entries.empty()) return {};
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  std::vector<StringEntry> filtered = FilterPluralEntriesByCLDR(entries, language);
  std::string target = android::TargetPath(source_path, language);
  if (auto inside = EnsureWriteInsideProject(target); !inside) return inside;
  if (auto not_source = EnsureTargetIsNotSource(target, source_path); !not_source) {
    return not_source;
  }
  clierror::Result<std::string> text = android::GenerateXML(filtered);
  if (!text) return clierror::Fail(text.error());

  std::string dir = fileutil::RawDir(target);
  if (auto made = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !made) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, made.error()));
  }
  if (auto written = fileutil::WriteFileSecure(target, *text, fileutil::kSharedFileMode);
      !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + target, written.error()));
  }
  return {};
}

}  // namespace velkorin::frameworks::android
