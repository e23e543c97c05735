#include "commands/translate/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "commands/translate/output.h"
#include "frameworks/file_probes.h"
#include "frameworks/registry.h"
#include "i18n/i18n.h"
#include "platform/abandoned.h"
#include "platform/strings.h"
#include "platform/worker_pool.h"
#include "ui/spinner.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;

std::string CountText(size_t n) { return std::to_string(n); }

// Rebuilds the lockfile's source-file map from `entries`. A --file scan saw one file only:
// the other files' lists stay as they were, so results are still routed to their own files.
void RefreshSourceFiles(lockfile::Lockfile& lock, const std::vector<StringEntry>& entries,
                        const std::string& only_file) {
  if (only_file.empty()) {
    lock.SetSourceFiles(entries);
    return;
  }
  auto others = std::move(lock.source_files);
  others.erase(only_file);
  lock.SetSourceFiles(entries);
  for (auto& [file, keys] : others) lock.source_files.try_emplace(file, std::move(keys));
}

// The ids of `entries`, computed once: every later step looks them up many times.
std::vector<std::string> UniqueIDs(const std::vector<StringEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const StringEntry& e : entries) ids.push_back(frameworks::UniqueID(e));
  return ids;
}

clierror::Error ExistingKeysFailed(const std::string& language, const clierror::Error& cause) {
  return clierror::Prefix(i18n::T("translate.error.existing_keys_failed") + " " + language, cause);
}

// Below this many bytes of source files times languages, a scan reads its languages one after
// another on its own thread.
constexpr uintmax_t kSideBySideBytes = uintmax_t{1} << 20;
// The most threads a scan reads languages or compares texts on.
constexpr size_t kMaxThreads = 8;
// How many entries a thread that compares texts with the lockfile takes at a time.
constexpr size_t kClassifiedTogether = 8192;

using Presence = clierror::Result<std::vector<bool>>;

// Which entries each target language already holds, read from its target files. A large scan
// reads its languages side by side from the start, so that the reading overlaps the extraction
// and the lockfile's work on this thread: each reading thread has a fresh adapter of its own
// (no adapter is shared between threads), reads a language's keys, and waits for the entries
// (Provide) to tell which of them the language holds. An adapter that may queue extraction
// warnings is only ever asked by this thread (so that its warnings reach the report), when
// Take is called; read that way, the first failure stops the reading.
class LanguageReading {
 public:
  LanguageReading(frameworks::FrameworkAdapter& adapter, const config::Config& config,
                  const std::vector<std::string>& languages)
      : adapter_(adapter), config_(config), languages_(languages), results_(languages.size()) {
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    const size_t workers = std::min({cores, languages.size(), kMaxThreads});
    if (workers < 2 ||
        frameworks::RegularFileBytes(config.source_paths) * languages.size() < kSideBySideBytes ||
        frameworks::QueryAbility<frameworks::PartialExtractionWarner>(adapter) != nullptr) {
      return;
    }
    for (size_t w = 0; w < workers; ++w) {
      auto reader = adapter_factory()(config.framework);
      if (!reader) break;
      if (auto* exporter =
              frameworks::QueryAbility<frameworks::ExportLanguageConfigurer>(**reader)) {
        exporter->SetExportLanguages(config.source_language, config.target_languages);
      }
      readers_.push_back(std::move(*reader));
    }
    if (readers_.size() < 2) {
      readers_.clear();
      return;
    }
    for (auto& reader : readers_) {
      try {
        threads_.emplace_back([this, reader = reader.get()] { Work(*reader); });
      } catch (const std::system_error&) {
        break;  // the threads already running read every language
      }
    }
    if (threads_.empty()) readers_.clear();  // no thread at all: Take reads them here
  }
  LanguageReading(const LanguageReading&) = delete;
  LanguageReading& operator=(const LanguageReading&) = delete;
  ~LanguageReading() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    ready_.notify_all();
    Join();
  }

  // The entries of the scan and their ids; both must stay unchanged until Take has returned.
  void Provide(const std::vector<StringEntry>& entries, const std::vector<std::string>& ids) {
    {
      std::lock_guard lock(mu_);
      entries_ = &entries;
      ids_ = &ids;
    }
    ready_.notify_all();
  }

  // The presence per language, in the order of the languages (after Provide).
  std::vector<Presence> Take() {
    if (readers_.empty()) {
      for (size_t k = 0; k < languages_.size(); ++k) {
        auto existing = adapter_.GetExistingKeys(config_.source_paths, languages_[k]);
        if (!existing) {
          results_[k] = clierror::Fail(ExistingKeysFailed(languages_[k], existing.error()));
          break;
        }
        results_[k] = Tell(adapter_, *existing, languages_[k]);
      }
    }
    Join();
    return std::move(results_);
  }

 private:
  void Work(frameworks::FrameworkAdapter& reader) {
    for (size_t k; (k = next_.fetch_add(1)) < languages_.size();) {
      auto existing = reader.GetExistingKeys(config_.source_paths, languages_[k]);
      if (!existing) {
        results_[k] = clierror::Fail(ExistingKeysFailed(languages_[k], existing.error()));
        continue;
      }
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [&] { return stop_ || entries_ != nullptr; });
        if (stop_) return;
      }
      results_[k] = Tell(reader, *existing, languages_[k]);
    }
  }

  std::vector<bool> Tell(frameworks::FrameworkAdapter& reader,
                         const frameworks::ExistingKeys& existing, const std::string& language) {
    return ExistingTargetTranslations(reader, *entries_, *ids_, existing, language);
  }

  void Join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  frameworks::FrameworkAdapter& adapter_;
  const config::Config& config_;
  const std::vector<std::string>& languages_;
  std::vector<Presence> results_;
  std::vector<std::unique_ptr<frameworks::FrameworkAdapter>> readers_;
  std::vector<std::thread> threads_;
  std::atomic<size_t> next_{0};
  std::mutex mu_;
  std::condition_variable ready_;
  bool stop_ = false;                                  // guarded by mu_
  const std::vector<StringEntry>* entries_ = nullptr;  // guarded by mu_ until set
  const std::vector<std::string>* ids_ = nullptr;
};

