/*
 * Checks the configuration wizard, its path prompt, its term parser and the onboarding report,
 * with scripted answers in place of a user. The wizard tests run in a temporary Android project
 * that is the working directory, because the wizard and LoadConfig find .velkorin.yml there. A
 * scripted queue feeds the prompts in the order they are asked, so adding, dropping or reordering
 * a question shifts the later answers. Results are then read from the prompts' records, the
 * captured output and the project's files. The report tests need no project: they supply a token
 * through the environment and talk to a fake service.
 */
#include "commands/init/init.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <chrono>

#include "clierror/error.h"
#include "commands/init/init_test_support.h"
#include "commands/translate/translate_test_support.h"
#include "config/config.h"
#include "tests/support/common/env.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using testing::Answer;
using testing::CtrlC;
using testing::Esc;
using testing::InitRun;
using testing::Pick;
using testing::Preselected;
using testing::ScriptedPrompts;

const char kMainStrings[] = "app/src/main/res/values/strings.xml";
const char kDebugStrings[] = "app/src/debug/res/values/strings.xml";

// An Android project without a configuration, with a debug source set beside main.
class InitAndroidTest : public ::testing::Test {
 protected:
  // The token variable is unset for the whole test, so a token in the developer's own shell cannot
  // resolve and change the next steps or start a report.
  InitAndroidTest()
      : project_("android"),
        chdir_(project_.dir()),
        token_env_("VELKORIN_AUTH_TOKEN", std::nullopt) {
    // One string exactly, which lets the path prompt test see the singular "1 string".
    project_.Write(kDebugStrings,
                   "<resources>\n  <string name=\"debug_only\">Debug</string>\n</resources>\n");
  }

  // Runs the wizard with `answers` and no resolvable token (nothing stored, none in the
  // environment).
  clierror::Status Run(ScriptedPrompts& prompts, InitRun& r) {
    // The callbacks keep a pointer to `prompts`, so it must outlive every use of `r.run`. ApplyTo
    // leaves the interactive test as InitRun set it.
    prompts.ApplyTo(r.run);
    // Replaces the silent client factory of InitRun with one that counts its calls. The client is
    // null because these tests expect the factory not to be reached without a token.
    r.run.seams.tutorial_init_client = [this](const RunContext&) {
      ++clients_made_;
      return std::shared_ptr<TutorialInitCallbackClient>();
    };
    auto status = RunInitCore(r.run);
    // Reporting follows a successful wizard only, so a cancelled run cannot reach the client
    // factory.
    if (status) ReportTutorialInitCompletion(r.run);
    return status;
  }

  // The answers of a whole run, in prompt order.
  static std::vector<Answer> FullScript() {
    Answer paths = Preselected();
    return {
        Pick("yes"),     // detected framework
        Pick("pt_br"),   // source language
        Pick("de, fr"),  // targets (added to the detected fr of values-fr)
        paths,           // path choice
        Pick("./app/src/main/res//values/strings.xml, res/extra.xml"),  // typed paths
        Pick("\"Acme, Inc.\", Widget"),                                 // terms
        Pick("formal"),                                                 // tone
        Pick("neutral"),                                                // politeness
        Pick("gaming"),                                                 // domain
        Pick("children"),                                               // audience
    };
  }

  // Order matters: `chdir_` is built from `project_`, and destruction in reverse ends the
  // environment and directory changes before the project goes away.
  testsupport::TestProject project_;
  testsupport::ScopedChdir chdir_;
  testsupport::ScopedEnv token_env_;
  int clients_made_ = 0;
};

