// The warnings of the gettext adapter: fixed English lines on standard error that do not stop a
// read or a write (a file without a Plural-Forms header, a header that differs from the table,
// msgstr slots outside the table, a translation no slot accepts). Tests replace the sink.
#pragma once

#include <functional>
#include <string_view>

namespace velkorin::frameworks::gettext {

/// Receives one complete warning line, line feed included.
using GettextWarningSink = std::function<void(std::string_view line)>;

/// Passes `line` to the sink in use (one lock guards the call).
void ReportGettextWarning(std::string_view line);

/// The default sink: writes the line to standard error; a failed write is ignored.
void DefaultGettextWarningSink(std::string_view line);

/// Replaces the warning sink for its lifetime and restores the previous one afterwards.
class ScopedGettextWarningSink {
 public:
  explicit ScopedGettextWarningSink(GettextWarningSink sink);
  ~ScopedGettextWarningSink();
  ScopedGettextWarningSink(const ScopedGettextWarningSink&) = delete;
  ScopedGettextWarningSink& operator=(const ScopedGettextWarningSink&) = delete;

 private:
  GettextWarningSink previous_;
};

}  // namespace velkorin::frameworks::gettext
