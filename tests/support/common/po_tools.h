// The gettext tools as judges of PO files in tests: msgfmt's check, msgcat's reading, msgmerge's
// merge, and Python's gettext module reading a catalog msgfmt compiled.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkorin::testsupport {

/// What a run of a tool gave: whether it exited with status 0, and its output (standard output
/// and standard error together).
struct ToolOutcome {
  bool ok = false;
  std::string output{};
};

/// Whether msgfmt, msgcat, msgmerge and python3 are on the search path (scripts/setup installs
/// them).
bool HaveGettextTools();

/// Runs `program` (looked up on the search path) with `args` and waits for it.
ToolOutcome RunTool(const std::string& program, const std::vector<std::string>& args);

/// msgfmt --check of `po`, the compiled catalog written to `mo`.
ToolOutcome MsgfmtCheck(const std::string& po, const std::string& mo = "/dev/null");

/// msgcat of `po` alone (it refuses what it cannot read, such as a message defined twice).
ToolOutcome Msgcat(const std::string& po);

/// One message looked up in a compiled catalog.
struct CatalogQuery {
  std::optional<std::string> context{};
  std::string msgid{};
  /// For a plural message: its msgid_plural and the count looked up.
  std::optional<std::string> msgid_plural{};
  int count = 1;
};

/// The texts Python's gettext module shows for `queries` in the catalog `mo` (pgettext,
/// npgettext, gettext or ngettext), in order; none when Python failed (its output then goes to
/// `error` when given).
std::optional<std::vector<std::string>> LookUpInCatalog(const std::string& mo,
                                                        const std::vector<CatalogQuery>& queries,
                                                        std::string* error = nullptr);

}  // namespace velkorin::testsupport
