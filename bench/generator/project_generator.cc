/*
 * Turns a ProjectShape and its seed into a localization project on disk. GenerateEntries draws the
 * strings and gives each a source path; GenerateProject then collects them by that path, writes
 * the marker files and sends each collection through Render or RenderCatalog to WriteText. The
 * framework name steers each stage separately, so a layout must be handled consistently in
 * SourceFile, TargetFile, Render, MarkerFiles, Placeholder and GenerateEntries, with ios as the
 * fall-through case. Entries and translation picks use two separate random streams, and the order
 * of draws within each decides the output.
 */
#include "bench/generator/project_generator.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "frameworks/json/writer.h"

namespace velkorin::bench {

namespace {

using frameworks::StringEntry;

constexpr const char* kAreas[] = {"settings", "profile", "checkout", "onboarding", "search",
                                  "inbox",    "player",  "account",  "billing",    "help"};
constexpr const char* kScreens[] = {"main", "detail", "edit", "list", "dialog", "banner", "sheet"};
constexpr const char* kElements[] = {"title", "subtitle", "button", "hint",  "error",
                                     "label", "message",  "action", "empty", "footer"};
// The list mixes in accented letters, markup, an ampersand and quotes, so generated values
// exercise the escaping of each format. Adding, removing or reordering words changes the output
// for a given seed, because words are picked by index.
constexpr const char* kWords[] = {
    "your",   "account", "settings",   "could",   "not",     "be",    "saved",  "please",
    "try",    "again",   "later",      "new",     "message", "from",  "the",    "team",
    "tap",    "here",    "to",         "open",    "details", "order", "has",    "been",
    "placed", "payment", "failed",     "update",  "profile", "photo", "search", "results",
    "for",    "no",      "items",      "found",   "welcome", "back",  "delete", "this",
    "file",   "share",   "with",       "friends", "café",    "naïve", "résumé", "&",
    "<b>",    "</b>",    "\"quoted\"", "it's"};

// A placeholder in the framework's own syntax.
std::string Placeholder(const std::string& framework, unsigned n) {
  // The name is chosen by n % 4, so GenerateEntries passes 1 to get count: {{count}} for react,
  // {{.Count}} for go-i18n, %{count} for phoenix. Android uses n only for the argument position, 1
  // to 3: n = 5 gives %3$s.
  static constexpr const char* kNames[] = {"name", "count", "date", "amount"};
  std::string name = kNames[n % 4];
  if (framework == "android") return "%" + std::to_string(n % 3 + 1) + "$s";
  if (framework == "go-i18n")
    return "{{." + std::string(1, static_cast<char>(std::toupper(name[0]))) + name.substr(1) + "}}";
  if (framework == "react" || framework == "react-native") return "{{" + name + "}}";
  if (framework == "flutter") return "{" + name + "}";
  if (framework == "phoenix") return "%{" + name + "}";
  return "%@";
}

// Holds a reference to the shape, which must therefore outlive it. Sentence advances rng while Key
// does not, so an extra call to Key is harmless but an extra Sentence shifts everything drawn
// after it.
struct Generator {
  explicit Generator(const ProjectShape& s) : shape(s), rng(s.seed) {}

  std::string Sentence() {
    // Gives 2 to 12 words. The number of draws varies with the length, so a change here moves all
    // later entries too.
    int words = 2 + static_cast<int>(rng() % 11);
    std::string out;
    for (int w = 0; w < words; ++w) {
      if (w > 0) out += ' ';
      out += kWords[rng() % std::size(kWords)];
    }
    // Changing one byte is enough because each word in kWords starts with an ASCII character; in
    // "café" the accent comes later. At least two words were added, so out[0] exists.
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    // About one sentence in five ends with a placeholder. The second draw happens only in that
    // case.
    if (rng() % 5 == 0) out += " " + Placeholder(shape.framework, static_cast<unsigned>(rng()));
    return out;
  }

