// The steps of `translate` whose cost grows with the project, on generated projects:
//
//   BM_WriteBack       every result of a 100k-string Android project in 10 languages, decoded,
//                      written into targets that do not exist yet (one job per 400 strings)
//   BM_DryRun          what `translate --dry-run` does after authentication (scan, lockfile
//                      save, summary): 100k Android strings with 4 targets that have no files,
//                      and a 50k-entry Phoenix project with 4 targets
//   BM_ClosingCounts   the summary's counts and the check that every job was written, after a
//                      20k-string Android project was written whole into 5 languages
//
// Run from a Release build with -DVELKORIN_BENCH=ON: build-*/bench/writeback/writeback_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "api/grouping.h"
#include "bench/generator/project_generator.h"
#include "commands/shared/run_context.h"
#include "commands/translate/jobs.h"
#include "commands/translate/report.h"
#include "commands/translate/scan.h"
#include "commands/translate/writeback.h"
#include "lockfile/lockfile.h"
#include "platform/clock.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kTenLanguages = {"de", "fr", "es", "it", "pt",
                                                "nl", "sv", "da", "fi", "pl"};
const std::vector<std::string> kFourLanguages = {"de", "fr", "es", "it"};

// A generated project without target files as the working directory, made once per name.
class Projects {
 public:
  static Projects& Get() {
    static Projects projects;
    return projects;
  }

  const config::Config& Enter(const std::string& framework, size_t count,
                              const std::vector<std::string>& languages) {
    const std::string dir = root_ + "/" + framework + "-" + std::to_string(count) + "x" +
                            std::to_string(languages.size());
    auto [it, made] = configs_.try_emplace(dir);
    if (made) {
      bench::ProjectShape shape;
      shape.framework = framework;
      shape.strings = count;
      shape.files = 1;
      shape.target_languages = languages;
      shape.translated_share = 0;
      auto project = bench::GenerateProject(dir, shape);
      if (!project) throw std::runtime_error(project.error().Text());
      config::Config& cfg = it->second;
      cfg.version = 1;
      cfg.framework = framework;
      cfg.source_language = "en";
      cfg.target_languages = languages;
      cfg.source_paths = project->source_paths;
    }
    (void)::chdir(dir.c_str());
    return it->second;
  }