// One hand-over slot between the scan task and the waiting thread; shared so an abandoned
// scan can still finish into it after the waiting side is gone.
struct ScanSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<ScanOutcome> outcome;
  bool user_quit = false;
};

}  // namespace

AdapterFactory& adapter_factory() {
  static AdapterFactory factory = [](std::string_view framework) {
    return frameworks::GetAdapter(framework);
  };
  return factory;
}

std::string ScanSpinnerMessage(const config::Config& config) {
  return i18n::T(config.framework == frameworks::kFrameworkIOS ? "translate.scan.scanning_xcode"
                                                               : "translate.scan.scanning");
}

std::vector<std::string> FilterTargetLanguages(const std::vector<std::string>& configured,
                                               std::string_view target) {
  std::unordered_set<std::string> wanted;
  for (const std::string& piece : platform::Split(target, ',')) {
    std::string_view trimmed = platform::TrimSpace(piece);
    if (!trimmed.empty()) wanted.emplace(trimmed);
  }
  std::vector<std::string> selected;
  for (const std::string& code : configured) {
    if (wanted.contains(code)) selected.push_back(code);
  }
  return selected;
}

std::vector<bool> ExistingTargetTranslations(frameworks::FrameworkAdapter& adapter,
                                             const std::vector<StringEntry>& entries,
                                             const std::vector<std::string>& ids,
                                             const frameworks::ExistingKeys& existing_keys,
                                             const std::string& language) {
  std::vector<bool> present(entries.size(), false);
  auto* forms_provider = frameworks::QueryAbility<frameworks::TargetPluralFormsProvider>(adapter);
  std::optional<std::vector<std::string>> required;  // asked once, on the first plural group
  std::unordered_map<std::string, bool> group_complete;

  for (size_t i = 0; i < entries.size(); ++i) {
    const StringEntry& e = entries[i];
    if (e.plural_form.empty() || forms_provider == nullptr) {
      present[i] = existing_keys.contains(ids[i]);
      continue;
    }
    if (!required) required = forms_provider->RequiredTargetPluralForms(language);
    if (required->empty()) {
      present[i] = existing_keys.contains(ids[i]);
      continue;
    }
    std::string group = e.plural_variable.empty() ? e.key : e.key + "." + e.plural_variable;
    auto [it, inserted] = group_complete.try_emplace(group, true);
    if (inserted) {
      for (const std::string& form : *required) {
        if (!existing_keys.contains(group + "." + form)) {
          it->second = false;
          break;
        }
      }
    }
    present[i] = it->second;
  }
  return present;
}

std::unordered_set<std::string> SourceUIDsWithExistingTargetTranslations(
    frameworks::FrameworkAdapter& adapter, const std::vector<StringEntry>& entries,
    const frameworks::ExistingKeys& existing_keys, const std::string& language) {
  const std::vector<std::string> ids = UniqueIDs(entries);
  const std::vector<bool> present =
      ExistingTargetTranslations(adapter, entries, ids, existing_keys, language);
  std::unordered_set<std::string> uids;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (present[i]) uids.insert(ids[i]);
  }
  return uids;
}

