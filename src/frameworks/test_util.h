// Helpers for this package's tests (header only; not part of the library): a temporary folder
// removed with everything in it at the end of the test, small file helpers, and the capture of
// warnings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frameworks/plural_filter.h"
#include "platform/scoped_override.h"
#include "platform/warnings.h"

namespace velkorin::frameworks::test_util {

/// A fresh folder under the system's temporary folder, removed when the object ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velkorin-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Restore permissions a test took away so that removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The folder's path.
  const std::string& path() const { return path_; }
  /// `relative` inside the folder.
  std::string Path(std::string_view relative) const { return path_ + "/" + std::string(relative); }

  /// Writes `content` to `relative`, creating the folders on the way; returns the full path.
  std::string Write(std::string_view relative, std::string_view content) const {
    std::string full = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }
  /// Creates the folder `relative` and its parents; returns the full path.
  std::string Mkdir(std::string_view relative) const {
    std::string full = Path(relative);
    std::filesystem::create_directories(full);
    return full;
  }

 private:
  std::string path_;
};

/// The whole content of `path` ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// Collects the warning lines of one test in place of the warning sink, and starts the record of
/// plural forms already reported as dropped afresh; both come back at the end.
class CapturedWarnings {
 public:
  CapturedWarnings()
      : sink_(platform::warning_sink(),
              [this](std::string_view line) { lines.emplace_back(line); }),
        reported_(reported_plural_forms(), {}) {}
  CapturedWarnings(const CapturedWarnings&) = delete;
  CapturedWarnings& operator=(const CapturedWarnings&) = delete;

  /// The lines received, in order (line feeds included).
  std::vector<std::string> lines;

 private:
  platform::ScopedOverride<platform::WarningSink> sink_;
  platform::ScopedOverride<ReportedPluralForms> reported_;
};

}  // namespace velkorin::frameworks::test_util
