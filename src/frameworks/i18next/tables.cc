#include "frameworks/i18next/tables.h"

namespace velkorin::frameworks::i18next {

// Members are initialised in declaration order, which is the tables' fixed build order.
I18nextTables::I18nextTables()
    : i18next_interpolation_pattern(R"re(\{\{([a-zA-Z_][a-zA-Z0-9_]*)[^}]*\}\})re",
                                    TablePatternOptions()),
      i18next_nesting_pattern(R"re(\$t\(([^)]+)\))re", TablePatternOptions()) {}

std::vector<NamedPattern> I18nextTables::Patterns() const {
  return {
      {"i18nextInterpolationPattern", &i18next_interpolation_pattern},
      {"i18nextNestingPattern", &i18next_nesting_pattern},
  };
}

clierror::Status InitTables() { return TablesOnce<I18nextTables>::Init(); }

const I18nextTables& Tables() { return TablesOnce<I18nextTables>::Tables(); }

}  // namespace velkorin::frameworks::i18next