// Covers the whole path from typed text to saved values, including what the wizard normalizes:
// "pt_br" is saved as "pt-BR", and "./app/src/main/res//values/strings.xml" counts as the same
// path as the ticked main file.
TEST_F(InitAndroidTest, ScriptedAnswersGiveAConfigurationWithExactlyTheChosenValues) {
  project_.Write("res/extra.xml", "<resources/>\n");
  ScriptedPrompts prompts(FullScript());
  InitRun r;
  ASSERT_TRUE(Run(prompts, r)) << r.out.str();
  // All ten answers must be used; a leftover would mean that a question was skipped and later
  // answers went to the wrong prompts.
  EXPECT_EQ(prompts.remaining(), 0u);

  // The path choice: the source-language file alone (values-fr is no source path), counted.
  ASSERT_EQ(prompts.multi_items.size(), 1u);
  ASSERT_EQ(prompts.multi_items[0].size(), 1u);
  EXPECT_EQ(prompts.multi_items[0][0].value, kMainStrings);
  EXPECT_TRUE(prompts.multi_items[0][0].selected);
  // The plural ending shows that the count succeeded and was not 1, without tying the test to the
  // number of strings in the project template.
  EXPECT_TRUE(prompts.multi_items[0][0].description.ends_with(" strings"));
  EXPECT_EQ(prompts.multi_texts[0].title, "Select translation resource paths:");
  EXPECT_EQ(prompts.multi_texts[0].select_all, "Select All");
  EXPECT_EQ(prompts.multi_texts[0].select_none, "Select None");
  // The target languages the project already has are proposed.
  EXPECT_EQ(prompts.asked[2], "text:Target languages, comma-separated (fr): ");

  YAML::Node file = YAML::LoadFile(project_.Path(".velkorin.yml"));
  EXPECT_EQ(file["version"].as<int>(), 1);
  EXPECT_EQ(file["framework"].as<std::string>(), "android");
  EXPECT_EQ(file["source_language"].as<std::string>(), "pt-BR");
  // The detected "fr" comes first, then the typed "de, fr" is added: "de" is new and the second
  // "fr" is dropped, which gives fr, de.
  EXPECT_EQ(file["target_languages"].as<std::vector<std::string>>(),
            (std::vector<std::string>{"fr", "de"}));
  // The typed repeat of the selected file is kept once.
  EXPECT_EQ(file["source_paths"].as<std::vector<std::string>>(),
            (std::vector<std::string>{kMainStrings, "res/extra.xml"}));
  // The comma inside the quotes belongs to the term, so two commas in the answer still give two
  // terms.
  EXPECT_EQ(file["do_not_translate"].as<std::vector<std::string>>(),
            (std::vector<std::string>{"Acme, Inc.", "Widget"}));
  EXPECT_EQ(file["tone"].as<std::string>(), "formal");
  EXPECT_EQ(file["politeness"].as<std::string>(), "neutral");
  EXPECT_EQ(file["domain"].as<std::string>(), "gaming");
  EXPECT_EQ(file["audience"].as<std::string>(), "children");
  // 36 characters is the length of a UUID in text form, 32 hex digits and 4 hyphens; the value
  // itself differs from run to run.
  EXPECT_EQ(file["project_id"].as<std::string>().size(), 36u);
  EXPECT_TRUE(config::LoadConfig()) << "the saved file validates";

  // Without a token: log in is step 2, and nothing is reported.
  const std::string out = r.out.str();
  EXPECT_NE(out.find("Next steps:\n  1. Review .velkorin.yml (run 'velkorin config' to edit)\n"
                     "  2. Run 'velkorin login' to authenticate\n"
                     "  3. Run 'velkorin translate' to translate your strings\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(clients_made_, 0);
}

// Ctrl+C and the end of the input at any question end the wizard with exit status 2 and write
// nothing; over an existing file chosen for overwriting, the file stays byte for byte.
TEST_F(InitAndroidTest, CtrlCOrTheEndOfInputAtAnyPromptCancelsAndWritesNothing) {
  const std::vector<Answer> full = FullScript();
  // The case without a file must come first, since WriteConfig leaves one behind. One project can
  // serve every round because a cancelled run is expected to change nothing.
  for (bool existing : {false, true}) {
    if (existing) {
      project_.WriteConfig(
          {.framework = "android", .target_languages = {"de"}, .source_paths = {kMainStrings}});
    }
    // Taken after WriteConfig, so the comparison covers the existing file as well as the rest of
    // the project.
    const auto before = project_.Snapshot();
    std::vector<Answer> script;
    if (existing) script.push_back(Pick("overwrite"));
    script.insert(script.end(), full.begin(), full.end());
    // `given` is the number of questions answered before the cancel. Without a file it runs from 0
    // to 9; over a file the script has 11 answers and it runs from 1 to 10, so "overwrite" has
    // already been chosen each time.
    for (size_t given = existing ? 1 : 0; given < script.size(); ++given) {
      for (bool ctrl_c : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (existing ? "over a file, " : "") << given
                                          << " answers, then " << (ctrl_c ? "Ctrl+C" : "EOF"));
        // The prefix alone stands for the end of the input, because an empty queue reports it; for
        // Ctrl+C one more answer is added. With `given` 3, the first three questions are answered
        // and the fourth is cancelled.
        std::vector<Answer> answers(script.begin(), script.begin() + given);
        if (ctrl_c) answers.push_back(CtrlC());
        ScriptedPrompts prompts(answers);
        InitRun r;
        auto status = Run(prompts, r);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().Text(), "Initialization cancelled.");
        EXPECT_EQ(clierror::ExitCode(status.error()), 2);
        // The answered questions plus the one that was cancelled.
        EXPECT_EQ(prompts.asked.size(), given + 1) << "no prompt is asked after it";
        EXPECT_EQ(project_.Snapshot(), before);
        EXPECT_EQ(clients_made_, 0);
      }
    }
  }
}

