// The records that pass between the steps of one `translate` run, the writer all of its
// human-readable output goes to, its errors, and the replaceable functions (prompts, waits,
// jitter, clock) through which tests stand in for the terminal and the wall clock.
//
// The driver (RunTranslate) owns every record here for the length of a run and hands them to
// the steps by reference; the steps run on the driver's thread except where a step says so.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/types.h"
#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "lockfile/lockfile.h"
#include "platform/context.h"
#include "platform/iostreams.h"
#include "ui/multi_select.h"
#include "ui/prompt.h"
#include "ui/single_select.h"

namespace velkorin::commands {

/// The files a run reads and writes, named relative to the working directory (never searched
/// for in parent folders).
inline constexpr std::string_view kConfigFileName = ".velkorin.yml";
inline constexpr std::string_view kLockfileName = ".velkorin.lock";

// ---- options ----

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

// ---- scan ----

/// Target language code to the source entries to send to it.
using StringsByLanguage = std::map<std::string, std::vector<frameworks::StringEntry>>;

/// What the scan found; owns the adapter that extracted the strings (the write-back uses the
/// same one) and the lockfile read or started for the run, until the write-back ends.
struct ScanResult {
  /// Strings the adapter extracted, counted before the --file filter.
  int64_t total_source_strings = 0;
  /// The strings to send per selected language: only languages with strings, except with
  /// --all, where every selected language holds the whole list.
  StringsByLanguage strings_by_language;
  /// Strings without a recorded hash (empty with --all); only the count is read later.
  std::vector<frameworks::StringEntry> new_strings;
  /// Strings whose recorded hash differs (empty with --all); only the count is read later.
  std::vector<frameworks::StringEntry> modified_strings;
  /// The adapter that extracted the strings; null only when the framework has none.
  std::unique_ptr<frameworks::FrameworkAdapter> adapter;
  /// The lockfile with its source-file map refreshed; none when the scan failed before it.
  std::optional<lockfile::Lockfile> lockfile;
};

// ---- jobs ----

/// One job: one chunk of one target language. A plain value, ordered by language (byte order)
/// and then chunk index; usable as a map key.
struct TranslationJobKey {
  /// The target language code exactly as the scan gives it.
  std::string language;
  /// 1-based position of the chunk within the language.
  int chunk_index = 1;
  /// Number of chunks of the language (1 for a single chunk, never 0).
  int chunk_total = 1;

  /// The language itself; used wherever languages rather than jobs are counted or listed.
  const std::string& BaseLanguage() const { return language; }
  /// "fr" for a single chunk, else "fr (chunk 2/3)".
  std::string Label() const {
    if (chunk_total <= 1) return language;
    return language + " (chunk " + std::to_string(chunk_index) + "/" + std::to_string(chunk_total) +
           ")";
  }

  // Members compare in declaration order: language, then chunk index (then total, which is
  // the same for every chunk of one language).
  auto operator<=>(const TranslationJobKey&) const = default;
  bool operator==(const TranslationJobKey&) const = default;
};

/// The created jobs: job key to the service's record of the job (with display_string_count set).
using JobTable = std::map<TranslationJobKey, api::TranslateJobResponse>;

/// Sorts keys in job-key order (language, then chunk index).
void SortJobKeys(std::vector<TranslationJobKey>& keys);
/// The keys of a job table in job-key order.
std::vector<TranslationJobKey> SortedJobKeys(const JobTable& jobs);

// ---- polling, results, write-back ----

/// How polling ended.
struct PollOutcome {
  /// Jobs the service reported "completed".
  JobTable completed;
  /// Job key to the failure text shown to the user.
  std::map<TranslationJobKey, std::string> failed;
  /// Jobs still unsettled when polling ended, each with its last status-check problem ("" when
  /// there was none); empty when every job settled.
  std::map<TranslationJobKey, std::string> pending;
  /// Whether polling ended because the idle limit passed.
  bool timed_out = false;
};

/// The downloaded results, one per successful download.
using ResultsMap = std::map<TranslationJobKey, api::TranslateResultResponse>;

/// One plural form a target language needs but did not get.
struct PluralFormFailure {
  /// The failed id.
  std::string uid;
  /// The plural group shown to the user: the key, or key "." plural variable.
  std::string key;
  /// The plural category.
  std::string form;
  /// The target languages concerned, distinct and sorted in the report.
  std::vector<std::string> languages;
  /// The service's explanation, possibly empty.
  std::string message;
};

/// What the write-back did, for the summary and the JSON document.
struct WriteResult {
  /// The distinct target files written, sorted.
  std::vector<std::string> files_updated;
  /// The keys of the jobs written, in the order in which they were written.
  std::vector<TranslationJobKey> written_langs;
  /// The failed ids of all results, sorted.
  std::vector<std::string> failed_strings;
  /// The plural-form failures of the report, ordered by id.
  std::vector<PluralFormFailure> failed_plural_forms;
};

// ---- output ----

/// Where translate's human-readable output goes: the run's standard output, or a stream that
/// discards everything while a --json run is under way. Never the destination of warnings or
/// of the JSON document.
std::ostream& OutputWriter();
/// Whether OutputWriter currently discards (a --json run).
bool OutputDiscarding();
/// The streams of the current run (prompts read and draw on them; the JSON document goes to
/// their `out`). Outside a run: the process's own streams.
const platform::IOStreams& RunStreams();
/// Writes the message of `id` as one line to OutputWriter.
void TPrintln(std::string_view id);
/// Writes `text` and a line break to OutputWriter.
void OutputLine(std::string_view text);
/// The streams a spinner draws on: RunStreams with `out` replaced by the discarding stream
/// while OutputWriter discards.
platform::IOStreams SpinnerOutput();

/// Sets RunStreams to `io` and OutputWriter to `io.out` (or to the discarding stream when
/// `discard`) for its lifetime; the earlier state comes back on every way out.
class ScopedRunOutput {
 public:
  ScopedRunOutput(const platform::IOStreams& io, bool discard);
  ~ScopedRunOutput();
  ScopedRunOutput(const ScopedRunOutput&) = delete;
  ScopedRunOutput& operator=(const ScopedRunOutput&) = delete;

