/*
 * Builds immutable error values and answers questions about them by walking their chains. The
 * constructors fill an Error::Node and pass it to Build, which freezes it behind a shared pointer;
 * copies of an Error share that node, and identity tests compare it. User errors go through
 * UserNode and ApplyOptions, so later options override earlier ones. ExitCode, IsCancelled and
 * SuggestedFix use FindInChain, where the outermost error that carries an answer wins. Format
 * combines the last two with the text into the block shown to the user.
 */
#include "clierror/error.h"

#include <re2/re2.h>

namespace velkorin::clierror {

// Stays outside the unnamed namespace because Error's friend declaration names this very function;
// a namesake inside it could not reach the private constructor.
Error MakeError(std::shared_ptr<const Error::Node> node) { return Error(std::move(node)); }

namespace {

// The error model is the lowest package (every facility returns its failures through it), so it
// keeps its own two text helpers rather than depending on the platform package.
std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Changes A to Z alone and keeps other bytes, so UTF-8 text keeps its length and its non-ASCII
// characters.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Gives Causes() something to refer to when an Error has no node, as after a move. Being static,
// the empty list outlives the callers' references.
const std::vector<Error>& NoCauses() {
  static const std::vector<Error> none;
  return none;
}

Error Build(Error::Node node) {
  return MakeError(std::make_shared<const Error::Node>(std::move(node)));
}

// The first error along the chain (depth first, in order) for which `pred` holds, or null.
template <typename Pred>
const Error* FindInChain(const Error& err, Pred pred) {
  // Tests the error itself before its causes, so an outer answer hides an inner one. The result
  // points to `err` or into a cause list that it keeps alive, and must not outlive it.
  if (pred(err)) return &err;
  for (const Error& c : err.Causes()) {
    if (const Error* found = FindInChain(c, pred)) return found;
  }
  return nullptr;
}

std::optional<int64_t> CarriedExitCode(const Error& e) {
  // A user error has a status in every case, so the search ends here: wrapping a child's 128 with
  // Wrap gives 1, while Prefix lets the 128 through.
  if (e.kind() == Error::Kind::kUser) return e.UserExitCode();
  if (const Detail* d = e.GetDetail()) return d->ExitCode();
  return std::nullopt;
}

std::optional<std::string> OfferedFix(const Error& e) {
  // A user error's suggestion counts as an offer even when empty, which hides the fixes of its
  // causes and also prevents inference from the text.
  if (e.kind() == Error::Kind::kUser) return e.Suggestion();
  if (const Detail* d = e.GetDetail()) return d->SuggestedFix();
  return std::nullopt;
}

Error ApplyOptions(Error::Node node, const Option* begin, const Option* end) {
  for (const Option* o = begin; o != end; ++o) {
    switch (o->what) {
      case Option::What::kCause:
        // A later cause replaces the earlier one, so a user error has at most one. If a caller of
        // Cancelled passes its own WithCause, the marker is dropped, but status 2 still marks the
        // error as cancelled.
        node.causes.clear();
        if (o->cause) node.causes.push_back(*o->cause);
        break;
      case Option::What::kExitCode:
        node.exit_code = o->exit_code;
        break;
      case Option::What::kSuggestion:
        node.suggestion = std::string(TrimSpace(o->suggestion));
        break;
    }
  }
  return Build(std::move(node));
}

Error::Node UserNode(std::string_view message) {
  Error::Node node;
  node.kind = Error::Kind::kUser;
  node.text = std::string(TrimSpace(message));
  node.exit_code = 1;
  return node;
}

Error NewWith(std::string_view message, std::vector<Option> options) {
  return ApplyOptions(UserNode(message), options.data(), options.data() + options.size());
}

}  // namespace

const std::string& Error::Text() const { return node_->text; }
Error::Kind Error::kind() const { return node_->kind; }
const std::string& Error::Message() const { return node_->text; }
const std::string& Error::Suggestion() const { return node_->suggestion; }
// A failure must not report 0, which means success. Other values pass unchanged, even negative
// ones; ExitCode() does the range check.
int64_t Error::UserExitCode() const { return node_->exit_code == 0 ? 1 : node_->exit_code; }
const std::vector<Error>& Error::Causes() const { return node_ ? node_->causes : NoCauses(); }
const Detail* Error::GetDetail() const { return node_->detail.get(); }

bool Error::Is(const Error& target) const {
  return FindInChain(*this, [&](const Error& e) { return e.SameAs(target); }) != nullptr;
}

std::optional<int64_t> ChildExitDetail::ExitCode() const {
  // The signal takes precedence over the status: status -1 with signal 9 gives 128 + 9 = 137.
  if (signal_ > 0) return 128 + signal_;
  return status_;
}

Error Plain(std::string text) {
  Error::Node node;
  node.text = std::move(text);
  return Build(std::move(node));
}

Error Prefix(std::string_view prefix, const Error& cause) {
  Error::Node node;
  const std::string& cause_text = cause.Text();
  // Trimmed for the comparison alone; the text below uses the prefix as given. A repeat must end
  // the cause or be followed by "." or ":", so "Authentication failed" is not taken as repeated by
  // "Authentication failedness".
  const std::string_view head = TrimSpace(prefix);
  // A cause that already says what the prefix says is not said twice ("Authentication failed:
  // Authentication failed. Please run ..."), and a sentence that ends with a full stop is not
  // followed by ":" but by its cause in parentheses.
  const bool repeats =
      !head.empty() && cause_text.size() >= head.size() &&
      AsciiLower(cause_text.substr(0, head.size())) == AsciiLower(head) &&
      (cause_text.size() == head.size() ||
       std::string_view(".:").find(cause_text[head.size()]) != std::string_view::npos);
  // A single full stop selects the parentheses. "Wait..." also ends with "..", so it takes the
  // colon form: "Wait...: done".
  if (repeats) {
    node.text = cause_text;
  } else if (prefix.ends_with('.') && !prefix.ends_with("..")) {
    node.text = std::string(prefix) + " (" + cause_text + ")";
  } else {
    node.text = std::string(prefix);
    node.text += ": ";
    node.text += cause_text;
  }
  // Kept even when the text is the cause's own, so the cause's status, details and fix can still
  // be found.
  node.causes.push_back(cause);
  return Build(std::move(node));
}

Error WithDetail(std::string text, std::shared_ptr<const Detail> detail,
                 std::optional<Error> cause) {
  Error::Node node;
  node.text = std::move(text);
  node.detail = std::move(detail);
  if (cause) node.causes.push_back(*cause);
  return Build(std::move(node));
}

namespace {

// The detail of WithFix: a suggested fix and nothing else.
class FixDetail : public Detail {
 public:
  explicit FixDetail(std::string fix) : fix_(std::move(fix)) {}
  std::optional<std::string> SuggestedFix() const override { return fix_; }

