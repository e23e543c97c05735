// The validation rules of the configuration, in their fixed order, and its normalisation.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "config/config.h"
#include "i18n/i18n.h"
#include "langutil/langutil.h"
#include "platform/strings.h"

namespace velkorin::config {

namespace {

using namespace std::string_view_literals;

// The order here is also the order in which the allowed values are listed to the user, since
// JoinAllowed keeps it when an error message is built.
constexpr std::array kFrameworks = {"android"sv, "ios"sv,     "react"sv,  "react-native"sv,
                                    "flutter"sv, "phoenix"sv, "go-i18n"sv};
constexpr std::array kTones = {"casual"sv, "formal"sv, "technical"sv, "neutral"sv};
constexpr std::array kPoliteness = {"informal"sv, "neutral"sv, "formal"sv};
constexpr std::array kDomains = {"general"sv, "medical"sv,   "legal"sv,  "finance"sv,
                                 "gaming"sv,  "ecommerce"sv, "social"sv, "technical"sv};
constexpr std::array kAudiences = {"general"sv, "children"sv, "technical"sv, "academic"sv};

// Matching is by exact text, so "Formal" does not pass for "formal".
bool OneOf(std::span<const std::string_view> allowed, std::string_view value) {
  return std::ranges::find(allowed, value) != allowed.end();
}

// Builds the list shown in an error message; kPoliteness becomes "informal, neutral, formal".
std::string JoinAllowed(std::span<const std::string_view> allowed) {
  std::string out;
  for (std::string_view v : allowed) {
    // The separator goes in front of each value but the first, which is recognised by the text
    // still being empty. This relies on no allowed value being empty.
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

// Turns a message id into a failed status. The data fills the message's placeholders, so its keys
// must be the names the message text uses.
clierror::Status Rule(std::string_view id, const i18n::Data& data = {}) {
  return clierror::Fail(clierror::Plain(data.empty() ? i18n::T(id) : i18n::TWithData(id, data)));
}

// On this system a path is absolute when it starts at the root; lexical cleaning keeps that.
bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

// "\" counts as a separator too, so a path written on Windows cannot climb out either.
bool HasParentSegment(std::string_view path) {
  // The view is read-only, so the separators are replaced in a copy and the caller's path keeps
  // its spelling.
  std::string slashed(path);
  std::ranges::replace(slashed, '\\', '/');
  for (const std::string& segment : platform::Split(slashed, '/')) {
    // Only a whole segment counts: "src\..\x" becomes "src/../x" and is caught, while "a/..b/c"
    // passes.
    if (segment == "..") return true;
  }
  return false;
}

// Rules 12 to 15: an optional setting is empty or one of its allowed values.
clierror::Status CheckChoice(std::string_view value, std::span<const std::string_view> allowed,
                             std::string_view id, const char* name, const char* list_name) {
  if (value.empty() || OneOf(allowed, value)) return {};
  return Rule(id, {{name, std::string(value)}, {list_name, JoinAllowed(allowed)}});
}

// Rules 5 and 7: a supported translation code. A code that is no language code is told what
// one looks like; a well-formed one ("yi") that the service does not translate is told so.
clierror::Status CheckLanguage(const std::string& code, std::string_view invalid_id,
                               std::string_view unsupported_id) {
  // Only the unsupported case leaves the switch, to reach the return below that adds a suggestion
  // to the message.
  switch (langutil::TranslationCodeProblem(code)) {
    case langutil::CodeProblem::kNone:
      return {};
    case langutil::CodeProblem::kNotACode:
      return Rule(invalid_id, {{"Language", code}});
    case langutil::CodeProblem::kUnsupported:
      break;
  }
  return clierror::Fail(
      clierror::WithFix(clierror::Plain(i18n::TWithData(unsupported_id, {{"Language", code}})),
                        i18n::T("config.error.unsupported_language.suggestion")));
}

}  // namespace

// These spans view constants with static storage, so callers may keep them for the whole run.
std::span<const std::string_view> ValidFrameworks() { return kFrameworks; }
std::span<const std::string_view> ValidTones() { return kTones; }
std::span<const std::string_view> ValidPoliteness() { return kPoliteness; }
std::span<const std::string_view> ValidDomains() { return kDomains; }
std::span<const std::string_view> ValidAudiences() { return kAudiences; }

// Returns at the first broken rule, so the caller sees one error at a time and the order of the
// checks decides which. Nothing is changed here: repeated target languages and empty paths beside
// a real one pass, and Normalize removes them.
clierror::Status Config::Validate() const {
  // Only an exact match is accepted, so both lower and higher version numbers fail.
  if (version != kConfigVersion) {
    return Rule("config.error.unsupported_version",
                {{"Version", std::to_string(version)},
                 {"ExpectedVersion", std::to_string(kConfigVersion)}});
  }
  // Tested before the list lookup so that a missing framework gets its own message instead of
  // being called invalid.
  if (framework.empty()) return Rule("config.error.framework_required");
  if (!OneOf(kFrameworks, framework)) {
    return Rule("config.error.invalid_framework",
                {{"Framework", framework}, {"ValidFrameworks", JoinAllowed(kFrameworks)}});
  }
  if (source_language.empty()) return Rule("config.error.source_language_required");
  if (auto s = CheckLanguage(source_language, "config.error.invalid_source_language",
                             "config.error.unsupported_source_language");
      !s) {
    return s;
  }
  if (target_languages.empty()) return Rule("config.error.target_languages_required");
  // Stops at the first bad code, so later ones are reported only once it is corrected.
  for (const std::string& target : target_languages) {
    if (auto s = CheckLanguage(target, "config.error.invalid_target_language",
                               "config.error.unsupported_target_language");
        !s) {
      return s;
    }
  }
  // Compares the codes as written, with no folding of case or variants.
  if (std::ranges::find(target_languages, source_language) != target_languages.end()) {
    return Rule("config.error.source_in_targets", {{"Language", source_language}});
  }
  // Holds for an empty list as well as for one with nothing but empty strings: {"", ""} fails,
  // {"", "src"} goes on.
  if (std::ranges::none_of(source_paths, [](const std::string& p) { return !p.empty(); })) {
    return Rule("config.error.paths_required");
  }
  for (const std::string& path : source_paths) {
    // An empty entry passes both tests. A path that breaks both, such as "/a/../b", is reported as
    // absolute.
    if (IsAbsolutePath(path)) return Rule("config.error.path_must_be_relative", {{"Path", path}});
    if (HasParentSegment(path)) return Rule("config.error.path_traversal", {{"Path", path}});
  }
  if (auto s = CheckChoice(tone, kTones, "config.error.invalid_tone", "Tone", "ValidTones"); !s) {
    return s;
  }
  if (auto s = CheckChoice(politeness, kPoliteness, "config.error.invalid_politeness", "Politeness",
                           "ValidPoliteness");
      !s) {
    return s;
  }
  if (auto s =
          CheckChoice(domain, kDomains, "config.error.invalid_domain", "Domain", "ValidDomains");
      !s) {
    return s;
  }
  // The last rule, so its status is the result of the whole validation.
  return CheckChoice(audience, kAudiences, "config.error.invalid_audience", "Audience",
                     "ValidAudiences");
}

// Drops repeated target languages and empty source paths, keeping the order of the rest: {"fr",
// "de", "fr"} becomes {"fr", "de"}. Repeated paths stay. A second call changes nothing.
void Config::Normalize() {
  std::vector<std::string> targets;
  targets.reserve(target_languages.size());
  // Holds views into the strings of target_languages, so that list must stay untouched while the
  // set is in use; the kept codes are therefore copied, not moved.
  std::unordered_set<std::string_view> seen;
  for (const std::string& code : target_languages) {
    // The insertion reports whether the code was new, so the first occurrence is the one kept.
    if (seen.insert(code).second) targets.push_back(code);
  }
  std::vector<std::string> paths;
  paths.reserve(source_paths.size());
  for (const std::string& path : source_paths) {
    if (!path.empty()) paths.push_back(path);
  }
  // Replaces the strings that `seen` points into, so the set must not be read after this.
  target_languages = std::move(targets);
  source_paths = std::move(paths);
}

}  // namespace velkorin::config
