// The prompts as a person meets them: a real pseudo-terminal, or a pipe, in front of a program
// that asks one question and prints its answer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/pty/pty_session.h"
#include "ui/spinner.h"

namespace velkorin::ui {
namespace {

using testsupport::PtyOptions;
using testsupport::PtySession;
using testsupport::SettingsString;

// The shell commands below wrap this path in single quotes, so spaces in it do not split it.
const std::string kProgram = UI_PROMPT_PROGRAM;

// The test program on a fresh terminal, outside any CI environment.
PtyOptions Prompt(std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  PtyOptions o;
  o.argv = {kProgram};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = {{"CI", std::nullopt}, {"GITHUB_ACTIONS", std::nullopt}, {"NO_COLOR", std::nullopt}};
  // The caller's entries go in after the defaults, so a test that sets CI relies on the later
  // entry winning.
  o.env.insert(o.env.end(), env.begin(), env.end());
  return o;
}

// The program run by the shell with `redirections` (pipes, files), and what it printed.
std::string RunShell(const std::string& command, int* status) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "popen failed";
  std::string out;
  // The output is read to its end before pclose, since closing the pipe early could end a program
  // that is still writing with SIGPIPE.
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// Compares the terminal with its state before the program ran. A prompt that left raw mode on or
// the cursor hidden would spoil the shell that comes after it.
void ExpectTerminalAsFound(const PtySession& s) {
  EXPECT_EQ(SettingsString(s.Settings()), SettingsString(s.InitialSettings()));
  EXPECT_TRUE(s.screen().cursor_visible());
}

TEST(PromptOnTerminalTest, SingleSelectAnsweredWithDownAndEnter) {
  PtySession s(Prompt({"single", "Apple=a", "Banana=b", "Cherry=c"}));
  ASSERT_TRUE(s.WaitFor("> 1. Apple"));
  // Down is sent only once the first drawing is seen, and Enter only once the cursor has moved, so
  // each redraw is checked by itself.
  s.Send("\x1b[B");
  ASSERT_TRUE(s.WaitFor("> 2. Banana"));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor("RESULT cancelled=0 value=b"));
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(s.Screen(), "RESULT cancelled=0 value=b");  // the list is gone
  ExpectTerminalAsFound(s);
}

TEST(PromptOnTerminalTest, MultiSelectTicksAndConfirms) {
  PtySession s(Prompt({"multi", "German=de", "French=fr+"}));
  // No key has been sent yet, so this tick comes from the "+" in the argument, which makes the
  // item start ticked.
  ASSERT_TRUE(s.WaitFor("  [x] 2. French"));
  s.Send(" ");
  ASSERT_TRUE(s.WaitFor("> [x] 1. German"));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor("RESULT cancelled=0 value=de,fr"));
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(s.Screen(), "RESULT cancelled=0 value=de,fr");
  ExpectTerminalAsFound(s);
}

TEST(PromptOnTerminalTest, MaskedPromptEchoesAStarPerCharacter) {
  PtySession s(Prompt({"masked", "Token: "}));
  ASSERT_TRUE(s.WaitFor("Token: "));
  // None of these letters occurs in "Token: ", so finding one in the drawn output can only mean
  // that the input was echoed.
  std::string secret = "qwv";
  for (size_t i = 0; i < secret.size(); ++i) {
    s.Send(secret.substr(i, 1));
    ASSERT_TRUE(s.WaitFor("Token: " + std::string(i + 1, '*')));
  }
  EXPECT_TRUE(s.WaitForScreen("Token: ***"));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor("RESULT cancelled=0 value=qwv"));
  EXPECT_EQ(s.ExitStatus(), 0);
  // The search stops before the result line, where the program prints the value in plain text.
  std::string drawn = s.Output().substr(0, s.Output().find("RESULT"));
  EXPECT_EQ(drawn.find_first_of(secret), std::string::npos)
      << "the secret was echoed: " << testsupport::Printable(drawn);
  EXPECT_EQ(s.Screen(), "RESULT cancelled=0 value=qwv");
  ExpectTerminalAsFound(s);
}

TEST(PromptOnTerminalTest, EscCancelsAndErasesThePrompt) {
  PtySession s(Prompt({"text", "Name: "}));
  ASSERT_TRUE(s.WaitFor("Name: "));
  s.Send("ab");
  // Waiting for the typed text shows that there was something to erase and that the cancelled
  // answer drops it.
  ASSERT_TRUE(s.WaitForScreen("Name: ab"));
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitFor("RESULT cancelled=1 value="));
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(s.Screen(), "RESULT cancelled=1 value=");
  ExpectTerminalAsFound(s);
}

TEST(PromptOnTerminalTest, TerminalInputWithOutputElsewhereDrawsNothing) {
  PtyOptions o = Prompt({});
  // The pipe to cat takes the program's output off the terminal while its input stays on it.
  o.argv = {"/bin/sh", "-c", "'" + kProgram + "' text 'Name: ' | cat"};
  PtySession s(o);
  // No prompt is drawn that could be waited for, so raw mode is the sign that the program is
  // reading keys.
  ASSERT_TRUE(s.WaitForRawMode());
  s.Send("abc\r");
  ASSERT_TRUE(s.WaitFor("RESULT cancelled=0 value=abc"));
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(s.Screen(), "RESULT cancelled=0 value=abc");
  ExpectTerminalAsFound(s);
}

