// Reading a large strings.xml and updating many values of a large target, against xmllint
// --noout (libxml2 checking the same file for well-formedness) as the yardstick. Each size runs
// at a tenth and at the full count, so a look at the two times shows whether work stays linear.
//
// The BM_DryRun* cases time the adapter calls a `translate --dry-run` makes on a generated project
// of 100,000 strings (one strings.xml with plurals and arrays) into four languages that have no
// files yet, and the write-back of every entry to one target, new or half translated.
//
// Run from a Release build: build-bench/bench/android/android_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/generator/project_generator.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/update.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/process.h"
#include "platform/worker_pool.h"

namespace velkorin::frameworks::android {
namespace {

// What the adapters of these benchmarks work with, as a run gives them.
AdapterServices Services() {
  static platform::WorkerPool pool;
  return {pool, platform::SystemClock()};
}

// A strings file of `count` elements: plain strings with comments, markup, entities and
// placeholders, and every tenth element a plurals block.
std::string MakeStringsFile(int count, std::string_view prefix) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources "
      "xmlns:xliff=\"urn:oasis:names:tc:xliff:document:1.2\">\n";
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    if (i % 10 == 9) {
      text += "    <plurals name=\"count_" + n + "\">\n        <item quantity=\"one\">" +
              std::string(prefix) + " one item</item>\n        <item quantity=\"other\">" +
              std::string(prefix) + " %d items</item>\n    </plurals>\n";
      continue;
    }
    if (i % 4 == 0) text += "    <!-- Shown on screen " + n + ". -->\n";
    text += "    <string name=\"key_" + n + "\">" + std::string(prefix) + " message " + n +
            " with <b>bold</b> text, %1$s &amp; <xliff:g id=\"n\" example=\"3\">%2$d</xliff:g> "
            "more</string>\n";
  }
  text += "</resources>\n";
  return text;
}

// A project folder with a source and a target file for each size, made once per process.
class Project {
 public:
  static Project& Get() {
    static Project project;
    return project;
  }
  const std::string& root() const { return root_; }
  std::string Source(int count) const {
    return "s" + std::to_string(count) + "/res/values/strings.xml";
  }
  std::string Target(int count) const {
    return "s" + std::to_string(count) + "/res/values-fr/strings.xml";
  }
  const std::string& TargetText(int count) { return targets_[count]; }

  void Ensure(int count) {
    if (targets_.contains(count)) return;
    Write(Source(count), MakeStringsFile(count, "Source"));
    targets_[count] = MakeStringsFile(count, "Cible");
    Write(Target(count), targets_[count]);
  }

 private:
  Project() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velkorin-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    // Adapters write only inside the working directory.
    (void)::chdir(root_.c_str());
  }
  ~Project() { std::filesystem::remove_all(root_); }
  void Write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(relative).parent_path());
    std::ofstream(relative, std::ios::binary) << text;
  }
  std::string root_;
  std::map<int, std::string> targets_;
};

void BM_ExtractStrings(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  Project& project = Project::Get();
  project.Ensure(count);
  AndroidAdapter adapter(Services());
  size_t entries = 0;
  for (auto _ : state) {
    auto result = adapter.ExtractStrings({project.Source(count)});
    if (!result) state.SkipWithError(result.error().Text().c_str());
    entries = result ? result->size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(project.Source(count))));
}
BENCHMARK(BM_ExtractStrings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_XmllintNoout(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  Project& project = Project::Get();
  project.Ensure(count);
  if (!platform::LookPath("xmllint")) {
    state.SkipWithError("xmllint is not installed");
    return;
  }
  platform::Command cmd;
  cmd.program = "xmllint";
  cmd.args = {"--noout", project.Source(count)};
  for (auto _ : state) {
    platform::RunResult run = platform::Run(platform::Context::Background(), cmd);
    if (!run.status) state.SkipWithError(run.output.c_str());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(project.Source(count))));
}
BENCHMARK(BM_XmllintNoout)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every tenth element of the target gets a new value: strings, and both forms of plurals.
std::vector<StringEntry> Translations(int count) {
  std::vector<StringEntry> entries;
  for (int i = 0; i < count; i += 10) {
    entries.push_back(
        StringEntry{.key = "key_" + std::to_string(i),
                    .value = "Nouveau message " + std::to_string(i) + " & <b>gras</b>"});
  }
  for (int i = 9; i < count; i += 100) {
    entries.push_back(
        StringEntry{.key = "count_" + std::to_string(i), .value = "un", .plural_form = "one"});
  }
  entries.push_back(StringEntry{.key = "brand_new", .value = "Nouveau"});
  return entries;
}

