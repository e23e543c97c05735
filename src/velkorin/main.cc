// velkorin: the command-line client of the velkorin translation service.
#include <cstdio>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "fileutil/fileutil.h"
#include "i18n/i18n.h"
#include "platform/abandoned.h"
#include "platform/iostreams.h"
#include "platform/memory.h"
#include "platform/scoped_override.h"
#include "platform/warnings.h"
#include "updatecheck/notifier.h"
#include "velkorin/root.h"
#include "version/version.h"

int main(int argc, char** argv) {
  using namespace velkorin;
  // Standard output is written a line at a time also through a pipe or into a file, so that a
  // CI log shows each line as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  platform::IOStreams io = platform::IOStreams::System();
  // What the packages below report through platform::Warn goes to standard error, a line at a
  // time, for the whole run.
  platform::ScopedOverride warnings(
      platform::warning_sink(), platform::WarningSink([err = io.err](std::string_view line) {
        err->write(line.data(), static_cast<std::streamsize>(line.size()));
        err->flush();
        err->clear();  // a failed write is ignored
      }));
  // The package tables are built by the root's hook, only for the commands that read project
  // files: --version, help and completion start without them.
  i18n::Init(*io.err);
  // A run ended by SIGTERM, SIGHUP or Ctrl+C leaves no half-written temporary file.
  fileutil::RemoveTempFilesOnSignals();
  // A large run's scan and results are not freed one block at a time just before the exit.
  platform::KeepLargeStructuresUntilExit();
  std::shared_ptr<updatecheck::Notifier> notifier = updatecheck::New(std::string(version::Version));
  std::unique_ptr<cli::Command> root =
      NewRootCommand([notifier](const platform::Context& ctx, std::ostream& out) {
        return notifier->MaybeNotify(ctx, &out);
      });
  root->SetStreams(io);
  const int status = RunCommandLine(*root, std::vector<std::string>(argv + 1, argv + argc));
  return platform::FinishProcess(status, *io.out, *io.err);
}
