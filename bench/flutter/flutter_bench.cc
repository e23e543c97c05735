// Reading a large ARB catalog, editing many values of a large target in place (and through the
// whole-file rewrite that a minified target needs), and the ICU plural filter. Each size runs at
// a tenth and at the full count, so the two times show whether the work stays linear.
//
// Run from a Release build: build-flutter-release/bench/flutter/flutter_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "frameworks/flutter/adapter.h"
#include "frameworks/flutter/icu_plural_filter.h"
#include "frameworks/json/parse.h"

namespace velkorin::frameworks::flutter {
namespace {

std::string Key(int i) { return "message_" + std::to_string(i); }

// An ARB catalog of `count` messages: every fourth with a multi-line metadata object, every
// tenth an ICU plural. `minified` writes it on one line.
std::string MakeCatalog(int count, std::string_view text, bool minified) {
  const char* nl = minified ? "" : "\n";
  const char* in = minified ? "" : "  ";
  std::string out = std::string("{") + nl + in + "\"@@locale\": \"de\"";
  for (int i = 0; i < count; ++i) {
    out += std::string(",") + nl + in + "\"" + Key(i) + "\": \"";
    if (i % 10 == 9) {
      out += "{count, plural, one{# " + std::string(text) + "} few{# x} other{# " +
             std::string(text) + "s}}";
    } else {
      out += std::string(text) + " " + std::to_string(i) + " for {name}";
    }
    out += "\"";
    if (i % 4 == 0) {
      out += std::string(",") + nl + in + "\"@" + Key(i) + "\": {" + nl + in + in +
             "\"description\": \"Shown on screen " + std::to_string(i) + "\"," + nl + in + in +
             "\"placeholders\": {\"name\": {\"example\": \"Ana\"}}" + nl + in + "}";
    }
  }
  out += std::string(nl) + "}" + nl;
  return out;
}

// Translations of every tenth message and `count / 100` new keys.
std::map<std::string, StringEntry> MakeTranslations(int count) {
  std::map<std::string, StringEntry> messages;
  for (int i = 0; i < count; i += 10) {
    messages[Key(i)] =
        StringEntry{.key = Key(i), .value = "Übersetzt \"" + std::to_string(i) + "\""};
  }
  for (int i = 0; i < count / 100; ++i) {
    std::string key = "new_" + std::to_string(i);
    messages[key] = StringEntry{.key = key, .value = "neu", .comment = "added"};
  }
  return messages;
}

void BM_ExtractARB(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string dir = (std::filesystem::temp_directory_path() / "velkorin-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string path = dir + "/app_en.arb";
  const std::string text = MakeCatalog(count, "Message", false);
  std::ofstream(path, std::ios::binary) << text;
  FlutterAdapter adapter(dir);
  for (auto _ : state) {
    auto entries = adapter.ExtractFromFile(path);
    if (!entries || static_cast<int>(entries->size()) != count) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ExtractARB)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The yardstick: the checked JSON parse alone of the same catalog text.
void BM_ParseJSONOnly(benchmark::State& state) {
  const std::string text = MakeCatalog(static_cast<int>(state.range(0)), "Message", false);
  for (auto _ : state) {
    auto parsed = ParseJSON(text);
    if (!parsed) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseJSONOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void EditCatalog(benchmark::State& state, bool minified) {
  const int count = static_cast<int>(state.range(0));
  const std::string text = MakeCatalog(count, "Nachricht", minified);
  const std::map<std::string, StringEntry> messages = MakeTranslations(count);
  for (auto _ : state) {
    auto edit = EditFlutterCatalog(text, "app_de.arb", messages, /*arb=*/true);
    if (!edit || edit->rewritten != minified) state.SkipWithError("edit failed");
    benchmark::DoNotOptimize(edit);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_EditInPlace(benchmark::State& state) { EditCatalog(state, false); }
BENCHMARK(BM_EditInPlace)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RewriteMinified(benchmark::State& state) { EditCatalog(state, true); }
BENCHMARK(BM_RewriteMinified)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ICUFilter(benchmark::State& state) {
  const std::string value =
      "{g, select, female{{n, plural, =0{none} one{# friend} few{# friends} many{# friends} "
      "other{# friends}}} other{{n, plural, one{# friend} other{# friends}}}}";
  for (auto _ : state) {
    ICUFilterResult result = FilterICUPluralCategories(value, "en");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(value.size()));
}
BENCHMARK(BM_ICUFilter);

}  // namespace
}  // namespace velkorin::frameworks::flutter

BENCHMARK_MAIN();
