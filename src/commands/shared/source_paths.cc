/*
 * Decides from the text of a path alone whether it holds source-language strings; no file is
 * opened. Paths are first brought to one canonical form, then judged by the rule of their
 * framework, and the list functions build on that same form. Language names found in folders or
 * file names are compared through LanguageCodesEqual, so spelling variants of a code match.
 */
#include "commands/shared/source_paths.h"

#include <algorithm>
#include <set>

#include "fileutil/fileutil.h"
#include "langutil/langutil.h"

namespace velkorin::commands {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// The last element of the folder of `path` ("." when it has none), as written.
std::string FolderName(std::string_view path) {
  return std::string(fileutil::RawBase(fileutil::RawDir(path)));
}

// The name less its last "." and what follows (the whole name when it has none).
std::string_view Stem(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Looks at the last element only, so a dot in a folder name is not taken for an extension. The
// result keeps its dot.
std::string_view Extension(std::string_view path) {
  std::string_view name = fileutil::RawBase(path);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool IsAppleSourcePath(std::string_view path, std::string_view source) {
  for (std::string_view end : {".xcodeproj", ".xcworkspace", ".xcstrings"}) {
    if (EndsWith(path, end)) return true;
  }
  if (path == ".") return true;
  for (std::string_view end : {".swift", ".m", ".mm", ".h"}) {
    if (EndsWith(path, end)) return true;
  }
  const std::string folder = FolderName(path);
  if (folder == "Base.lproj") return true;
  if (EndsWith(folder, ".lproj")) {
    // Six is the length of ".lproj": "fr.lproj" leaves "fr" to compare.
    return LanguageCodesEqual(folder.substr(0, folder.size() - 6), source);
  }
  // Outside an .lproj folder a string table names no language and is refused, while anything else,
  // such as a plain folder, is kept.
  return !EndsWith(path, ".strings") && !EndsWith(path, ".stringsdict");
}

}  // namespace

std::string CanonicalSourcePath(std::string_view path) {
  if (path.empty()) return "";
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return fileutil::CleanPath(slashed);
}

bool LanguageCodesEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Text that does not normalize can equal only itself, which the comparison above has already
  // settled.
  auto na = langutil::NormalizeCode(a);
  if (!na) return false;
  auto nb = langutil::NormalizeCode(b);
  return nb && *na == *nb;
}

bool IsSourceLanguagePath(std::string_view framework, std::string_view path,
                          std::string_view source_language) {
  // The views p and name point into this string, so it must live as long as they do.
  const std::string canonical = CanonicalSourcePath(path);
  const std::string_view p = canonical;
  const std::string_view name = fileutil::RawBase(p);
  const std::string folder = FolderName(p);
  const std::string_view source = source_language;
  if (framework == "ios") return IsAppleSourcePath(p, source);
  if (framework == "android") return folder == "values";
  if (framework == "flutter") {
    if (!EndsWith(name, ".arb")) return false;
    std::string_view stem = name.substr(0, name.size() - 4);
    if (stem.starts_with("app_")) stem.remove_prefix(4);
    return LanguageCodesEqual(stem, source);
  }
  if (framework == "go-i18n") return LanguageCodesEqual(Stem(name), source);
  if (framework == "react" || framework == "react-native") {
    return LanguageCodesEqual(Stem(name), source) || LanguageCodesEqual(folder, source);
  }
  if (framework == "phoenix") {
    if (Extension(p) == ".pot") return true;
    std::string_view rest = p;
    // Tries the path element by element, as the language folder may stand at any depth: priv, then
    // gettext, then en, which matches the source en. The last element has no slash after it and
    // ends the search.
    while (true) {
      size_t slash = rest.find('/');
      if (LanguageCodesEqual(rest.substr(0, slash), source)) return true;
      if (slash == std::string_view::npos) return false;
      rest.remove_prefix(slash + 1);
    }
  }
  return false;
}

std::vector<std::string> FilterPathsForSourceLanguage(std::string_view framework,
                                                      const std::vector<std::string>& paths,
                                                      std::string_view source_language) {
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    std::string canonical = CanonicalSourcePath(path);
    if (IsSourceLanguagePath(framework, canonical, source_language)) {
      kept.push_back(std::move(canonical));
    }
  }
  return kept;
}

bool ShouldPreselectPath(std::string_view framework, std::string_view path) {
  if (framework != "android") return true;
  // The slashes on both sides make a whole folder match, so "/debugger/" does not count as
  // "/debug/".
  for (std::string_view set : {"/debug/", "/test/", "/androidTest/"}) {
    if (path.find(set) != std::string_view::npos) return false;
  }
  return true;
}

std::vector<std::string> UniqueCanonicalPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& path : paths) {
    std::string canonical = CanonicalSourcePath(path);
    // Insertion fails for a form already seen, which drops the repeat and leaves the first one in
    // place.
    if (canonical.empty() || !seen.insert(canonical).second) continue;
    out.push_back(std::move(canonical));
  }
  return out;
}

}  // namespace velkorin::commands
