// The i18next in-place update on a large nested catalog (100k texts, 10k of them updated), set
// against Python's json module reading the same file, in one run. The update reads the target,
// replaces the values inside their lines, checks the edited text by decoding it, and writes it
// (temporary file, fsync, rename); the smaller size shows that the cost grows linearly.
//
// BM_PythonJSONLoad runs the command python3 -c 'import json; json.load(open(...))' as a whole
// process; its "load_seconds" counter is the time of json.load alone, measured inside Python.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frameworks/i18next/catalog.h"

namespace velkorin::frameworks::i18next {
namespace {

// A project folder holding a source and a target catalog of `keys` texts nested three levels
// deep (section, group, key), and `updates` entries that replace every n-th target value.
struct Catalog {
  std::string root;
  std::string source;
  std::string target;
  std::vector<StringEntry> entries;

  ~Catalog() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

std::string KeyName(const char* prefix, int n) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s%04d", prefix, n);
  return buf;
}

std::string CatalogText(int keys, bool minified, const char* language) {
  const std::string nl = minified ? "" : "\n";
  auto indent = [&](int level) { return minified ? std::string() : std::string(2 * level, ' '); };
  const std::string colon = minified ? ":" : ": ";
  std::string out = "{" + nl;
  const int sections = (keys + 99) / 100;
  int written = 0;
  for (int s = 0; s < sections; ++s) {
    out += indent(1) + "\"" + KeyName("section", s) + "\"" + colon + "{" + nl;
    for (int g = 0; g < 10; ++g) {
      out += indent(2) + "\"" + KeyName("group", g) + "\"" + colon + "{" + nl;
      for (int k = 0; k < 10; ++k) {
        out += indent(3) + "\"" + KeyName("key", k) + "\"" + colon + "\"" + language +
               " text number " + std::to_string(written++) + " with {{count}} items\"";
        out += (k < 9 ? "," : "") + nl;
      }
      out += indent(2) + "}" + (g < 9 ? "," : "") + nl;
    }
    out += indent(1) + "}" + (s + 1 < sections ? "," : "") + nl;
  }
  out += "}\n";
  return out;
}

std::unique_ptr<Catalog> MakeCatalog(int keys, int updates, bool minified) {
  auto catalog = std::make_unique<Catalog>();
  std::string pattern = (std::filesystem::temp_directory_path() / "velkorin-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
  catalog->root = pattern;
  std::filesystem::create_directories(catalog->root + "/locales");
  catalog->source = catalog->root + "/locales/en.json";
  catalog->target = catalog->root + "/locales/de.json";
  std::ofstream(catalog->source, std::ios::binary) << CatalogText(keys, false, "English");
  std::ofstream(catalog->target, std::ios::binary) << CatalogText(keys, minified, "German");
  const int step = keys / updates;
  for (int n = 0; n < keys; n += step) {
    const int s = n / 100, g = (n / 10) % 10, k = n % 10;
    catalog->entries.push_back(StringEntry{
        .key = KeyName("section", s) + "." + KeyName("group", g) + "." + KeyName("key", k),
        .value = "Neuer Text Nummer " + std::to_string(n) + " mit {{count}} Dingen & <mehr>"});
  }
  return catalog;
}

void BM_UpdateStrings(benchmark::State& state, bool minified) {
  auto catalog =
      MakeCatalog(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), minified);
  if (!catalog) {
    state.SkipWithError("cannot make the catalog");
    return;
  }
  const I18nextHelper helper(catalog->root);
  const auto size = std::filesystem::file_size(catalog->target);
  for (auto _ : state) {
    auto result = helper.UpdateStrings(catalog->source, "de", catalog->entries);
    if (!result) {
      state.SkipWithError(result.error().Text().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["file_bytes"] = static_cast<double>(size);
}

// Pretty-printed: the values are replaced inside their lines.
void BM_UpdateInPlace(benchmark::State& state) { BM_UpdateStrings(state, false); }
BENCHMARK(BM_UpdateInPlace)
    ->Args({10000, 1000})
    ->Args({100000, 10000})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

// Minified on one line: the line edits cannot reach the values, so the file is rewritten whole
// from its decoded content (pretty-printed after the first round).
void BM_UpdateRewriteWhole(benchmark::State& state) { BM_UpdateStrings(state, true); }
BENCHMARK(BM_UpdateRewriteWhole)
    ->Args({100000, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The check before the first write into a target that does not exist yet: every source key is
// placed by its member path, and none may run through another's text.
void BM_CheckMissingTarget(benchmark::State& state) {
  auto catalog = MakeCatalog(static_cast<int>(state.range(0)), 1, false);
  if (!catalog) {
    state.SkipWithError("cannot make the catalog");
    return;
  }
  const I18nextHelper helper(catalog->root);
  auto entries = helper.ExtractFromFile(catalog->source);
  if (!entries) {
    state.SkipWithError(entries.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    auto unplaced = helper.CheckUpdate(catalog->source, "fr", *entries);
    if (!unplaced || !unplaced->empty()) {
      state.SkipWithError("the check failed or left keys out");
      return;
    }
    benchmark::DoNotOptimize(unplaced);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries->size()));
}
BENCHMARK(BM_CheckMissingTarget)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

std::string Python() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 256> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
  ::pclose(pipe);
  return output;
}

void BM_PythonJSONLoad(benchmark::State& state) {
  auto catalog = MakeCatalog(static_cast<int>(state.range(0)), 1, false);
  if (!catalog) {
    state.SkipWithError("cannot make the catalog");
    return;
  }
  const std::string command =
      Python() + " -c 'import json; json.load(open(\"" + catalog->target + "\"))'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("python3 failed");
      return;
    }
  }
  const std::string timed =
      Run(Python() +
          " -c 'import json, time\nbest = 1e9\nfor _ in range(5):\n"
          "    t = time.perf_counter(); json.load(open(\"" +
          catalog->target + "\")); best = min(best, time.perf_counter() - t)\nprint(best)'");
  state.counters["load_seconds"] = std::atof(timed.c_str());
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(catalog->target));
}
BENCHMARK(BM_PythonJSONLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkorin::frameworks::i18next

BENCHMARK_MAIN();
