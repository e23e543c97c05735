// The replaceable functions of the i18n package, for tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::i18n {

/// One catalog file as a test supplies it: its file name ("de-DE.json") and its JSON text.
struct CatalogFile {
  std::string filename;
  std::string json;
};

struct Seams {
  /// The value of an environment variable, "" when it is unset. Default: the process
  /// environment. Read for VELKORIN_LANG, LC_ALL, LANG, LANGUAGE and LC_MESSAGES.
  std::function<std::string(std::string_view name)> lookup_env;
  /// When set, Init decodes the files it gives (skipping and reporting those that fail)
  /// instead of using the catalogs compiled into the program. Default: unset.
  std::function<std::vector<CatalogFile>()> catalog_files;
};

/// The package's seams; change them only through ScopedSeams.
Seams& seams();

/// Replaces the seams for a scope: on destruction the defaults come back and what Init chose
/// is dropped (lookups use the compiled English catalog again).
class ScopedSeams {
 public:
  ScopedSeams();
  ~ScopedSeams();
  ScopedSeams(const ScopedSeams&) = delete;
  ScopedSeams& operator=(const ScopedSeams&) = delete;

  Seams& operator*() { return seams(); }
  Seams* operator->() { return &seams(); }

 private:
  Seams saved_;
};

}  // namespace velkorin::i18n
