// `translate`: carries new, changed and untranslated source strings to the translation service
// and writes the translations back into the project's localization files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"
#include "platform/iostreams.h"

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
};

/// The `translate` command with its eight local flags; extra arguments are ignored.
std::unique_ptr<cli::Command> NewTranslateCommand();

/// Runs one translation in the working directory.
clierror::Status RunTranslate(const platform::IOStreams& io, TranslateOptions options);

}  // namespace velkorin::commands