// The whole adapter call: read the target, edit it, write it through a temporary file.
void BM_UpdateStrings(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  Project& project = Project::Get();
  project.Ensure(count);
  std::vector<StringEntry> entries = Translations(count);
  AndroidAdapter adapter(Services());
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(project.Target(count), std::ios::binary) << project.TargetText(count);
    state.ResumeTiming();
    auto result = adapter.UpdateStrings(project.Source(count), "fr", entries);
    if (!result) state.SkipWithError(result.error().Text().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.counters["values"] = static_cast<double>(entries.size());
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(project.TargetText(count).size()));
}
BENCHMARK(BM_UpdateStrings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The text edit alone, without the file system.
void BM_UpdateStringsText(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  std::string target = MakeStringsFile(count, "Cible");
  std::vector<StringEntry> entries = Translations(count);
  for (auto _ : state) benchmark::DoNotOptimize(android::UpdateStringsText(target, entries));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(target.size()));
}
BENCHMARK(BM_UpdateStringsText)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// A generated project (see bench/generator) of `kDryRunStrings` strings with "de" and "fr" half
// translated, made once per process inside the bench's working directory, and its entries.
constexpr size_t kDryRunStrings = 100'000;

class DryRunProject {
 public:
  static DryRunProject& Get() {
    static DryRunProject project;
    return project;
  }
  const std::string& source() const { return source_; }
  const std::vector<std::string>& sources() const { return sources_; }
  const std::vector<StringEntry>& entries() const { return entries_; }
  // Languages without a target file.
  const std::vector<std::string>& new_languages() const { return new_languages_; }
  const std::string& german_text() const { return german_text_; }

 private:
  DryRunProject() {
    Project::Get();  // the temporary working directory
    bench::ProjectShape shape;
    shape.framework = "android";
    shape.strings = kDryRunStrings;
    auto project = bench::GenerateProject("dry-run", shape);
    if (!project) throw std::runtime_error(project.error().Text());
    source_ = "dry-run/" + project->source_paths.at(0);
    sources_ = {source_};
    auto extracted = AndroidAdapter(Services()).ExtractStrings(sources_);
    if (!extracted) throw std::runtime_error(extracted.error().Text());
    entries_ = std::move(*extracted);
    std::ifstream in(TargetPath(source_, "de"), std::ios::binary);
    german_text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string source_;
  std::vector<std::string> sources_;
  std::vector<StringEntry> entries_;
  std::vector<std::string> new_languages_{"es", "it", "ja", "pt"};
  std::string german_text_;
};

void SetSourceBytes(benchmark::State& state, const DryRunProject& project) {
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(project.source())));
}

void BM_DryRunExtractStrings(benchmark::State& state) {
  DryRunProject& project = DryRunProject::Get();
  for (auto _ : state) {
    auto result = AndroidAdapter(Services()).ExtractStrings(project.sources());
    if (!result) state.SkipWithError(result.error().Text().c_str());
    benchmark::DoNotOptimize(result);
  }
  SetSourceBytes(state, project);
}
BENCHMARK(BM_DryRunExtractStrings)->Unit(benchmark::kMillisecond);

void BM_DryRunGetExistingKeys(benchmark::State& state) {
  DryRunProject& project = DryRunProject::Get();
  AndroidAdapter adapter(Services());
  for (auto _ : state) {
    for (const std::string& language : project.new_languages()) {
      auto keys = adapter.GetExistingKeys(project.sources(), language);
      if (!keys) state.SkipWithError(keys.error().Text().c_str());
      benchmark::DoNotOptimize(keys);
    }
  }
}
BENCHMARK(BM_DryRunGetExistingKeys)->Unit(benchmark::kMillisecond);

