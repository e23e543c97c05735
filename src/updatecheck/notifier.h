// The notice, before most commands, that a newer release exists.
//
// At most once per lifetime (24 hours) the release list is asked for (3-second limit), and the
// answer is kept in update-check.json; the two-line notice for one release is repeated at most
// once per lifetime. Nothing here ever fails a command: every error is swallowed.
//
// The root command is given a Notifier built by New(version::Version) and calls MaybeNotify
// with the command's context and standard output before the command runs.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "clierror/error.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "updatecheck/cache.h"

namespace velkorin::updatecheck {

/// The default release-list address and the update instructions page (both build settings).
std::string_view DefaultReleasesURL();
std::string_view UpdateInstructionsURL();

/// The reply of the release list, as far as the notice reads it.
struct ReleaseReply {
  long status = 0;
  std::string body;
};

/// Fetches `url` with the headers of the release list, within the context and the time-out.
using ReleaseFetcher = std::function<clierror::Result<ReleaseReply>(const platform::Context& ctx,
                                                                    const std::string& url)>;

/// The default fetch: HTTPS GET with a 3-second limit, redirects followed (never from HTTPS to
/// HTTP), at most 1 MiB of body read.
ReleaseFetcher DefaultReleaseFetcher(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

/// Everything but the current version; each member left empty or zero takes its default.
struct NotifierOptions {
  /// The cache file; empty means DefaultCachePath() (which may be "": then nothing is cached).
  std::string cache_path;
  /// How long a check, and a notice for one release, stay valid; <= 0 means 24 hours.
  std::chrono::nanoseconds lifetime{0};
  /// The release list; empty means DefaultReleasesURL().
  std::string releases_url;
  ReleaseFetcher fetch;
  /// The clock of the checks' and notices' times; it must outlive the notifier.
  platform::Clock* clock = &platform::SystemClock();
};

class Notifier {
 public:
  /// As New.
  Notifier(std::string current_version, NotifierOptions options);

  /// Prints the notice on `out` (discarded when null) when it is due; asks for the release
  /// list when the cache is older than the lifetime. Always succeeds.
  clierror::Status MaybeNotify(const platform::Context& ctx, std::ostream* out);
  /// The same with a context that never ends (the 3-second limit still holds).
  clierror::Status MaybeNotify(std::ostream& out);

  const std::string& cache_path() const { return options_.cache_path; }

 private:
  clierror::Result<std::string> FetchLatestVersion(const platform::Context& ctx);
  bool NoticeDue(const CacheRecord& r, Timestamp now) const;
  void PrintNotice(std::ostream* out, const std::string& version) const;

  std::string current_version_;
  NotifierOptions options_;
};

/// The notifier for the running version; the entry point passes only the version.
std::shared_ptr<Notifier> New(std::string current_version, NotifierOptions options = {});

/// The newest stable release in a release-list body (a JSON array of {"tag_name", "draft",
/// "prerelease"}): drafts, pre-releases and tags that are no stable version are skipped; on
/// equal precedence the first listed wins.
clierror::Result<std::string> LatestStableRelease(std::string_view body);

}  // namespace velkorin::updatecheck
