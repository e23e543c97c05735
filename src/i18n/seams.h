// The replaceable functions of the i18n package, for tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::i18n {

/// One catalog file as a test supplies it: its file name ("de-DE.json") and its JSON text.
struct CatalogFile {
  std::string filename;
  std::string json;
};

/// What Init chose: the catalogs it uses and the UI language (defined in i18n.cc).
struct InitChoice;

struct Seams {
  /// The value of an environment variable, "" when it is unset. Default: the process
  /// environment. Read for VELKORIN_LANG, LC_ALL, LANG, LANGUAGE and LC_MESSAGES.
  std::function<std::string(std::string_view name)> lookup_env;
  /// When set, Init decodes the files it gives (skipping and reporting those that fail)
  /// instead of using the catalogs compiled into the program. Default: unset.
  std::function<std::vector<CatalogFile>()> catalog_files;
  /// What the last Init chose; set by Init only. Default: null, the compiled catalogs in
  /// English. An override of the seams therefore also restores the language on its way out.
  std::shared_ptr<const InitChoice> chosen;
};

/// The package's seams (never destroyed, so a lookup during exit still finds its catalog);
/// tests replace them with platform::ScopedOverride, on one thread, while no lookup runs.
Seams& seams();

}  // namespace velkorin::i18n
