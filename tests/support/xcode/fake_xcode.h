// In-process stand-ins for Xcode's tools, for the Apple adapter's runner seams.
//
// FakeXcodebuild answers `-list -json`, runs `-exportLocalizations` (one <lang>.xcloc bundle per
// requested language, with contents.json and "Localized Contents/<lang>.xliff") and
// `-importLocalizations` (it keeps the imported XLIFF, so the next export of that language shows
// the translations, and writes the project files Xcode would). FakeXcrun runs
// `xcstringstool extract`, writing the tables the real tool writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

namespace velkorin::testsupport {

/// One translation unit the fake project holds.
struct FakeUnit {
  /// The "original" of its file element (empty: the file element has none).
  std::string original;
  std::string id;
  /// Raw XML content of the source (already escaped).
  std::string source;
  std::string note{};
};

class FakeXcodebuild {
 public:
  /// What `-list -json` prints.
  enum class ListMode { kProject, kWorkspace, kUnparsable, kFail };
  /// What `-exportLocalizations` does.
  enum class ExportMode {
    kXliff12,         // one XLIFF 1.2 file per bundle
    kXliff20,         // one XLIFF 2.0 file per bundle (languages on the xliff element)
    kFailWithErrors,  // exit 65 with error lines, continuation lines and noise
    kNoUnits,         // bundles whose XLIFF holds no unit
    kEditsProject,    // like kXliff12, but appends to `edited_file` while it runs
  };
  /// What `-importLocalizations` does.
  enum class ImportMode { kWrites, kChangesThenFails };

  FakeXcodebuild();

  /// The runner for the xcodebuild seam.
  std::function<platform::RunResult(const std::string&, const std::vector<std::string>&)> Runner();

  ListMode list_mode = ListMode::kProject;
  std::vector<std::string> schemes = {"App"};
  ExportMode export_mode = ExportMode::kXliff12;
  ImportMode import_mode = ImportMode::kWrites;
  /// The development language (exported when no language is asked for).
  std::string source_language = "en";
  /// The units of the project, in document order.
  std::vector<FakeUnit> units;
  /// The counted project file kEditsProject appends to.
  std::string edited_file;
  /// Failure output lines of kFailWithErrors (and of a failing import).
  std::string failure_output;

  /// Blocks every export run until Release(); Started() tells whether one is waiting.
  void Hold();
  void Release();
  bool WaitStarted();

  /// Counts of the runs so far.
  int export_runs() const { return export_runs_; }
  int import_runs() const { return import_runs_; }
  /// Every call's arguments, in order.
  std::vector<std::vector<std::string>> calls() const;
  /// The files of the last imported bundle (relative path to content), read while it ran.
  std::map<std::string, std::string> imported_bundle() const;

 private:
  platform::RunResult Run(const std::vector<std::string>& args);
  platform::RunResult Export(const std::vector<std::string>& args);
  platform::RunResult Import(const std::vector<std::string>& args);
  std::string ExportXliff(const std::string& language) const;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool started_ = false;
  std::atomic<int> export_runs_{0};
  std::atomic<int> import_runs_{0};
  std::vector<std::vector<std::string>> calls_;
  std::map<std::string, std::string> imported_bundle_;
  // The XLIFF each language's export shows after an import into it.
  std::map<std::string, std::string> imported_xliff_;
};

class FakeXcrun {
 public:
  /// The runner for the command seam (programs other than xcrun fail).
  std::function<platform::RunResult(const std::string&, const std::string&,
                                    const std::vector<std::string>&)>
  Runner();

  /// Tables written into the output folder, by file name: names ending ".utf16.strings" are
  /// written as "<name>.strings" in UTF-16LE with a byte-order mark.
  std::map<std::string, std::string> tables;
  /// Exit non-zero with this output.
  bool fail = false;
  std::string failure_output = "error: extraction broke";

  /// Every call: the working folder, then the arguments.
  std::vector<std::vector<std::string>> calls() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::vector<std::string>> calls_;
};

}  // namespace velkorin::testsupport
