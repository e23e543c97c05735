/*
 * Runs Xcode's command-line tools through replaceable runners and turns what they print into
 * schemes, arguments and failure text. BuildXcodeLocalizationArgs calls ListXcodeSchemes, which
 * itself runs xcodebuild, and lets ResolveProjectScheme choose from the answer. A failed run goes
 * through XcodebuildRunFailure to FormatXcodebuildFailure, which filters the error lines and
 * stores the whole output with WriteXcodebuildLog. The log folder is process-wide state: the first
 * request sweeps old folders and makes it, and that outcome, folder or error, holds until the
 * process ends.
 */
#include "frameworks/apple/xcode/tools.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/xcode/fingerprints.h"
#include "frameworks/file_probes.h"
#include "i18n/i18n.h"
#include "platform/context.h"
#include "platform/strings.h"
#include "platform/syserror.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

namespace fs = std::filesystem;

#if defined(__APPLE__)
constexpr std::string_view kOperatingSystem = "darwin";
#elif defined(_WIN32)
constexpr std::string_view kOperatingSystem = "windows";
#else
constexpr std::string_view kOperatingSystem = "linux";
#endif

constexpr size_t kMaxFailureLines = 50;
constexpr int kContinuationBudget = 3;
// The folder made for this process and the name test of the sweep share this prefix; if they
// differed, later runs would not find the old folders.
constexpr std::string_view kLogDirPrefix = "velkorin-xcodebuild-";

platform::RunResult Refused(clierror::Error err) {
  platform::RunResult result;
  result.status = clierror::Fail(std::move(err));
  return result;
}

platform::RunResult DefaultXcodebuild(const std::string& dir,
                                      const std::vector<std::string>& args) {
#if defined(__APPLE__)
  platform::Command cmd;
  cmd.program = "xcodebuild";
  cmd.args = args;
  cmd.dir = dir;
  return platform::Run(platform::Context::Background(), cmd);
#else
  (void)dir;
  (void)args;
  return Refused(XcodebuildUnavailableError());
#endif
}

platform::RunResult DefaultCommand(const std::string& dir, const std::string& program,
                                   const std::vector<std::string>& args) {
#if !defined(__APPLE__)
  // Only xcrun is refused here; other programs are started on every system.
  if (program == "xcrun") return Refused(XcrunUnavailableError());
#endif
  platform::Command cmd;
  cmd.program = program;
  cmd.args = args;
  cmd.dir = dir;
  return platform::Run(platform::Context::Background(), cmd);
}

std::string TempRoot() {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  return ec ? std::string("/tmp") : root.string();
}

bool IsTestScheme(const std::string& scheme) {
  // The ending must start the name or follow a blank, "_", "-" or a lower-case letter, and case
  // counts: "AppUITests" and "App-Test" match, "Latest" does not.
  static const re2::RE2 kTestScheme(R"((^|[\s_\-]|[a-z])(?:UI)?Tests?$)");
  return re2::RE2::PartialMatch(scheme, kTestScheme);
}

std::string ProjectBaseName(const XcodeProject& project) {
  std::string base = BaseName(project.path);
  std::string ext = Extension(base);
  // The extension's size includes its dot, so "App.xcodeproj" gives "App".
  return base.substr(0, base.size() - ext.size());
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    // The text after the last line break is always a line of its own: "a\n" gives "a" and "", and
    // empty text gives one empty line. Callers therefore strip trailing line breaks first.
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string TruncatedNote(size_t more) {
  return i18n::TWithData("ios.xcode.error.truncated", {{"Count", std::to_string(more)}});
}

std::string CappedLines(const std::vector<std::string>& lines) {
  // The minimum keeps the end iterator inside the vector for short input. With 53 lines the result
  // holds the first 50 and a note counting 3, so the note comes on top of the limit.
  std::vector<std::string> kept(lines.begin(),
                                lines.begin() + std::min(lines.size(), kMaxFailureLines));
  if (lines.size() > kMaxFailureLines)
    kept.push_back(TruncatedNote(lines.size() - kMaxFailureLines));
  return platform::Join(kept, "\n");
}

}  // namespace

