#include "frameworks/flutter/tables.h"

#include "langutil/langutil.h"

namespace velkorin::frameworks::flutter {

namespace {

// The argument types of ICU messages and the plural categories their branches are named by.
std::set<std::string, std::less<>> ICUKeywords() {
  std::set<std::string, std::less<>> words = {"plural", "select", "selectordinal"};
  words.insert(langutil::kPluralCategories.begin(), langutil::kPluralCategories.end());
  return words;
}

}  // namespace

// Members are initialised in declaration order, which is the tables' fixed build order.
FlutterTables::FlutterTables()
    : flutter_placeholder_pattern(R"re(\{([a-zA-Z_][a-zA-Z0-9_]*)(?:[,}]))re",
                                  TablePatternOptions()),
      icu_placeholder_keywords(ICUKeywords()) {}

std::vector<NamedPattern> FlutterTables::Patterns() const {
  return {
      {"flutterPlaceholderPattern", &flutter_placeholder_pattern},
  };
}

clierror::Status InitTables() { return TablesOnce<FlutterTables>::Init(); }

const FlutterTables& Tables() { return TablesOnce<FlutterTables>::Tables(); }

}  // namespace velkorin::frameworks::flutter
