// Reading large catalogs of the three JSON formats (i18next, go-i18n, Flutter ARB) set against
// Python's json.load of the same file, measured in the same run. Each format runs at 100k and
// at 1M keys (the 1M files are 60 to 110 MB), so the two times show that reading stays linear;
// the i18next catalog puts a tenth of its keys in each of ten objects, the case that a reader
// checking duplicates with a scan per member makes quadratic.
//
// Counters: "python_s" is json.load alone (best of three, timed inside Python); "ratio" is our
// time over it.
//
// Run from a Release build: build-bench/bench/catalog_read/catalog_read_bench
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "frameworks/flutter/adapter.h"
#include "frameworks/goi18n/adapter.h"
#include "frameworks/i18next/catalog.h"
#include "platform/clock.h"
#include "platform/worker_pool.h"

namespace velkorin::frameworks {
namespace {

// What the adapters of these benchmarks work with, as a run gives them.
AdapterServices Services() {
  static platform::WorkerPool pool;
  return {pool, platform::SystemClock()};
}

// A folder with one catalog, removed at the end.
struct TempCatalog {
  std::string dir;
  std::string path;
  size_t bytes = 0;
  ~TempCatalog() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

bool MakeCatalog(TempCatalog& catalog, const std::string& name, const std::string& text) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velkorin-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  catalog.dir = pattern;
  catalog.path = catalog.dir + "/" + name;
  std::ofstream(catalog.path, std::ios::binary) << text;
  catalog.bytes = text.size();
  return true;
}

std::string Text(int n) {
  return "Text number " + std::to_string(n) + " with {{count}} items and a little more to read";
}

// Ten objects of keys/10 members each; every tenth key is a plural form.
std::string I18nextText(int keys) {
  std::string out = "{\n";
  const int per = keys / 10;
  for (int s = 0; s < 10; ++s) {
    out += "  \"section" + std::to_string(s) + "\": {\n";
    for (int k = 0; k < per; ++k) {
      out += "    \"key" + std::to_string(k) + (k % 10 == 9 ? "_one" : "") + "\": \"" +
             Text(s * per + k) + "\"" + (k + 1 < per ? ",\n" : "\n");
    }
    out += std::string("  }") + (s < 9 ? ",\n" : "\n");
  }
  return out + "}\n";
}

std::string GoI18nText(int keys) {
  std::string out = "[\n";
  for (int k = 0; k < keys; ++k) {
    out += "  {\n    \"id\": \"message_" + std::to_string(k) + "\",\n";
    if (k % 4 == 0) out += "    \"description\": \"Shown on screen " + std::to_string(k) + "\",\n";
    if (k % 10 == 9) {
      out += "    \"translation\": {\n      \"one\": \"{{.Count}} item\",\n      \"other\": \"" +
             Text(k) + "\"\n    }\n";
    } else {
      out += "    \"translation\": \"" + Text(k) + " %d\"\n";
    }
    out += std::string("  }") + (k + 1 < keys ? ",\n" : "\n");
  }
  return out + "]\n";
}

std::string ARBText(int keys) {
  std::string out = "{\n  \"@@locale\": \"en\"";
  for (int k = 0; k < keys; ++k) {
    out += ",\n  \"message_" + std::to_string(k) + "\": \"" + Text(k) + " for {name}\"";
    if (k % 4 == 0) {
      out += ",\n  \"@message_" + std::to_string(k) +
             "\": {\n    \"description\": \"Shown on screen\",\n"
             "    \"placeholders\": {\"name\": {\"example\": \"Ana\"}}\n  }";
    }
  }
  return out + "\n}\n";
}

std::string Python() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// json.load of `path` in seconds, best of three, timed inside Python.
double PythonLoadSeconds(const std::string& path) {
  const std::string command =
      Python() +
      " -I -S -c 'import json, time, sys\nbest = 1e9\nfor _ in range(3):\n"
      "    t = time.perf_counter()\n    with open(sys.argv[1], encoding=\"utf-8\") as f:"
      " json.load(f)\n    best = min(best, time.perf_counter() - t)\nprint(best)' '" +
      path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::string output;
  std::array<char, 128> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
  ::pclose(pipe);
  return std::atof(output.c_str());
}

// Times `read` (which returns the number of entries, or -1 on failure) on the catalog made by
// `make`, beside Python's json.load of the same file.
void ReadCatalog(benchmark::State& state, const std::string& name,
                 const std::function<std::string(int)>& make,
                 const std::function<long(const std::string& dir, const std::string&)>& read) {
  TempCatalog catalog;
  if (!MakeCatalog(catalog, name, make(static_cast<int>(state.range(0))))) {
    state.SkipWithError("cannot make the catalog");
    return;
  }
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const long entries = read(catalog.dir, catalog.path);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (entries <= 0) {
      state.SkipWithError("read failed");
      return;
    }
  }
  const double python = PythonLoadSeconds(catalog.path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(catalog.bytes));
  state.counters["file_MB"] = static_cast<double>(catalog.bytes) / 1e6;
  state.counters["best_s"] = best;
  state.counters["python_s"] = python;
  state.counters["ratio"] = python > 0 ? best / python : 0;
}

void BM_ReadI18next(benchmark::State& state) {
  ReadCatalog(state, "en.json", I18nextText, [](const std::string& dir, const std::string& path) {
    auto entries = i18next::I18nextHelper(dir).ExtractFromFile(path);
    return entries ? static_cast<long>(entries->size()) : -1L;
  });
}

void BM_ReadGoI18n(benchmark::State& state) {
  ReadCatalog(state, "en.json", GoI18nText, [](const std::string& dir, const std::string& path) {
    auto entries = goi18n::GoI18nAdapter(Services(), dir).ExtractFromFile(path);
    return entries ? static_cast<long>(entries->size()) : -1L;
  });
}

void BM_ReadFlutterARB(benchmark::State& state) {
  ReadCatalog(state, "app_en.arb", ARBText, [](const std::string& dir, const std::string& path) {
    auto entries = flutter::FlutterAdapter(dir).ExtractFromFile(path);
    return entries ? static_cast<long>(entries->size()) : -1L;
  });
}

BENCHMARK(BM_ReadI18next)->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGoI18n)->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFlutterARB)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkorin::frameworks

BENCHMARK_MAIN();
