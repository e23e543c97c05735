#include "frameworks/startup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkorin::frameworks {

namespace {

RE2::Options QuietOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

}  // namespace

// Members are initialised in declaration order, which is the package's fixed build order.
PackageTables::PackageTables()
    : android_item_pattern(R"re((?s)(<item\b[^>]*>)(.*?)(</item>))re", QuietOptions()),
      android_resource_indent_pattern(R"re((?m)^(\s*)<(string|plurals|string-array)\b)re",
                                      QuietOptions()),
      android_item_indent_pattern(R"re((?m)^(\s*)<item\b)re", QuietOptions()),
      android_inline_tags{"b", "i",  "u",    "tt",  "sub",  "sup", "big", "small",      "strike",
                          "s", "em", "cite", "dfn", "font", "a",   "br",  "annotation", "xliff:g"},
      xliff_inline_attributes{"id",         "ctype",      "crc",      "ts",      "equiv-text",
                              "equiv",      "disp",       "subFlows", "subType", "x",
                              "rid",        "mtype",      "mid",      "comment", "xid",
                              "name",       "type",       "copyOf",   "dataRef", "dataRefStart",
                              "dataRefEnd", "startRef",   "isolated", "canCopy", "canDelete",
                              "canOverlap", "canReorder", "orig-file"},
      icu_message_pattern(R"re(\{[^}]+,\s*(plural|select|selectordinal)\s*,)re", QuietOptions()),
      android_printf_pattern(R"re(%(\d+\$)?[-+# 0,(]*\d*\.?\d*[diouxXeEfgGaAsScCbBhHn%])re",
                             QuietOptions()),
      go_i18n_template_pattern(R"re(\{\{\.([a-zA-Z_][a-zA-Z0-9_]*)[^}]*\}\})re", QuietOptions()),
      printf_placeholder_pattern(R"re(%[-+# 0]*\d*\.?\d*[diouxXeEfgGscp])re", QuietOptions()),
      i18next_interpolation_pattern(R"re(\{\{([a-zA-Z_][a-zA-Z0-9_]*)[^}]*\}\})re", QuietOptions()),
      i18next_nesting_pattern(R"re(\$t\(([^)]+)\))re", QuietOptions()),
      flutter_placeholder_pattern(R"re(\{([a-zA-Z_][a-zA-Z0-9_]*)(?:[,}]))re", QuietOptions()),
      po_named_placeholder_pattern(R"re(%\{([^}]+)\})re", QuietOptions()),
      xliff_g_pattern(R"re(<xliff:g([^>]*)>([^<]*)</xliff:g>)re", QuietOptions()),
      xliff_id_pattern(R"re(id="([^"]*)")re", QuietOptions()),
      xliff_example_pattern(R"re(example="([^"]*)")re", QuietOptions()),
      language_dir_pattern(R"re(^[a-z]{2}(-[A-Z]{2}|-[A-Za-z]{4})?$)re", QuietOptions()),
      json_key_line_pattern(R"re(^\s*"([^"]+)"\s*:)re", QuietOptions()),
      go_i18n_id_line_pattern(R"re("id"\s*:\s*"([^"]+)")re", QuietOptions()),
      icu_placeholder_keywords{"plural", "select", "selectordinal", "zero", "one",
                               "two",    "few",    "many",          "other"},
      language_path_pattern(R"re(^[a-zA-Z]{2,3}(-[a-zA-Z0-9]{1,8})*$)re", QuietOptions()) {}

namespace {

struct BuiltTables {
  std::unique_ptr<PackageTables> tables;
  std::optional<clierror::Error> error;
};

BuiltTables Build() {
  BuiltTables built;
  built.tables = std::make_unique<PackageTables>();
  const PackageTables& t = *built.tables;
  const std::pair<const char*, const RE2*> in_order[] = {
      {"androidItemPattern", &t.android_item_pattern},
      {"androidResourceIndentPattern", &t.android_resource_indent_pattern},
      {"androidItemIndentPattern", &t.android_item_indent_pattern},
      {"icuMessagePattern", &t.icu_message_pattern},
      {"androidPrintfPattern", &t.android_printf_pattern},
      {"goI18nTemplatePattern", &t.go_i18n_template_pattern},
      {"printfPlaceholderPattern", &t.printf_placeholder_pattern},
      {"i18nextInterpolationPattern", &t.i18next_interpolation_pattern},
      {"i18nextNestingPattern", &t.i18next_nesting_pattern},
      {"flutterPlaceholderPattern", &t.flutter_placeholder_pattern},
      {"poNamedPlaceholderPattern", &t.po_named_placeholder_pattern},
      {"xliffGPattern", &t.xliff_g_pattern},
      {"xliffIDPattern", &t.xliff_id_pattern},
      {"xliffExamplePattern", &t.xliff_example_pattern},
      {"languageDirPattern", &t.language_dir_pattern},
      {"jsonKeyLinePattern", &t.json_key_line_pattern},
      {"goI18nIDLinePattern", &t.go_i18n_id_line_pattern},
      {"languagePathPattern", &t.language_path_pattern},
  };
  for (const auto& [name, re] : in_order) {
    if (!re->ok()) {
      built.error = clierror::Plain("failed to compile pattern " + std::string(name) + " " +
                                    re->pattern() + ": " + re->error());
      built.tables.reset();
      break;
    }
  }
  return built;
}

const BuiltTables& Built() {
  static const BuiltTables built = Build();
  return built;
}

}  // namespace

clierror::Status InitTables() {
  const BuiltTables& built = Built();
  if (built.error) return clierror::Fail(*built.error);
  return {};
}

const PackageTables& Tables() {
  const BuiltTables& built = Built();
  if (!built.tables) {
    std::fprintf(stderr, "%s\n", built.error->Text().c_str());
    std::abort();
  }
  return *built.tables;
}

}  // namespace velkorin::frameworks
