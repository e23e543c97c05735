#include "frameworks/flutter/tables.h"

namespace velkorin::frameworks::flutter {

// Members are initialised in declaration order, which is the tables' fixed build order.
FlutterTables::FlutterTables()
    : flutter_placeholder_pattern(R"re(\{([a-zA-Z_][a-zA-Z0-9_]*)(?:[,}]))re",
                                  TablePatternOptions()),
      icu_placeholder_keywords{"plural", "select", "selectordinal", "zero", "one",
                               "two",    "few",    "many",          "other"} {}

std::vector<NamedPattern> FlutterTables::Patterns() const {
  return {
      {"flutterPlaceholderPattern", &flutter_placeholder_pattern},
  };
}

clierror::Status InitTables() { return TablesOnce<FlutterTables>::Init(); }

const FlutterTables& Tables() { return TablesOnce<FlutterTables>::Tables(); }

}  // namespace velkorin::frameworks::flutter
