// Scripted answers for the prompts of `init`, and a run on string streams.
#pragma once

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auth/credentials.h"
#include "commands/init/init.h"
#include "commands/shared/memory_store.h"
#include "commands/shared/run_context.h"
#include "platform/clock.h"
#include "platform/worker_pool.h"
#include "tests/support/common/fake_clock.h"

namespace velkorin::commands::testing {

/// One scripted answer: a value (or values), Esc or Ctrl+C (the end of the input is the end of
/// the script).
struct Answer {
  enum class Kind { kValue, kEsc, kCtrlC } kind = Kind::kValue;
  std::string value;
  std::vector<std::string> values;
  /// For a multiple choice: answer with the rows that start ticked.
  bool preselected = false;
};
inline Answer Pick(std::string value) {
  return {Answer::Kind::kValue, std::move(value), {}, false};
}
inline Answer Esc() { return {Answer::Kind::kEsc, "", {}, false}; }
inline Answer CtrlC() { return {Answer::Kind::kCtrlC, "", {}, false}; }
inline Answer Preselected() { return {Answer::Kind::kValue, "", {}, true}; }

/// Answers every prompt of `init` from one queue, in order; an empty queue is the end of the
/// input. Records what each prompt showed.
class ScriptedPrompts {
 public:
  explicit ScriptedPrompts(std::vector<Answer> answers)
      : answers_(answers.begin(), answers.end()) {}

  /// Puts the scripted lists and text prompts into `run` (its terminal test stays).
  void ApplyTo(RunContext& run) {
    run.prompts.single_select =
        [this](std::vector<ui::SingleSelectItem> items,
               SingleSelectSettings settings) -> clierror::Result<ui::PromptResult<std::string>> {
      asked.push_back("single:" + settings.title);
      single_items.push_back(items);
      initial_indexes.push_back(settings.initial_index);
      if (answers_.empty()) return ui::PromptResult<std::string>{"", true, true};
      Answer a = Next();
      if (a.kind != Answer::Kind::kValue) return Unanswered<std::string>(a);
      return ui::PromptResult<std::string>{a.value, false};
    };
    run.prompts.multi_select = [this](std::vector<ui::MultiSelectItem> items,
                                      MultiSelectTexts texts)
        -> clierror::Result<ui::PromptResult<std::vector<std::string>>> {
      asked.push_back("multi:" + texts.title);
      multi_items.push_back(items);
      multi_texts.push_back(texts);
      if (answers_.empty()) return ui::PromptResult<std::vector<std::string>>{{}, true, true};
      Answer a = Next();
      if (a.kind != Answer::Kind::kValue) return Unanswered<std::vector<std::string>>(a);
      std::vector<std::string> values = a.values;
      if (a.preselected) {
        for (const auto& item : items) {
          if (item.selected) values.push_back(item.value);
        }
      }
      return ui::PromptResult<std::vector<std::string>>{values, false};
    };
    run.prompts.text_input =
        [this](std::string prompt,
               TextInputSettings settings) -> clierror::Result<ui::PromptResult<std::string>> {
      asked.push_back("text:" + prompt);
      if (answers_.empty()) return ui::PromptResult<std::string>{"", true, true};
      Answer a = Next();
      if (a.kind != Answer::Kind::kValue) return Unanswered<std::string>(a);
      // An empty answer keeps the pre-filled text, as the widget does.
      return ui::PromptResult<std::string>{a.value.empty() ? settings.initial : a.value, false};
    };
  }

  /// Every prompt asked, as "single:<title>", "multi:<title>" or "text:<prompt>".
  std::vector<std::string> asked;
  std::vector<std::vector<ui::SingleSelectItem>> single_items;
  std::vector<int> initial_indexes;
  std::vector<std::vector<ui::MultiSelectItem>> multi_items;
  std::vector<MultiSelectTexts> multi_texts;
  size_t remaining() const { return answers_.size(); }

 private:
  // What a widget gives for Esc or Ctrl+C.
  template <typename T>
  static ui::PromptResult<T> Unanswered(const Answer& a) {
    ui::PromptResult<T> r;
    r.cancelled = true;
    r.interrupted = a.kind == Answer::Kind::kCtrlC;
    return r;
  }
  Answer Next() {
    Answer a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::deque<Answer> answers_;
};

/// A run of `init` on string streams, taken for a terminal unless `interactive` is false, on a
/// fake clock, its credentials in memory (nothing stored until SignIn) and an onboarding report
/// that sends nothing.
struct InitRun {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  testsupport::FakeClock clock;
  platform::IOStreams io{&in, &out, &err};
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  RunContext run{io, clock, std::make_shared<platform::WorkerPool>(1)};
  explicit InitRun(bool interactive = true) {
    run.prompts.interactive = [interactive] { return interactive; };
    run.seams.credentials = FactoryOf(store);
    run.seams.tutorial_init_client = [](const RunContext&) {
      return std::shared_ptr<TutorialInitCallbackClient>();
    };
  }
  /// Stores a selected profile with `token` straight into the store (no lock file is made),
  /// so that a token resolves.
  void SignIn(const std::string& token) {
    auth::Credentials record;
    record.profiles["default"] = {token, "org", "Org", "dev@example.com"};
    record.selected_profile = "default";
    (void)store->Save(std::string(auth::kCredentialsName), record);
  }
};

}  // namespace velkorin::commands::testing