  // Reads n like a number with mixed digits: the area changes at each step, the screen every 10
  // and the element every 70. For n = 75 that is inbox, main and subtitle, giving
  // inbox_main_subtitle_75. The combination repeats after 700, so the trailing number is what
  // keeps keys unique.
  std::string Key(size_t n) {
    // Render splits react keys at each dot into nested objects. The underscore before the number
    // is not a separator, so settings.main.title_0 ends in the leaf title_0.
    const bool dotted = shape.framework == "react" || shape.framework == "react-native";
    const char* sep = dotted ? "." : "_";
    return std::string(kAreas[n % std::size(kAreas)]) + sep +
           kScreens[(n / 10) % std::size(kScreens)] + sep +
           kElements[(n / 70) % std::size(kElements)] + "_" + std::to_string(n);
  }

  const ProjectShape& shape;
  std::mt19937 rng;
};

// Maps file number k to its path relative to the project root. File 0 gets the main name of the
// layout and the others a numbered one, so android gives app/... for 0 and feature2/... for 2.
// MarkerFiles repeats some of these names, such as app/ for android and app_ for flutter, and must
// stay in step.
std::string SourceFile(const ProjectShape& shape, size_t k) {
  const std::string& f = shape.framework;
  const std::string& lang = shape.source_language;
  const std::string n = std::to_string(k);
  if (f == "android") {
    return (k == 0 ? std::string("app") : "feature" + n) + "/src/main/res/values/strings.xml";
  }
  if (f == "go-i18n")
    return (k == 0 ? std::string("locales") : "locales/module" + n) + "/" + lang + ".json";
  if (f == "react")
    return "public/locales/" + lang + "/" + (k == 0 ? std::string("translation") : "ns" + n) +
           ".json";
  if (f == "react-native")
    return "src/i18n/locales/" + lang + "/" + (k == 0 ? std::string("common") : "ns" + n) + ".json";
  if (f == "flutter")
    return "lib/l10n/" + (k == 0 ? std::string("app") : "feature" + n) + "_" + lang + ".arb";
  if (f == "phoenix")
    return "priv/gettext/" + (k == 0 ? std::string("default") : "domain" + n) + ".pot";
  const std::string table = k == 0 ? std::string("Localizable") : "Feature" + n;
  // A catalog path carries no language, since the one file holds the source text and its
  // translations together.
  if (shape.catalog) return "App/" + table + ".xcstrings";
  return "App/" + lang + ".lproj/" + table + ".strings";
}

// The target file of `language` for the source file `source`.
std::string TargetFile(const ProjectShape& shape, const std::string& source,
                       const std::string& language) {
  const std::string& f = shape.framework;
  // Swaps only the last occurrence, the one nearest the file name, and returns the source path
  // unchanged when there is none. The slashes, underscore or extension around the language keep it
  // from matching inside a longer name.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string out = source;
    size_t pos = out.rfind(from);
    if (pos != std::string::npos) out.replace(pos, from.size(), to);
    return out;
  };
  if (f == "android") {
    // A two-character part after the dash is taken as a region, so pt-BR becomes values-pt-rBR. A
    // longer one uses the b+ form: zh-Hans becomes values-b+zh+Hans. Without a dash the language
    // is used as it is.
    std::string qualifier = language;
    if (size_t dash = language.find('-'); dash != std::string::npos) {
      std::string region = language.substr(dash + 1);
      qualifier = region.size() == 2 ? language.substr(0, dash) + "-r" + region
                                     : "b+" + language.substr(0, dash) + "+" + region;
    }
    return replace("/values/", "/values-" + qualifier + "/");
  }
  if (f == "go-i18n")
    return replace("/" + shape.source_language + ".json", "/" + language + ".json");
  if (f == "react" || f == "react-native") {
    return replace("/" + shape.source_language + "/", "/" + language + "/");
  }
  if (f == "flutter") {
    // Flutter file names join language and region with an underscore: app_en.arb becomes
    // app_pt_BR.arb for pt-BR.
    std::string underscored = language;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    return replace("_" + shape.source_language + ".arb", "_" + underscored + ".arb");
  }
  if (f == "phoenix") {
    // Keeps only the file name and cuts the four characters of ".pot", so priv/gettext/default.pot
    // leads to priv/gettext/de/LC_MESSAGES/default.po.
    std::string domain = source.substr(source.rfind('/') + 1);
    domain = domain.substr(0, domain.size() - 4);
    return "priv/gettext/" + language + "/LC_MESSAGES/" + domain + ".po";
  }
  return replace("/" + shape.source_language + ".lproj/", "/" + language + ".lproj/");
}

// Combines two layers of escaping: entities for XML itself, and backslashes before quotes, which
// Android string resources would otherwise interpret. "it's" becomes it\'s.
std::string XMLText(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Serves both the gettext files and the .strings tables. Only quotes and backslashes are escaped,
// so the input must be a single line, as all generated keys and values are.
std::string CQuoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The entries of one file grouped by key in order (plural forms and array items together).
std::vector<std::vector<const StringEntry*>> Groups(
    const std::vector<const StringEntry*>& entries) {
  // Only neighbours are joined: keys a, a, b give two groups, but a, b, a give three. Callers must
  // therefore pass entries with equal keys side by side. No group is ever empty, which is what
  // lets Render and RenderCatalog call front() without a check.
  std::vector<std::vector<const StringEntry*>> groups;
  for (const StringEntry* e : entries) {
    if (!groups.empty() && groups.back().front()->key == e->key) {
      groups.back().push_back(e);
    } else {
      groups.push_back({e});
    }
  }
  return groups;
}

// The tag goes in front and the value stays whole, so placeholders, markup and ICU plural braces
// survive: "[de] One order".
std::string Translate(const std::string& value, const std::string& language) {
  return "[" + language + "] " + value;
}

// Writes one file of `entries`; `language` empty for the source file. Values are translated
// for targets.
std::string Render(const ProjectShape& shape, const std::vector<const StringEntry*>& entries,
                   const std::string& language) {
  const std::string& f = shape.framework;
  auto value = [&](const StringEntry& e) {
    return language.empty() ? e.value : Translate(e.value, language);
  };
  std::string out;
  if (f == "android") {
    out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n";
    for (const auto& group : Groups(entries)) {
      const StringEntry& first = *group.front();
      if (!first.comment.empty()) out += "    <!-- " + first.comment + " -->\n";
      // The group's first entry decides the element for all of it. An entry counts as plain only
      // when plural_form is empty and array_index is negative.
      if (!first.plural_form.empty()) {
        out += "    <plurals name=\"" + first.key + "\">\n";
        for (const StringEntry* e : group) {
          out += "        <item quantity=\"" + e->plural_form + "\">" + XMLText(value(*e)) +
                 "</item>\n";
        }
        out += "    </plurals>\n";
      } else if (first.array_index >= 0) {
        out += "    <string-array name=\"" + first.key + "\">\n";
        for (const StringEntry* e : group)
          out += "        <item>" + XMLText(value(*e)) + "</item>\n";
        out += "    </string-array>\n";
      } else {
        out += "    <string name=\"" + first.key + "\">" + XMLText(value(first)) + "</string>\n";
      }
    }
    return out + "</resources>\n";
  }
  if (f == "go-i18n") {
    // The ordered JSON type keeps insertion order, so id, description and translation appear in
    // the order they are set here.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& group : Groups(entries)) {
      nlohmann::ordered_json m;
      m["id"] = group.front()->key;
      if (!group.front()->comment.empty()) m["description"] = group.front()->comment;
      if (group.front()->plural_form.empty()) {
        m["translation"] = value(*group.front());
      } else {
        // A plural message gets an object as its translation, with one member per form: {"one":
        // ..., "other": ...}. Indexing the still null value turns it into that object.
        for (const StringEntry* e : group) m["translation"][e->plural_form] = value(*e);
      }
      list.push_back(std::move(m));
    }
    return *frameworks::MarshalIndentJSONHTMLEscape(list, "  ") + "\n";
  }
  if (f == "react" || f == "react-native") {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    // Groups is not needed here, because each plural form becomes a leaf of its own. Comments are
    // not written, as this layout has no place for them.
    for (const StringEntry* e : entries) {
      nlohmann::ordered_json* node = &root;
      std::string key = e->key;
      size_t start = 0;
      // Walks down one object per dotted part, creating it when missing; whatever follows the last
      // dot is the leaf. For settings.main.title_0 it goes through settings and main. Leaves end
      // in a unique number, so they never collide with an object on the way.
      for (size_t dot; (dot = key.find('.', start)) != std::string::npos; start = dot + 1) {
        node = &(*node)[key.substr(start, dot - start)];
      }
      std::string leaf = key.substr(start);
      // The plural suffix follows i18next: title_0 with the form one becomes title_0_one.
      if (!e->plural_form.empty()) leaf += "_" + e->plural_form;
      (*node)[leaf] = value(*e);
    }
    return *frameworks::MarshalIndentJSONNoHTMLEscape(root, "  ") + "\n";
  }
  if (f == "flutter") {
    // Written as text with @@locale first, so each later member can start with its own comma and
    // no trailing one has to be removed.
    out = "{\n  \"@@locale\": " +
          frameworks::QuoteJSONString(language.empty() ? shape.source_language : language);
    for (const StringEntry* e : entries) {
      out += ",\n  " + frameworks::QuoteJSONString(e->key) + ": " +
             frameworks::QuoteJSONString(value(*e));
      // Descriptions go into the source file alone, as an "@" member right after the message they
      // describe.
      if (language.empty() && !e->comment.empty()) {
        out += ",\n  " + frameworks::QuoteJSONString("@" + e->key) +
               ": {\"description\":" + frameworks::QuoteJSONString(e->comment) + "}";
      }
    }
    return out + "\n}\n";
  }
  if (f == "phoenix") {
    out = "msgid \"\"\nmsgstr \"\"\n";
    out += "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    // The template has no language, so it gets neither header. The plural rule declares two forms,
    // matching the two that GenerateEntries makes.
    if (!language.empty()) {
      out +=
          "\"Language: " + language + "\\n\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n";
    }
    for (const auto& group : Groups(entries)) {
      const StringEntry& first = *group.front();
      out += "\n";
      if (!first.comment.empty()) out += "#. " + first.comment + "\n";
      out += "msgid " + CQuoted(first.key) + "\n";
      if (!first.plural_form.empty()) {
        out += "msgid_plural " + CQuoted(first.plural_source) + "\n";
        // The index is the position in the group, so msgstr[0] is "one" and msgstr[1] is "other"
        // only because GenerateEntries adds them in that order. In the template each msgstr stays
        // empty, as the source text is already in msgid.
        for (size_t k = 0; k < group.size(); ++k) {
          out += "msgstr[" + std::to_string(k) + "] " +
                 CQuoted(language.empty() ? "" : value(*group[k])) + "\n";
        }
      } else {
        out += "msgstr " + CQuoted(language.empty() ? "" : value(first)) + "\n";
      }
    }
    return out;
  }
  // The .strings table is the fall-through format. It has no plural or array form, and
  // GenerateEntries creates neither for it.
  for (const StringEntry* e : entries) {
    if (!e->comment.empty()) out += "/* " + e->comment + " */\n";
    out += CQuoted(e->key) + " = " + CQuoted(value(*e)) + ";\n\n";
  }
  return out;
}

// A JSON string as Xcode writes it in a catalog: "/" escaped too.
std::string XcodeJSONString(const std::string& s) {
  std::string out;
  // The slash is escaped after quoting; a backslash added earlier would itself be escaped. The "/"
  // in "</b>" comes out as "\/".
  for (char c : frameworks::QuoteJSONString(s)) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// A string catalog in Xcode's layout of the groups of `groups` (the source file's, in key order),
// with the translations of the groups each language's set names.
std::string RenderCatalog(const ProjectShape& shape,
                          const std::vector<std::vector<const StringEntry*>>& groups,
                          const std::map<std::string, std::vector<bool>>& translated) {
  // The caller passes the indent because a unit sits deeper inside a plural variation than
  // directly under a language.
  auto unit = [](const std::string& indent, const std::string& value) {
    return indent + "\"stringUnit\" : {\n" + indent + "  \"state\" : \"translated\",\n" + indent +
           "  \"value\" : " + XcodeJSONString(value) + "\n" + indent + "}\n";
  };
  // One localization of a group: a unit, or the plural variations of its forms.
  auto localization = [&](const std::vector<const StringEntry*>& group, const std::string& language,
                          bool last) {
    auto value = [&](const StringEntry& e) {
      return language == shape.source_language ? e.value : Translate(e.value, language);
    };
    std::string out = "        " + XcodeJSONString(language) + " : {\n";
    if (group.front()->plural_form.empty()) {
      out += unit("          ", value(*group.front()));
    } else {
      out += "          \"variations\" : {\n            \"plural\" : {\n";
      for (size_t k = 0; k < group.size(); ++k) {
        out += "              " + XcodeJSONString(group[k]->plural_form) + " : {\n" +
               unit("                ", value(*group[k])) + "              }" +
               (k + 1 < group.size() ? ",\n" : "\n");
      }
      out += "            }\n          }\n";
    }
    return out + "        }" + (last ? "\n" : ",\n");
  };
  std::vector<std::string> languages;
  for (const auto& [language, groups_done] : translated) languages.push_back(language);
  // The map already yields the targets in order, but the source language is appended at the end,
  // so the whole list is sorted again: de, fr, en becomes de, en, fr.
  languages.push_back(shape.source_language);
  std::sort(languages.begin(), languages.end());
  std::string out = "{\n  \"sourceLanguage\" : " + XcodeJSONString(shape.source_language) +
                    ",\n  \"strings\" : {\n";
  for (size_t g = 0; g < groups.size(); ++g) {
    const StringEntry& first = *groups[g].front();
    out += "    " + XcodeJSONString(first.key) + " : {\n";
    if (!first.comment.empty())
      out += "      \"comment\" : " + XcodeJSONString(first.comment) + ",\n";
    out += "      \"extractionState\" : \"manual\",\n      \"localizations\" : {\n";
    // Collected before anything is written, so that the last localization is known. A language
    // missing from the map is the source and is kept for each group; a target is kept when its
    // flag for group g is set. With de picked and fr not, held is de, en.
    std::vector<std::string> held;
    for (const std::string& language : languages) {
      auto it = translated.find(language);
      // The flags are matched to groups by position, so each language's vector must be exactly as
      // long as groups and in the same order.
      if (it == translated.end() || it->second[g]) held.push_back(language);
    }
    for (size_t l = 0; l < held.size(); ++l) {
      out += localization(groups[g], held[l], l + 1 == held.size());
    }
    out += "      }\n    }";
    out += g + 1 < groups.size() ? ",\n" : "\n";
  }
  return out + "  },\n  \"version\" : \"1.0\"\n}\n";
}

clierror::Status WriteText(const std::string& path, const std::string& text) {
  // The error code is not examined: if the directory could not be made, opening the file fails and
  // the stream check below reports it.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Binary mode prevents newline conversion, so the size on disk equals text.size(), which
  // GenerateProject adds up.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer first, so a late write error, such as a full disk, still shows in
  // the check that follows.
  out.close();
  if (!out) return clierror::Fail(clierror::Plain("cannot write " + path));
  return {};
}

// The files that make a detector recognise the project.
std::map<std::string, std::string> MarkerFiles(const ProjectShape& shape) {
  const std::string& f = shape.framework;
  if (f == "android") {
    return {
        {"build.gradle", "plugins { id 'com.android.application' version '8.2.0' apply false }\n"},
        {"app/build.gradle", "plugins { id 'com.android.application' }\n"},
        {"app/src/main/AndroidManifest.xml",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest package=\"com.example.app\"/>\n"}};
  }
  if (f == "go-i18n") {
    return {
        {"go.mod",
         "module example.com/app\n\ngo 1.22\n\nrequire github.com/nicksnyder/go-i18n/v2 v2.4.0\n"}};
  }
  if (f == "react" || f == "react-native") {
    std::string deps =
        "\"i18next\": \"^23.0.0\", \"react-i18next\": \"^14.0.0\", \"react\": \"^18.2.0\"";
    if (f == "react-native") deps += ", \"react-native\": \"0.73.0\"";
    return {{"package.json", "{\n  \"name\": \"app\",\n  \"dependencies\": {" + deps + "}\n}\n"}};
  }
  if (f == "flutter") {
    // The template name must equal the path SourceFile gives for file 0, which is
    // lib/l10n/app_en.arb when the source language is en.
    return {{"pubspec.yaml",
             "name: app\ndependencies:\n  flutter:\n    sdk: flutter\n  flutter_localizations:\n"
             "    sdk: flutter\nflutter:\n  generate: true\n"},
            {"l10n.yaml", "arb-dir: lib/l10n\ntemplate-arb-file: app_" + shape.source_language +
                              ".arb\noutput-localization-file: app_localizations.dart\n"}};
  }
  if (f == "phoenix") {
    return {{"mix.exs",
             "defmodule App.MixProject do\n  use Mix.Project\n\n  defp deps do\n"
             "    [{:phoenix, \"~> 1.7\"}, {:gettext, \"~> 0.20\"}]\n  end\nend\n"}};
  }
  return {{"App.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n{\n}\n"}};
}

}  // namespace

std::vector<StringEntry> GenerateEntries(const ProjectShape& shape) {
  Generator gen(shape);
  std::vector<StringEntry> entries;
  entries.reserve(shape.strings);
  // Plural groups of two entries are made for the layouts that store forms separately. Flutter
  // puts all forms into one ICU message instead, and .strings tables get none.
  const bool plural_forms =
      (shape.framework != "ios" || shape.catalog) && shape.framework != "flutter";
  const bool arrays = shape.framework == "android";
  // At least one file is assumed, which also keeps n % files from dividing by zero.
  const size_t files = std::max<size_t>(1, shape.files);
  size_t n = 0;
  // n numbers the items and entries.size() counts the strings, and the two drift apart because a
  // plural pair adds two entries and an array three. Items go round the files in turn: with 3
  // files, item 4 lands in file 1. A file that no item reaches is never written.
  while (entries.size() < shape.strings) {
    const std::string file = SourceFile(shape, n % files);
    const double roll = static_cast<double>(gen.rng()) / static_cast<double>(gen.rng.max());
    // The room left is checked before a group is started, so the total is exactly shape.strings.
    // When a group does not fit, the item becomes a plain string.
    const size_t left = shape.strings - entries.size();
    std::string comment = gen.rng() % 3 == 0 ? "Shown on the " + gen.Key(n) + " screen" : "";
    if (plural_forms && left >= 2 && roll < shape.plural_share) {
      const std::string key = gen.Key(n);
      const std::string noun = kWords[gen.rng() % std::size(kWords)];
      // Android needs %d here, as Placeholder would return the string argument %2$s for 1.
      const std::string count =
          shape.framework == "android" ? "%d" : Placeholder(shape.framework, 1);
      for (const char* form : {"one", "other"}) {
        StringEntry e{
            .key = key,
            .value = std::string(form) == "one" ? "One " + noun : count + " " + noun + "s",
            .file = file,
            .comment = comment,
            .plural_form = form};
        if (shape.framework == "phoenix") {
          // A msgid names one message: numbered, as the plain strings are.
          const std::string number = " #" + std::to_string(n);
          // For noun "order" and n = 12 the key is "One order #12" and the plural source "%{count}
          // orders #12". Both forms share the key, so Groups joins them again.
          e.key = "One " + noun + number;
          e.plural_source = count + " " + noun + "s" + number;
          e.value = std::string(form) == "one" ? e.key : e.plural_source.str();
        }
        entries.push_back(std::move(e));
      }
    } else if (shape.framework == "flutter" && roll < shape.plural_share) {
      const std::string noun = kWords[gen.rng() % std::size(kWords)];
      entries.push_back(StringEntry{.key = "itemCount" + std::to_string(n),
                                    .value = "{count, plural, =0{No " + noun + "s} one{One " +
                                             noun + "} other{{count} " + noun + "s}}",
                                    .file = file,
                                    .comment = comment,
                                    .has_icu_format = true});
    } else if (arrays && left >= 3 && roll < shape.plural_share + shape.array_share) {
      const std::string key = gen.Key(n) + "_options";
      for (int i = 0; i < 3; ++i) {
        entries.push_back(StringEntry{.key = key,
                                      .value = gen.Sentence(),
                                      .file = file,
                                      .comment = comment,
                                      .array_index = i});
      }
    } else {
      std::string key = gen.Key(n);
      if (shape.framework == "flutter") {
        // ARB keys are Dart identifiers: "settings_main_title_0" becomes "settingsMainTitle0".
        std::string camel;
        for (size_t i = 0; i < key.size(); ++i) {
          // Drops an underscore and raises the character after it, which ++i consumes. Digits pass
          // through toupper unchanged.
          if (key[i] == '_' && i + 1 < key.size()) {
            camel += static_cast<char>(std::toupper(static_cast<unsigned char>(key[++i])));
          } else {
            camel += key[i];
          }
        }
        key = std::move(camel);
      }
      std::string value = gen.Sentence();
      // Gettext uses the source text as the key. The number keeps two equal sentences from
      // becoming one message.
      if (shape.framework == "phoenix") key = value + " #" + std::to_string(n);
      entries.push_back(StringEntry{.key = key, .value = value, .file = file, .comment = comment});
    }
    ++n;
  }
  return entries;
}

clierror::Result<GeneratedProject> GenerateProject(const std::string& root,
                                                   const ProjectShape& shape) {
  GeneratedProject project;
  project.entries = GenerateEntries(shape);
  // The pointers refer into project.entries, which must not grow or be reordered while by_file is
  // in use. The map also sorts the paths, so feature10 comes before feature2 in source_paths.
  std::map<std::string, std::vector<const StringEntry*>> by_file;
  for (const StringEntry& e : project.entries) by_file[e.file].push_back(&e);

  auto write = [&](const std::string& relative, const std::string& text) -> clierror::Status {
    project.files.push_back(relative);
    project.bytes += text.size();
    return WriteText(root + "/" + relative, text);
  };
  for (const auto& [relative, text] : MarkerFiles(shape)) {
    if (auto st = write(relative, text); !st) return clierror::Fail(st.error());
  }
  // A separate stream, so changing the targets or the translated share leaves the source strings
  // as they were.
  std::mt19937 pick(shape.seed + 1);
  auto picked = [&] {
    return static_cast<double>(pick()) / static_cast<double>(pick.max()) < shape.translated_share;
  };
  for (const auto& [file, entries] : by_file) {
    project.source_paths.push_back(file);
    if (shape.framework == "ios" && shape.catalog) {
      std::vector<const StringEntry*> sorted = entries;
      // Sorting by key follows the catalog layout, and stability keeps "one" before "other" within
      // a key.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const StringEntry* a, const StringEntry* b) { return a->key < b->key; });
      const std::vector<std::vector<const StringEntry*>> groups = Groups(sorted);
      std::map<std::string, std::vector<bool>> translated;
      for (const std::string& language : shape.target_languages) {
        std::vector<bool>& done = translated[language];
        for (size_t g = 0; g < groups.size(); ++g) done.push_back(picked());
      }
      if (auto st = write(file, RenderCatalog(shape, groups, translated)); !st) {
        return clierror::Fail(st.error());
      }
      // The catalog already contains the translations, so no target files follow.
      continue;
    }
    if (auto st = write(file, Render(shape, entries, "")); !st) return clierror::Fail(st.error());
    // Leaves before any target is written; otherwise a share of 0 would still produce target files
    // without entries.
    if (shape.translated_share <= 0) continue;
    for (const std::string& language : shape.target_languages) {
      std::vector<const StringEntry*> translated;
      for (const auto& group : Groups(entries)) {
        // One pick covers a whole group, so plural forms and array items are translated together
        // or not at all.
        if (picked()) translated.insert(translated.end(), group.begin(), group.end());
      }
      if (auto st = write(TargetFile(shape, file, language), Render(shape, translated, language));
          !st) {
        return clierror::Fail(st.error());
      }
    }
  }
  return project;
}

}  // namespace velkorin::bench