 private:
  std::string fix_;
};

}  // namespace

Error WithFix(const Error& err, std::string_view fix) {
  // FixDetail carries no exit status, so a search for one goes on into `err`, while a search for a
  // fix stops at this wrapper.
  return WithDetail(err.Text(), std::make_shared<FixDetail>(std::string(fix)), err);
}

std::optional<Error> Join(std::vector<Error> errors) {
  if (errors.empty()) return std::nullopt;
  Error::Node node;
  // A join has neither a status nor a detail of its own, so searches go through its errors in list
  // order and the first that answers decides.
  node.kind = Error::Kind::kJoin;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i) node.text += '\n';
    node.text += errors[i].Text();
  }
  // Moved only after the loop has read the texts.
  node.causes = std::move(errors);
  return Build(std::move(node));
}

Status AllOf(std::vector<Error> errors) {
  if (std::optional<Error> joined = Join(std::move(errors))) return Fail(*joined);
  return {};
}

Option WithCause(Error cause) {
  Option o{Option::What::kCause, std::move(cause), 0, {}};
  return o;
}
Option WithExitCode(int64_t code) {
  return Option{Option::What::kExitCode, std::nullopt, code, {}};
}
Option WithSuggestion(std::string_view suggestion) {
  return Option{Option::What::kSuggestion, std::nullopt, 0, std::string(suggestion)};
}

Error New(std::string_view message, std::initializer_list<Option> options) {
  return ApplyOptions(UserNode(message), options.begin(), options.end());
}

Error New(std::string_view message, const std::vector<Option>& options) {
  return ApplyOptions(UserNode(message), options.data(), options.data() + options.size());
}

Error Wrap(const Error& cause, std::string_view message, std::initializer_list<Option> options) {
  // The cause goes first so that the caller's options, applied later, can override it.
  std::vector<Option> all{WithCause(cause)};
  all.insert(all.end(), options.begin(), options.end());
  return NewWith(message, std::move(all));
}

std::optional<Error> Wrap(const std::optional<Error>& cause, std::string_view message,
                          std::initializer_list<Option> options) {
  if (!cause) return std::nullopt;
  return Wrap(*cause, message, options);
}