// One fresh adapter per run, as a command makes it: what the adapter learns of the source on the
// first call is part of the time.
void BM_DryRunCheckUpdate(benchmark::State& state) {
  DryRunProject& project = DryRunProject::Get();
  for (auto _ : state) {
    AndroidAdapter adapter(Services());
    for (const std::string& language : project.new_languages()) {
      auto unplaced = adapter.CheckUpdate(project.source(), language, project.entries());
      if (!unplaced) state.SkipWithError(unplaced.error().Text().c_str());
      benchmark::DoNotOptimize(unplaced);
    }
  }
}
BENCHMARK(BM_DryRunCheckUpdate)->Unit(benchmark::kMillisecond);

// The same check against the two languages that have a half-translated file.
void BM_DryRunCheckUpdateExisting(benchmark::State& state) {
  DryRunProject& project = DryRunProject::Get();
  for (auto _ : state) {
    AndroidAdapter adapter(Services());
    for (const char* language : {"de", "fr"}) {
      auto unplaced = adapter.CheckUpdate(project.source(), language, project.entries());
      if (!unplaced) state.SkipWithError(unplaced.error().Text().c_str());
      benchmark::DoNotOptimize(unplaced);
    }
  }
  SetSourceBytes(state, project);
}
BENCHMARK(BM_DryRunCheckUpdateExisting)->Unit(benchmark::kMillisecond);

// Every adapter call of the dry run, in order.
void BM_DryRunAdapterCalls(benchmark::State& state) {
  DryRunProject& project = DryRunProject::Get();
  for (auto _ : state) {
    AndroidAdapter adapter(Services());
    auto entries = adapter.ExtractStrings(project.sources());
    if (!entries) state.SkipWithError(entries.error().Text().c_str());
    for (const std::string& language : project.new_languages()) {
      auto keys = adapter.GetExistingKeys(project.sources(), language);
      if (!keys) state.SkipWithError(keys.error().Text().c_str());
      benchmark::DoNotOptimize(keys);
    }
    for (const std::string& language : project.new_languages()) {
      auto unplaced = adapter.CheckUpdate(project.source(), language, *entries);
      if (!unplaced) state.SkipWithError(unplaced.error().Text().c_str());
      benchmark::DoNotOptimize(unplaced);
    }
  }
  SetSourceBytes(state, project);
}
BENCHMARK(BM_DryRunAdapterCalls)->Unit(benchmark::kMillisecond);

// The write-back of every entry to a language without a file: the whole file is generated.
void BM_DryRunWriteBackNew(benchmark::State& state) {
  DryRunProject& project = DryRunProject::Get();
  const std::string target = TargetPath(project.source(), "es");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
    auto result =
        AndroidAdapter(Services()).UpdateStrings(project.source(), "es", project.entries());
    if (!result) state.SkipWithError(result.error().Text().c_str());
    benchmark::DoNotOptimize(result);
  }
  std::filesystem::remove(target);
  SetSourceBytes(state, project);
}
BENCHMARK(BM_DryRunWriteBackNew)->Unit(benchmark::kMillisecond);

// The write-back of every entry to the half-translated "de": half replaced, half appended.
void BM_DryRunWriteBackExisting(benchmark::State& state) {
  DryRunProject& project = DryRunProject::Get();
  const std::string target = TargetPath(project.source(), "de");
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(target, std::ios::binary | std::ios::trunc) << project.german_text();
    state.ResumeTiming();
    auto result =
        AndroidAdapter(Services()).UpdateStrings(project.source(), "de", project.entries());
    if (!result) state.SkipWithError(result.error().Text().c_str());
    benchmark::DoNotOptimize(result);
  }
  std::ofstream(target, std::ios::binary | std::ios::trunc) << project.german_text();
  SetSourceBytes(state, project);
}
BENCHMARK(BM_DryRunWriteBackExisting)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkorin::frameworks::android

BENCHMARK_MAIN();
