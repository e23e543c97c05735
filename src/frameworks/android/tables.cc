/*
 * Builds the regular expressions and the inline tag list used for Android resources, and gives
 * access to them through one TablesOnce holder. The item pattern lets a body span lines and stops
 * at the first closing tag. The printf pattern accepts forms such as %1$s and also matches %%, so
 * a match is not necessarily an argument.
 */
#include "frameworks/android/tables.h"

namespace velkorin::frameworks::android {

// Members are initialised in declaration order, which is the tables' fixed build order.
AndroidTables::AndroidTables()
    : android_item_pattern(R"re((?s)(<item\b[^>]*>)(.*?)(</item>))re", TablePatternOptions()),
      android_resource_indent_pattern(R"re((?m)^(\s*)<(string|plurals|string-array)\b)re",
                                      TablePatternOptions()),
      android_item_indent_pattern(R"re((?m)^(\s*)<item\b)re", TablePatternOptions()),
      android_inline_tags{"b", "i",  "u",    "tt",  "sub",  "sup", "big", "small",      "strike",
                          "s", "em", "cite", "dfn", "font", "a",   "br",  "annotation", "xliff:g"},
      android_printf_pattern(R"re(%(\d+\$)?[-+# 0,(]*\d*\.?\d*[diouxXeEfgGaAsScCbBhHn%])re",
                             TablePatternOptions()),
      xliff_g_pattern(R"re(<xliff:g([^>]*)>([^<]*)</xliff:g>)re", TablePatternOptions()),
      xliff_id_pattern(R"re(id="([^"]*)")re", TablePatternOptions()),
      xliff_example_pattern(R"re(example="([^"]*)")re", TablePatternOptions()) {}

// The pointers refer to members of this object, so the list must not outlive it. The inline tags
// are left out because they are plain names.
std::vector<NamedPattern> AndroidTables::Patterns() const {
  return {
      {"androidItemPattern", &android_item_pattern},
      {"androidResourceIndentPattern", &android_resource_indent_pattern},
      {"androidItemIndentPattern", &android_item_indent_pattern},
      {"androidPrintfPattern", &android_printf_pattern},
      {"xliffGPattern", &xliff_g_pattern},
      {"xliffIDPattern", &xliff_id_pattern},
      {"xliffExamplePattern", &xliff_example_pattern},
  };
}

clierror::Status InitTables() { return TablesOnce<AndroidTables>::Init(); }

// Uses the same TablesOnce holder that InitTables fills.
const AndroidTables& Tables() { return TablesOnce<AndroidTables>::Tables(); }

}  // namespace velkorin::frameworks::android
