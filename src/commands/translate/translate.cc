#include "commands/translate/translate.h"

#include <chrono>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "api/client.h"
#include "api/errors.h"
#include "auth/credentials.h"
#include "cli/args.h"
#include "commands/shared/run_support.h"
#include "commands/translate/confirm.h"
#include "commands/translate/finalize.h"
#include "commands/translate/git.h"
#include "commands/translate/jobs.h"
#include "commands/translate/output.h"
#include "commands/translate/oversized.h"
#include "commands/translate/pending.h"
#include "commands/translate/poll.h"
#include "commands/translate/report.h"
#include "commands/translate/rescan.h"
#include "commands/translate/results.h"
#include "commands/translate/scan.h"
#include "commands/translate/scan_spinner.h"
#include "commands/translate/target_access.h"
#include "commands/translate/target_languages.h"
#include "commands/translate/usage.h"
#include "commands/translate/writeback.h"
#include "i18n/i18n.h"
#include "langutil/langutil.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/scoped_override.h"
#include "platform/strings.h"
#include "platform/warnings.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {

namespace {

clierror::Error InvalidTargetError(const config::Config& config, const std::string& target) {
  return clierror::New(i18n::TWithData("translate.error.invalid_target", {{"Target", target}}),
                       {clierror::WithSuggestion(i18n::TWithData(
                           "translate.error.invalid_target.suggestion",
                           {{"Languages", platform::Join(config.target_languages, ", ")}}))});
}

clierror::Error UnknownSourceFileError(const config::Config& config, const std::string& file) {
  return clierror::New(
      i18n::TWithData("translate.error.file_not_in_sources",
                      {{"File", file}, {"Files", platform::Join(config.source_paths, ", ")}}),
      {clierror::WithSuggestion(i18n::T("translate.error.file_not_in_sources.suggestion"))});
}

clierror::Status EndWithStatusDocument(const RunContext& run, const TranslateOptions& options,
                                       std::string_view status, std::string_view message_id) {
  if (options.json) return PrintTranslateJSONStatus(run, status, i18n::T(message_id));
  run.Println("");
  run.TPrintln(message_id);
  return {};
}

}  // namespace

// ---- command ----

std::unique_ptr<cli::Command> NewTranslateCommand() {
  cli::CommandSpec def;
  def.use = "translate";
  def.short_help = i18n::T("command.translate.short");
  def.long_help = i18n::T("command.translate.long");
  def.example = i18n::T("command.translate.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    TranslateOptions options;
    options.dry_run = cmd.GetBool("dry-run").value_or(false);
    options.yes = cmd.GetBool("yes").value_or(false);
    options.force = cmd.GetBool("force").value_or(false);
    options.target = cmd.GetString("target").value_or("");
    options.file = cmd.GetString("file").value_or("");
    options.all = cmd.GetBool("all").value_or(false);
    options.json = cmd.GetBool("json").value_or(false);
    options.max_strings = cmd.GetUint("max-strings").value_or(0);
    options.debug = ReadDebugFlag(cmd);
    options.max_strings_set = cmd.Changed("max-strings");
    // The run's own pool, sized from the CPUs the process may use; a scan abandoned with Ctrl+C
    // keeps it for as long as it runs.
    RunContext run(cmd.Streams(), platform::SystemClock(),
                   std::make_shared<platform::WorkerPool>());
    return RunTranslateCommand(run, std::move(options));
  };
  auto cmd = std::make_unique<cli::Command>(std::move(def));
  cli::FlagSet& flags = cmd->Flags();
  flags.Bool("dry-run", '\0', false, i18n::T("command.translate.flag.dry_run"));
  flags.Bool("yes", 'y', false, i18n::T("command.translate.flag.yes"));
  flags.Bool("force", '\0', false, i18n::T("command.translate.flag.force"));
  flags.String("target", '\0', "", i18n::T("command.translate.flag.target"));
  flags.String("file", '\0', "", i18n::T("command.translate.flag.file"));
  flags.Bool("all", '\0', false, i18n::T("command.translate.flag.all"));
  flags.Bool("json", '\0', false, i18n::T("command.translate.flag.json"));
  flags.Uint("max-strings", '\0', 0, i18n::T("command.translate.flag.max_strings"));
  return cmd;
}

clierror::Status RunTranslateCommand(RunContext& run, TranslateOptions options) {
  const bool json = options.json;
  auto status = RunTranslate(run, std::move(options));
  // A run that ended with unwritten jobs has printed its success document, which lists them.
  if (!status && json && status.error().As<UnwrittenJobsDetail>() == nullptr) {
    // The error document goes to the command's own standard output.
    PrintTranslateJSONError(run, status.error());
  }
  return status;
}

// ---- checks ----

