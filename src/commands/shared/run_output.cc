#include "commands/shared/run_output.h"

#include <algorithm>
#include <streambuf>

#include "i18n/i18n.h"
#include "tui/terminal.h"

namespace velkorin::commands {

namespace {

// A stream buffer that accepts everything and keeps nothing.
class DiscardBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

std::ostream& DiscardStream() {
  static DiscardBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

RunOutput::RunOutput(const platform::IOStreams& io, bool discard)
    : io_(io),
      writer_(discard || io.out == nullptr ? &DiscardStream() : io.out),
      discard_(discard) {}

// Each line is flushed as it ends, so a log read through a pipe (CI) shows a run's steps as
// they happen, not when the buffer fills or the process ends.
void RunOutput::Line(std::string_view text) const { *writer_ << text << '\n' << std::flush; }

void RunOutput::TLine(std::string_view id) const { Line(i18n::T(id)); }

std::string RunOutput::Rule(size_t width) const {
  if (!discard_ && io_.out_is_terminal) {
    if (auto size = tui::GetWindowSize(io_.out_fd); size && size->width > 0) {
      width = std::min(width, static_cast<size_t>(size->width));
    }
  }
  return std::string(width, '-');
}

platform::IOStreams RunOutput::SpinnerStreams() const {
  platform::IOStreams io = io_;
  if (discard_) {
    io.out = &DiscardStream();
    io.out_fd = -1;
    io.out_is_terminal = false;
  }
  return io;
}

}  // namespace velkorin::commands