TEST(PromptOnTerminalTest, SignalsMidPromptRestoreTheTerminalThenEndTheProgram) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    PtySession s(Prompt({"masked", "Token: "}));
    ASSERT_TRUE(s.WaitFor("Token: "));
    s.Send("ab");
    ASSERT_TRUE(s.WaitFor("Token: **"));
    // The settings must differ while the prompt is up; otherwise finding them restored afterwards
    // would prove nothing.
    ASSERT_NE(SettingsString(s.Settings()), SettingsString(s.InitialSettings()));
    s.Signal(sig);
    // The expected status follows the shell's rule for a program ended by a signal: SIGTERM is 15,
    // which gives 143.
    EXPECT_EQ(s.ExitStatus(), 128 + sig);
    EXPECT_EQ(s.TermSignal(), sig);  // the signal still ended the program
    ExpectTerminalAsFound(s);
  }
}

TEST(SpinnerOnTerminalTest, CyclesIgnoresEscAndEndsOnCtrlC) {
  PtySession s(Prompt({"spinner", "Working", "2"}));
  // The loop runs one step past the last frame, where the index wraps to 0, so the first frame has
  // to appear a second time.
  for (size_t i = 0; i <= kSpinnerFrames.size(); ++i) {
    ASSERT_TRUE(s.WaitFor(kSpinnerFrames[i % kSpinnerFrames.size()] + " Working"));
  }
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitFor("KEY esc"));
  // Still spinning after the Esc was handled: a frame after the redraw of the print.
  ASSERT_TRUE(s.WaitFor(" Working"));
  ASSERT_TRUE(s.WaitFor(" Working"));
  s.Send("\x03");
  ASSERT_TRUE(s.WaitFor("RESULT userquit=1"));
  EXPECT_EQ(s.ExitStatus(), 0);
  // Both key lines must still be on screen in this order, which shows that redrawing the spinner
  // did not erase what was printed beside it.
  EXPECT_NE(s.Screen().find("KEY esc\nKEY ctrl+c\n"), std::string::npos) << s.Screen();
  ExpectTerminalAsFound(s);
}

TEST(DumbTerminalTest, SpinnerAndListWritePlainLinesOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> dumb = {{"TERM", "dumb"}};
  {
    PtySession s(Prompt({"spinnertask", "Working"}, dumb));
    ASSERT_TRUE(s.WaitFor("line beside the spinner"));
    // Raw mode has to be on before Ctrl+C is sent: until then the terminal itself would turn the
    // byte into SIGINT, and the program would not see a key.
    ASSERT_TRUE(s.WaitForRawMode());
    s.Send("\x03");
    ASSERT_TRUE(s.WaitFor("RESULT userquit=1"));
    EXPECT_EQ(s.ExitStatus(), 0);
    EXPECT_EQ(s.Output().find('\x1b'), std::string::npos) << s.Output();
    EXPECT_EQ(s.Output().find("Working"), std::string::npos) << "no animation";
    ExpectTerminalAsFound(s);
  }
  {
    // Unlike the spinner, the list is still shown on a dumb terminal, and moving the cursor must
    // make it appear again without any escape sequence.
    PtySession s(Prompt({"single", "Apple=a", "Banana=b"}, dumb));
    ASSERT_TRUE(s.WaitFor("> 1. Apple"));
    s.Send("\x1b[B");
    ASSERT_TRUE(s.WaitFor("> 2. Banana"));
    s.Send("\r");
    ASSERT_TRUE(s.WaitFor("RESULT cancelled=0 value=b"));
    EXPECT_EQ(s.Output().find('\x1b'), std::string::npos) << s.Output();
    ExpectTerminalAsFound(s);
  }
}

TEST(SupportsInteractiveUIOnTerminalTest, EnvironmentAndRedirections) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string shell_redirection;  // empty: the program runs on the terminal itself
    std::string want;
  } cases[] = {
      {{}, "", "RESULT interactive=1"},
      {{{"CI", "1"}}, "", "RESULT interactive=0"},
      {{{"GITHUB_ACTIONS", "true"}}, "", "RESULT interactive=0"},
      {{}, " </dev/null", "RESULT interactive=0"},
      {{}, " | cat", "RESULT interactive=0"},
  };
  for (const Case& c : cases) {
    PtyOptions o = Prompt({"interactive"}, c.env);
    if (!c.shell_redirection.empty()) {
      // The shell is needed only for the redirected cases. One takes away the terminal input and
      // the other the terminal output, and either alone must give 0.
      o.argv = {"/bin/sh", "-c", "'" + kProgram + "' interactive" + c.shell_redirection};
    }
    PtySession s(o);
    EXPECT_TRUE(s.WaitFor(c.want)) << c.shell_redirection;
    EXPECT_EQ(s.ExitStatus(), 0);
  }
}

TEST(PromptFromPipeTest, PipedLineIsTheAnswerAndNothingIsDrawn) {
  // Starting at -1 keeps a failed popen, which leaves the status untouched, from looking like exit
  // status 0.
  int status = -1;
  std::string out = RunShell("printf 'tok\\n' | '" + kProgram + "' masked 'Token: '", &status);
  // The newline from the pipe acts as Enter and is not part of the value.
  EXPECT_EQ(out, "RESULT cancelled=0 value=tok\n");
  EXPECT_EQ(status, 0);
}

TEST(PromptFromPipeTest, DevNullEndsAtOnceAsCancelled) {
  for (const char* mode : {"text", "masked"}) {
    int status = -1;
    std::string out = RunShell("'" + kProgram + "' " + mode + " 'Token: ' </dev/null", &status);
    EXPECT_EQ(out, "RESULT cancelled=1 value=\n") << mode;
    EXPECT_EQ(status, 0);
  }
  int status = -1;
  // The cursor starts on the first row, yet its value "a" must not be returned, because input that
  // ends without Enter is a cancellation.
  EXPECT_EQ(RunShell("'" + kProgram + "' single A=a B=b </dev/null", &status),
            "RESULT cancelled=1 value=\n");
}

}  // namespace
}  // namespace velkorin::ui
