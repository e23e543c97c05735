// Shell completion for any command tree: the scripts for bash, zsh, fish and PowerShell, and the
// hidden request the scripts make at every Tab ("<program> __complete <words...> <current>").
//
// The scripts hold no command names or descriptions of their own: at each Tab they ask the
// program, which answers from its tree without running any command (no pre-run hook, so no
// update check and no request leaves the machine). The answer is one candidate a line, "name" or
// "name<Tab>description", and a last line ":<directive>".
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "clierror/error.h"

namespace velkorin::cli {

/// The hidden words that start a completion request, with and without descriptions.
inline constexpr std::string_view kCompleteRequest = "__complete";
inline constexpr std::string_view kCompleteRequestNoDescriptions = "__completeNoDesc";

/// Bits of the directive line that ends an answer.
enum CompletionDirective : int {
  kCompleteDefault = 0,
  /// No candidate is a file name: the shell offers no files when the list is empty.
  kCompleteNoFiles = 1,
};

/// One candidate of an answer.
struct CompletionCandidate {
  std::string value;
  /// One line, possibly empty.
  std::string description;

  bool operator==(const CompletionCandidate&) const = default;
};

/// The answer to a completion request.
struct CompletionAnswer {
  std::vector<CompletionCandidate> candidates;
  int directive = kCompleteDefault;
};

/// What may follow `words` (the words after the program name, before the cursor) when the word
/// being typed is `current`: sub-commands and valid arguments by name, flags after a dash, and
/// nothing where a flag's value is typed. No answer allows file names.
CompletionAnswer Complete(Command& root, const std::vector<std::string>& words,
                          std::string_view current);

/// Whether `args` (after the program name) is a completion request.
bool IsCompletionRequest(const std::vector<std::string>& args);

/// Answers the request `args` (starting with one of the request words) on `out`.
clierror::Status AnswerCompletionRequest(Command& root, const std::vector<std::string>& args,
                                         std::ostream& out);

/// The shells a script is written for.
enum class Shell { kBash, kZsh, kFish, kPowerShell };

/// Writes the completion script of `shell` for the program `root` names. Without
/// descriptions the script asks for answers without them.
clierror::Status WriteCompletionScript(const Command& root, Shell shell, bool with_descriptions,
                                       std::ostream& out);

}  // namespace velkorin::cli
