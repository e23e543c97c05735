#include "frameworks/goi18n/tables.h"

namespace velkorin::frameworks::goi18n {

// Members are initialised in declaration order, which is the tables' fixed build order.
GoI18nTables::GoI18nTables()
    : go_i18n_template_pattern(R"re(\{\{\.([a-zA-Z_][a-zA-Z0-9_]*)[^}]*\}\})re",
                               TablePatternOptions()),
      go_i18n_id_line_pattern(R"re("id"\s*:\s*"([^"]+)")re", TablePatternOptions()) {}

std::vector<NamedPattern> GoI18nTables::Patterns() const {
  return {
      {"goI18nTemplatePattern", &go_i18n_template_pattern},
      {"goI18nIDLinePattern", &go_i18n_id_line_pattern},
  };
}

clierror::Status InitTables() { return TablesOnce<GoI18nTables>::Init(); }

const GoI18nTables& Tables() { return TablesOnce<GoI18nTables>::Tables(); }

}  // namespace velkorin::frameworks::goi18n