const Error& ErrUserCancelled() {
  // Built once, so every call returns the same node. Another error with the same text has a
  // different node and does not match.
  static const Error marker = Plain("user cancelled");
  return marker;
}

Error Cancelled(std::string_view message, std::initializer_list<Option> options) {
  // These defaults come before the caller's options, so a caller can replace the status or the
  // cause.
  std::vector<Option> all{WithExitCode(2), WithCause(ErrUserCancelled())};
  all.insert(all.end(), options.begin(), options.end());
  return NewWith(message, std::move(all));
}

bool IsCancelled(const Error& err) {
  if (err.Is(ErrUserCancelled())) return true;
  const Error* carrier =
      FindInChain(err, [](const Error& e) { return CarriedExitCode(e).has_value(); });
  // Only the program's own errors ask for "cancelled" through status 2; a child process that
  // exited 2 simply failed.
  return carrier && carrier->kind() == Error::Kind::kUser && *CarriedExitCode(*carrier) == 2;
}

int ExitCode(const Error& err) {
  const Error* carrier =
      FindInChain(err, [](const Error& e) { return CarriedExitCode(e).has_value(); });
  int64_t code;
  if (carrier) {
    code = *CarriedExitCode(*carrier);
  } else {
    // Without a carrier, only the marker can make the error count as cancelled.
    code = IsCancelled(err) ? 2 : 1;
  }
  // A status outside 1..255 would be truncated by the system, 256 even to success.
  if (code < 1 || code > 255) return 1;
  return static_cast<int>(code);
}

std::string InferSuggestion(std::string_view text) {
  // Underscore counts as a word character for \b, so neither "git_dir" nor "digit" matches.
  // Compiled once, on the first call.
  static const RE2 git_word(R"(\bgit\b)");
  struct Rule {
    std::vector<std::string_view> phrases;
    std::string_view fix;
    bool git = false;
  };
  static const Rule rules[] = {
      {{"unknown command", "unknown flag"},
       "Run 'velkorin --help' to see available commands and flags."},
      {{"configuration file not found", "no source paths configured"},
       "Run 'velkorin init' to create or repair your project configuration."},
      {{"not logged in", "authentication failed", "credentials not found"},
       "Run 'velkorin login' to authenticate, then retry."},
      {{"unsupported framework"}, "Run 'velkorin init' and choose a supported framework."},
      {{"invalid target language", "invalid language code"},
       "Use a valid language code such as 'es', 'fr', or 'pt-BR'."},
      {{"failed to open editor", "no editor found"},
       "Set $VISUAL or $EDITOR to an installed editor and retry."},
      {{"timed out", "network request failed", "rate limit"},
       "Retry the command after checking your network connection."},
      {{"uncommitted changes"},
       "Commit or stash your local changes, or rerun with '--force' if intentional.",
       true},
  };
  // The phrases are compared as they stand, so a new one must be written in lower case to match.
  std::string lower = AsciiLower(TrimSpace(text));
  // The first matching rule wins: "request timed out; not logged in" gets the login fix because
  // that rule precedes the network one. The broad git rule is last, so a git message that holds a
  // more specific phrase gets the fix for that phrase.
  for (const Rule& r : rules) {
    if (r.git && RE2::PartialMatch(lower, git_word)) return std::string(r.fix);
    for (std::string_view p : r.phrases) {
      if (lower.find(p) != std::string::npos) return std::string(r.fix);
    }
  }
  return "";
}

std::string SuggestedFix(const Error& err) {
  const Error* offerer = FindInChain(err, [](const Error& e) { return OfferedFix(e).has_value(); });
  // An offer that is blank after trimming is returned as empty and is not replaced by an inferred
  // fix.
  if (offerer) return std::string(TrimSpace(*OfferedFix(*offerer)));
  return InferSuggestion(err.Text());
}

std::string Format(const Error& err) {
  bool cancelled = IsCancelled(err);
  std::string message(TrimSpace(err.Text()));
  // The fallback changes the displayed message alone; SuggestedFix below still works from the
  // error's own text.
  if (message.empty()) {
    message = cancelled ? "The command was cancelled." : "An unexpected error occurred.";
  }
  std::string block = cancelled ? "Cancelled: " : "Error: ";
  block += message;
  std::string fix = SuggestedFix(err);
  if (!fix.empty()) {
    block += "\nSuggested fix: ";
    block += fix;
  }
  return block;
}

}  // namespace velkorin::clierror