// Keys are read only where the questions show: without a terminal on both streams (or in CI)
// the wizard asks nothing, writes nothing and says why, with exit status 2 but no "Cancelled".
TEST_F(InitAndroidTest, WithoutATerminalItEndsAtOnceSayingItNeedsOne) {
  // A full script is supplied on purpose: a wizard that wrongly went on would find its answers and
  // write the file, so the empty records below prove that it stopped first.
  ScriptedPrompts prompts(FullScript());
  InitRun r(/*interactive=*/false);
  auto status = Run(prompts, r);
  ASSERT_FALSE(status);
  EXPECT_EQ(clierror::ExitCode(status.error()), 2);
  EXPECT_FALSE(clierror::IsCancelled(status.error()));
  EXPECT_EQ(clierror::Format(status.error()),
            "Error: velkorin init needs an interactive terminal to ask its questions.\n"
            "Suggested fix: Run it in a terminal, or write .velkorin.yml by hand as the README "
            "shows.");
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_EQ(r.out.str(), "");
  EXPECT_FALSE(project_.Exists(".velkorin.yml"));
}

// The source question rejects "xx-unknown" and "yi", then takes "EN" as "en". The next "en" is
// therefore a target equal to the source, which leaves no target and brings the question back for
// "de, zz, ji". The last Esc ends the run.
TEST_F(InitAndroidTest, InvalidLanguagesAreAskedAgainAndEscCancels) {
  project_.Remove("app/src/main/res/values-fr");  // no target language to propose
  ScriptedPrompts prompts({Esc(),                 // confirmation: on to the list
                           Pick("android"), Pick("xx-unknown"), Pick("yi"), Pick("EN"), Pick("en"),
                           Pick("de, zz, ji"), Esc()});
  InitRun r;
  auto status = Run(prompts, r);
  ASSERT_FALSE(status);
  EXPECT_TRUE(clierror::IsCancelled(status.error()));
  const std::string out = r.out.str();
  EXPECT_NE(out.find("Invalid language code: xx-unknown\n"), std::string::npos) << out;
  // A target equal to the source is skipped with a notice.
  EXPECT_NE(out.find("Skipping 'en' - source language cannot be a target.\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Invalid language code: zz\n"), std::string::npos) << out;
  // A well-formed code the service does not translate is called unsupported (Yiddish, also by
  // Android's old code).
  EXPECT_NE(out.find("Language not supported by the translation service: yi\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Language not supported by the translation service: ji\n"), std::string::npos)
      << out;
  // Index 0 is the framework confirmation; Esc there leads to this list instead of cancelling.
  EXPECT_EQ(prompts.asked[1], "single:Select your project framework:");
  EXPECT_EQ(prompts.asked[2], "text:Source language (en): ");
}

