// Start-up of the built binary: each iteration starts `velkorin <args>` (posix_spawn, its
// output to /dev/null) and waits for it, so a figure is the cost of one whole run of a command
// that does little beyond starting: loading, initialisation and exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the binary with `args` once; false when it could not start or did not exit with 0.
bool RunOnce(const std::vector<std::string>& args) {
  std::vector<std::string> text{VELKORIN_EXECUTABLE};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Run(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    if (!RunOnce(args)) {
      state.SkipWithError("velkorin did not run to a clean exit");
      break;
    }
  }
}

void BM_Version(benchmark::State& state) { Run(state, {"--version"}); }
void BM_Help(benchmark::State& state) { Run(state, {"help"}); }
void BM_CompletionBash(benchmark::State& state) { Run(state, {"completion", "bash"}); }

// A fixed count keeps runs comparable; wall time is what a user waits for.
BENCHMARK(BM_Version)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Help)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompletionBash)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