clierror::Result<config::Config> LoadAndValidateConfig(const RunContext& run,
                                                       TranslateOptions& options) {
  const std::string path(kConfigFileName);
  auto loaded = config::LoadConfigFromPath(path);
  if (!loaded) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.config_load_failed"), loaded.error()));
  }
  config::Config cfg = std::move(*loaded);
  auto generated = config::EnsureProjectID(&cfg);
  if (!generated) {
    return clierror::Fail(clierror::Prefix("failed to ensure project ID", generated.error()));
  }
  if (*generated) {
    // Asked before the write: afterwards git cannot tell the run's change from the user's.
    if (std::optional<std::string> unchanged = ConfigUnchangedInGit(run, options)) {
      options.run_own_changes.push_back(std::move(*unchanged));
    }
    if (auto saved = config::SaveConfigToPath(cfg, path); !saved) {
      return clierror::Fail(
          clierror::Prefix(i18n::T("translate.error.config_load_failed"), saved.error()));
    }
  }
  if (cfg.source_paths.empty()) {
    return clierror::Fail(
        clierror::WithFix(clierror::Plain(i18n::T("translate.error.no_source_paths")),
                          i18n::T("translate.error.no_source_paths.suggestion")));
  }
  DeduplicateTargetLanguages(cfg);
  return cfg;
}

clierror::Result<std::string> CheckAuthentication(const RunContext& run) {
  auto token = auth::GetAuthToken(run.seams.credentials);
  const std::string fix = i18n::T("error.credentials.notfound.suggestion");
  if (!token) {
    return clierror::Fail(clierror::WithFix(
        clierror::Prefix(i18n::T("error.credentials.notfound"), token.error()), fix));
  }
  if (token->empty()) {
    return clierror::Fail(
        clierror::WithFix(clierror::Plain(i18n::T("error.credentials.notfound")), fix));
  }
  return token;
}

// ---- the driver ----

namespace {

// Leaves a scan's entries, selections and lockfile to the process's end (platform::LeaveToExit)
// when the run ends; its adapter, which may hold folders of its own to remove, is destroyed.
class ScanLeftToExit {
 public:
  explicit ScanLeftToExit(clierror::Result<ScanResult>& scan) : scan_(scan) {}
  ScanLeftToExit(const ScanLeftToExit&) = delete;
  ScanLeftToExit& operator=(const ScanLeftToExit&) = delete;
  ~ScanLeftToExit() {
    if (!scan_) return;
    scan_->adapter.reset();
    platform::LeaveToExit(*scan_);
  }

 private:
  clierror::Result<ScanResult>& scan_;
};

}  // namespace

