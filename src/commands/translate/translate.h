// `translate`: carries new, changed and untranslated source strings to the translation service
// and writes the translations back into the project's localization files.
//
// RunTranslate runs the steps of one run in a fixed order: options, configuration,
// authentication, rescan offer, git safety, project id, earlier results, scan, lockfile save,
// scan summary, limit, early ends (nothing to send, dry run), jobs, usage and approval,
// confirmation, polling, results, write-back and the final summary (or the JSON document).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/client.h"
#include "cli/command.h"
#include "clierror/error.h"
#include "commands/translate/types.h"
#include "config/config.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// The `translate` command with its eight local flags; extra arguments are ignored.
std::unique_ptr<cli::Command> NewTranslateCommand();

/// Runs one translation in the working directory; with --json it prints the JSON error
/// document for a failed run before returning the error.
clierror::Status RunTranslateCommand(const platform::IOStreams& io, TranslateOptions options);

/// The driver: the steps of one run in order. Human-readable output goes to OutputWriter (on
/// `io.out`, or discarded under --json, restored on every way out).
clierror::Status RunTranslate(const platform::IOStreams& io, TranslateOptions options);

/// Loads ".velkorin.yml", gives it a project id (saved at once) when it has none, and requires
/// at least one source path.
clierror::Result<config::Config> LoadAndValidateConfig();

/// The access token, or the not-logged-in error (suggesting `velkorin login`).
clierror::Result<std::string> CheckAuthentication();

/// How the driver builds its service client (replaced by tests).
struct TranslateClientFactory {
  std::function<std::shared_ptr<api::APIClient>(bool debug, const platform::IOStreams& io)>
      new_client;
};
/// The factory in use (default: api::NewClient with auth::GetAuthToken, warnings on io.err).
TranslateClientFactory& translateClientFactory();

/// Replaces the client factory for its lifetime.
class ScopedTranslateClientFactory {
 public:
  explicit ScopedTranslateClientFactory(TranslateClientFactory replacement);
  ~ScopedTranslateClientFactory();
  ScopedTranslateClientFactory(const ScopedTranslateClientFactory&) = delete;
  ScopedTranslateClientFactory& operator=(const ScopedTranslateClientFactory&) = delete;

 private:
  TranslateClientFactory saved_;
};

}  // namespace velkorin::commands
