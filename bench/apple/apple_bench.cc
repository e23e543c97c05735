// Updating a large string catalog: a generated catalog in Xcode's layout (English source, every
// twentieth string a plural) takes every string's translation into two languages, as the
// write-back of a run hands them over. BM_CatalogUpdate makes one update per language (the
// write-back pooling a language's jobs); BM_CatalogUpdatePerJob one per job of 1,000 strings.
// Each runs at a tenth and at the full 30,000 strings, so the two times show whether the work
// stays linear; BM_CatalogRead and BM_CatalogUpdateText time the two parts of one update.
//
// Counters: "bytes_written" is what the updates of one iteration wrote, "final_bytes" the
// catalog's size after them.
//
// Run from a Release build: build-bench/bench/apple/apple_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frameworks/apple/catalog.h"
#include "frameworks/apple/catalog_update.h"

namespace velkorin::frameworks::apple {
namespace {

// The text of a catalog of `count` strings as Xcode writes it.
std::string MakeCatalog(int count) {
  auto unit = [](const std::string& indent, const std::string& value) {
    return indent + "\"stringUnit\" : {\n" + indent + "  \"state\" : \"translated\",\n" + indent +
           "  \"value\" : \"" + value + "\"\n" + indent + "}\n";
  };
  std::string text = "{\n  \"sourceLanguage\" : \"en\",\n  \"strings\" : {\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "    \"key_" + n + "\" : {\n";
    if (i % 3 == 0) text += "      \"comment\" : \"Shown on screen " + n + "\",\n";
    text += "      \"extractionState\" : \"manual\",\n      \"localizations\" : {\n";
    text += "        \"en\" : {\n";
    if (i % 20 == 19) {
      text += "          \"variations\" : {\n            \"plural\" : {\n";
      text += "              \"one\" : {\n" + unit("                ", "%lld photo in album " + n) +
              "              },\n";
      text += "              \"other\" : {\n" +
              unit("                ", "%lld photos in album " + n) + "              }\n";
      text += "            }\n          }\n";
    } else {
      text += unit("          ", "Message " + n + " with %@ \\/ a path & more text to read");
    }
    text += "        }\n      }\n    }";
    text += i + 1 < count ? ",\n" : "\n";
  }
  text += "  },\n  \"version\" : \"1.0\"\n}";
  return text;
}

struct Catalog {
  std::string dir;
  std::string path;
  std::string text;
  std::vector<StringEntry> entries;
  ~Catalog() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

std::unique_ptr<Catalog> MakeCatalogFile(int count) {
  auto catalog = std::make_unique<Catalog>();
  std::string pattern = (std::filesystem::temp_directory_path() / "velkorin-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
  catalog->dir = pattern;
  catalog->path = catalog->dir + "/Localizable.xcstrings";
  catalog->text = MakeCatalog(count);
  std::ofstream(catalog->path, std::ios::binary) << catalog->text;
  auto entries = ExtractFromStringCatalog(catalog->path);
  if (!entries) return nullptr;
  catalog->entries = std::move(*entries);
  return catalog;
}

// Every entry of `source` translated into `language`.
std::vector<StringEntry> Translated(const std::vector<StringEntry>& source,
                                    const std::string& language) {
  std::vector<StringEntry> out = source;
  for (StringEntry& e : out) e.value = "[" + language + "] " + e.value;
  return out;
}

void RunCatalogUpdate(benchmark::State& state, size_t job_size) {
  const int count = static_cast<int>(state.range(0));
  std::unique_ptr<Catalog> catalog = MakeCatalogFile(count);
  if (!catalog) {
    state.SkipWithError("cannot make the catalog");
    return;
  }
  const std::vector<std::string> languages = {"de", "fr"};
  std::vector<std::vector<StringEntry>> translated;
  for (const std::string& language : languages) {
    translated.push_back(Translated(catalog->entries, language));
  }
  uint64_t written = 0;
  uint64_t final_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(catalog->path, std::ios::binary | std::ios::trunc) << catalog->text;
    written = 0;
    state.ResumeTiming();
    for (size_t l = 0; l < languages.size(); ++l) {
      const std::vector<StringEntry>& all = translated[l];
      for (size_t at = 0; at < all.size(); at += job_size) {
        const size_t end = std::min(all.size(), at + job_size);
        std::vector<StringEntry> job(all.begin() + static_cast<std::ptrdiff_t>(at),
                                     all.begin() + static_cast<std::ptrdiff_t>(end));
        auto result = UpdateStringCatalog(catalog->path, languages[l], job);
        if (!result) {
          state.SkipWithError(result.error().Text().c_str());
          return;
        }
        written += std::filesystem::file_size(catalog->path);
      }
    }
    final_bytes = std::filesystem::file_size(catalog->path);
  }
  state.counters["bytes_written"] = static_cast<double>(written);
  state.counters["final_bytes"] = static_cast<double>(final_bytes);
  state.counters["strings"] = static_cast<double>(catalog->entries.size());
}

void BM_CatalogUpdate(benchmark::State& state) { RunCatalogUpdate(state, SIZE_MAX); }
BENCHMARK(BM_CatalogUpdate)->Arg(3'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

void BM_CatalogUpdatePerJob(benchmark::State& state) { RunCatalogUpdate(state, 1'000); }
BENCHMARK(BM_CatalogUpdatePerJob)->Arg(3'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

// The parts of one update of the whole catalog into one language: reading it (JSON checked,
// tree built) and making its new text.
void BM_CatalogRead(benchmark::State& state) {
  std::unique_ptr<Catalog> catalog = MakeCatalogFile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ReadStringCatalog(catalog->path));
}
BENCHMARK(BM_CatalogRead)->Arg(3'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

void BM_CatalogUpdateText(benchmark::State& state) {
  std::unique_ptr<Catalog> catalog = MakeCatalogFile(static_cast<int>(state.range(0)));
  auto doc = ReadStringCatalog(catalog->path);
  const std::vector<StringEntry> german = Translated(catalog->entries, "de");
  for (auto _ : state) benchmark::DoNotOptimize(UpdateCatalogText(*doc, "de", german));
}
BENCHMARK(BM_CatalogUpdateText)->Arg(3'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkorin::frameworks::apple

BENCHMARK_MAIN();
