#include "i18n/i18n.h"

#include <algorithm>
#include <ostream>

#include "i18n/compiled_catalogs.h"

namespace velkorin::i18n {

namespace {

const CompiledCatalog* FindCatalog(std::string_view language) {
  for (size_t i = 0; i < kCompiledCatalogCount; ++i) {
    if (kCompiledCatalogs[i].language == language) return &kCompiledCatalogs[i];
  }
  return nullptr;
}

const std::string_view* Lookup(const CompiledCatalog* c, std::string_view id) {
  if (!c) return nullptr;
  const CompiledMessage* end = c->messages + c->count;
  const CompiledMessage* it = std::lower_bound(
      c->messages, end, id, [](const CompiledMessage& m, std::string_view k) { return m.id < k; });
  if (it == end || it->id != id) return nullptr;
  return &it->text;
}

const CompiledCatalog* g_chosen = nullptr;

std::string_view Text(std::string_view id) {
  static const CompiledCatalog* english = FindCatalog("en");
  if (const std::string_view* t = Lookup(g_chosen, id)) return *t;
  if (const std::string_view* t = Lookup(english, id)) return *t;
  return id;
}

}  // namespace

void Init(std::ostream&) { g_chosen = FindCatalog("en"); }

std::string T(std::string_view id) { return std::string(Text(id)); }

std::string TWithData(std::string_view id, const Data& data) {
  std::string_view text = Text(id);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find("{{.", pos);
    if (open == std::string_view::npos) break;
    size_t close = text.find("}}", open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    std::string_view name = text.substr(open + 3, close - open - 3);
    auto it = data.find(name);
    out += it == data.end() ? std::string("<no value>") : it->second;
    pos = close + 2;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace velkorin::i18n
