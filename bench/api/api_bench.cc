// A finished job's result, the largest reply the service sends, decoded and then packed to be
// held until its language is written: a job of 1,000 and of 10,000 strings (a chunk's worth and
// ten), each with a comment, a third with a placeholder, a few plural and array items; the two
// sizes show whether the time grows linearly.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "api/packed_translations.h"
#include "api/types.h"

namespace velkorin::api {
namespace {

std::string ResultText(size_t strings) {
  TranslateResultResponse result;
  result.job_id = "job-0123456789abcdef";
  for (size_t i = 0; i < strings; ++i) {
    StringItem item;
    item.key = "screen_" + std::to_string(i / 50) + ".label_" + std::to_string(i);
    item.value = "Übersetzter Text Nummer " + std::to_string(i) + " mit \"Anführungszeichen\"";
    item.comment = "Shown on screen " + std::to_string(i / 50);
    if (i % 3 == 0) item.placeholders.push_back({"%1$s", "Anna", "1"});
    result.translations.strings.push_back(std::move(item));
    if (i % 100 == 0) {
      PluralItem plural;
      plural.key = "items_" + std::to_string(i);
      plural.forms = {{"one", "%d Eintrag"}, {"other", "%d Einträge"}};
      result.translations.plurals.push_back(std::move(plural));
      result.translations.arrays.push_back({"list_" + std::to_string(i), "", {"a", "b", "c"}});
    }
  }
  const auto words = static_cast<int64_t>(strings * 5);
  result.word_usage = {words, 10, words + 10};
  result.cost = {120, 0.02, "USD"};
  return ToJSON(result);
}

void BM_DecodeResult(benchmark::State& state) {
  const std::string text = ResultText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    TranslateResultResponse result;
    if (!FromJSON(text, result)) state.SkipWithError("the result did not decode");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeResult)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PackResult(benchmark::State& state) {
  TranslateResultResponse result;
  if (!FromJSON(ResultText(static_cast<size_t>(state.range(0))), result)) {
    state.SkipWithError("the result did not decode");
  }
  for (auto _ : state) {
    PackedTranslations packed(result.translations);
    benchmark::DoNotOptimize(packed);
  }
}
BENCHMARK(BM_PackResult)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velkorin::api

BENCHMARK_MAIN();
