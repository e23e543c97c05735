// The scan of a `translate --dry-run` on a large project that is already up to date: every
// string translated in each of 20 target languages and recorded in the lockfile. Each size runs
// at a tenth and at the full count, so the two times show whether the scan stays linear.
//
//   BM_Scan                the scan itself (extraction, lockfile read, 20 x existing keys, needs)
//   BM_DryRunScanSave      what a dry run does after authentication: scan, lockfile save, summary
//   BM_FirstScan           the scan of a project none of whose targets is written yet
//   BM_HalfTranslatedScan  the scan of a project whose targets hold every other string
//   BM_CatalogDryRunScan, BM_CatalogFirstScan  one large string catalog and two languages, at
//                          30k, 200k and 400k strings
//
// Run from a Release build with -DVELKORIN_BENCH=ON: build-*/bench/translate/translate_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "bench/generator/project_generator.h"
#include "commands/shared/run_context.h"
#include "commands/translate/report.h"
#include "commands/translate/scan.h"
#include "lockfile/lockfile.h"
#include "platform/clock.h"
#include "platform/worker_pool.h"

namespace velkorin::commands {
namespace {

const std::vector<std::string>& TwentyLanguages() {
  static const std::vector<std::string> languages{"de", "fr", "es", "it", "pt", "nl", "sv",
                                                  "da", "fi", "nb", "pl", "cs", "hu", "ro",
                                                  "tr", "ru", "uk", "ja", "ko", "zh"};
  return languages;
}

// One generated project per framework, size and share translated, with its lockfile brought up
// to date by a first scan; made once per process in a temporary folder.
class Projects {
 public:
  static Projects& Get() {
    static Projects projects;
    return projects;
  }

  // Makes `framework` at `count` strings in `files` source files, `translated` of them in every
  // target, the working directory; its configuration. With `catalog`, an "ios" project of one
  // string catalog holding two target languages.
  const config::Config& Enter(const std::string& framework, size_t count, double translated = 1.0,
                              size_t files = 4, bool catalog = false) {
    const std::string dir =
        root_ + "/" + framework + "-" + std::to_string(count) + "-" + std::to_string(files) + "-" +
        std::to_string(static_cast<int>(translated * 100)) + (catalog ? "-catalog" : "");
    auto [it, made] = configs_.try_emplace(dir);
    if (made) {
      bench::ProjectShape shape;
      shape.framework = framework;
      shape.strings = count;
      shape.files = files;
      shape.target_languages = TwentyLanguages();
      shape.translated_share = translated;
      if (catalog) {
        shape.catalog = true;
        shape.files = 1;
        shape.target_languages = {"de", "fr"};
      }
      auto project = bench::GenerateProject(dir, shape);
      if (!project) throw std::runtime_error(project.error().Text());
      config::Config& cfg = it->second;
      cfg.version = 1;
      cfg.framework = framework;
      cfg.source_language = "en";
      cfg.target_languages = shape.target_languages;
      cfg.source_paths = project->source_paths;
      (void)::chdir(dir.c_str());
      std::ostringstream out, err;
      platform::IOStreams io;
      io.out = &out;
      io.err = &err;
      const RunContext run(io, platform::SystemClock(), std::make_shared<platform::WorkerPool>());
      ScanOutcome first = ScanStrings(cfg, {}, run);
      if (!first.status) throw std::runtime_error(first.status.error().Text());
      if (auto saved = lockfile::SaveLockfile(".velkorin.lock", *first.result->lockfile,
                                              platform::SystemClock());
          !saved) {
        throw std::runtime_error(saved.error().Text());
      }
    }
    (void)::chdir(dir.c_str());
    return it->second;
  }

 private:
  Projects() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velkorin-bench-translate-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    // The lockfile's save lock lives under the per-user folder: keep it in the temporary one.
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  ~Projects() { std::filesystem::remove_all(root_); }

