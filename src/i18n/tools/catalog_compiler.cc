// Build-time tool: checks every message catalog and compiles them into a C++ table, so the
// program never parses JSON at start-up.
//
//   catalog_compiler [--complete] OUT.cc CATALOG.json...
//
// A catalog that breaks the catalog format (see catalog_format.h), whose file name is not a
// language tag, or whose texts hold a malformed {{.Name}} template fails the build with the
// file name and the cause; so does a set without en.json. The tool also records, for every
// bare language subtag, which catalog language matching chooses for it (start-up then needs
// no ICU for the usual LANG values).
//
// With --complete every catalog must also hold exactly the message ids of en.json, each with
// the same placeholders as its English text (a test runs this on the shipped catalogs; the
// build itself accepts a catalog that lacks messages, which then fall back to English).
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/catalog_format.h"
#include "i18n/language_match.h"
#include "i18n/message_template.h"
#include "platform/syserror.h"

namespace {

using velkorin::i18n::CatalogMessage;

struct Catalog {
  std::string file;
  std::string language;
  std::vector<CatalogMessage> messages;
};

// `s` as a C++ string literal, in pieces of about 100 characters a line (adjacent literals
// join), so long tables stay readable to the compiler and to a person.
std::string Literal(const std::string& s) {
  std::string out = "\"";
  size_t line_start = 0;
  for (unsigned char c : s) {
    if (out.size() - line_start >= 100) {
      out += "\"\n\"";
      line_start = out.size() - 1;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += static_cast<char>(c);
    } else {
      // Octal escapes are at most three digits, so a following digit cannot join them.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool Fail(const std::string& file, const std::string& cause) {
  std::cerr << "catalog " << file << ": " << cause << "\n";
  return false;
}

bool ReadCatalog(const std::string& path, Catalog& catalog) {
  std::string name = std::filesystem::path(path).filename().string();
  auto language = velkorin::i18n::CatalogLanguage(name);
  if (!language) return Fail(path, language.error().Text());
  catalog.file = path;
  catalog.language = *language;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(path, "cannot be read: " + velkorin::platform::ErrnoText(errno));
  std::stringstream buf;
  buf << in.rdbuf();
  auto messages = velkorin::i18n::DecodeCatalog(buf.str());
  if (!messages) return Fail(path, messages.error().Text());
  for (const CatalogMessage& m : *messages) {
    if (auto ok = velkorin::i18n::CheckTemplate(m.translation); !ok) {
      return Fail(path, "message \"" + m.id + "\": " + ok.error().Text());
    }
  }
  catalog.messages = std::move(*messages);
  return true;
}

// Every lower-case ISO 639 code ICU knows, plus the catalogs' own primary subtags.
std::vector<std::string> BareLanguages(const std::vector<Catalog>& catalogs) {
  std::vector<std::string> out;
  for (const char* const* code = uloc_getISOLanguages(); *code; ++code) out.emplace_back(*code);
  for (const Catalog& c : catalogs) out.push_back(c.language.substr(0, c.language.find('-')));
  std::erase_if(out, [](const std::string& s) { return s.size() < 2 || s.size() > 3; });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool WriteIfChanged(const std::string& path, const std::string& text) {
  // Leave an unchanged file alone so that nothing depending on it rebuilds.
  std::ifstream old(path, std::ios::binary);
  std::stringstream old_text;
  old_text << old.rdbuf();
  if (old && old_text.str() == text) return true;
  old.close();
  // Written beside and renamed, so an interrupted build never leaves half a table.
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f.flush()) return Fail(tmp, "cannot be written");
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return Fail(path, "cannot be written: " + velkorin::platform::ErrnoText(ec.value()));
  return true;
}

std::string FieldList(const std::vector<std::string>& fields) {
  if (fields.empty()) return "none";
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : ", ") + ("{{." + f + "}}");
  return out;
}

// Reports every message of `catalog` that en.json lacks, every English message it lacks and
// every text whose placeholders differ from the English one.
bool CheckComplete(const Catalog& catalog, const Catalog& english) {
  const std::string& file = catalog.file;
  bool ok = true;
  auto a = catalog.messages.begin();
  auto b = english.messages.begin();
  // Both lists come sorted by id, so one merge walk pairs them up.
  while (a != catalog.messages.end() || b != english.messages.end()) {
    if (b == english.messages.end() || (a != catalog.messages.end() && a->id < b->id)) {
      ok = Fail(file, "message \"" + a->id + "\" is not in en.json");
      ++a;
    } else if (a == catalog.messages.end() || b->id < a->id) {
      ok = Fail(file, "message \"" + b->id + "\" of en.json is missing");
      ++b;
    } else {
      auto theirs = velkorin::i18n::TemplateFields(a->translation);
      auto ours = velkorin::i18n::TemplateFields(b->translation);
      if (theirs && ours && *theirs != *ours) {
        ok = Fail(file, "message \"" + a->id + "\" has the placeholders " + FieldList(*theirs) +
                            " where en.json has " + FieldList(*ours));
      }
      ++a;
      ++b;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool complete = argc > 1 && std::string_view(argv[1]) == "--complete";
  if (complete) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::cerr << "usage: catalog_compiler [--complete] OUT.cc CATALOG.json...\n";
    return 2;
  }
  std::vector<std::string> files(argv + 2, argv + argc);
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return std::filesystem::path(a).filename().string() <
           std::filesystem::path(b).filename().string();
  });
  std::vector<Catalog> catalogs;
  bool ok = true;
  for (const std::string& file : files) {
    Catalog catalog;
    if (ReadCatalog(file, catalog)) {
      catalogs.push_back(std::move(catalog));
    } else {
      ok = false;
    }
  }
  if (!ok) return 1;
  auto english = std::find_if(catalogs.begin(), catalogs.end(),
                              [](const Catalog& c) { return c.language == "en"; });
  if (english == catalogs.end()) {
    std::cerr << "catalogs: en.json is missing; every other catalog falls back to it\n";
    return 1;
  }
  if (complete) {
    for (const Catalog& catalog : catalogs) {
      if (&catalog != &*english && !CheckComplete(catalog, *english)) ok = false;
    }
    if (!ok) return 1;
  }

  // One table of every id (the catalogs share their ids), then per catalog a table of its
  // texts and the offsets of each message in the two.
  std::map<std::string, size_t> id_offsets;
  for (const Catalog& c : catalogs) {
    for (const CatalogMessage& m : c.messages) id_offsets.emplace(m.id, 0);
  }
  std::string ids;
  for (auto& [id, offset] : id_offsets) {
    offset = ids.size();
    ids += id;
  }
  std::ostringstream out;
  out << "// Generated by catalog_compiler from src/i18n/catalogs. Do not edit.\n"
      << "#include \"i18n/compiled_catalogs.h\"\n\n"
      << "namespace velkorin::i18n {\nnamespace {\n"
      << "constexpr char kIds[] =\n"
      << Literal(ids) << ";\n";
  for (size_t n = 0; n < catalogs.size(); ++n) {
    std::string texts;
    std::ostringstream entries;
    for (const CatalogMessage& m : catalogs[n].messages) {
      entries << "    {" << id_offsets.at(m.id) << ", " << m.id.size() << ", " << texts.size()
              << ", " << m.translation.size() << "},\n";
      texts += m.translation;
    }
    if (catalogs[n].messages.empty()) entries << "    {0, 0, 0, 0},\n";
    out << "constexpr char kTexts" << n << "[] =\n"
        << Literal(texts) << ";\n"
        << "constexpr CompiledMessage kCatalog" << n << "[] = {\n"
        << entries.str() << "};\n";
  }
  out << "}  // namespace\n\nconst CompiledCatalog kCompiledCatalogs[] = {\n";
  for (size_t n = 0; n < catalogs.size(); ++n) {
    out << "    {" << Literal(catalogs[n].language) << ", kIds, kTexts" << n << ", kCatalog" << n
        << ", " << catalogs[n].messages.size() << "},\n";
  }
  out << "};\nconst size_t kCompiledCatalogCount = " << catalogs.size() << ";\n\n";

  std::vector<std::string_view> languages;
  for (const Catalog& c : catalogs) languages.push_back(c.language);
  velkorin::i18n::LanguageMatcher matcher(languages);
  int english_index = static_cast<int>(english - catalogs.begin());
  std::vector<std::string> bare = BareLanguages(catalogs);
  out << "const LanguageShortcut kLanguageShortcuts[] = {\n";
  for (const std::string& language : bare) {
    int chosen = matcher.Choose(language);
    out << "    {" << Literal(language) << ", " << (chosen < 0 ? english_index : chosen) << "},\n";
  }
  out << "};\nconst size_t kLanguageShortcutCount = " << bare.size() << ";\n\n"
      << "}  // namespace velkorin::i18n\n";
  return WriteIfChanged(argv[1], out.str()) ? 0 : 1;
}
