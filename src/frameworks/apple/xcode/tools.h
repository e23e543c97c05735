// Xcode's command-line tools as the Apple adapter runs them: the replaceable runners of
// `xcodebuild` and of other programs (`xcrun`), the arguments of a localization export or
// import, the scheme it names, the languages a project holds, the private temporary folders the
// runs work in, and the failure text of a run with its log file. This system has no Xcode: the
// default runners fail at once with the tool's message and start nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/apple/xcode/project_setup.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace velkorin::frameworks::apple::xcode {

/// The replaceable runners of Apple's tools. Each gives the tool's standard output and error
/// together in `output`, and the run's error (a non-zero exit included) in `status`.
struct XcodeToolRunners {
  /// Runs `xcodebuild` with `args` in the folder `dir`.
  std::function<platform::RunResult(const std::string& dir, const std::vector<std::string>& args)>
      xcodebuild;
  /// Runs `program` with `args` in the folder `dir`.
  std::function<platform::RunResult(const std::string& dir, const std::string& program,
                                    const std::vector<std::string>& args)>
      command;
};

/// The runners in use; tests replace them with platform::ScopedOverride.
XcodeToolRunners& xcodeToolRunners();

/// The error every run of `xcodebuild` gives on a system without Xcode.
clierror::Error XcodebuildUnavailableError();

/// The error every run of `xcrun` gives on a system without Xcode.
clierror::Error XcrunUnavailableError();

/// `path` as a tool argument: a path starting with "-" gets "./" in front, so no tool reads a
/// file name as an option.
std::string ToolPathArgument(std::string_view path);

/// A new private folder (mode 0700) in the system's temporary folder, named from `pattern`
/// whose final "*" becomes a unique suffix.
clierror::Result<std::string> MakeTempDir(std::string_view pattern);

/// Removes `path` with everything below it; errors are ignored.
void RemoveTree(const std::string& path);

/// A folder removed with its content when the last holder drops it.
class OwnedFolder {
 public:
  explicit OwnedFolder(std::string path) : path_(std::move(path)) {}
  ~OwnedFolder();
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;
  /// The folder's path.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The scheme names `xcodebuild -list -json` gives for `project` (workspace's, then project's),
/// sorted; empty when the run fails or its output is not that JSON.
std::vector<std::string> ListXcodeSchemes(const XcodeProject& project);

/// The scheme to use among `schemes`: the project's base name when none is listed, else the
/// scheme equal to it, the first non-test scheme starting with it, the first non-test scheme,
/// the first scheme.
std::string ResolveProjectScheme(const XcodeProject& project,
                                 const std::vector<std::string>& schemes);

/// The arguments of a localization `action` ("-exportLocalizations" or
/// "-importLocalizations"): the action, the project or workspace (with its scheme where
/// needed), "-localizationPath" and `localization_path`, and for an export one
/// "-exportLanguage" per distinct language that is safe in a path. A workspace without a
/// scheme fails.
clierror::Result<std::vector<std::string>> BuildXcodeLocalizationArgs(
    const XcodeProject& project, std::string_view action, const std::string& localization_path,
    const std::vector<std::string>& languages);

/// The regions listed in the knownRegions of the project file `pbxproj_path`, trimmed of blanks
/// and quotes (empty ones kept); empty when the file cannot be read or lists none.
std::vector<std::string> ParseKnownRegions(const std::string& pbxproj_path);

/// The languages of the .lproj folders below `root` (Base left out), each once, in walk order.
std::vector<std::string> ScanLprojLanguages(const std::string& root);

/// The languages a project holds: its project files' known regions, then its .lproj folders;
/// "Base" and empty codes left out, each once.
std::vector<std::string> DiscoverProjectLanguages(const XcodeProject& project);

/// Whether `line` of xcodebuild's output reports an error.
bool IsXcodebuildErrorLine(std::string_view line);

/// Whether `line` continues an error (a note, a caret, or an indented line).
bool IsXcodebuildErrorContinuation(std::string_view line);

/// The error lines of `output`, each with up to three continuation lines, at most 50 lines and
/// a note of how many more were left out.
std::string FilterXcodebuildErrorOutput(std::string_view output);

/// `output` trimmed, cut to its first 50 lines with a note of how many more were left out.
std::string CapRawXcodebuildOutput(std::string_view output);

/// The failure text of a run for `project_path`: the whole output goes to a log file; the text
/// is the filtered error lines and the log's path ("Full log: <path>"), or without a log the
/// filtered (else capped raw) output. A run that printed nothing (white space aside) gets no log
/// and no path. `clock` dates the sweep of old logs.
std::string FormatXcodebuildFailure(platform::Clock& clock, const std::string& project_path,
                                    std::string_view output);

/// The process's private log folder, made once (after sweeping logs a day older than `clock`'s
/// time); later calls give the same folder or the same error.
clierror::Result<std::string> EnsureXcodebuildLogDir(platform::Clock& clock);

/// Removes the log folders of earlier runs last changed 24 hours or more before `clock`'s time:
/// only real folders (never a link) owned by the current user.
void SweepStaleXcodebuildLogs(platform::Clock& clock);

/// "xcodebuild <action> failed for <project_path>: <cause>", and on the next line the failure
/// text of the run's `output` when there is one (FormatXcodebuildFailure).
std::string XcodebuildRunFailure(platform::Clock& clock, std::string_view action,
                                 const std::string& project_path, const clierror::Error& cause,
                                 std::string_view output);

/// Writes `output` to a new log file (mode 0600) named after the project; gives its path. A
/// file that could not be written whole is removed.
clierror::Result<std::string> WriteXcodebuildLog(platform::Clock& clock,
                                                 const std::string& project_path,
                                                 std::string_view output);

}  // namespace velkorin::frameworks::apple::xcode
