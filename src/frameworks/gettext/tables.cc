#include "frameworks/gettext/tables.h"

namespace velkorin::frameworks::gettext {

// Members are initialised in declaration order, which is the tables' fixed build order.
GettextTables::GettextTables()
    : po_named_placeholder_pattern(R"re(%\{([^}]+)\})re", TablePatternOptions()) {}

std::vector<NamedPattern> GettextTables::Patterns() const {
  return {
      {"poNamedPlaceholderPattern", &po_named_placeholder_pattern},
  };
}

clierror::Status InitTables() { return TablesOnce<GettextTables>::Init(); }

const GettextTables& Tables() { return TablesOnce<GettextTables>::Tables(); }

}  // namespace velkorin::frameworks::gettext
