// The options of one `translate` run, as its steps read them, and the error of a run that would
// send more strings than --max-strings allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clierror/error.h"

namespace velkorin::commands {

/// The options of one `translate` run, filled from the command line; the run works on a copy.
struct TranslateOptions {
  bool dry_run = false;          ///< --dry-run
  bool yes = false;              ///< --yes/-y
  bool force = false;            ///< --force
  std::string target;            ///< --target: comma-separated language codes; empty = all targets
  std::string file;              ///< --file: one source file; empty = all
  bool all = false;              ///< --all
  bool debug = false;            ///< the root's --debug
  bool json = false;             ///< --json
  uint64_t max_strings = 0;      ///< --max-strings
  bool max_strings_set = false;  ///< whether --max-strings was given, whatever its value
  /// Paths the user chose to leave uncommitted after a rescan; the git check ignores them.
  std::vector<std::string> rescan_dirty_exclusions;
  /// Status paths of files git listed no change of until the run itself wrote them (the
  /// configuration given its project id); the git check does not count their working-tree change.
  std::vector<std::string> run_own_changes;
};

/// Carried by the error of a run whose distinct strings to send exceed --max-strings; its
/// suggested fix is "translate.error.max_strings_exceeded.suggestion". Exit status 1.
class MaxStringsExceededDetail : public clierror::Detail {
 public:
  MaxStringsExceededDetail(uint64_t strings_found, uint64_t max_strings)
      : strings_found_(strings_found), max_strings_(max_strings) {}
  uint64_t strings_found() const { return strings_found_; }
  uint64_t max_strings() const { return max_strings_; }
  std::optional<std::string> SuggestedFix() const override;

 private:
  uint64_t strings_found_;
  uint64_t max_strings_;
};

/// "Translation would affect N strings, limit is M", carrying MaxStringsExceededDetail.
clierror::Error MaxStringsExceededError(uint64_t strings_found, uint64_t max_strings);

}  // namespace velkorin::commands