TEST_F(InitAndroidTest, PathChoiceCountsEachPathAndLeavesDebugSetsUnticked) {
  project_.Write("app/src/main/res/values/empty.xml", "<resources/>\n");
  ScriptedPrompts prompts({Preselected()});
  InitRun r;
  prompts.ApplyTo(r.run);
  // Calls the prompt directly with a chosen list: a main file, a debug file, a file with no
  // strings and a path that was never written, to give each kind of row.
  auto chosen = PromptSelectPaths(r.run, project_.dir(), "android",
                                  {kMainStrings, kDebugStrings, "app/src/main/res/values/empty.xml",
                                   "app/src/main/res/values/missing.xml"});
  ASSERT_TRUE(chosen);
  const auto& items = prompts.multi_items.at(0);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(items[0].selected);
  EXPECT_FALSE(items[1].selected);
  EXPECT_EQ(items[1].description, "1 string");
  EXPECT_EQ(items[2].description, "");  // 0 strings
  EXPECT_EQ(items[3].description, "");  // the count failed
  // Only the debug row starts unticked; a zero or failed count does not untick a path, so the
  // other three come back in list order.
  EXPECT_EQ(*chosen, (std::vector<std::string>{kMainStrings, "app/src/main/res/values/empty.xml",
                                               "app/src/main/res/values/missing.xml"}));

  // ApplyTo replaces all three prompt callbacks, so the same run now answers from this second
  // script.
  ScriptedPrompts esc({Esc()});
  esc.ApplyTo(r.run);
  auto cancelled = PromptSelectPaths(r.run, project_.dir(), "ios", {"App.xcodeproj"});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(clierror::ExitCode(cancelled.error()), 2);
  EXPECT_EQ(esc.multi_texts.at(0).title, "Select iOS localization paths:");
}

TEST_F(InitAndroidTest, NoPathDetectedOrTypedIsAnError) {
  // The blank source keeps the pre-filled language. The blank path choice returns no rows and the
  // blank typed answer adds none, so no path is left.
  ScriptedPrompts prompts({Pick("yes"), Pick(""), Pick("de"), Pick(""), Pick("")});
  InitRun r;
  auto status = Run(prompts, r);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "At least one path must be selected.");
  // The message is printed as well as returned in the status.
  EXPECT_NE(r.out.str().find("At least one path must be selected.\n"), std::string::npos);
  EXPECT_FALSE(project_.Exists(".velkorin.yml"));
}

TEST_F(InitAndroidTest, EditingAnExistingFileTakesItsAnswersAsDefaultsAndANewProjectID) {
  project_.WriteConfig({.framework = "android",
                        .source_language = "en",
                        .target_languages = {"de", "es"},
                        .source_paths = {kMainStrings}});
  // Must equal the id that WriteConfig puts in the file, or the inequality below would prove
  // nothing.
  const std::string old_id = "00000000-0000-4000-8000-000000000000";
  ScriptedPrompts prompts({Pick("edit"), Pick("yes"), Pick(""), Pick("fr"), Preselected(), Pick(""),
                           Pick(""), Pick("neutral"), Pick("neutral"), Pick("general"),
                           Pick("general")});
  InitRun r;
  ASSERT_TRUE(Run(prompts, r)) << r.out.str();
  EXPECT_NE(r.out.str().find("Using existing configuration values as defaults.\n"),
            std::string::npos);
  // Index 3, not 2 as in a fresh project, because the question about the existing file comes
  // first.
  EXPECT_EQ(prompts.asked[3], "text:Target languages, comma-separated (de, es): ");
  auto cfg = config::LoadConfig();
  ASSERT_TRUE(cfg);
  // The typed "fr" is added after the existing targets and does not replace them.
  EXPECT_EQ(cfg->target_languages, (std::vector<std::string>{"de", "es", "fr"}));
  EXPECT_NE(cfg->project_id, old_id);
  EXPECT_EQ(cfg->tone, "neutral");
}

