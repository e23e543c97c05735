/*
 * Answers completion requests and writes the shell scripts that make them. A request passes from
 * AnswerCompletionRequest, which splits off the word being typed, to Complete, which finds the
 * command, reads the words left for it with ReadWords and gathers candidates by prefix. The
 * scripts are raw-string templates that Fill turns into text for one program name and one request
 * word. Both halves depend on the same line format, a tab before a description and a colon before
 * the directive, so a change to the printing must be matched in the templates.
 */
#include "cli/completion.h"

#include <algorithm>
#include <optional>

#include "cli/flags.h"

namespace velkorin::cli {
namespace {

// The first line of a help text, with tabs made blanks: one candidate is one line.
std::string OneLine(std::string_view text) {
  // Without a newline, find gives npos and substr keeps the whole text. Tabs must go because the
  // answer uses a tab to part the name from its description.
  std::string line(text.substr(0, text.find('\n')));
  std::replace(line.begin(), line.end(), '\t', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

// The flag that `word` (a flag written without "=") names on `cmd`, or null.
const Flag* FlagOfWord(const Command& cmd, std::string_view word) {
  // The long form is tested first, since it also starts with a single dash.
  if (word.starts_with("--")) return cmd.LookupFlag(word.substr(2));
  // In a group of shorthands the last letter decides whether a value is still awaited: for "-yn"
  // the flag looked up is 'n'.
  if (word.size() >= 2 && word[0] == '-') return cmd.LookupShorthand(word.back());
  return nullptr;
}

// Whether the words after the command's name leave a positional argument behind, and whether
// the last of them is a flag still waiting for its value.
struct WordsSeen {
  bool positional = false;
  bool value_pending = false;
  bool after_double_dash = false;
};

// Goes once over the words that Find left for cmd. The help and version flags must already be on
// cmd, or they would be looked up in vain here.
WordsSeen ReadWords(const Command& cmd, const std::vector<std::string>& rest) {
  WordsSeen seen;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& word = rest[i];
    // After "--" even a word with a leading dash is an argument, so this test comes before the
    // flag tests.
    if (seen.after_double_dash) {
      seen.positional = true;
      continue;
    }
    if (word == "--") {
      seen.after_double_dash = true;
      continue;
    }
    // A lone "-" is too short to be a flag and counts as a positional argument.
    if (word.size() > 1 && word[0] == '-') {
      // A flag written with "=" carries its value, so the next word is not skipped.
      if (word.find('=') != std::string::npos) continue;
      const Flag* flag = FlagOfWord(cmd, word);
      if (flag && flag->TakesValue()) {
        // For {"--host"} the value is the word now being typed; for {"--host", "h"} it is already
        // there and is skipped, so that "h" is not taken for a positional argument.
        if (i + 1 == rest.size()) {
          seen.value_pending = true;
        } else {
          ++i;
        }
      }
      continue;
    }
    seen.positional = true;
  }
  return seen;
}

// Appends the matches in the order of the given list, the long form before the shorthand.
void AddFlags(const std::vector<Flag*>& flags, std::string_view current,
              std::vector<CompletionCandidate>& out) {
  for (const Flag* flag : flags) {
    if (flag->hidden()) continue;
    const std::string description = OneLine(flag->usage());
    std::string long_form = "--" + flag->name();
    if (long_form.starts_with(current)) out.push_back({long_form, description});
    // '\0' stands for no shorthand. A short form has two characters, so a longer current word
    // can't be its prefix.
    if (flag->shorthand() != '\0' && current.size() <= 2) {
      std::string short_form = std::string("-") + flag->shorthand();
      if (short_form.starts_with(current)) out.push_back({short_form, description});
    }
  }
}

}  // namespace

CompletionAnswer Complete(Command& root, const std::vector<std::string>& words,
                          std::string_view current) {
  CompletionAnswer answer;
  // Must come before Find, so that "help" can be found as a word and listed as a candidate.
  root.EnsureHelpCommand();
  auto found = root.Find(words);
  // Words that lead to no command give an empty list rather than an error, and the directive still
  // goes out.
  if (!found) {
    answer.directive = kCompleteNoFiles;
    return answer;
  }
  Command& cmd = *found->first;
  cmd.EnsureHelpFlag();
  cmd.EnsureVersionFlag();
  WordsSeen seen = ReadWords(cmd, found->second);

  // No answer lets the shell fall back to file names: a flag's value is never a file the shell
  // could guess (a language code, a profile name), and neither is an argument.
  answer.directive = kCompleteNoFiles;
  // Tested before the flag listing: while a value is pending, even a current word with a leading
  // dash is that value. "--host=lo" also ends here, as the part after "=" is a value.
  if (seen.value_pending || (current.starts_with("-") && current.find('=') != std::string::npos)) {
    return answer;
  }
  if (current.starts_with("-") && !seen.after_double_dash) {
    // Own flags come before inherited ones, each list in its own name order, so "--debug" from the
    // root follows "--yes" of the sub-command.
    AddFlags(cmd.LocalFlags(), current, answer.candidates);
    AddFlags(cmd.InheritedFlags(), current, answer.candidates);
    return answer;
  }
  // Once a positional argument is there, no sub-command name can follow it.
  if (!seen.positional) {
    for (const Command* child : cmd.SortedCommands()) {
      // IsAvailableCommand is false for the parser's help command, so that one is let in by its
      // own test.
      if (!child->IsAvailableCommand() && !child->IsHelpCommand()) continue;
      if (child->Name().starts_with(current)) {
        answer.candidates.push_back({child->Name(), OneLine(child->def().short_help)});
      }
    }
  }
  // Offered whether or not an argument was given before: after "serve fast" both "fast" and "slow"
  // are still candidates.
  for (const std::string& arg : cmd.def().valid_args) {
    if (arg.starts_with(current)) answer.candidates.push_back({arg, ""});
  }
  return answer;
}

// Just the first word counts; the emptiness test guards front().
bool IsCompletionRequest(const std::vector<std::string>& args) {
  return !args.empty() &&
         (args.front() == kCompleteRequest || args.front() == kCompleteRequestNoDescriptions);
}

// args must not be empty, as front() is read at once; IsCompletionRequest is the check to make
// first.
clierror::Status AnswerCompletionRequest(Command& root, const std::vector<std::string>& args,
                                         std::ostream& out) {
  const bool with_descriptions = args.front() == kCompleteRequest;
  std::vector<std::string> words(args.begin() + 1, args.end());
  std::string current;
  // The last word is the one under the cursor, even when empty: {"__complete", "serve", "--y"}
  // gives words {"serve"} and current "--y". With the request word alone, current stays empty.
  if (!words.empty()) {
    current = std::move(words.back());
    words.pop_back();
  }
  CompletionAnswer answer = Complete(root, words, current);
  for (const CompletionCandidate& c : answer.candidates) {
    out << c.value;
    if (with_descriptions && !c.description.empty()) out << '\t' << c.description;
    out << '\n';
  }
  out << ':' << answer.directive << '\n';
  // Flushing first lets a failed write of buffered text show in the stream state tested next.
  out.flush();
  if (!out) return clierror::Fail(clierror::Plain("could not write the completion answer"));
  return {};
}

namespace {

// The scripts below are written with "%PROG%" for the program's name and "%REQUEST%" for the
// request word; the program's name is a plain command word (letters, digits, '-', '_').

constexpr std::string_view kBashScript = R"SCRIPT(# bash completion for %PROG%
# Load it with: source <(%PROG% completion bash)

__%FUNC%_complete() {
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words=()
    read -r -a words <<< "$line"
    local current=""
    if [[ -n $line && $line != *[[:space:]] ]]; then
        current=${words[${#words[@]}-1]}
        unset 'words[${#words[@]}-1]'
    fi
    local out
    out=$(command "${words[0]}" %REQUEST% "${words[@]:1}" "$current" 2>/dev/null) || return 0

    local -a names=() descriptions=()
    local entry directive=0
    while IFS= read -r entry; do
        if [[ $entry == :* ]]; then
            directive=${entry#:}
            continue
        fi
        [[ -z $entry ]] && continue
        names+=("${entry%%$'\t'*}")
        if [[ $entry == *$'\t'* ]]; then
            descriptions+=("${entry#*$'\t'}")
        else
            descriptions+=("")
        fi
    done <<< "$out"

    if (( ${#names[@]} == 0 )); then
        if (( directive & 1 )); then
            compopt +o default 2>/dev/null
        fi
        COMPREPLY=()
        return 0
    fi
    if (( ${#names[@]} == 1 )); then
        COMPREPLY=("${names[0]}")
        return 0
    fi
    local width=0 i
    for i in "${!names[@]}"; do
        (( ${#names[i]} > width )) && width=${#names[i]}
    done
    local columns=${COLUMNS:-80} shown
    COMPREPLY=()
    for i in "${!names[@]}"; do
        if [[ -n ${descriptions[i]} ]]; then
            printf -v shown '%-*s  (%s)' "$width" "${names[i]}" "${descriptions[i]}"
            if (( ${#shown} > columns - 2 )); then
                shown="${shown:0:columns-5}...)"
            fi
            COMPREPLY+=("$shown")
        else
            COMPREPLY+=("${names[i]}")
        fi
    done
}

complete -o default -F __%FUNC%_complete %PROG%
)SCRIPT";

// Words 2 to CURRENT-1 lie between the program name and the cursor, and the (@) flag keeps empty
// ones. Colons in a name are escaped because _describe splits name from description at a colon.
constexpr std::string_view kZshScript = R"SCRIPT(#compdef %PROG%
# zsh completion for %PROG%
# Load it with: source <(%PROG% completion zsh)

__%FUNC%_complete() {
    local -a request candidates
    local out entry name description directive=0
    request=("${(@)words[2,CURRENT-1]}")
    out=$(command %PROG% %REQUEST% "${request[@]}" "${words[CURRENT]}" 2>/dev/null) || return 1
    for entry in "${(@f)out}"; do
        if [[ $entry == :* ]]; then
            directive=${entry#:}
            continue
        fi
        [[ -z $entry ]] && continue
        name=${entry%%$'\t'*}
        name=${name//:/\\:}
        if [[ $entry == *$'\t'* ]]; then
            description=${entry#*$'\t'}
            candidates+=("$name:$description")
        else
            candidates+=("$name")
        fi
    done
    if (( ${#candidates} )); then
        _describe -t values '%PROG%' candidates
    elif (( ! (directive & 1) )); then
        _files
    fi
}

compdef __%FUNC%_complete %PROG%

# Installed in a folder of fpath as _%PROG%, this file is loaded at the first Tab and runs as
# that function: it answers that Tab too.
if [[ ${funcstack[1]} == _%PROG% ]]; then
    __%FUNC%_complete "$@"
fi
)SCRIPT";

// Entries are printed unchanged, since fish itself takes the text after a tab as the description.
// The -f option turns off fish's own file names, so the script calls __fish_complete_path when the
// lowest directive bit is clear.
constexpr std::string_view kFishScript = R"SCRIPT(# fish completion for %PROG%
# Load it with: %PROG% completion fish | source

function __%FUNC%_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l out (command %PROG% %REQUEST% $words[2..-1] $current 2>/dev/null)
    or return
    set -l directive 0
    set -l found 0
    for entry in $out
        if string match -q -- ':*' $entry
            set directive (string sub -s 2 -- $entry)
        else if test -n "$entry"
            printf '%s\n' $entry
            set found 1
        end
    end
    if test $found -eq 0; and test (math "$directive % 2") -eq 0
        __fish_complete_path $current
    end
end

complete -c %PROG% -f -a '(__%FUNC%_complete)'
)SCRIPT";

// Elements that start at or after the cursor are left out, and a partly typed last word is moved
// from $words to $current. The tip falls back to the name because CompletionResult refuses an
// empty tooltip.
constexpr std::string_view kPowerShellScript = R"SCRIPT(# PowerShell completion for %PROG%
# Load it with: %PROG% completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '%PROG%' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = @()
    foreach ($element in ($commandAst.CommandElements | Select-Object -Skip 1)) {
        if ($element.Extent.StartOffset -ge $cursorPosition) { break }
        $words += $element.Extent.Text
    }
    if ($wordToComplete -ne '' -and $words.Count -gt 0) {
        $words = @($words | Select-Object -SkipLast 1)
    }
    $current = if ($wordToComplete -eq '') { '""' } else { $wordToComplete }
    $answer = @(& '%PROG%' '%REQUEST%' @words $current 2>$null)
    foreach ($entry in $answer) {
        if ($entry.StartsWith(':') -or $entry -eq '') { continue }
        $parts = $entry -split "`t", 2
        $tip = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $parts[0] }
        [System.Management.Automation.CompletionResult]::new(
            $parts[0], $parts[0], 'ParameterValue', $tip)
    }
}
)SCRIPT";

// Works in one pass, so inserted text is not searched for placeholders again. Dashes become
// underscores in the function name: "my-app" gives "__my_app_complete".
std::string Fill(std::string_view script, std::string_view program, std::string_view request) {
  std::string function(program);
  std::replace(function.begin(), function.end(), '-', '_');
  std::string out;
  out.reserve(script.size() + 64);
  // The step depends on what was matched: 6 characters for %PROG% and %FUNC%, 9 for %REQUEST%,
  // else 1. A "%" that starts no placeholder, as in the bash printf format, is copied as it is.
  for (size_t i = 0; i < script.size();) {
    if (script.substr(i).starts_with("%PROG%")) {
      out += program;
      i += 6;
    } else if (script.substr(i).starts_with("%FUNC%")) {
      out += function;
      i += 6;
    } else if (script.substr(i).starts_with("%REQUEST%")) {
      out += request;
      i += 9;
    } else {
      out += script[i++];
    }
  }
  return out;
}

// The name is put unquoted into shell code, where a blank, quote or "$" would change the meaning.
// The empty name needs its own test because all_of is true for an empty range.
bool IsPlainCommandWord(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace

clierror::Status WriteCompletionScript(const Command& root, Shell shell, bool with_descriptions,
                                       std::ostream& out) {
  const std::string program = root.Name();
  // Checked before the first write, so a refused name leaves the stream untouched.
  if (!IsPlainCommandWord(program)) {
    return clierror::Fail(
        clierror::Plain("cannot write completions for the program name " + std::string(program)));
  }
  // The choice is fixed in the script text: the request word decides whether later answers have
  // descriptions.
  std::string_view request = with_descriptions ? kCompleteRequest : kCompleteRequestNoDescriptions;
  std::string_view script;
  switch (shell) {
    case Shell::kBash:
      script = kBashScript;
      break;
    case Shell::kZsh:
      script = kZshScript;
      break;
    case Shell::kFish:
      script = kFishScript;
      break;
    case Shell::kPowerShell:
      script = kPowerShellScript;
      break;
  }
  out << Fill(script, program, request);
  out.flush();
  if (!out) return clierror::Fail(clierror::Plain("could not write the completion script"));
  return {};
}

}  // namespace velkorin::cli
