/*
 * Compiles the regular expressions and the attribute set that several formats share, and turns a
 * pattern RE2 rejects into an error that names it. The PackageTables constructor does the
 * compiling, Patterns() lists the results, and FirstPatternError walks that list. InitTables and
 * Tables go through the same TablesOnce instance, so whichever runs first does the building and
 * the other finds the stored result.
 */
#include "frameworks/startup.h"

namespace velkorin::frameworks {

RE2::Options TablePatternOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

std::optional<clierror::Error> FirstPatternError(const std::vector<NamedPattern>& patterns) {
  for (const NamedPattern& p : patterns) {
    // RE2 does not throw on a bad pattern but keeps the failure inside the object, so without this
    // check the pattern would just fail to match later.
    if (!p.pattern->ok()) {
      return clierror::Plain("failed to compile pattern " + std::string(p.name) + " " +
                             p.pattern->pattern() + ": " + p.pattern->error());
    }
  }
  return std::nullopt;
}

// Members are initialised in declaration order, which is the tables' fixed build order.
PackageTables::PackageTables()
    : xliff_inline_attributes{"id",         "ctype",      "crc",      "ts",      "equiv-text",
                              "equiv",      "disp",       "subFlows", "subType", "x",
                              "rid",        "mtype",      "mid",      "comment", "xid",
                              "name",       "type",       "copyOf",   "dataRef", "dataRefStart",
                              "dataRefEnd", "startRef",   "isolated", "canCopy", "canDelete",
                              "canOverlap", "canReorder", "orig-file"},
      icu_message_pattern(R"re(\{[^}]+,\s*(plural|select|selectordinal)\s*,)re",
                          TablePatternOptions()),
      printf_placeholder_pattern(R"re(%[-+# 0]*\d*\.?\d*[diouxXeEfgGscp])re",
                                 TablePatternOptions()),
      language_dir_pattern(R"re(^[a-z]{2}(-[A-Z]{2}|-[A-Za-z]{4})?$)re", TablePatternOptions()),
      json_key_line_pattern(R"re(^\s*"([^"]+)"\s*:)re", TablePatternOptions()),
      language_path_pattern(R"re(^[a-zA-Z]{2,3}(-[a-zA-Z0-9]{1,8})*$)re", TablePatternOptions()) {}

// The pointers refer to members of this object, so the list must not outlive it. A pattern member
// missing here would be compiled without its failure being reported.
std::vector<NamedPattern> PackageTables::Patterns() const {
  return {
      {"icuMessagePattern", &icu_message_pattern},
      {"printfPlaceholderPattern", &printf_placeholder_pattern},
      {"languageDirPattern", &language_dir_pattern},
      {"jsonKeyLinePattern", &json_key_line_pattern},
      {"languagePathPattern", &language_path_pattern},
  };
}

clierror::Status InitTables() { return TablesOnce<PackageTables>::Init(); }

const PackageTables& Tables() { return TablesOnce<PackageTables>::Tables(); }

}  // namespace velkorin::frameworks
