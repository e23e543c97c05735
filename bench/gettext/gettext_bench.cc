// Reading and updating a 50,000-entry PO target file, against msgcat reading and writing the
// same file in the same run. The update rewrites every value in place (the file already holds
// every string) or, with half the strings translated, rewrites half and appends the rest. Both
// sides are measured in wall-clock time and include writing the file; msgcat's time includes
// starting the process.
//
// The BM_DryRun* cases time the adapter calls a `translate --dry-run` makes on a generated
// Phoenix project (50,000 strings, German and French targets half translated): the template
// read, the existing keys of each target, and the check of each target with every entry to
// send; BM_ProjectUpdateAll writes every entry back into one target.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "bench/generator/project_generator.h"
#include "frameworks/gettext/adapter.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/update.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/scoped_override.h"
#include "platform/warnings.h"
#include "platform/worker_pool.h"

namespace velkorin::frameworks::gettext {
namespace {

// What the adapters of these benchmarks work with, as a run gives them.
AdapterServices Services() {
  static platform::WorkerPool pool;
  return {pool, platform::SystemClock()};
}

constexpr size_t kEntries = 50'000;

constexpr const char* kWords[] = {"account", "order",   "invoice", "payment", "cart",
                                  "product", "profile", "message", "setting", "report"};

// A fresh temporary folder named after `name`, removed when the program ends.
std::string MakeTempRoot(const std::string& name) {
  struct Roots {
    std::vector<std::string> paths;
    ~Roots() {
      std::error_code ec;
      for (const std::string& path : paths) std::filesystem::remove_all(path, ec);
    }
  };
  static Roots roots;
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  roots.paths.emplace_back(::mkdtemp(pattern.data()));
  return roots.paths.back();
}

// One generated file pair per translated share (in percent), built once.
struct Fixture {
  std::string root;
  std::string source;
  std::string target;
  std::string target_text;
  std::vector<StringEntry> translations;
};

void WriteAll(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A real-looking template and German target: references and flags on every entry, extracted
// comments, plurals, values over several lines, a few fuzzy entries; the target holds the
// first `translated` entries.
void Generate(Fixture& f, size_t translated) {
  std::string pot = "msgid \"\"\nmsgstr \"\"\n\n";
  std::string po =
      "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
  for (size_t i = 0; i < kEntries; ++i) {
    const std::string word = kWords[i % std::size(kWords)];
    const std::string n = std::to_string(i);
    std::string head;
    if (i % 3 == 0) head += "#. Shown on the " + word + " page\n";
    head += "#: lib/shop_web/live/" + word + "_live.ex:" + std::to_string(10 + i % 500) + "\n";
    std::string flags = "#, elixir-autogen, elixir-format\n";
    std::string entry_pot, entry_po;
    if (i % 20 == 0) {
      const std::string msgid = "%{count} " + word + " selected (" + n + ")";
      const std::string plural = "%{count} " + word + "s selected (" + n + ")";
      entry_pot = "msgid \"" + msgid + "\"\nmsgid_plural \"" + plural +
                  "\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n";
      entry_po = "msgid \"" + msgid + "\"\nmsgid_plural \"" + plural + "\"\nmsgstr[0] \"%{count} " +
                 word + " ausgew\u00e4hlt\"\nmsgstr[1] \"%{count} " + word + " ausgew\u00e4hlt\"\n";
    } else if (i % 20 == 1) {
      const std::string msgid = "Your " + word + " number " + n + " was saved.\\n";
      entry_pot =
          "msgid \"\"\n\"" + msgid + "\"\n\"Check it on the " + word + " page.\"\nmsgstr \"\"\n";
      entry_po = "msgid \"\"\n\"" + msgid + "\"\n\"Check it on the " + word +
                 " page.\"\nmsgstr \"\"\n\"Ihr " + word + " Nummer " + n +
                 " wurde gespeichert.\\n\"\n\"Pr\u00fcfen Sie es auf der Seite.\"\n";
    } else {
      const std::string msgid = "Open the " + word + " list " + n;
      entry_pot = "msgid \"" + msgid + "\"\nmsgstr \"\"\n";
      entry_po =
          "msgid \"" + msgid + "\"\nmsgstr \"\u00d6ffnen Sie die " + word + "-Liste " + n + "\"\n";
    }
    if (i % 50 == 7) flags = "#, elixir-autogen, elixir-format, fuzzy\n";
    pot += head + "#, elixir-autogen, elixir-format\n" + entry_pot + "\n";
    if (i < translated) po += head + flags + entry_po + "\n";
  }
  f.source = f.root + "/priv/gettext/default.pot";
  f.target = PhoenixTargetPath(f.source, "de");
  WriteAll(f.source, pot);
  WriteAll(f.target, po);
  f.target_text = po;
}

const Fixture& FixtureOf(int64_t translated_percent) {
  static std::map<int64_t, std::unique_ptr<Fixture>> fixtures;
  auto& slot = fixtures[translated_percent];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  Fixture& f = *slot;
  f.root = MakeTempRoot("velkorin-gettext-bench");
  Generate(f, kEntries * static_cast<size_t>(translated_percent) / 100);
  auto strings = PhoenixAdapter(Services()).ExtractStrings({f.source});
  if (!strings) {
    std::fprintf(stderr, "cannot read %s: %s\n", f.source.c_str(), strings.error().Text().c_str());
    std::abort();
  }
  f.translations = std::move(*strings);
  for (StringEntry& e : f.translations) e.value = "Neu: " + e.value;
  return f;
}

void SetCounters(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.target_text.size()));
  state.counters["file_bytes"] = static_cast<double>(f.target_text.size());
}

// What the translate run does with a target file: read its translated keys, then update it.
void BM_VelkorinReadAndUpdate(benchmark::State& state) {
  const Fixture& f = FixtureOf(state.range(0));
  platform::ScopedOverride quiet(platform::warning_sink(),
                                 platform::WarningSink([](std::string_view) {}));
  PhoenixAdapter adapter(Services(), f.root);
  for (auto _ : state) {
    state.PauseTiming();
    WriteAll(f.target, f.target_text);
    state.ResumeTiming();
    auto keys = adapter.GetExistingKeys({f.source}, "de");
    auto result = adapter.UpdateStrings(f.source, "de", f.translations);
    if (!keys || !result) state.SkipWithError("read or update failed");
    benchmark::DoNotOptimize(result);
  }
  SetCounters(state, f);
}
BENCHMARK(BM_VelkorinReadAndUpdate)
    ->Arg(100)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The parse alone, from text in memory.
void BM_VelkorinParse(benchmark::State& state) {
  const Fixture& f = FixtureOf(state.range(0));
  for (auto _ : state) {
    auto entries = ParseRawPOEntries(f.target_text);
    benchmark::DoNotOptimize(entries);
  }
  SetCounters(state, f);
}
BENCHMARK(BM_VelkorinParse)->Arg(100)->Unit(benchmark::kMillisecond);

// The steps apart: the existing keys, and the update of the text in memory (no file written).
void BM_VelkorinExistingKeys(benchmark::State& state) {
  const Fixture& f = FixtureOf(state.range(0));
  platform::ScopedOverride quiet(platform::warning_sink(),
                                 platform::WarningSink([](std::string_view) {}));
  PhoenixAdapter adapter(Services(), f.root);
  WriteAll(f.target, f.target_text);
  for (auto _ : state) {
    auto keys = adapter.GetExistingKeys({f.source}, "de");
    benchmark::DoNotOptimize(keys);
  }
  SetCounters(state, f);
}
BENCHMARK(BM_VelkorinExistingKeys)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_VelkorinUpdateText(benchmark::State& state) {
  const Fixture& f = FixtureOf(state.range(0));
  platform::ScopedOverride quiet(platform::warning_sink(),
                                 platform::WarningSink([](std::string_view) {}));
  for (auto _ : state) {
    auto result = UpdatePOText(f.target_text, "de", f.translations, f.target,
                               ReadPoClock(platform::SystemClock()));
    benchmark::DoNotOptimize(result);
  }
  SetCounters(state, f);
}
BENCHMARK(BM_VelkorinUpdateText)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

// msgcat reading the same file and writing it out again.
void BM_MsgcatReadAndWrite(benchmark::State& state) {
  const Fixture& f = FixtureOf(state.range(0));
  if (!platform::LookPath("msgcat")) {
    state.SkipWithError("msgcat is not installed");
    return;
  }
  platform::Command cmd;
  cmd.program = "msgcat";
  cmd.args = {f.target, "-o", f.root + "/msgcat-out.po"};
  cmd.output = platform::Command::Output::kSeparate;
  WriteAll(f.target, f.target_text);
  for (auto _ : state) {
    platform::RunResult run = platform::Run(platform::Context::Background(), cmd);
    if (!run.status) state.SkipWithError(run.error_output.c_str());
  }
  SetCounters(state, f);
}
BENCHMARK(BM_MsgcatReadAndWrite)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The generated project of the dry run cases, made once.
struct Project {
  std::string root;
  std::string source;
  std::string target_de;
  std::string target_de_text;
  std::vector<StringEntry> entries;
};

const Project& GeneratedProject() {
  static Project* project = [] {
    auto* p = new Project();
    p->root = MakeTempRoot("velkorin-gettext-project");
    bench::ProjectShape shape;
    shape.framework = "phoenix";
    shape.strings = kEntries;
    shape.target_languages = {"de", "fr"};
    shape.translated_share = 0.5;
    auto made = bench::GenerateProject(p->root, shape);
    if (!made) {
      std::fprintf(stderr, "cannot generate the project: %s\n", made.error().Text().c_str());
      std::abort();
    }
    p->source = p->root + "/" + made->source_paths.front();
    p->target_de = PhoenixTargetPath(p->source, "de");
    std::ifstream in(p->target_de, std::ios::binary);
    p->target_de_text.assign(std::istreambuf_iterator<char>(in), {});
    auto strings = PhoenixAdapter(Services(), p->root).ExtractStrings({p->source});
    if (!strings) std::abort();
    p->entries = std::move(*strings);
    return p;
  }();
  return *project;
}

// Every adapter call of the dry run, in the order the scan makes them.
void BM_DryRunCalls(benchmark::State& state) {
  const Project& p = GeneratedProject();
  platform::ScopedOverride quiet(platform::warning_sink(),
                                 platform::WarningSink([](std::string_view) {}));
  for (auto _ : state) {
    PhoenixAdapter adapter(Services(), p.root);
    auto strings = adapter.ExtractStrings({p.source});
    if (!strings) state.SkipWithError("extract failed");
    for (const char* language : {"de", "fr"}) {
      auto keys = adapter.GetExistingKeys({p.source}, language);
      auto check = adapter.CheckUpdate(p.source, language, *strings);
      if (!keys || !check) state.SkipWithError("read or check failed");
      benchmark::DoNotOptimize(keys);
    }
    benchmark::DoNotOptimize(strings);
  }
}
BENCHMARK(BM_DryRunCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DryRunExtract(benchmark::State& state) {
  const Project& p = GeneratedProject();
  PhoenixAdapter adapter(Services(), p.root);
  for (auto _ : state) {
    auto strings = adapter.ExtractStrings({p.source});
    benchmark::DoNotOptimize(strings);
  }
}
BENCHMARK(BM_DryRunExtract)->Unit(benchmark::kMillisecond);

void BM_DryRunExistingKeys(benchmark::State& state) {
  const Project& p = GeneratedProject();
  platform::ScopedOverride quiet(platform::warning_sink(),
                                 platform::WarningSink([](std::string_view) {}));
  PhoenixAdapter adapter(Services(), p.root);
  for (auto _ : state) {
    auto keys = adapter.GetExistingKeys({p.source}, "de");
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_DryRunExistingKeys)->Unit(benchmark::kMillisecond);

void BM_DryRunCheckUpdate(benchmark::State& state) {
  const Project& p = GeneratedProject();
  platform::ScopedOverride quiet(platform::warning_sink(),
                                 platform::WarningSink([](std::string_view) {}));
  PhoenixAdapter adapter(Services(), p.root);
  for (auto _ : state) {
    auto check = adapter.CheckUpdate(p.source, "de", p.entries);
    benchmark::DoNotOptimize(check);
  }
}
BENCHMARK(BM_DryRunCheckUpdate)->Unit(benchmark::kMillisecond);

// The write-back of every entry into the German target (restored before each run).
void BM_ProjectUpdateAll(benchmark::State& state) {
  const Project& p = GeneratedProject();
  platform::ScopedOverride quiet(platform::warning_sink(),
                                 platform::WarningSink([](std::string_view) {}));
  PhoenixAdapter adapter(Services(), p.root);
  for (auto _ : state) {
    state.PauseTiming();
    WriteAll(p.target_de, p.target_de_text);
    state.ResumeTiming();
    auto result = adapter.UpdateStrings(p.source, "de", p.entries);
    if (!result) state.SkipWithError("update failed");
    benchmark::DoNotOptimize(result);
  }
  WriteAll(p.target_de, p.target_de_text);
}
BENCHMARK(BM_ProjectUpdateAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// msgcat reading the generated template, the reference of the dry run.
void BM_MsgcatTemplate(benchmark::State& state) {
  const Project& p = GeneratedProject();
  if (!platform::LookPath("msgcat")) {
    state.SkipWithError("msgcat is not installed");
    return;
  }
  platform::Command cmd;
  cmd.program = "msgcat";
  cmd.args = {p.source, "-o", "/dev/null"};
  cmd.output = platform::Command::Output::kSeparate;
  for (auto _ : state) {
    platform::RunResult run = platform::Run(platform::Context::Background(), cmd);
    if (!run.status) state.SkipWithError(run.error_output.c_str());
  }
}
BENCHMARK(BM_MsgcatTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkorin::frameworks::gettext

BENCHMARK_MAIN();