TEST_F(InitAndroidTest, CancelAtTheExistingFilePromptKeepsTheFile) {
  project_.WriteConfig(
      {.framework = "android", .target_languages = {"de"}, .source_paths = {kMainStrings}});
  const std::string before = project_.Read(".velkorin.yml");
  // Choosing "cancel" and pressing Esc must end alike, with exit status 2 and the file untouched.
  for (Answer a : {Pick("cancel"), Esc()}) {
    ScriptedPrompts prompts({a});
    InitRun r;
    auto status = Run(prompts, r);
    ASSERT_FALSE(status);
    EXPECT_EQ(clierror::ExitCode(status.error()), 2);
    EXPECT_EQ(project_.Read(".velkorin.yml"), before);
  }
}

// A style prompt starts on the edited file's value; Esc there cancels as Ctrl+C does, rather than
// saving a default the user never chose.
TEST(StyleOptionsTest, TheCursorStartsOnTheEditedValueAndEscCancelsKeepingTheFile) {
  testsupport::TestProject project("android");
  testsupport::ScopedChdir chdir(project.dir());
  project.WriteConfig(
      {.framework = "android", .target_languages = {"de"}, .source_paths = {kMainStrings}});
  std::string text = project.Read(".velkorin.yml") + "tone: technical\n";
  project.Write(".velkorin.yml", text);
  // Seven answers that bring the wizard just up to the tone question: existing file, framework,
  // source, targets, path choice, typed paths and terms.
  const std::vector<Answer> start = {Pick("edit"),  Pick("yes"), Pick(""), Pick(""),
                                     Preselected(), Pick(""),    Pick("")};

  std::vector<Answer> answered = start;
  answered.insert(answered.end(),
                  {Pick("technical"), Pick("informal"), Pick("general"), Pick("general")});
  ScriptedPrompts prompts(answered);
  InitRun r;
  prompts.ApplyTo(r.run);
  r.SignIn("token");
  ASSERT_TRUE(RunInitCore(r.run)) << r.out.str();
  // The style questions are the last four single choices, so counting from the end finds tone
  // whatever lists come before. Here six were shown, which makes it index 2.
  size_t tone = prompts.single_items.size() - 4;
  // "technical" is the fourth row of the tone table, so the cursor starts at index 3 and not on
  // the default row 0.
  EXPECT_EQ(prompts.initial_indexes[tone], 3);
  EXPECT_EQ(prompts.single_items[tone][0].label, "Neutral (default) - Balanced, standard language");
  EXPECT_EQ(prompts.single_items[tone][3].label, "Technical - Precise, specialized terminology");
  auto cfg = config::LoadConfig();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->tone, "technical");
  EXPECT_EQ(cfg->politeness, "informal");
  // With a token the next steps are 1 and 2.
  EXPECT_NE(r.out.str().find("  2. Run 'velkorin translate' to translate your strings\n"),
            std::string::npos);
  EXPECT_EQ(r.out.str().find("velkorin login"), std::string::npos);

  // Read again after the completed run, which rewrote the file; this is the content that the
  // cancelled runs must leave alone.
  const std::string saved = project.Read(".velkorin.yml");
  for (size_t style = 0; style < 4; ++style) {
    SCOPED_TRACE(style);
    std::vector<Answer> script = start;
    // "general" only gets past the earlier style questions; the scripted prompt does not check it
    // against the rows, and the run is cancelled before saving. For `style` 2 the script is seven
    // answers, two of these and Esc.
    for (size_t i = 0; i < style; ++i) script.push_back(Pick("general"));
    script.push_back(Esc());
    ScriptedPrompts escaped(script);
    InitRun again;
    escaped.ApplyTo(again.run);
    auto status = RunInitCore(again.run);
    ASSERT_FALSE(status);
    EXPECT_TRUE(clierror::IsCancelled(status.error()));
    // An empty queue shows that the Esc was reached; a run cancelled earlier would leave answers
    // behind.
    EXPECT_EQ(escaped.remaining(), 0u);
    EXPECT_EQ(project.Read(".velkorin.yml"), saved);
  }
}