XcodeToolRunners& xcodeToolRunners() {
  // Built on the first call and handed out by reference, so a runner replaced by a test is the one
  // that later calls use.
  static XcodeToolRunners runners{.xcodebuild = DefaultXcodebuild, .command = DefaultCommand};
  return runners;
}

clierror::Error XcodebuildUnavailableError() {
  return clierror::Plain(
      "xcodebuild is only available on macOS (current GOOS=" + std::string(kOperatingSystem) +
      "); install Xcode and run on macOS to use Xcode-based iOS localization");
}

clierror::Error XcrunUnavailableError() {
  return clierror::Plain(
      "xcrun is only available on macOS (current GOOS=" + std::string(kOperatingSystem) +
      "); install Xcode 15+ to use iOS source extraction");
}

std::string ToolPathArgument(std::string_view path) {
  if (path.starts_with("-")) return "./" + std::string(path);
  return std::string(path);
}

clierror::Result<std::string> MakeTempDir(std::string_view pattern) {
  // The unique part takes the place of the "*" at the end of the pattern.
  std::string prefix(pattern.substr(0, pattern.rfind('*')));
  // mkdtemp needs six X's at the very end of the name. A pattern without "*" is used whole,
  // because rfind then gives npos and substr takes everything.
  std::string templ = TempRoot() + "/" + prefix + "XXXXXX";
  // mkdtemp writes the unique letters into its argument, so it gets a writable copy that ends in a
  // null character.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {  // mode 0700
    return clierror::Fail(platform::SystemError("mkdir", templ, errno));
  }
  return std::string(buffer.data());
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  // With an error code, remove_all reports file system errors without throwing, which matters
  // because the destructor of OwnedFolder comes through here.
  std::error_code ec;
  fs::remove_all(path, ec);
}

OwnedFolder::~OwnedFolder() { RemoveTree(path_); }

