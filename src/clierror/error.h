// The one error value of velkorin. Every function that can fail returns Result<T>; no exception
// crosses a package boundary.
//
// An Error is one of three shapes:
//  - a plain error: its text stands alone (Plain) or reads "prefix: cause" (Prefix), optionally
//    with a typed Detail (HTTP status, not-found, child exit status, ...);
//  - a user error (New, Wrap, Cancelled): a message, a suggested fix and an exit status; its text
//    is the message alone, the cause is reachable through the chain but not shown;
//  - a join of independent errors: its text is their texts, one per line.
//
// The chain of an error is the error followed, depth first and in order, by what it wraps.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkorin::clierror {

/// Typed data carried by an error. Subclass it; find it in a chain with As<T>().
class Detail {
 public:
  virtual ~Detail() = default;
  /// The exit status this error asks for, when it carries one.
  virtual std::optional<int64_t> ExitCode() const { return std::nullopt; }
  /// The suggested fix this error offers, when it offers one (possibly empty).
  virtual std::optional<std::string> SuggestedFix() const { return std::nullopt; }
};

/// The failure of a child process that ran and ended unsuccessfully.
class ChildExitDetail : public Detail {
 public:
  /// `status` is the exit status; `signal` is non-zero when a signal ended the child.
  ChildExitDetail(int status, int signal) : status_(status), signal_(signal) {}
  int status() const { return status_; }
  int signal() const { return signal_; }
  /// 128 + the signal for a child ended by a signal (as a shell reports it), else its status.
  std::optional<int64_t> ExitCode() const override;

 private:
  int status_;
  int signal_;
};

/// Absence of something looked up (a file, a stored item, a profile): callers test for it.
class NotFoundDetail : public Detail {};

class Error {
 public:
  enum class Kind { kPlain, kUser, kJoin };

  /// The text of this error (the outermost text; for a user error its message alone).
  const std::string& Text() const;
  Kind kind() const;
  /// For user errors: the stored (trimmed) message and suggestion, and the raw exit status.
  const std::string& Message() const;
  const std::string& Suggestion() const;
  /// For user errors: the exit status, 1 when it was set to 0.
  int64_t UserExitCode() const;
  /// The errors this one wraps (one for a wrapper, several for a join, none for a leaf).
  const std::vector<Error>& Causes() const;
  /// The typed detail attached to this very error, or null.
  const Detail* GetDetail() const;
  /// The first Detail of type T along the chain, or null.
  template <typename T>
  const T* As() const;
  /// Whether `target` (compared by identity) is in the chain.
  bool Is(const Error& target) const;
  /// Whether this very error is the same value as `other` (identity).
  bool SameAs(const Error& other) const { return node_ == other.node_; }

  struct Node;

 private:
  friend Error MakeError(std::shared_ptr<const Node> node);
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

struct Error::Node {
  Kind kind = Kind::kPlain;
  std::string text;
  std::string suggestion;
  int64_t exit_code = 1;
  std::vector<Error> causes;
  std::shared_ptr<const Detail> detail;
};

template <typename T>
using Result = std::expected<T, Error>;
/// Result of an operation with no value.
using Status = std::expected<void, Error>;

/// Shorthand for returning an error from a function that gives Result<T>.
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

/// A plain error whose text is `text`.
Error Plain(std::string text);
/// A plain wrapper whose text is "prefix: <cause text>" and whose chain continues with `cause`.
Error Prefix(std::string_view prefix, const Error& cause);
/// A plain error with a typed detail, optionally wrapping a cause (not added to the text).
Error WithDetail(std::string text, std::shared_ptr<const Detail> detail,
                 std::optional<Error> cause = std::nullopt);
/// `err` offering `fix` as its suggested fix: a plain wrapper with the same text whose chain
/// continues with `err` (so its exit status and details are still found).
Error WithFix(const Error& err, std::string_view fix);
/// A join of independent errors; its text is their texts separated by line breaks.
/// An empty list gives no error.
std::optional<Error> Join(std::vector<Error> errors);
/// The join of `errors` as a failure; success when there are none.
Status AllOf(std::vector<Error> errors);

/// Options of New, Wrap and Cancelled, applied in the order given.
struct Option {
  enum class What { kCause, kExitCode, kSuggestion } what;
  std::optional<Error> cause;
  int64_t exit_code = 0;
  std::string suggestion;
};
Option WithCause(Error cause);
Option WithExitCode(int64_t code);
Option WithSuggestion(std::string_view suggestion);

/// A user error: message trimmed, exit status 1, then the options in order.
Error New(std::string_view message, std::initializer_list<Option> options = {});
Error New(std::string_view message, const std::vector<Option>& options);
/// A user error wrapping `cause`; the caller's options come after the cause.
Error Wrap(const Error& cause, std::string_view message,
           std::initializer_list<Option> options = {});
/// Wrap of an optional cause: no cause gives no error.
std::optional<Error> Wrap(const std::optional<Error>& cause, std::string_view message,
                          std::initializer_list<Option> options = {});
/// The error of a user who refused or abandoned a step: exit status 2, the cancellation marker.
Error Cancelled(std::string_view message, std::initializer_list<Option> options = {});
/// The suggestion that commands give with Cancelled.
inline constexpr std::string_view kRerunWhenReady =
    "Re-run the command when you're ready to continue.";

/// The cancellation marker ("user cancelled"), compared by identity.
const Error& ErrUserCancelled();

/// True when the chain holds the marker, or its first exit-status carrier is a user error
/// with status 2. A child process that exited 2 is a failure, not a cancellation.
bool IsCancelled(const Error& err);
/// The process exit status for `err`, always within 1..255.
int ExitCode(const Error& err);
/// The first offered fix along the chain (trimmed), else the fix inferred from the text.
std::string SuggestedFix(const Error& err);
/// The block the entry point prints: "Error: msg" / "Cancelled: msg" and the fix line.
std::string Format(const Error& err);
/// The fix inferred from an error text by the ordered rules; empty when none matches.
std::string InferSuggestion(std::string_view text);

template <typename T>
const T* Error::As() const {
  if (const T* own = dynamic_cast<const T*>(GetDetail())) return own;
  for (const Error& c : Causes()) {
    if (const T* found = c.As<T>()) return found;
  }
  return nullptr;
}

}  // namespace velkorin::clierror