TEST(ParseDoNotTranslateTermsTest, QuotesKeepCommas) {
  struct Case {
    const char* in;
    std::vector<std::string> want;
  };
  // Either kind of quote protects commas, and a quote of the other kind inside it is kept as text.
  // Commas with nothing between them give no terms, and a quote left open runs to the end, so its
  // comma does not split.
  for (const Case& c : std::vector<Case>{
           {"\"Acme, Inc.\", Widget", {"Acme, Inc.", "Widget"}},
           {"'x, y'", {"x, y"}},
           {",,", {}},
           {" a , 'b \"c\"' ,d", {"a", "b \"c\"", "d"}},
           {"\"open, quote", {"open, quote"}},
       }) {
    EXPECT_EQ(ParseDoNotTranslateTerms(c.in), c.want) << c.in;
  }
}

// The onboarding report: a token from the environment, against the fake service.
class OnboardingTest : public ::testing::Test {
 protected:
  OnboardingTest() : token_("VELKORIN_AUTH_TOKEN", "test-token") {}
  void Report(std::chrono::nanoseconds timeout) {
    // The input is null because reporting asks nothing; a warning lands in `out_`, where the tests
    // look for it.
    platform::IOStreams io{nullptr, &out_, &err_};
    testsupport::FakeClock clock;
    RunContext run(io, clock, std::make_shared<platform::WorkerPool>(1));
    run.seams.tutorial_init_client = [this](const RunContext&) {
      // Adapts the real API client to the callback interface, so the report makes an actual
      // request to the fake service. Passing `ctx` on is what lets the time-out end a slow
      // request.
      struct Client : TutorialInitCallbackClient {
        std::shared_ptr<api::APIClient> api;
        clierror::Status CompleteTutorialInitOnboarding(const platform::Context& ctx) override {
          return api->CompleteTutorialInitOnboarding(ctx);
        }
      };
      auto client = std::make_shared<Client>();
      client->api = testing::ClientFor(service_, err_);
      return std::shared_ptr<TutorialInitCallbackClient>(client);
    };
    ReportTutorialInitCompletion(run, timeout);
  }
  testsupport::ScopedEnv token_;
  velkorin::testing::FakeService service_;
  std::ostringstream out_, err_;
};

TEST_F(OnboardingTest, ASuccessfulReportPrintsNothing) {
  Report(std::chrono::seconds(3));
  // Silence alone could also mean that no token resolved and nothing was sent, so the service must
  // have recorded the step.
  EXPECT_TRUE(service_.OnboardingCompleted());
  EXPECT_EQ(out_.str(), "");
}

TEST_F(OnboardingTest, AFailedOrSlowReportIsOnlyAWarning) {
  service_.FailNext("POST", "/api/v1/onboarding/steps/tutorial_init/complete", 500);
  Report(std::chrono::seconds(3));
  // Finding the text at position 0 makes this a prefix test; the cause after the colon is left
  // open.
  EXPECT_EQ(out_.str().rfind("Warning: Could not report onboarding completion: ", 0), 0u)
      << out_.str();

  // A reply slower than the report's time-out: the report gives up (had it waited, the step
  // would be completed and nothing said).
  out_.str("");
  service_.SlowDown("POST", "/api/v1/onboarding/steps/tutorial_init/complete",
                    std::chrono::seconds(30));
  // 20 milliseconds against a 30 second delay leaves a wide margin, so a slow machine does not
  // change the outcome and the test stays quick.
  Report(std::chrono::milliseconds(20));
  EXPECT_EQ(out_.str().rfind("Warning: Could not report onboarding completion: ", 0), 0u)
      << out_.str();
  EXPECT_FALSE(service_.OnboardingCompleted());
}

}  // namespace
}  // namespace velkorin::commands
