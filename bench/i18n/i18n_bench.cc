// Catalog choice (Init) and message lookup. Init runs once per process, lookups run for every
// text a command prints; the decoding benchmark shows what parsing catalogs at start-up would
// cost instead of the compiled table.
#include <benchmark/benchmark.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "i18n/catalog_format.h"
#include "i18n/i18n.h"
#include "i18n/seams.h"
#include "platform/scoped_override.h"

namespace velkorin::i18n {
namespace {

void UseEnv(std::map<std::string, std::string, std::less<>> env) {
  seams().lookup_env = [env = std::move(env)](std::string_view name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
}

void InitWith(benchmark::State& state, const char* variable, const char* value) {
  platform::ScopedOverride scoped(seams(), seams());
  UseEnv({{variable, value}});
  std::ostringstream err;
  for (auto _ : state) {
    Init(err);
    benchmark::DoNotOptimize(Language());
  }
}

// English: no ICU at all.
void BM_InitEnglish(benchmark::State& state) { InitWith(state, "LANG", "en_US.UTF-8"); }
BENCHMARK(BM_InitEnglish);

// A bare language, the usual LANG case: the build-time table answers.
void BM_InitBareLanguage(benchmark::State& state) { InitWith(state, "LANG", "de_DE.UTF-8"); }
BENCHMARK(BM_InitBareLanguage);

// A full tag: ICU's LocaleMatcher over the 60 catalogs (its data already loaded after the
// first round; the first use in a process costs about 2-3 ms more).
void BM_InitMatching(benchmark::State& state) { InitWith(state, "VELKORIN_LANG", "de-AT"); }
BENCHMARK(BM_InitMatching);

void BM_DecodeCatalog(benchmark::State& state) {
  nlohmann::json doc = nlohmann::json::array();
  for (int i = 0; i < state.range(0); ++i) {
    doc.push_back({{"id", "command.area.message_" + std::to_string(i)},
                   {"translation", "A message text of ordinary length with {{.Name}} in it."}});
  }
  std::string text = doc.dump(2);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeCatalog(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeCatalog)->Arg(530);

void LookupWith(benchmark::State& state, const char* lang, const char* id) {
  platform::ScopedOverride scoped(seams(), seams());
  UseEnv({{"LANG", lang}});
  std::ostringstream err;
  Init(err);
  for (auto _ : state) benchmark::DoNotOptimize(T(id));
}

void BM_TEnglish(benchmark::State& state) { LookupWith(state, "en_US.UTF-8", "cobra.usage"); }
BENCHMARK(BM_TEnglish);

// The chosen catalog lacks the text: the English one is searched second.
void BM_TFallbackToEnglish(benchmark::State& state) {
  LookupWith(state, "de_DE.UTF-8", "cobra.usage");
}
BENCHMARK(BM_TFallbackToEnglish);

void BM_TUnknownId(benchmark::State& state) { LookupWith(state, "de_DE.UTF-8", "no.such.id"); }
BENCHMARK(BM_TUnknownId);

void BM_TWithData(benchmark::State& state) {
  platform::ScopedOverride scoped(seams(), seams());
  UseEnv({{"LANG", "en_US.UTF-8"}});
  std::ostringstream err;
  Init(err);
  const Data data = {{"CommandPath", "velkorin translate"}};
  for (auto _ : state) benchmark::DoNotOptimize(TWithData("cobra.additional_help", data));
}
BENCHMARK(BM_TWithData);

}  // namespace
}  // namespace velkorin::i18n

BENCHMARK_MAIN();
