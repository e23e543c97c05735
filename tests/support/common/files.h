// Temporary folders and whole-file reads and writes for tests.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::testsupport {

/// A fresh folder under the system's temporary folder ($TMPDIR, else /tmp), removed with its
/// content at the end, even where a test made folders in it unreadable.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "velkorin-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// The canonical path of the folder.
  const std::string& path() const { return path_; }
  /// The folder joined with `relative`.
  std::string Path(std::string_view relative) const;
  /// Writes `content` to `relative`, creating the folders on the way; returns the full path.
  std::string Write(std::string_view relative, std::string_view content) const;
  /// Creates the folder `relative` and its parents; returns the full path.
  std::string Mkdir(std::string_view relative) const;

 private:
  std::string path_;
};

/// The whole content of `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);
/// Writes `content` to `path`, creating missing folders.
void WriteFile(const std::string& path, std::string_view content);

}  // namespace velkorin::testsupport