  std::string root_;
  std::map<std::string, config::Config> configs_;
};

void Report(benchmark::State& state, const ScanResult& scan, size_t languages) {
  size_t queued = 0;
  for (const auto& [language, entries] : scan.strings_by_language) queued += entries.size();
  state.counters["strings"] = static_cast<double>(scan.total_source_strings);
  state.counters["queued"] = static_cast<double>(queued);
  state.counters["strings_x_languages/s"] =
      benchmark::Counter(static_cast<double>(scan.total_source_strings * languages) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// Scans the project of `cfg` once per iteration.
void ScanEachIteration(benchmark::State& state, const config::Config& cfg,
                       const TranslateOptions& options) {
  std::ostringstream out, err;
  platform::IOStreams io;
  io.out = &out;
  io.err = &err;
  const RunContext run(io, platform::SystemClock(), std::make_shared<platform::WorkerPool>());
  ScanResult last;
  for (auto _ : state) {
    ScanOutcome outcome = ScanStrings(cfg, options, run);
    if (!outcome.status) {
      state.SkipWithError(outcome.status.error().Text().c_str());
      return;
    }
    last = std::move(*outcome.result);
  }
  Report(state, last, cfg.target_languages.size());
}

void BM_Scan(benchmark::State& state, const std::string& framework) {
  TranslateOptions options;
  options.dry_run = true;
  ScanEachIteration(state, Projects::Get().Enter(framework, static_cast<size_t>(state.range(0))),
                    options);
}

// The scan of a project of `files` source files no target of which holds anything yet: every
// string is sent to every language, and each target is checked for what it would be handed.
void BM_FirstScan(benchmark::State& state, const std::string& framework, size_t files) {
  ScanEachIteration(state,
                    Projects::Get().Enter(framework, static_cast<size_t>(state.range(0)),
                                          /*translated=*/0.0, files),
                    {});
}

// The dry-run scan of a project whose targets hold every other string: each language is sent
// what its targets lack.
void BM_HalfTranslatedScan(benchmark::State& state, const std::string& framework) {
  TranslateOptions options;
  options.dry_run = true;
  ScanEachIteration(
      state,
      Projects::Get().Enter(framework, static_cast<size_t>(state.range(0)), /*translated=*/0.5),
      options);
}

void BM_DryRunScanSave(benchmark::State& state, const std::string& framework) {
  const config::Config& cfg = Projects::Get().Enter(framework, static_cast<size_t>(state.range(0)));
  TranslateOptions options;
  options.dry_run = true;
  std::ostringstream out, err;
  platform::IOStreams io;
  io.out = &out;
  io.err = &err;
  RunContext run(io, platform::SystemClock(), std::make_shared<platform::WorkerPool>());
  ScanResult last;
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
    out.str("");
    last = std::move(*outcome.result);
  }
  Report(state, last, cfg.target_languages.size());
}

// Every benchmark runs at the tenth before any runs at the full count, so that no smaller run
// reuses the memory a larger one has left mapped in the heap (a run of the program pays for
// fresh memory).
// A string catalog's dry run, half of it translated in each of two languages (extraction, each
// language's keys and the check of its update), and the scan of a full run into a catalog that
// holds no translation yet; apple_bench times the catalog's update itself.
void BM_CatalogDryRunScan(benchmark::State& state) {
  TranslateOptions options;
  options.dry_run = true;
  ScanEachIteration(state,
                    Projects::Get().Enter("ios", static_cast<size_t>(state.range(0)), 0.5,
                                          /*files=*/1, /*catalog=*/true),
                    options);
}

void BM_CatalogFirstScan(benchmark::State& state) {
  ScanEachIteration(state,
                    Projects::Get().Enter("ios", static_cast<size_t>(state.range(0)), 0.0,
                                          /*files=*/1, /*catalog=*/true),
                    {});
}

#define EVERY_BENCHMARK_AT(count)                                                      \
  BENCHMARK_CAPTURE(BM_Scan, android, std::string("android"))                          \
      ->Arg(count)                                                                     \
      ->Unit(benchmark::kMillisecond);                                                 \
  BENCHMARK_CAPTURE(BM_Scan, go_i18n, std::string("go-i18n"))                          \
      ->Arg(count)                                                                     \
      ->Unit(benchmark::kMillisecond);                                                 \
  BENCHMARK_CAPTURE(BM_DryRunScanSave, android, std::string("android"))                \
      ->Arg(count)                                                                     \
      ->Unit(benchmark::kMillisecond);                                                 \
  BENCHMARK_CAPTURE(BM_DryRunScanSave, go_i18n, std::string("go-i18n"))                \
      ->Arg(count)                                                                     \
      ->Unit(benchmark::kMillisecond);                                                 \
  BENCHMARK_CAPTURE(BM_FirstScan, react, std::string("react"), size_t{4})              \
      ->Arg(count)                                                                     \
      ->Unit(benchmark::kMillisecond);                                                 \
  BENCHMARK_CAPTURE(BM_FirstScan, android_one_file, std::string("android"), size_t{1}) \
      ->Arg(count)                                                                     \
      ->Unit(benchmark::kMillisecond);                                                 \
  BENCHMARK_CAPTURE(BM_HalfTranslatedScan, android, std::string("android"))            \
      ->Arg(count)                                                                     \
      ->Unit(benchmark::kMillisecond)

EVERY_BENCHMARK_AT(10000);
EVERY_BENCHMARK_AT(100000);
BENCHMARK(BM_CatalogDryRunScan)->Arg(30'000)->Arg(200'000)->Arg(400'000)->Unit(benchmark::kSecond);
BENCHMARK(BM_CatalogFirstScan)->Arg(30'000)->Arg(200'000)->Arg(400'000)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace velkorin::commands

BENCHMARK_MAIN();
