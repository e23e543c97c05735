/*
 * Asks the questions of `init`, writes the answers to the configuration file and prints the next
 * steps. RunInit calls RunInitCore and, only when that succeeds, ReportTutorialInitCompletion.
 * RunInitCore carries each answer into later questions: the framework decides the gettext step and
 * the path filter, the source language limits targets and paths, and an existing file supplies
 * defaults. The prompt helpers return an error for a cancelled wizard and the core passes it
 * straight on, so the configuration is saved only after the last answer.
 */
#include "commands/init/init.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <utility>

#include "auth/credentials.h"
#include "cli/args.h"
#include "commands/init/gettext.h"
#include "commands/init/target_languages.h"
#include "commands/shared/files.h"
#include "commands/shared/run_support.h"
#include "commands/shared/source_paths.h"
#include "config/config.h"
#include "frameworks/registry.h"
#include "i18n/i18n.h"
#include "langutil/langutil.h"
#include "platform/strings.h"
#include "stringcount/stringcount.h"

namespace velkorin::commands {

namespace {

using clierror::Fail;
namespace fs = std::filesystem;

clierror::Error InitCancelled() { return UserCancelledError("init.cancelled"); }

// The wizard reads keys only where it can show its questions. Nothing was done, so the exit
// status is 2 as for a cancellation, but the block says what is wrong instead of "Cancelled".
class NeedsTerminalDetail : public clierror::Detail {
 public:
  std::optional<int64_t> ExitCode() const override { return 2; }
  std::optional<std::string> SuggestedFix() const override {
    return i18n::T("init.error.needs_terminal.suggestion");
  }
};

clierror::Error NeedsTerminalError() {
  return clierror::WithDetail(i18n::T("init.error.needs_terminal"),
                              std::make_shared<NeedsTerminalDetail>());
}

// An empty list gives an empty string, which the prompts then show as their default.
std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Ctrl+C and the end of the input end the wizard at any question, before anything is written;
// what Esc does is each prompt's own choice.
template <typename T>
bool EndsWizard(const ui::PromptResult<T>& answer) {
  return answer.interrupted || answer.input_closed;
}

// Esc is left in `cancelled` for the caller, since the prompts treat it differently: "no" for the
// detected framework, "cancel" for an existing file, an error for the lists.
clierror::Result<ui::PromptResult<std::string>> SingleSelect(
    const RunContext& run, std::vector<ui::SingleSelectItem> items, std::string title,
    int initial_index = 0) {
  auto r = run.prompts.single_select(std::move(items), {std::move(title), initial_index});
  if (r && EndsWizard(*r)) return Fail(InitCancelled());
  return r;
}

// A text answer; Esc, Ctrl+C and the end of the input all cancel `init`.
clierror::Result<std::string> TextInput(const RunContext& run, std::string prompt,
                                        std::string initial = "") {
  auto r = run.prompts.text_input(std::move(prompt), {.initial = std::move(initial)});
  if (!r) return Fail(r.error());
  if (r->cancelled) return Fail(InitCancelled());
  return std::move(r->value);
}

// ---- the prompts of the wizard ----

clierror::Result<std::string> PromptExistingConfig(const RunContext& run) {
  auto r = SingleSelect(run,
                        {{i18n::T("init.config_exists.option_1_label"), "overwrite"},
                         {i18n::T("init.config_exists.option_2_label"), "edit"},
                         {i18n::T("init.config_exists.option_3_label"), "cancel"}},
                        i18n::T("init.config_exists.message"));
  if (!r) return Fail(r.error());
  // Esc is folded into the "cancel" choice, so the caller has one value to test.
  if (r->cancelled) return std::string("cancel");
  return r->value;
}

// Esc goes on to the list of frameworks, where the user may still choose the detected one.
clierror::Result<bool> PromptConfirmFramework(const RunContext& run) {
  auto r = SingleSelect(run,
                        {{i18n::T("init.confirm_framework.option_1_label"), "yes"},
                         {i18n::T("init.confirm_framework.option_2_label"), "no"}},
                        "");
  if (!r) return Fail(r.error());
  return !r->cancelled && r->value == "yes";
}

clierror::Result<std::string> PromptSelectFramework(const RunContext& run) {
  std::vector<ui::SingleSelectItem> items;
  // The names serve as label and as value. The value is saved as the framework and compared with
  // "phoenix" and "ios" in later steps, so renaming an entry changes more than the list.
  for (const char* name :
       {"android", "ios", "react", "react-native", "flutter", "phoenix", "go-i18n"}) {
    items.push_back({name, name});
  }
  auto r = SingleSelect(run, std::move(items), i18n::T("init.select_framework.prompt"));
  if (!r) return Fail(r.error());
  if (r->cancelled) return Fail(InitCancelled());
  return r->value;
}

// The line that refuses a typed language code: one the service does not translate is told so,
// anything else is no language code.
std::string RefusedLanguageLine(const std::string& code) {
  const bool unsupported =
      langutil::TranslationCodeProblem(code) == langutil::CodeProblem::kUnsupported;
  return i18n::TWithData(
      unsupported ? "init.error.unsupported_language" : "init.error.invalid_language",
      {{"Language", code}});
}

// Repeats until a code is accepted; only a failed or cancelled prompt leaves the loop otherwise.
// The accepted code is returned in its normalized form, which may differ from what was typed.
clierror::Result<std::string> PromptSourceLanguage(const RunContext& run,
                                                   const std::string& fallback) {
  for (;;) {
    auto answer = TextInput(
        run, i18n::TWithData("init.source_language.prompt", {{"Default", fallback}}), fallback);
    if (!answer) return Fail(answer.error());
    std::string code(platform::TrimSpace(*answer));
    // The field starts out filled with the fallback, so a blank answer means the user cleared it;
    // that still selects the fallback. The fallback is checked like typed text, so an unsupported
    // one from an old file is refused too.
    if (code.empty()) code = fallback;
    if (auto normal = langutil::NormalizeSupportedTranslationCode(code)) return *normal;
    run.Println(RefusedLanguageLine(code));
  }
}

clierror::Result<std::vector<std::string>> PromptTargetLanguages(
    const RunContext& run, const std::vector<std::string>& defaults, const std::string& source) {
  // Normalized so that it can be compared with the normalized targets; a code that cannot be
  // normalized is compared as it stands.
  const std::string normal_source = langutil::NormalizeCode(source).value_or(source);
  std::vector<std::string> cleaned;
  for (const std::string& d : defaults) {
    auto normal = langutil::NormalizeSupportedTranslationCode(platform::TrimSpace(d));
    // Unsupported defaults, the source language and duplicates are dropped without a message,
    // because the user did not type them.
    if (!normal || *normal == normal_source) continue;
    if (std::find(cleaned.begin(), cleaned.end(), *normal) == cleaned.end()) {
      cleaned.push_back(*normal);
    }
  }
  for (;;) {
    auto answer = TextInput(
        run, i18n::TWithData("init.target_languages.prompt", {{"Default", Join(cleaned, ", ")}}));
    if (!answer) return Fail(answer.error());
    std::string typed(platform::TrimSpace(*answer));
    // Typed codes are added to the defaults and do not replace them: with default "de", typing
    // "fr" gives "de, fr", and a blank answer keeps "de".
    std::vector<std::string> candidates = cleaned;
    if (!typed.empty()) {
      for (std::string& piece : platform::Split(typed, ',')) candidates.push_back(piece);
    }
    std::vector<std::string> kept;
    std::vector<std::string> invalid;
    for (const std::string& candidate : candidates) {
      std::string code(platform::TrimSpace(candidate));
      // Blank pieces, as in "fr,,es", are passed over and not reported as invalid.
      if (code.empty()) continue;
      auto normal = langutil::NormalizeSupportedTranslationCode(code);
      if (!normal) {
        invalid.push_back(code);
        continue;
      }
      // The source among the targets is pointed out and left out, but does not spoil the answer:
      // with source "en", typing "en, de" still gives "de".
      if (*normal == normal_source) {
        run.Println(i18n::TWithData("init.error.source_in_targets", {{"Language", *normal}}));
        continue;
      }
      // Keeps the first place of each code, so the order of the defaults and then of the typing is
      // the order in the file.
      if (std::find(kept.begin(), kept.end(), *normal) == kept.end()) kept.push_back(*normal);
    }
    // One refused code rejects the whole answer. `cleaned` is unchanged, so the next round starts
    // from the same defaults and the good codes must be typed again.
    if (!invalid.empty()) {
      for (const std::string& code : invalid) run.Println(RefusedLanguageLine(code));
      continue;
    }
    if (!kept.empty()) return kept;
    run.TPrintln("init.error.no_target_languages");
  }
}

// The paths are neither checked for existence nor for duplicates here; the caller merges spellings
// once they have joined the selection.
clierror::Result<std::vector<std::string>> PromptAdditionalPaths(const RunContext& run) {
  auto answer = TextInput(run, i18n::T("init.additional_paths.prompt"));
  if (!answer) return Fail(answer.error());
  std::vector<std::string> paths;
  std::string typed(platform::TrimSpace(*answer));
  if (typed.empty()) return paths;
  for (const std::string& piece : platform::Split(typed, ',')) {
    std::string path(platform::TrimSpace(piece));
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// A typed list replaces the defaults, unlike the target languages, where it adds to them.
clierror::Result<std::vector<std::string>> PromptDoNotTranslate(
    const RunContext& run, const std::vector<std::string>& defaults) {
  std::string prompt = defaults.empty()
                           ? i18n::T("init.do_not_translate.prompt")
                           : i18n::TWithData("init.do_not_translate.prompt_with_default",
                                             {{"Default", Join(defaults, ", ")}});
  auto answer = TextInput(run, std::move(prompt));
  if (!answer) return Fail(answer.error());
  if (platform::TrimSpace(*answer).empty()) return defaults;
  // Two quotes with nothing between them are not blank but parse to no term, so typing "" empties
  // a list of defaults.
  return ParseDoNotTranslateTerms(*answer);
}

// A style prompt. Esc cancels `init` as Ctrl+C does: taking the default would save a file the
// user walked away from.
clierror::Result<std::string> PromptTranslationOption(
    const RunContext& run, const std::vector<TranslationStyleOption>& table,
    const std::string& current, std::string_view title_id) {
  // Stays at row 0 when no row is marked as the default.
  size_t default_row = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].is_default) {
      default_row = i;
      break;
    }
  }
  int initial = static_cast<int>(default_row);
  if (!current.empty()) {
    // A saved value that is no longer in the table falls back to the first row. For a saved tone
    // of "formal" the search stops at row 2.
    initial = 0;
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].value == current) {
        initial = static_cast<int>(i);
        break;
      }
    }
  }
  std::vector<ui::SingleSelectItem> items;
  for (const TranslationStyleOption& row : table) {
    std::string label = i18n::T(row.label_id);
    if (row.is_default) label += " " + i18n::T("init.translation_options.default_suffix");
    std::string description = i18n::T(row.description_id);
    if (!description.empty()) label += " - " + description;
    // Only the value is returned and saved; the label, its default suffix and its description are
    // for display.
    items.push_back({std::move(label), row.value});
  }
  auto r = SingleSelect(run, std::move(items), i18n::T(title_id), initial);
  if (!r) return Fail(r.error());
  if (r->cancelled) return Fail(InitCancelled());
  return r->value;
}

