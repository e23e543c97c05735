// How long generating a project of each layout takes (the set-up cost of the adapter
// benchmarks that use the generator).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/generator/project_generator.h"

namespace velkorin::bench {
namespace {

void BM_GenerateProject(benchmark::State& state, const char* framework) {
  std::string root = (std::filesystem::temp_directory_path() / "velkorin-bench-project").string();
  ProjectShape shape;
  shape.framework = framework;
  shape.strings = static_cast<size_t>(state.range(0));
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto project = GenerateProject(root, shape);
    if (!project) {
      state.SkipWithError(project.error().Text().c_str());
      break;
    }
    bytes = project->bytes;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  std::filesystem::remove_all(root);
}

BENCHMARK_CAPTURE(BM_GenerateProject, android, "android")
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GenerateProject, react, "react")->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GenerateProject, phoenix, "phoenix")
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkorin::bench

BENCHMARK_MAIN();
