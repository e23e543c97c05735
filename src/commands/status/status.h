// `status`: what the project holds and how far each target language is translated, read from
// the project's files alone (no request to the service, no file changed).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"
#include "commands/shared/run_context.h"
#include "config/config.h"
#include "frameworks/adapter.h"
#include "platform/iostreams.h"

namespace velkorin::commands {

/// One configured source path and the strings of its own (or, for a folder whose strings live
/// in files below it, the strings of every unlisted file).
struct StatusSourceFile {
  std::string path;
  int64_t string_count = 0;
};

/// One target file a write would touch: how many of its sources' strings it translates.
struct StatusTargetFile {
  std::string path;
  int64_t string_count = 0;
  bool exists = false;
  /// "present" when the file exists and translates at least one string, else "new".
  std::string state;
};

/// How far one target language is translated.
struct StatusLanguage {
  std::string language;
  /// "complete", "new" (nothing translated) or "missing".
  std::string state;
  int64_t source_string_count = 0;
  int64_t translated_string_count = 0;
  int64_t missing_string_count = 0;
  std::vector<StatusTargetFile> target_files;
};

/// The whole report, in the order of its JSON document.
struct StatusReport {
  std::string project_name;
  std::string framework;
  std::string config_path = ".velkorin.yml";
  std::string source_language;
  std::vector<std::string> target_languages;
  int64_t total_source_strings = 0;
  std::vector<StatusSourceFile> source_files;
  std::vector<StatusLanguage> languages;
  std::vector<std::string> do_not_translate;
};

/// The `status` command: --json; extra arguments are accepted and ignored.
std::unique_ptr<cli::Command> NewStatusCommand();

/// Prints the project's report on the run's streams as text, or as one JSON document with
/// `json`; the adapter comes from the run. Nothing reaches standard output before the report is
/// complete; a failure with `json` prints the error document there (as translate's).
clierror::Status RunStatus(const RunContext& run, bool json);

/// The report of `entries` (extracted from the configured source paths) against each target
/// language; warnings the adapter queues go to `err`. The project name is left to the caller.
clierror::Result<StatusReport> BuildStatusReport(
    const config::Config& config, frameworks::FrameworkAdapter& adapter,
    const std::vector<frameworks::StringEntry>& entries, std::ostream& err);

/// The report as one JSON document indented by two spaces, "<", ">" and "&" escaped, with a
/// final line feed.
std::string StatusReportJSON(const StatusReport& report);

/// The report as the lines a person reads.
void PrintStatusHuman(const StatusReport& report, std::ostream& out);

/// The display name of a framework id ("Go (go-i18n)"), or the id when none is catalogued.
std::string FrameworkDisplayName(std::string_view framework);

}  // namespace velkorin::commands
