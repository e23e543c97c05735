// Lockfile load, lookup and save at project sizes of 100k and 1M strings; the two sizes show
// whether the time grows linearly.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>

#include "bench/generator/project_generator.h"
#include "fileutil/fileutil.h"
#include "lockfile/lockfile.h"
#include "platform/clock.h"

namespace velkorin::lockfile {
namespace {

// One lockfile per size, built once: the record, its text and a file holding it.
struct Fixture {
  std::vector<frameworks::StringEntry> entries;
  std::vector<std::string> ids;
  Lockfile record;
  std::string text;
  std::string dir;
  std::string path;
};

// The fixtures' folders, removed when the program ends.
struct Folders {
  std::vector<std::string> paths;
  ~Folders() {
    std::error_code ec;
    for (const std::string& p : paths) std::filesystem::remove_all(p, ec);
  }
};

const Fixture& FixtureOf(size_t strings) {
  static Folders folders;
  static std::map<size_t, std::unique_ptr<Fixture>> fixtures;
  auto& slot = fixtures[strings];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  Fixture& f = *slot;
  bench::ProjectShape shape;
  shape.strings = strings;
  shape.files = 20;
  f.entries = bench::GenerateEntries(shape);
  for (const auto& e : f.entries) f.ids.push_back(frameworks::UniqueID(e));
  f.record = NewLockfile(platform::SystemClock());
  f.record.SetSourceFiles(f.entries);
  f.record.UpdateEntries(f.entries);
  f.text = *SerializeLockfile(f.record);
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velkorin-lock-bench-XXXXXX").string();
  f.dir = ::mkdtemp(pattern.data());
  folders.paths.push_back(f.dir);
  ::setenv("XDG_CONFIG_HOME", (f.dir + "/config").c_str(), 1);
  f.path = f.dir + "/.velkorin.lock";
  Lockfile copy = f.record;
  (void)SaveLockfile(f.path, copy, platform::SystemClock());
  return f;
}

void SetBytes(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
  state.counters["entries"] = static_cast<double>(f.record.Count());
}

void BM_Parse(benchmark::State& state) {
  const Fixture& f = FixtureOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto lf = ParseLockfile(f.text, f.path);
    benchmark::DoNotOptimize(lf);
  }
  SetBytes(state, f);
}

void BM_Load(benchmark::State& state) {
  const Fixture& f = FixtureOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto lf = RecoverDiskLockfile(f.path, platform::SystemClock());
    if (!lf || !lf->has_value()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(lf);
  }
  SetBytes(state, f);
}

void BM_Serialize(benchmark::State& state) {
  const Fixture& f = FixtureOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto text = SerializeLockfile(f.record);
    benchmark::DoNotOptimize(text);
  }
  SetBytes(state, f);
}

// The whole save: sidecar lock, re-read and merge of the file on disk, serialize, write.
void BM_Save(benchmark::State& state) {
  const Fixture& f = FixtureOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Lockfile lf = f.record;
    state.ResumeTiming();
    auto st = SaveLockfile(f.path, lf, platform::SystemClock());
    if (!st) state.SkipWithError(st.error().Text().c_str());
  }
  SetBytes(state, f);
}

// The write alone (temporary file, flush to disk, rename): the part of a save no format change
// can shorten.
void BM_WriteFile(benchmark::State& state) {
  const Fixture& f = FixtureOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto st = fileutil::WriteFileSecure(f.dir + "/copy.lock", f.text, 0644);
    if (!st) state.SkipWithError(st.error().Text().c_str());
  }
  SetBytes(state, f);
}

void BM_Lookup(benchmark::State& state) {
  const Fixture& f = FixtureOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& id : f.ids) benchmark::DoNotOptimize(f.record.GetStringHash(id));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.ids.size()));
}

void BM_ChangedStrings(benchmark::State& state) {
  const Fixture& f = FixtureOf(static_cast<size_t>(state.range(0)));
  TextByID current;
  for (size_t i = 0; i < f.entries.size(); ++i) current.emplace(f.ids[i], f.entries[i].value);
  for (auto _ : state) benchmark::DoNotOptimize(f.record.GetChangedStrings(current));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * current.size()));
}

void BM_SetSourceFilesAndSourceMap(benchmark::State& state) {
  const Fixture& f = FixtureOf(static_cast<size_t>(state.range(0)));
  Lockfile lf = NewLockfile(platform::SystemClock());
  for (auto _ : state) {
    lf.SetSourceFiles(f.entries);
    benchmark::DoNotOptimize(lf.BuildSourceMap());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.entries.size()));
}

// Every benchmark runs at 100k before any runs at 1M. The 1M fixture leaves hundreds of
// megabytes of freed, already mapped memory in the heap, and a 100k run after it would reuse
// them where a run of the program pays for fresh memory, which would flatter the smaller size.
#define AT(size) ->Arg(size)->Unit(benchmark::kMillisecond)->Iterations(3)
#define EVERY_BENCHMARK_AT(size)         \
  BENCHMARK(BM_Parse) AT(size);          \
  BENCHMARK(BM_Load) AT(size);           \
  BENCHMARK(BM_Serialize) AT(size);      \
  BENCHMARK(BM_Save) AT(size);           \
  BENCHMARK(BM_WriteFile) AT(size);      \
  BENCHMARK(BM_Lookup) AT(size);         \
  BENCHMARK(BM_ChangedStrings) AT(size); \
  BENCHMARK(BM_SetSourceFilesAndSourceMap) AT(size)

EVERY_BENCHMARK_AT(100'000);
EVERY_BENCHMARK_AT(1'000'000);

}  // namespace
}  // namespace velkorin::lockfile

// Each iteration pays for its memory as a run of the program does. By default glibc keeps freed
// blocks of up to 32 MiB for reuse and returns larger ones to the system, so at 100k entries
// (texts of about 17 MB) the later iterations would reuse memory that is already mapped while at
// 1M every iteration maps its memory afresh, and the two sizes would not be compared alike.
// Fixed thresholds make every size take its large blocks from the system and give them back.
int main(int argc, char** argv) {
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