 private:
  platform::IOStreams saved_io_;
  std::ostream* saved_out_;
  bool saved_discard_;
};

// ---- errors ----

/// The cancellation error (exit status 2, cancellation marker in the chain) with the message
/// of `message_id` and the fix "Re-run the command when you're ready to continue.".
clierror::Error UserCancelledError(std::string_view message_id);

/// The error value the approval prompt returns when dismissed with Esc ("approval prompt
/// cancelled"); find it with `err.Is(ErrApprovalPromptCancelled())`.
const clierror::Error& ErrApprovalPromptCancelled();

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

// ---- replaceable functions ----

/// The prompt hooks of the workflow (default: the terminal widgets on RunStreams).
struct Prompts {
  /// A single-choice list with a title: the chosen value, or cancelled (Esc).
  std::function<clierror::Result<ui::PromptResult<std::string>>(
      std::vector<ui::SingleSelectItem> items, std::string title)>
      single_select;
  /// A multiple-choice list with a title and a help line: the ticked values in list order.
  std::function<clierror::Result<ui::PromptResult<std::vector<std::string>>>(
      std::vector<ui::MultiSelectItem> items, std::string title, std::string help_text)>
      multi_select;
  /// Waits until the user presses Enter.
  std::function<clierror::Status()> wait_for_enter;
  /// Whether prompts and spinners can reach a person (default: ui::SupportsInteractiveUI on
  /// RunStreams(): false under CI or without a terminal on both standard input and output).
  std::function<bool()> interactive;
};

/// The prompt hooks in use.
Prompts& prompts();

/// Replaces the non-empty members of the prompt hooks for its lifetime.
class ScopedPrompts {
 public:
  explicit ScopedPrompts(Prompts replacement);
  ~ScopedPrompts();
  ScopedPrompts(const ScopedPrompts&) = delete;
  ScopedPrompts& operator=(const ScopedPrompts&) = delete;

 private:
  Prompts saved_;
};

/// A wait for `duration` that ends early with an error when the context ends.
using WaitFunc =
    std::function<clierror::Status(const platform::Context& ctx, std::chrono::nanoseconds)>;

/// Waits, jitter, clock and timing settings of the workflow, so no test waits on the clock.
struct Waits {
  /// Between job-creation retries (default WaitWithContext).
  WaitFunc create_retry_sleep;
  /// Between job-confirmation retries (default WaitWithContext).
  WaitFunc confirm_retry_sleep;
  /// Between two polling passes (default WaitWithContext).
  WaitFunc poll_sleep;
  /// The random addition to a retry delay: uniform in [0, delay/4).
  std::function<std::chrono::nanoseconds(std::chrono::nanoseconds)> retry_jitter;
  /// The monotonic clock (run duration, polling limits).
  std::function<std::chrono::steady_clock::time_point()> now;
  /// Interval of the polling passes (5 s) and the idle limit (30 min; 0 or less: none).
  std::chrono::nanoseconds poll_interval = std::chrono::seconds(5);
  std::chrono::nanoseconds poll_idle_timeout = std::chrono::minutes(30);
};

/// The waits in use.
Waits& waits();

/// Replaces the non-empty function members of the waits (and both settings) for its lifetime.
class ScopedWaits {
 public:
  explicit ScopedWaits(Waits replacement);
  ~ScopedWaits();
  ScopedWaits(const ScopedWaits&) = delete;
  ScopedWaits& operator=(const ScopedWaits&) = delete;

 private:
  Waits saved_;
};

/// Waits for `duration` or until `ctx` ends: no error after the full wait (or at once for 0 or
/// less, without looking at the context), else "context canceled" / "context deadline exceeded".
clierror::Status WaitWithContext(const platform::Context& ctx, std::chrono::nanoseconds duration);

}  // namespace velkorin::commands
