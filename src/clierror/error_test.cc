/*
 * Checks the error model from the outside: how texts are composed, which exit status and
 * suggestion a chain yields, and what counts as cancelled. Most cases build small chains with
 * Prefix, Wrap or Join around a leaf and then ask the outermost error. Larger groups are tables
 * whose rows carry the input and the expected result, and the loop prints a field of the row when
 * a check fails.
 */
#include "clierror/error.h"

#include <gtest/gtest.h>

namespace velkorin::clierror {
namespace {

// Stands in for a failed child process. The signal does not change the text, but when positive it
// replaces the status in ExitCode().
Error ChildFailure(int status, int signal = 0) {
  return WithDetail("exit status " + std::to_string(status),
                    std::make_shared<ChildExitDetail>(status, signal));
}

TEST(ErrorTest, WrapOfNoCauseIsNoError) {
  EXPECT_FALSE(Wrap(std::optional<Error>{}, "failed").has_value());
}

TEST(ErrorTest, MessageIsTrimmedAndCauseTextHidden) {
  Error e = Wrap(Plain("disk full"), "  could not save\n");
  EXPECT_EQ(Format(e), "Error: could not save");
  EXPECT_EQ(ExitCode(e), 1);
  // Holds because the stored cause is compared with itself by node; an equal text would not be
  // enough.
  EXPECT_TRUE(e.Is(e.Causes()[0]));
}

TEST(ErrorTest, CancelledBlocks) {
  // An empty message selects the fallback sentence, and no suggestion line follows because the
  // user error offers an empty one.
  EXPECT_EQ(Format(Cancelled("")), "Cancelled: The command was cancelled.");
  EXPECT_EQ(ExitCode(Cancelled("")), 2);
  EXPECT_EQ(
      Format(Cancelled("Stopped.", {WithSuggestion(kRerunWhenReady)})),
      "Cancelled: Stopped.\nSuggested fix: Re-run the command when you're ready to continue.");
  // The marker wrapped in plain prefixes still reads as a cancellation.
  Error wrapped = Prefix("polling", ErrUserCancelled());
  // Neither the prefix nor the marker carries a status, so both this result and the 2 below come
  // from finding the marker in the chain.
  EXPECT_TRUE(IsCancelled(wrapped));
  EXPECT_EQ(ExitCode(wrapped), 2);
  // A different value with the same text is not the marker.
  EXPECT_FALSE(IsCancelled(Plain("user cancelled")));
}

TEST(ErrorTest, ExitStatuses) {
  struct Case {
    const char* name;
    Error err;
    int want_code;
    bool want_cancelled;
  };
  // The rows contrast who sets the status. Prefix adds none, so the child's 128 or 2 shows
  // through, whereas Wrap brings its own 1. Values outside 1..255, such as 256 and -3, become 1.
  // Status 2 means cancelled for a user error but not for a child.
  const Case cases[] = {
      {"zero reads as one", New("x", {WithExitCode(0)}), 1, false},
      {"child status through plain wrapper", Prefix("git", ChildFailure(128)), 128, false},
      {"child status 2 is a failure", Prefix("mix", ChildFailure(2)), 2, false},
      {"child ended by a signal", Prefix("tool", ChildFailure(-1, 9)), 137, false},
      {"Wrap takes over the status", Wrap(ChildFailure(128), "failed"), 1, false},
      {"status beyond 255", New("x", {WithExitCode(256)}), 1, false},
      {"negative status", New("x", {WithExitCode(-3)}), 1, false},
      {"user error with 2 is cancelled", New("x", {WithExitCode(2)}), 2, true},
      {"plain error", Plain("boom"), 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCode(c.err), c.want_code) << c.name;
    EXPECT_EQ(IsCancelled(c.err), c.want_cancelled) << c.name;
  }
  // A child's status 2 must not change the heading to "Cancelled:".
  EXPECT_EQ(Format(Prefix("mix", ChildFailure(2))), "Error: mix: exit status 2");
}

TEST(ErrorTest, PrefixReadsAsOneSentence) {
  // Covers the three text forms: colon, parentheses after a single full stop, and the cause alone
  // when it repeats the prefix. When only the case differs, the cause's spelling is kept.
  struct Case {
    std::string prefix, cause, text;
  } cases[] = {
      {"Failed to load lockfile", "bad", "Failed to load lockfile: bad"},
      {"Not logged in. Run 'velkorin login' first.", "no keyring",
       "Not logged in. Run 'velkorin login' first. (no keyring)"},
      {"Authentication failed", "Authentication failed. Please run 'velkorin login'",
       "Authentication failed. Please run 'velkorin login'"},
      {"Authentication failed", "authentication failed", "authentication failed"},
      {"Authentication failed", "Authentication failedness",
       "Authentication failed: "
       "Authentication failedness"},
      {"Wait...", "done", "Wait...: done"},
  };
  for (const Case& c : cases) {
    Error wrapped = Prefix(c.prefix, Plain(c.cause));
    EXPECT_EQ(wrapped.Text(), c.text) << c.prefix;
    // Fatal on a mismatch, so the remaining rows are then skipped. It applies to the repeated
    // texts too, where the wrapper cannot be seen in the wording.
    ASSERT_EQ(wrapped.Causes().size(), 1u) << "the cause stays in the chain";
  }
}

TEST(ErrorTest, FirstOfferedFixWinsEvenWhenEmpty) {
  // The message would also match the login rule, so getting "Log in." shows that an offered fix
  // comes before an inferred one.
  Error inner = New("not logged in", {WithSuggestion("Log in.")});
  EXPECT_EQ(SuggestedFix(Prefix("outer", inner)), "Log in.");
  // Two spaces trim to an empty suggestion, which still counts as an offer. The text would
  // otherwise infer the login fix, so its absence here is the point of the check.
  Error silent = New("authentication failed", {WithSuggestion("  ")});
  EXPECT_EQ(Format(silent), "Error: authentication failed");
}

TEST(ErrorTest, InferredSuggestions) {
  struct Case {
    const char* text;
    const char* fix;
  };
  // Besides one or more phrases per rule, the rows check case folding ("Rate limit", "GIT"), rule
  // order when two phrases occur, and word boundaries: "digit legitimate" and "git_dir" contain
  // the letters git but not the word.
  const Case cases[] = {
      {"unknown flag: --nosuch", "Run 'velkorin --help' to see available commands and flags."},
      {"Configuration file not found",
       "Run 'velkorin init' to create or repair your project configuration."},
      {"request timed out; not logged in", "Run 'velkorin login' to authenticate, then retry."},
      {"unsupported framework: x", "Run 'velkorin init' and choose a supported framework."},
      {"invalid language code for path",
       "Use a valid language code such as 'es', 'fr', or 'pt-BR'."},
      {"no editor found", "Set $VISUAL or $EDITOR to an installed editor and retry."},
      {"Rate limit exceeded", "Retry the command after checking your network connection."},
      {"not a GIT repository",
       "Commit or stash your local changes, or rerun with '--force' if intentional."},
      {"you have uncommitted changes",
       "Commit or stash your local changes, or rerun with '--force' if intentional."},
      {"digit legitimate", ""},
      {"git_dir broken", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(InferSuggestion(c.text), c.fix) << c.text;
  EXPECT_EQ(Format(Plain("")), "Error: An unexpected error occurred.");
}

TEST(ErrorTest, JoinAndDetails) {
  // The detail sits two levels down, below the join and the prefix, so As() has to descend through
  // causes that have no detail of their own.
  auto joined =
      Join({Plain("a"), Prefix("b", WithDetail("gone", std::make_shared<NotFoundDetail>()))});
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Text(), "a\nb: gone");
  EXPECT_NE(joined->As<NotFoundDetail>(), nullptr);
  EXPECT_EQ(Plain("x").As<NotFoundDetail>(), nullptr);
  // An empty list gives no error from Join, which AllOf turns into success on the next line.
  EXPECT_FALSE(Join({}).has_value());
  EXPECT_TRUE(AllOf({}).has_value());
  EXPECT_EQ(AllOf({Plain("a"), Plain("b")}).error().Text(), "a\nb");
}

}  // namespace
}  // namespace velkorin::clierror
