// Helpers for this package's tests (header only; not part of the library): the shared temporary
// folder and file reading under the names these tests use, the services adapters are made with,
// and the capture of warnings that also starts the record of dropped plural forms afresh.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"
#include "frameworks/plural_filter.h"
#include "platform/scoped_override.h"
#include "platform/warnings.h"
#include "platform/worker_pool.h"
#include "tests/support/common/fake_clock.h"
#include "tests/support/common/files.h"

namespace velkorin::frameworks::test_util {

/// A fresh folder under the system's temporary folder, removed when the object ends.
using testsupport::TempDir;

/// The whole content of `path` ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) { return testsupport::ReadFile(path); }

/// The pool of adapters under test: the default budget, shared by the tests of one process.
inline platform::WorkerPool& TestPool() {
  static platform::WorkerPool pool;
  return pool;
}

/// A clock for adapters under test that stands still, shared by the tests of one process.
inline testsupport::FakeClock& TestClock() {
  static testsupport::FakeClock clock;
  return clock;
}

/// What an adapter under test is made with: the test pool and `clock`.
inline AdapterServices Services(platform::Clock& clock = TestClock()) {
  return AdapterServices{.pool = TestPool(), .clock = clock};
}

/// An adapter without files: it extracts nothing, finds no keys and writes nothing. Tests derive
/// from it to add the abilities they look at.
class EmptyAdapter : public FrameworkAdapter {
 public:
  clierror::Result<std::vector<StringEntry>> ExtractStrings(
      const std::vector<std::string>&) override {
    return std::vector<StringEntry>{};
  }
  std::vector<std::string> GetDefaultPaths() override { return {}; }
  clierror::Result<ExistingKeys> GetExistingKeys(const std::vector<std::string>&,
                                                 const std::string&) override {
    return ExistingKeys{};
  }
  clierror::Status WriteStrings(const std::string&, const std::string&,
                                const std::vector<StringEntry>&) override {
    return {};
  }
};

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
