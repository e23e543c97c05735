#include "frameworks/apple/tables.h"

namespace velkorin::frameworks::apple {
namespace {

// The patterns are ASCII, and byte-wise matching reads a line that is not valid UTF-8 (a raw
// table in another encoding) the way it reads a valid one.
RE2::Options ByteOptions() {
  RE2::Options options = TablePatternOptions();
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

}  // namespace

// Members are initialised in declaration order, which is the tables' fixed build order.
AppleTables::AppleTables()
    : apple_placeholder_pattern(R"re(%(\d+\$)?[-+# 0]*\d*\.?\d*[diouxXeEfgGaAcspn@%])re",
                                ByteOptions()) {}

std::vector<NamedPattern> AppleTables::Patterns() const {
  return {
      {"applePlaceholderPattern", &apple_placeholder_pattern},
  };
}

clierror::Status InitTables() { return TablesOnce<AppleTables>::Init(); }

const AppleTables& Tables() { return TablesOnce<AppleTables>::Tables(); }

}  // namespace velkorin::frameworks::apple