std::vector<std::string> ListXcodeSchemes(const XcodeProject& project) {
  const bool workspace = project.kind == kKindWorkspace;
  platform::RunResult run = xcodeToolRunners().xcodebuild(
      ".",
      {"-list", "-json", workspace ? "-workspace" : "-project", ToolPathArgument(project.path)});
  if (!run.status) return {};
  // The last argument turns exceptions off: bad JSON gives a discarded value, which the next line
  // tests.
  nlohmann::json doc = nlohmann::json::parse(run.output, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  std::vector<std::string> schemes;
  // A missing member is passed over, but one of the wrong shape voids the whole answer, including
  // names already collected. Names found under both members are kept twice.
  for (const char* member : {"workspace", "project"}) {
    auto it = doc.find(member);
    if (it == doc.end()) continue;
    if (!it->is_object()) return {};
    auto list = it->find("schemes");
    if (list == it->end()) continue;
    if (!list->is_array()) return {};
    for (const nlohmann::json& scheme : *list) {
      if (!scheme.is_string()) return {};
      schemes.push_back(scheme.get<std::string>());
    }
  }
  std::sort(schemes.begin(), schemes.end());
  return schemes;
}

std::string ResolveProjectScheme(const XcodeProject& project,
                                 const std::vector<std::string>& schemes) {
  const std::string base = ProjectBaseName(project);
  if (schemes.empty()) return base;
  // Sorting a copy makes the choice independent of the caller's order. For App with "AppTests",
  // "App-Staging" and "Widget", no name equals "App", so the first loop picks "App-Staging";
  // without it, the second loop would pick "Widget".
  std::vector<std::string> sorted = schemes;
  std::sort(sorted.begin(), sorted.end());
  if (std::find(sorted.begin(), sorted.end(), base) != sorted.end()) return base;
  for (const std::string& scheme : sorted) {
    if (!IsTestScheme(scheme) && scheme.starts_with(base)) return scheme;
  }
  for (const std::string& scheme : sorted) {
    if (!IsTestScheme(scheme)) return scheme;
  }
  // Reached only when every scheme is a test scheme; the list is not empty here, so front() is
  // valid.
  return sorted.front();
}

clierror::Result<std::vector<std::string>> BuildXcodeLocalizationArgs(
    const XcodeProject& project, std::string_view action, const std::string& localization_path,
    const std::vector<std::string>& languages) {
  std::vector<std::string> args = {std::string(action)};
  if (project.kind == kKindWorkspace) {
    // A workspace run names a scheme even when just one is listed. A failed listing does not end
    // the build of the arguments: the empty list makes ResolveProjectScheme fall back to the base
    // name.
    std::string scheme = ResolveProjectScheme(project, ListXcodeSchemes(project));
    if (scheme.empty()) {
      return clierror::Fail(
          clierror::Plain("could not determine an Xcode scheme for workspace " + project.path));
    }
    args.insert(args.end(), {"-workspace", ToolPathArgument(project.path), "-scheme", scheme});
  } else {
    args.insert(args.end(), {"-project", ToolPathArgument(project.path)});
    std::vector<std::string> schemes = ListXcodeSchemes(project);
    // A project names a scheme only when there is a choice to make; with none or one listed, the
    // option is left out.
    if (schemes.size() > 1) {
      if (std::string scheme = ResolveProjectScheme(project, schemes); !scheme.empty()) {
        args.insert(args.end(), {"-scheme", scheme});
      }
    }
  }
  args.insert(args.end(), {"-localizationPath", ToolPathArgument(localization_path)});
  // Languages matter to an export only; an import ignores the list.
  if (action == "-exportLocalizations") {
    std::vector<std::string> seen;
    for (const std::string& language : languages) {
      // A code that could not name a folder never reaches the tool (nor one that reads as an
      // option).
      if (language.empty() || !ValidateLanguageForPath(language) || language.starts_with("-"))
        continue;
      // The linear search keeps the languages in the caller's order, and codes are compared
      // exactly as spelled.
      if (std::find(seen.begin(), seen.end(), language) != seen.end()) continue;
      seen.push_back(language);
      args.insert(args.end(), {"-exportLanguage", language});
    }
  }
  return args;
}

std::vector<std::string> ParseKnownRegions(const std::string& pbxproj_path) {
  // The group runs to the first ")" and may span lines; only the first knownRegions list in the
  // file is read.
  static const re2::RE2 kKnownRegions(R"((?s)knownRegions\s*=\s*\(([^)]*)\)\s*;)");
  auto text = fileutil::ReadFile(pbxproj_path);
  if (!text) return {};
  std::string group;
  if (!re2::RE2::PartialMatch(*text, kKnownRegions, &group)) return {};
  std::vector<std::string> regions;
  // A list written with a comma after its last region leaves a blank piece, which becomes an empty
  // region here; DiscoverProjectLanguages drops it later.
  for (const std::string& piece : platform::Split(group, ',')) {
    std::string_view region = platform::TrimSpace(piece);
    while (region.starts_with('"')) region.remove_prefix(1);
    while (region.ends_with('"')) region.remove_suffix(1);
    regions.emplace_back(region);
  }
  return regions;
}

std::vector<std::string> ScanLprojLanguages(const std::string& root) {
  std::vector<std::string> languages;
  WalkTree(root, [&](const WalkEntry& entry) {
    if (!entry.is_dir) return false;
    if (entry.is_root) return true;
    // This test comes before the .lproj one, so a language folder inside Xcode's metadata is not
    // recorded.
    if (IsInsideXcodeMetadata(entry.path, root)) return true;
    if (entry.name.ends_with(".lproj")) {
      if (entry.name != ".lproj" && entry.name != "Base.lproj") {
        // The 6 is the length of ".lproj": "fr.lproj" gives "fr".
        std::string code = entry.name.substr(0, entry.name.size() - 6);
        if (std::find(languages.begin(), languages.end(), code) == languages.end())
          languages.push_back(std::move(code));
      }
      return false;
    }
    return !ShouldSkipDirectory(entry.name);
  });
  return languages;
}

std::vector<std::string> DiscoverProjectLanguages(const XcodeProject& project) {
  std::vector<std::string> pbxprojs;
  if (project.kind == kKindWorkspace) {
    // A workspace is read through the project files it refers to, so their regions are gathered in
    // the order of those projects.
    for (const std::string& referenced : WorkspaceReferencedProjectPaths(project)) {
      pbxprojs.push_back(JoinPath(referenced, "project.pbxproj"));
    }
  } else {
    pbxprojs.push_back(JoinPath(project.path, "project.pbxproj"));
  }
  std::vector<std::string> candidates;
  for (const std::string& pbxproj : pbxprojs) {
    for (std::string& region : ParseKnownRegions(pbxproj)) candidates.push_back(std::move(region));
  }
  // Folders come after the known regions, and the loop below keeps the first occurrence. Regions
  // en, Base and de with folders en.lproj and fr.lproj give en, de, fr.
  for (const std::string& root : FingerprintProjectRoots(project)) {
    for (std::string& code : ScanLprojLanguages(root)) candidates.push_back(std::move(code));
  }
  std::vector<std::string> languages;
  for (const std::string& candidate : candidates) {
    std::string code(platform::TrimSpace(candidate));
    if (code.empty() || code == "Base") continue;
    if (std::find(languages.begin(), languages.end(), code) == languages.end())
      languages.push_back(std::move(code));
  }
  return languages;
}

bool IsXcodebuildErrorLine(std::string_view line) {
  // The first and last marks may stand anywhere in the line, while "Reason:" must open it once
  // blanks are trimmed.
  return line.find(": error:") != std::string_view::npos ||
         platform::TrimSpace(line).starts_with("Reason:") ||
         line.find("Writing error result bundle to ") != std::string_view::npos;
}

bool IsXcodebuildErrorContinuation(std::string_view line) {
  std::string_view trimmed = platform::TrimSpace(line);
  if (trimmed.empty()) return false;
  if (trimmed.starts_with("note:") || trimmed.find(": note:") != std::string_view::npos ||
      trimmed.find('^') != std::string_view::npos) {
    return true;
  }
  // A line with blanks only at its end is also longer than its trimmed text, so the first
  // character decides. The line is not empty here, because its trimmed text is not, so front() is
  // valid.
  return trimmed.size() != line.size() && (line.front() == ' ' || line.front() == '\t');
}

std::string FilterXcodebuildErrorOutput(std::string_view output) {
  if (output.empty()) return "";
  while (output.ends_with('\n')) output.remove_suffix(1);
  std::vector<std::string> kept;
  // Counts the continuation lines still allowed after the last error. An error with five indented
  // lines keeps the first three; an unrelated line sets the count to zero, so notes after it are
  // dropped too.
  int budget = 0;
  for (const std::string& line : Lines(output)) {
    // Errors are tested first, so an indented error line renews the budget instead of using it up.
    if (IsXcodebuildErrorLine(line)) {
      kept.push_back(line);
      budget = kContinuationBudget;
    } else if (budget > 0 && IsXcodebuildErrorContinuation(line)) {
      kept.push_back(line);
      --budget;
    } else {
      budget = 0;
    }
  }
  return CappedLines(kept);
}

std::string CapRawXcodebuildOutput(std::string_view output) {
  // Trimming first keeps blank lines at either end from using up the line limit.
  std::string_view trimmed = platform::TrimSpace(output);
  if (trimmed.empty()) return "";
  return CappedLines(Lines(trimmed));
}

std::string FormatXcodebuildFailure(platform::Clock& clock, const std::string& project_path,
                                    std::string_view output) {
  std::string filtered = FilterXcodebuildErrorOutput(output);
  // A run that printed nothing leaves no log to point at.
  if (platform::TrimSpace(output).empty()) return filtered;
  // The log gets the unfiltered output, so lines the filter dropped can still be read there.
  clierror::Result<std::string> log = WriteXcodebuildLog(clock, project_path, output);
  if (log) {
    if (!filtered.empty()) filtered += "\n";
    return filtered + i18n::TWithData("ios.xcode.error.full_log", {{"Path", *log}});
  }
  // Without a log this text is all the caller gets, so output in which no error line was
  // recognised is shown raw rather than lost.
  return filtered.empty() ? CapRawXcodebuildOutput(output) : filtered;
}

std::string XcodebuildRunFailure(platform::Clock& clock, std::string_view action,
                                 const std::string& project_path, const clierror::Error& cause,
                                 std::string_view output) {
  std::string text =
      "xcodebuild " + std::string(action) + " failed for " + project_path + ": " + cause.Text();
  if (std::string details = FormatXcodebuildFailure(clock, project_path, output);
      !details.empty()) {
    text += "\n" + details;
  }
  return text;
}

void SweepStaleXcodebuildLogs(platform::Clock& clock) {
  const std::string root = TempRoot();
  // Uses wall time, because it is compared with file times below.
  const auto cutoff = clock.WallNow() - std::chrono::hours(24);
  const uid_t me = ::geteuid();
  for (const auto& [name, is_dir] : ListDirSorted(root)) {
    if (!is_dir || !name.starts_with(kLogDirPrefix)) continue;
    const std::string path = root + "/" + name;
    struct stat info {};
    // Only a real folder of this user: never a link, never another user's files.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me) continue;
    // This is the folder's own time, which moves when an entry is added or removed, not when a
    // file in it grows. A folder aged exactly 24 hours is removed.
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    if (modified > cutoff) continue;
    RemoveTree(path);
  }
}

clierror::Result<std::string> EnsureXcodebuildLogDir(platform::Clock& clock) {
  static std::once_flag once;
  // Shared by all callers and written once. A failure is kept like a success, so a process that
  // could not make the folder does not try again.
  static clierror::Result<std::string> dir = std::string();
  // Concurrent first callers wait here until the folder is made, so none reads the result half
  // written. Only the first caller's clock is used.
  std::call_once(once, [&clock] {
    SweepStaleXcodebuildLogs(clock);
    dir = MakeTempDir(std::string(kLogDirPrefix) + "*");
  });
  return dir;
}

clierror::Result<std::string> WriteXcodebuildLog(platform::Clock& clock,
                                                 const std::string& project_path,
                                                 std::string_view output) {
  clierror::Result<std::string> dir = EnsureXcodebuildLogDir(clock);
  if (!dir) return clierror::Fail(dir.error());
  // Slashes are cut so that "/p/App.xcodeproj/" is named after "App.xcodeproj". The loop leaves a
  // lone "/", which then becomes "project".
  std::string name(project_path);
  while (name.size() > 1 && name.ends_with('/')) name.pop_back();
  name = BaseName(name);
  if (name.empty() || name == "." || name == "/") name = "project";
  std::string templ = *dir + "/" + name + "-XXXXXX.log";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  // The 4 is the length of ".log", which tells mkstemps that the six X's end just before it.
  const int fd = ::mkstemps(buffer.data(), 4);  // mode 0600
  if (fd < 0) return clierror::Fail(platform::SystemError("open", templ, errno));
  // A log that could not be written whole is removed: the failure text then carries the output.
  auto fail = [&](const char* op, int error) {
    clierror::Error why = platform::SystemError(op, buffer.data(), error);
    ::unlink(buffer.data());
    return clierror::Fail(why);
  };
  std::string_view rest = output;
  while (!rest.empty()) {
    // One call may take fewer bytes than offered, so the loop moves on by what was written; a call
    // interrupted by a signal is repeated.
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(fd);
      return fail("write", error);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (::close(fd) != 0) return fail("close", errno);
  return std::string(buffer.data());
}

}  // namespace velkorin::frameworks::apple::xcode