// Builds the message ids from the values: prefix "init.tone" and value "casual" give
// "init.tone.option.casual" and the same with ".desc". A new value therefore needs both messages.
std::vector<TranslationStyleOption> StyleTable(std::string_view prefix,
                                               std::initializer_list<const char*> values) {
  std::vector<TranslationStyleOption> table;
  for (const char* value : values) {
    std::string label = std::string(prefix) + ".option." + value;
    // table.empty() holds only while the first row is being built, so the first value is the
    // default and reordering the list changes it.
    table.push_back({value, label, label + ".desc", table.empty()});
  }
  return table;
}

}  // namespace

// Built once and returned by reference. The rows hold message ids, not texts, so the wording is
// looked up when the prompt is shown.
const std::vector<TranslationStyleOption>& ToneOptions() {
  static const auto table = StyleTable("init.tone", {"neutral", "casual", "formal", "technical"});
  return table;
}
const std::vector<TranslationStyleOption>& PolitenessOptions() {
  static const auto table = StyleTable("init.politeness", {"neutral", "informal", "formal"});
  return table;
}
// Values may recur in other tables, as "technical" does; the prefix keeps their message ids apart.
const std::vector<TranslationStyleOption>& DomainOptions() {
  static const auto table = StyleTable("init.domain", {"general", "technical", "medical", "legal",
                                                       "finance", "gaming", "ecommerce", "social"});
  return table;
}
const std::vector<TranslationStyleOption>& AudienceOptions() {
  static const auto table =
      StyleTable("init.audience", {"general", "children", "technical", "academic"});
  return table;
}