clierror::Status RunTranslate(RunContext& command_run, TranslateOptions options) {
  // 1. The run's own copy of the options; --json answers every prompt and mutes the text.
  TranslateOptions opts = std::move(options);
  if (opts.json) {
    opts.yes = true;
    opts.force = true;
  }
  const RunContext run = command_run.WithOutputDiscarded(opts.json);
  // Warnings of the lower layers reach the run's own error stream for the run's length.
  platform::ScopedOverride warnings(platform::warning_sink(), run.WarningSinkForRun());

  // 2. Configuration.
  auto loaded = LoadAndValidateConfig(run, opts);
  if (!loaded) return clierror::Fail(loaded.error());
  config::Config cfg = std::move(*loaded);
  // A --target that names no configured language is refused before any work is done.
  if (!opts.target.empty() && FilterTargetLanguages(cfg.target_languages, opts.target).empty()) {
    return clierror::Fail(InvalidTargetError(cfg, opts.target));
  }

  // 3. Authentication: a token, proved by the account request.
  if (auto token = CheckAuthentication(run); !token) return clierror::Fail(token.error());
  std::shared_ptr<api::APIClient> client = run.seams.client(run, opts.debug);
  if (auto account = client->GetAccount(run.ctx()); !account) {
    // A service that cannot be reached has not refused the token.
    if (account.error().As<api::UnreachableServiceDetail>() != nullptr) {
      return clierror::Fail(account.error());
    }
    return clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.auth_failed"), account.error()));
  }

  // 4. Rescan offer, 5. git safety.
  if (auto rescan = MaybePromptRescan(run, cfg, opts); !rescan) return rescan;
  if (auto safe = CheckGitSafety(run, opts); !safe) return safe;

  // 6. Project id for every translation request.
  client->SetProjectID(platform::TrimSpace(cfg.project_id));

  // 7. Results of earlier runs (on --dry-run too).
  auto stop = CheckPendingResults(run, *client, cfg, opts);
  if (!stop) return clierror::Fail(stop.error());
  if (*stop) return clierror::Fail(UserCancelledError("translate.pending.cancelled"));

  // 8. Scan, 9. lockfile (also on --dry-run), 10. summary.
  auto scanned = ScanStringsWithSpinner(run, cfg, opts);
  const ScanLeftToExit keep_scan(scanned);
  if (!scanned) return clierror::Fail(scanned.error());
  ScanResult& scan = *scanned;
  // A --file that matches no source file would send nothing and report the project as up to
  // date; the lockfile is left as it was.
  if (!opts.file.empty() && (!scan.lockfile || !scan.lockfile->source_files.contains(opts.file))) {
    return clierror::Fail(UnknownSourceFileError(cfg, opts.file));
  }
  // Nothing is paid for that cannot come back or cannot be written (checked on --dry-run too).
  if (auto sized = CheckSentStringSizes(scan.strings_by_language); !sized) return sized;
  if (auto writable = CheckTargetsWritable(scan.write_targets); !writable) return writable;
  if (scan.lockfile) {
    if (auto saved =
            lockfile::SaveLockfile(std::string(kLockfileName), *scan.lockfile, run.clock());
        !saved) {
      return clierror::Fail(
          clierror::Prefix(i18n::T("translate.error.lockfile_save_failed"), saved.error()));
    }
  }
  DisplayScanSummary(run, scan, opts);

  // 11. Distinct strings over all languages, 12. the limit.
  const uint64_t distinct =
      DistinctSourceStringCount(scan.strings_by_language, &scan.slot_of_entry);
  constexpr uint64_t kLargestLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (opts.max_strings_set && opts.max_strings <= kLargestLimit && distinct > opts.max_strings) {
    return clierror::Fail(MaxStringsExceededError(distinct, opts.max_strings));
  }

  // 13. Nothing to send, 14. dry run.
  if (distinct == 0) {
    return EndWithStatusDocument(run, opts, "no_changes", "translate.info.no_strings_to_translate");
  }
  if (opts.dry_run)
    return EndWithStatusDocument(run, opts, "dry_run", "translate.info.dry_run_complete");

  // 15. Jobs, 16. usage, 17. approval. Jobs are made only where their approval can be asked.
  if (!opts.yes) {
    if (auto visible = RequireApprovalPrompt(run); !visible) return visible;
  }
  auto created = CreatePendingJobs(run, *client, cfg, scan);
  const platform::LeftToExit keep_jobs(created);
  if (!created) return clierror::Fail(created.error());
  const JobTable& jobs = *created;
  DisplayUsageSummary(run, jobs);
  auto approved = PromptApproval(run, opts.yes);
  if (!approved) {
    CancelJobs(run, *client, jobs);
    if (approved.error().Is(ErrApprovalPromptCancelled())) {
      return clierror::Fail(UserCancelledError("translate.pending.cancelled"));
    }
    return clierror::Fail(approved.error());
  }
  if (!*approved) {
    CancelJobs(run, *client, jobs);
    return clierror::Fail(UserCancelledError("translate.approval.cancelled"));
  }

  // 18. Confirmation.
  JobTable confirmed = ConfirmJobs(run, *client, jobs);
  if (confirmed.empty()) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.approval.error.all_failed")));
  }

  // 19. The clock covers waiting, downloading and writing.
  const auto started = run.clock().Now();

  // 20. Waiting, 21. results, 22. final usage.
  auto polled = PollJobsUntilComplete(run, *client, confirmed);
  if (!polled) return clierror::Fail(polled.error());
  const PollOutcome& outcome = *polled;
  CollectedResults collected = CollectResults(run, *client, outcome.completed);
  const platform::LeftToExit keep_results(collected);
  if (collected.results.empty()) {
    return clierror::Fail(clierror::Plain(i18n::T("translate.results.error.all_failed")));
  }
  DisplayFinalUsageSummary(run, outcome.completed, collected.results);

  // 23. Write-back, acknowledgement, lockfile update and failure report.
  APIJobAcknowledger acknowledger(*client);
  // Only the usage and the failures of the results are read after this; their translations,
  // packed since their download, are released language by language.
  auto written = WriteAndFinalizeCollected(run, acknowledger, cfg, scan, collected,
                                           std::string(kLockfileName));
  if (!written) return clierror::Fail(written.error());

  // 24. Elapsed time, 25. finish.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(run.clock().Now() - started);
  if (opts.json) {
    if (auto printed = PrintTranslateJSONSuccess(run, scan, *written, outcome,
                                                 collected.failed_keys, collected.results, elapsed);
        !printed) {
      return printed;
    }
  } else {
    DisplayStructuredSuccessSummary(run, scan, *written);
    DisplayTranslateDuration(run, elapsed);
  }
  // A job that was not written (not created, confirmed, translated, downloaded or written)
  // makes the run a failure, after its summary has been shown.
  if (auto unwritten = UnwrittenJobsError(scan, *written)) return clierror::Fail(*unwritten);
  return {};
}

}  // namespace velkorin::commands
