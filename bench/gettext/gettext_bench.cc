// Reading and updating a 50,000-entry PO target file, against msgcat reading and writing the
// same file in the same run. The update rewrites every value in place (the file already holds
// every string) or, with half the strings translated, rewrites half and appends the rest. Both
// sides are measured in wall-clock time and include writing the file; msgcat's time includes
// starting the process.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "frameworks/gettext/adapter.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/update.h"
#include "platform/process.h"
#include "platform/scoped_override.h"
#include "platform/warnings.h"

namespace velkorin::frameworks::gettext {
namespace {

constexpr size_t kEntries = 50'000;

constexpr const char* kWords[] = {"account", "order",   "invoice", "payment", "cart",
                                  "product", "profile", "message", "setting", "report"};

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
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velkorin-gettext-bench-XXXXXX").string();
  f.root = ::mkdtemp(pattern.data());
  Generate(f, kEntries * static_cast<size_t>(translated_percent) / 100);
  auto strings = PhoenixAdapter().ExtractStrings({f.source});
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
  PhoenixAdapter adapter(f.root);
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
  PhoenixAdapter adapter(f.root);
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
    auto result = UpdatePOText(f.target_text, "de", f.translations, f.target);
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

}  // namespace
}  // namespace velkorin::frameworks::gettext

BENCHMARK_MAIN();