void TrackExistingTranslatedSourceHashes(lockfile::Lockfile* lock,
                                         const std::vector<StringEntry>& entries,
                                         const std::vector<std::string>& selected_languages,
                                         const StringsByLanguage& strings_by_language) {
  if (lock == nullptr || selected_languages.empty()) return;
  std::unordered_set<std::string> queued;
  for (const auto& [language, sent] : strings_by_language) {
    for (const StringEntry& e : sent) queued.insert(frameworks::UniqueID(e));
  }
  for (const StringEntry& e : entries) {
    std::string id = frameworks::UniqueID(e);
    if (queued.contains(id)) continue;
    if (lock->GetStringHash(id).empty()) lock->UpdateEntry(e);
  }
}

ScanOutcome ScanStrings(const config::Config& config, const TranslateOptions& options,
                        platform::WorkerPool& pool) {
  ScanOutcome out;
  auto adapter = adapter_factory()(config.framework);
  if (!adapter) {
    out.status = clierror::Fail(clierror::Plain(i18n::T("translate.error.unsupported_framework") +
                                                ": " + config.framework));
    return out;
  }
  out.result.emplace();
  ScanResult& result = *out.result;
  if (auto* exporter = frameworks::QueryAbility<frameworks::ExportLanguageConfigurer>(**adapter)) {
    exporter->SetExportLanguages(config.source_language, config.target_languages);
  }
  result.adapter = std::move(*adapter);
  frameworks::FrameworkAdapter& ad = *result.adapter;

  // The languages are chosen now, so that their target files can be read during the extraction;
  // a --target that selects none is reported after the extraction, as before.
  std::vector<std::string> languages = config.target_languages;
  if (!options.target.empty()) {
    languages = FilterTargetLanguages(config.target_languages, options.target);
  }
  std::optional<LanguageReading> reading;
  if (!options.all && !languages.empty()) reading.emplace(ad, config, languages);

  // The lockfile is read beside the extraction. A damaged one is moved aside (with its warning)
  // only once the extraction has succeeded, as when the two are done in turn.
  using DiskRecord = clierror::Result<std::optional<lockfile::Lockfile>>;
  auto read_disk = [] { return lockfile::ReadDiskLockfile(std::string(kLockfileName)); };
  std::future<DiskRecord> early_disk;
  try {
    early_disk = std::async(std::launch::async, read_disk);
  } catch (const std::system_error&) {
    early_disk = std::async(std::launch::deferred, read_disk);  // no thread to spare: read it here
  }

  auto extracted = ad.ExtractStrings(config.source_paths);
  if (!extracted) {
    out.status = clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.extraction_failed"), extracted.error()));
    return out;
  }
  result.total_source_strings = static_cast<int64_t>(extracted->size());

  std::vector<StringEntry> entries;
  if (options.file.empty()) {
    entries = std::move(*extracted);
  } else {
    for (StringEntry& e : *extracted) {
      if (e.file == options.file) entries.push_back(std::move(e));
    }
  }

  if (languages.empty() && !options.target.empty()) {
    out.status = clierror::Fail(clierror::Plain(
        i18n::TWithData("translate.error.invalid_target", {{"Target", options.target}})));
    return out;
  }

  const std::vector<std::string> ids = UniqueIDs(entries);
  if (reading) reading->Provide(entries, ids);

  DiskRecord disk = early_disk.get();
  if (!disk && disk.error().As<lockfile::InvalidFormatDetail>() != nullptr) {
    disk = lockfile::RecoverDiskLockfile(std::string(kLockfileName));
  }
  if (!disk) {
    out.status = clierror::Fail(
        clierror::Prefix(i18n::T("translate.error.lockfile_load_failed"), disk.error()));
    return out;
  }
  result.lockfile = disk->has_value() ? std::move(**disk) : lockfile::NewLockfile();
  lockfile::Lockfile& lock = *result.lockfile;
  RefreshSourceFiles(lock, entries, options.file);

  if (options.all) {
    for (const std::string& language : languages) result.strings_by_language[language] = entries;
    return out;
  }

  std::unordered_set<std::string_view> modified;
  if (lock.Count() != 0) {
    // Each id counts once, in extraction order; of a repeated id the later entry decides.
    std::vector<bool> decides(entries.size(), false);
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    for (size_t i = entries.size(); i-- > 0;) decides[i] = seen.insert(ids[i]).second;
    // Hashing every text is most of the work: a large scan spreads it over a few threads.
    using Change = lockfile::Lockfile::Change;
    std::vector<Change> changes(entries.size(), Change::kUnchanged);
    pool.ForEachIndex(
        entries.size(), kClassifiedTogether,
        [&](size_t i) {
          if (decides[i]) changes[i] = lock.Classify(ids[i], entries[i].value);
        },
        kMaxThreads);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!decides[i]) continue;
      switch (changes[i]) {
        case lockfile::Lockfile::Change::kNew:
          result.new_strings.push_back(entries[i]);
          break;
        case lockfile::Lockfile::Change::kModified:
          result.modified_strings.push_back(entries[i]);
          modified.insert(ids[i]);
          break;
        case lockfile::Lockfile::Change::kUnchanged:
          break;
      }
    }
  } else {
    result.new_strings = entries;
  }

  std::vector<bool> is_modified(entries.size(), false);
  if (!modified.empty()) {
    for (size_t i = 0; i < entries.size(); ++i) is_modified[i] = modified.contains(ids[i]);
  }
  // Each language is sent the entries its target files lack, and the changed ones.
  std::vector<Presence> presence = reading ? reading->Take() : std::vector<Presence>();
  for (size_t k = 0; k < languages.size(); ++k) {
    if (!presence[k]) {  // the first failure in configuration order ends the scan
      out.status = clierror::Fail(presence[k].error());
      return out;
    }
    std::vector<StringEntry> sent;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!(*presence[k])[i] || is_modified[i]) sent.push_back(entries[i]);
    }
    if (!sent.empty()) result.strings_by_language[languages[k]] = std::move(sent);
  }

  if (!options.dry_run) {
    TrackExistingTranslatedSourceHashes(&lock, entries, languages, result.strings_by_language);
  }
  return out;
}