// Splits at commas outside quotes and drops the quotes: "Foo, Bar", Baz gives the two terms Foo,
// Bar and Baz. A quote left open takes the rest of the text, commas included, into one term.
std::vector<std::string> ParseDoNotTranslateTerms(std::string_view text) {
  std::vector<std::string> terms;
  std::string current;
  char quote = 0;
  // Trims quoted text too, and adds nothing for a blank term, so doubled or trailing commas leave
  // no entry.
  auto end_term = [&] {
    std::string term(platform::TrimSpace(current));
    if (!term.empty()) terms.push_back(std::move(term));
    current.clear();
  };
  for (char c : text) {
    if (quote != 0) {
      // Only the kind of quote that opened the part closes it, so an apostrophe inside double
      // quotes is kept as text.
      if (c == quote) {
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      end_term();
    } else {
      current += c;
    }
  }
  // The last term has no comma after it and would be lost without this call.
  end_term();
  return terms;
}

// Returns the ticked paths, which may be none: typed paths can still follow, so the caller judges
// the combined list.
clierror::Result<std::vector<std::string>> PromptSelectPaths(
    const RunContext& run, const std::string& root, const std::string& framework,
    const std::vector<std::string>& paths) {
  std::vector<ui::MultiSelectItem> items;
  for (const std::string& path : paths) {
    ui::MultiSelectItem item;
    item.label = path;
    item.value = path;
    // A count that fails or is zero only leaves the row without a description; the path can still
    // be chosen.
    auto count = stringcount::Count(framework, (fs::path(root) / path).string());
    if (count && *count > 0) item.description = stringcount::FormatCount(*count);
    // Sets just the starting state of the row, which the user can change.
    item.selected = ShouldPreselectPath(framework, path);
    items.push_back(std::move(item));
  }
  MultiSelectTexts texts;
  texts.title =
      i18n::T(framework == "ios" ? "init.ios.select_paths.prompt" : "init.select_paths.prompt");
  texts.help = i18n::T("init.select_paths.help");
  texts.select_all = i18n::T("init.select_paths.select_all");
  texts.select_none = i18n::T("init.select_paths.select_none");
  auto r = run.prompts.multi_select(std::move(items), std::move(texts));
  if (!r) return Fail(r.error());
  if (r->cancelled) return Fail(InitCancelled());
  return std::move(r->value);
}

clierror::Status RunInitCore(const RunContext& run) {
  // 0. Questions nobody sees are never asked: keys typed blind (or piped in) would answer them.
  if (!run.prompts.interactive()) return Fail(NeedsTerminalError());

  // 1. An existing file: overwrite, edit (its answers become the defaults) or cancel.
  std::optional<config::Config> existing;
  struct stat st;
  // A successful stat is enough, whatever the name refers to; a stat that fails for another reason
  // counts as no file.
  if (::stat(std::string(kConfigFileName).c_str(), &st) == 0) {
    auto choice = PromptExistingConfig(run);
    if (!choice) return Fail(choice.error());
    if (*choice == "cancel") return Fail(InitCancelled());
    // Choosing "overwrite" leaves `existing` empty, so the later questions start from detection
    // and the built-in defaults.
    if (*choice == "edit") {
      auto loaded = config::LoadConfigFromPath(std::string(kConfigFileName));
      if (loaded) {
        run.TPrintln("init.using_existing_defaults");
        existing = std::move(*loaded);
      } else {
        // A file that cannot be loaded does not end the wizard: it goes on as for a new file and
        // replaces the old one at the end.
        run.TPrintln("init.error.load_existing_failed");
      }
    }
  }

  // 2. Detection in the working directory, the project root from here on.
  run.TPrintln("init.detecting_framework");
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) {
    return Fail(
        clierror::Prefix(i18n::T("init.error.get_cwd_failed"), clierror::Plain(ec.message())));
  }
  const std::string root = cwd.string();
  frameworks::DetectionResult detection = frameworks::DetectFramework(root);

  // 3. The framework.
  std::string framework;
  // The confidence must be above one half; exactly 0.5 goes to the list of frameworks.
  if (detection.framework != "unknown" && detection.confidence > 0.5) {
    run.Println(i18n::TWithData("init.framework_detected", {{"Framework", detection.framework}}));
    auto confirmed = PromptConfirmFramework(run);
    if (!confirmed) return Fail(confirmed.error());
    // A "no" leaves `framework` empty, which leads to the same list as a failed detection.
    if (*confirmed) framework = detection.framework;
  } else {
    run.TPrintln("init.framework_not_detected");
  }
  if (framework.empty()) {
    auto chosen = PromptSelectFramework(run);
    if (!chosen) return Fail(chosen.error());
    framework = *chosen;
  }

  // 4. and 5. Languages.
  std::string source_default =
      existing && !existing->source_language.empty() ? existing->source_language : "en";
  auto source = PromptSourceLanguage(run, source_default);
  if (!source) return Fail(source.error());
  std::vector<std::string> target_defaults;
  if (existing && !existing->target_languages.empty()) {
    target_defaults = existing->target_languages;
  } else {
    for (const std::string& code : DetectedTargetLanguages(root, detection)) {
      // Compares exact spellings only; PromptTargetLanguages normalizes both sides and removes
      // what slips through here.
      if (code != *source) target_defaults.push_back(code);
    }
  }
  auto targets = PromptTargetLanguages(run, target_defaults, *source);
  if (!targets) return Fail(targets.error());

  // 6. The gettext step, then the source paths.
  std::vector<std::string> candidates = detection.default_paths;
  auto gettext_paths = MaybePromptInitMixGettext(run, root, framework);
  if (!gettext_paths) return Fail(gettext_paths.error());
  // Replaced only when the step returned catalogs; when it was skipped or found none, the paths
  // from the first detection stay.
  if (*gettext_paths) candidates = **gettext_paths;
  // Comes after the gettext step, so catalogs made by the step are filtered by source language as
  // well.
  std::vector<std::string> offered = FilterPathsForSourceLanguage(framework, candidates, *source);
  const bool ios = framework == "ios";
  std::vector<std::string> selected;
  if (!offered.empty()) {
    run.Println(i18n::TWithData(ios ? "init.ios.found_paths" : "init.found_paths",
                                {{"Count", std::to_string(offered.size())}}));
    auto chosen = PromptSelectPaths(run, root, framework, offered);
    if (!chosen) return Fail(chosen.error());
    selected = std::move(*chosen);
  } else {
    run.TPrintln(ios ? "init.ios.no_paths_found" : "init.no_paths_found");
  }

  // 7. Typed paths join the selection; a path named twice (in any spelling of it) is kept once,
  // or every one of its strings would be sent and charged twice.
  auto extra = PromptAdditionalPaths(run);
  if (!extra) return Fail(extra.error());
  selected.insert(selected.end(), extra->begin(), extra->end());
  std::vector<std::string> source_paths = UniqueCanonicalPaths(selected);
  // Tested after both lists are joined, so a user may untick everything offered and still go on
  // with one typed path.
  if (source_paths.empty()) {
    run.TPrintln("init.error.no_paths_selected");
    return Fail(clierror::Plain(i18n::T("init.error.no_paths_selected")));
  }

  // 8. and 9. Terms and style.
  auto terms =
      PromptDoNotTranslate(run, existing ? existing->do_not_translate : std::vector<std::string>{});
  if (!terms) return Fail(terms.error());
  run.Println("");
  run.TPrintln("init.translation_options.header");
  auto tone = PromptTranslationOption(run, ToneOptions(), existing ? existing->tone : "",
                                      "init.tone.prompt");
  if (!tone) return Fail(tone.error());
  auto politeness = PromptTranslationOption(
      run, PolitenessOptions(), existing ? existing->politeness : "", "init.politeness.prompt");
  if (!politeness) return Fail(politeness.error());
  auto domain = PromptTranslationOption(run, DomainOptions(), existing ? existing->domain : "",
                                        "init.domain.prompt");
  if (!domain) return Fail(domain.error());
  auto audience = PromptTranslationOption(
      run, AudienceOptions(), existing ? existing->audience : "", "init.audience.prompt");
  if (!audience) return Fail(audience.error());

  // 10. The file, with a new project id.
  config::Config cfg;
  // Starts from a blank Config and not from `existing`, so settings that the wizard does not ask
  // about are not carried over from an edited file.
  cfg.version = config::kConfigVersion;
  cfg.framework = framework;
  cfg.source_language = *source;
  cfg.target_languages = std::move(*targets);
  cfg.source_paths = std::move(source_paths);
  cfg.do_not_translate = std::move(*terms);
  cfg.tone = std::move(*tone);
  cfg.politeness = std::move(*politeness);
  cfg.domain = std::move(*domain);
  cfg.audience = std::move(*audience);
  // Must come before the save, or the file would be written without its id.
  if (auto id = config::EnsureProjectID(&cfg); !id) {
    return Fail(clierror::Prefix("failed to generate project ID", id.error()));
  }
  if (auto saved = config::SaveConfigToPath(cfg, std::string(kConfigFileName)); !saved) {
    return Fail(clierror::Prefix(i18n::T("init.error.save_failed"), saved.error()));
  }

  // 11. Next steps.
  run.Println("");
  run.TPrintln("init.config_created");
  run.TPrintln("init.lockfile_note");
  run.Println("");
  run.TPrintln("init.next_steps.header");
  std::vector<std::string> steps = {"init.next_steps.review_config"};
  // The login step appears only without a token, so the numbers are worked out from the list: with
  // a token, translating is step 2, otherwise step 3.
  if (!auth::GetAuthToken(run.seams.credentials)) steps.push_back("init.next_steps.run_login");
  steps.push_back("init.next_steps.run_translate");
  for (size_t i = 0; i < steps.size(); ++i) {
    run.Println("  " + std::to_string(i + 1) + ". " + i18n::T(steps[i]));
  }
  return {};
}

