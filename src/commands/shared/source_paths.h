// Which of a project's localization paths hold source-language strings, in one canonical form.
// `init` offers the paths these filters keep; the rescan of `translate` applies the same rules
// to paths found later. Pure functions of their arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkorin::commands {

/// `path` with "/" as separator, cleaned lexically: repeated separators become one, "." elements
/// go, ".." removes the element before it where there is one, a trailing "/" goes, and a path
/// that cleans to nothing is ".". An empty path stays empty.
std::string CanonicalSourcePath(std::string_view path);

/// Whether `a` and `b` are the same language: identical, or equal in BCP 47 normal form
/// (pt_BR, pt-BR and pt-br are; en and en-US are not).
bool LanguageCodesEqual(std::string_view a, std::string_view b);

/// Whether the canonical form of `path` holds source-language strings of `framework` whose
/// source is `source_language`; false for a framework name outside the seven.
bool IsSourceLanguagePath(std::string_view framework, std::string_view path,
                          std::string_view source_language);

/// The canonical forms of the `paths` that IsSourceLanguagePath keeps, in their order (repeats
/// are kept).
std::vector<std::string> FilterPathsForSourceLanguage(std::string_view framework,
                                                      const std::vector<std::string>& paths,
                                                      std::string_view source_language);

/// Whether `path` starts selected in a choice of paths: always, except Android paths of debug,
/// test and androidTest source sets.
bool ShouldPreselectPath(std::string_view framework, std::string_view path);

/// The canonical forms of `paths` without empty ones and without repeats of a canonical form,
/// in first-seen order.
std::vector<std::string> UniqueCanonicalPaths(const std::vector<std::string>& paths);

}  // namespace velkorin::commands