clierror::Result<ScanResult> ScanStringsWithSpinner(const RunContext& run,
                                                    const config::Config& config,
                                                    const TranslateOptions& options) {
  const std::string message = ScanSpinnerMessage(config);
  // The warnings are printed also when the scan failed after its adapter was made.
  auto deliver = [&run](ScanOutcome outcome) -> clierror::Result<ScanResult> {
    if (outcome.result && outcome.result->adapter) {
      DrainAndReportExtractionWarnings(run, *outcome.result->adapter);
    }
    if (!outcome.status) return clierror::Fail(outcome.status.error());
    return std::move(*outcome.result);
  };

  if (!run.prompts.interactive()) {
    run.Println(message);
    run.out().flush();
    return deliver(ScanStrings(config, options, run.pool()));
  }

  auto slot = std::make_shared<ScanSlot>();
  // The task owns copies of what it reads: after a Ctrl+C it runs on alone (the run's pool
  // lives as long as the process, see NewTranslateCommand).
  std::thread([slot, config, options, pool = &run.pool()] {
    ScanOutcome outcome = ScanStrings(config, options, *pool);
    std::lock_guard lock(slot->mu);
    slot->outcome = std::move(outcome);
    slot->cv.notify_all();
  }).detach();

  const platform::IOStreams spinner_io = run.output().SpinnerStreams();
  ui::SpinnerTask spinner(spinner_io, ui::NewSpinner(message), [slot] {
    std::lock_guard lock(slot->mu);
    slot->user_quit = true;
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mu);
  // A spinner that fails to draw ends without telling anyone; look at it now and then.
  while (!slot->outcome && !slot->user_quit) {
    slot->cv.wait_for(lock, std::chrono::milliseconds(200));
    if (!slot->outcome && !slot->user_quit && spinner.WaitFor(std::chrono::seconds(0))) {
      if (spinner.UserQuit()) {
        slot->user_quit = true;
      } else {
        slot->cv.wait(lock, [&] { return slot->outcome.has_value(); });
      }
    }
  }
  if (slot->user_quit && !slot->outcome) {
    platform::MarkWorkAbandoned();
    lock.unlock();
    (void)spinner.Stop();
    return clierror::Fail(UserCancelledError("translate.scan.cancelled"));
  }
  ScanOutcome outcome = std::move(*slot->outcome);
  lock.unlock();
  (void)spinner.Stop();
  run.Println(message);
  return deliver(std::move(outcome));
}

void DisplayScanSummary(const RunContext& run, const ScanResult& scan,
                        const TranslateOptions& options) {
  run.Println("");
  run.TPrintln("translate.scan.header");
  run.Println(run.output().Rule(40));
  run.Println(i18n::TWithData("translate.scan.total_source_strings",
                              {{"Count", std::to_string(scan.total_source_strings)}}));
  if (options.all) {
    run.TPrintln("translate.scan.all_mode");
  } else {
    run.Println(i18n::TWithData("translate.scan.new_strings",
                                {{"Count", CountText(scan.new_strings.size())}}));
    run.Println(i18n::TWithData("translate.scan.modified_strings",
                                {{"Count", CountText(scan.modified_strings.size())}}));
  }
  run.Println("");
  run.TPrintln("translate.scan.per_language_header");
  for (const auto& [language, strings] : scan.strings_by_language) {
    run.Println(i18n::TWithData("translate.scan.language_count",
                                {{"Language", language}, {"Count", CountText(strings.size())}}));
  }
  if (scan.strings_by_language.empty()) run.TPrintln("translate.scan.no_translations_needed");
}

}  // namespace velkorin::commands