// Returns nothing because the report must not change the result of `init`: without a token or a
// client it is left out, and a failure prints a warning.
void ReportTutorialInitCompletion(const RunContext& run, std::chrono::nanoseconds timeout) {
  if (!auth::GetAuthToken(run.seams.credentials)) return;
  std::shared_ptr<TutorialInitCallbackClient> client = run.seams.tutorial_init_client(run);
  if (client == nullptr) return;
  const platform::IOStreams& io = run.streams();
  // A context of its own, limited by `timeout`, is used in place of the run's context, so the
  // limit starts now and not when the wizard began.
  platform::Context ctx = platform::Context::Background().WithTimeout(
      std::chrono::duration_cast<platform::Context::Clock::duration>(timeout));
  if (auto reported = client->CompleteTutorialInitOnboarding(ctx); !reported) {
    *io.out << "Warning: Could not report onboarding completion: " << reported.error().Text()
            << "\n";
    io.out->flush();
  }
}

std::unique_ptr<cli::Command> NewInitCommand() {
  cli::CommandSpec def;
  def.use = "init";
  def.short_help = i18n::T("command.init.short");
  def.long_help = i18n::T("command.init.long");
  def.example = i18n::T("command.init.examples");
  def.args = cli::ArbitraryArgs();
  def.run = [](cli::Command& cmd, const std::vector<std::string>&) {
    return WithCommandRun(cmd, [](RunContext& run) { return RunInit(run); });
  };
  return std::make_unique<cli::Command>(std::move(def));
}

clierror::Status RunInit(const RunContext& run) {
  // A failed or cancelled wizard returns here, so completion is reported only once the
  // configuration has been saved.
  if (auto done = RunInitCore(run); !done) return done;
  ReportTutorialInitCompletion(run);
  return {};
}

}  // namespace velkorin::commands