 private:
  Projects() {
    std::string pattern = (fs::temp_directory_path() / "velkorin-bench-writeback-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    // The lockfile's save lock lives under the per-user folder: keep it in the temporary one.
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  ~Projects() { fs::remove_all(root_); }

  std::string root_;
  std::map<std::string, config::Config> configs_;
};

// The result the service would give a job: every text sent, translated.
api::TranslateResultResponse ResultOf(const PendingJobInput& job) {
  api::TranslateResultResponse result;
  result.job_id = job.job_key.Label();
  result.translations = api::GroupStrings(job.entries);
  const std::string mark = "[" + job.job_key.language + "] ";
  for (api::StringItem& s : result.translations.strings) s.value = mark + s.value;
  for (api::PluralItem& p : result.translations.plurals) {
    for (auto& [form, text] : p.forms) text = mark + text;
  }
  for (api::ArrayItem& a : result.translations.arrays) {
    for (std::string& item : a.items) item = mark + item;
  }
  return result;
}

struct NullStreams {
  std::ostringstream out, err;
  platform::IOStreams io() {
    platform::IOStreams io;
    io.out = &out;
    io.err = &err;
    return io;
  }
};

// The scan of a full run of `cfg`; none, with the benchmark marked as skipped, when it fails.
std::optional<ScanResult> ScanOrSkip(benchmark::State& state, const config::Config& cfg,
                                     const RunContext& run) {
  ScanOutcome scanned = ScanStrings(cfg, {}, run);
  if (!scanned.status) {
    state.SkipWithError(scanned.status.error().Text().c_str());
    return std::nullopt;
  }
  return std::move(scanned.result);
}

void BM_WriteBack(benchmark::State& state) {
  const config::Config& cfg = Projects::Get().Enter("android", 100'000, kTenLanguages);
  NullStreams streams;
  RunContext run(streams.io(), platform::SystemClock(), std::make_shared<platform::WorkerPool>());
  std::optional<ScanResult> scanned = ScanOrSkip(state, cfg, run);
  if (!scanned) return;
  ScanResult& scan = *scanned;
  SentByJob sent_by_job;
  ResultsMap decoded;
  for (PlannedJob& job : PlanPendingJobs(scan.strings_by_language)) {
    decoded.emplace(job.job_key, ResultOf(job.Input()));
    sent_by_job.emplace(job.job_key, std::move(job.entries));
  }
  api::SourceMap source_map;
  for (auto& [id, file] : scan.lockfile->BuildSourceMap()) source_map.emplace(id, file);
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResultsMap results = decoded;
    for (const std::string& language : kTenLanguages) {
      fs::remove_all("app/src/main/res/values-" + language);
    }
    state.ResumeTiming();
    WriteTranslationsOutcome outcome =
        WriteTranslations(run, *scan.adapter, source_map, cfg.source_paths.front(), sent_by_job,
                          scan.needed_by_language, results);
    if (outcome.written_keys.size() != decoded.size()) {
      state.SkipWithError(("not every job was written:\n" + streams.out.str()).c_str());
      return;
    }
    state.PauseTiming();
    bytes = 0;
    for (const std::string& file : outcome.files_updated) bytes += fs::file_size(file);
    streams.out.str("");
    state.ResumeTiming();
  }
  state.counters["jobs"] = static_cast<double>(decoded.size());
  state.counters["target_bytes"] = static_cast<double>(bytes);
}

void BM_DryRun(benchmark::State& state, const std::string& framework, size_t count) {
  const config::Config& cfg = Projects::Get().Enter(framework, count, kFourLanguages);
  TranslateOptions options;
  options.dry_run = true;
  NullStreams streams;
  RunContext run(streams.io(), platform::SystemClock(), std::make_shared<platform::WorkerPool>());
  for (auto _ : state) {
    ScanOutcome outcome = ScanStrings(cfg, options, run);
    if (!outcome.status) {
      state.SkipWithError(outcome.status.error().Text().c_str());
      return;
    }
    if (auto saved =
            lockfile::SaveLockfile(".velkorin.lock", *outcome.result->lockfile, run.clock());
        !saved) {
      state.SkipWithError(saved.error().Text().c_str());
      return;
    }
    DisplayScanSummary(run, *outcome.result, options);
    streams.out.str("");
  }
  state.counters["strings"] = static_cast<double>(count);
}

// The counts the end of a run prints: the summary and the check that every job was written,
// for a 20k-string project written whole into 5 languages.
void BM_ClosingCounts(benchmark::State& state) {
  const config::Config& cfg =
      Projects::Get().Enter("android", 20'000, {"de", "fr", "es", "it", "ja"});
  NullStreams streams;
  RunContext run(streams.io(), platform::SystemClock(), std::make_shared<platform::WorkerPool>());
  std::optional<ScanResult> scanned = ScanOrSkip(state, cfg, run);
  if (!scanned) return;
  const ScanResult& scan = *scanned;
  WriteResult written;
  written.written_langs = PendingJobKeys(scan.strings_by_language);
  int64_t counted = 0;
  for (auto _ : state) {
    counted = BuildTranslateSummaryCounts(scan, written).strings_translated;
    benchmark::DoNotOptimize(UnwrittenJobsError(scan, written));
  }
  state.counters["strings"] = static_cast<double>(counted);
}

BENCHMARK(BM_WriteBack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClosingCounts)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DryRun, android_100k, std::string("android"), size_t{100'000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DryRun, phoenix_50k, std::string("phoenix"), size_t{50'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkorin::commands

BENCHMARK_MAIN();
