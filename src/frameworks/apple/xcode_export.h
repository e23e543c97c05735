// One localization export run of an Xcode project, and the pieces the adapter's export cache
// shares with the import: the cache key and the joined failure of several projects.
#pragma once

#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/apple/project_setup.h"
#include "frameworks/apple/xliff.h"

namespace velkorin::frameworks::apple {

/// Runs `xcodebuild -exportLocalizations` for `project` into a new temporary folder and reads
/// it. A failed run ("xcodebuild -exportLocalizations failed for <path>: <cause>\n<text>"), an
/// unreadable one, or one without units removes its folder; a good export owns its folder.
clierror::Result<XcodeExport> RunXcodeLocalizationExport(const XcodeProject& project,
                                                         const std::vector<std::string>& languages);

/// One project whose export failed.
struct XcodeProjectFailure {
  XcodeProject project;
  clierror::Error err;
};

/// "<path>: <error>" per failure, one line each; none for an empty list.
std::optional<clierror::Error> JoinProjectFailures(
    const std::vector<XcodeProjectFailure>& failures);

/// The cache key of `project`: its cleaned path, a NUL and "all".
std::string XcodeExportCacheKey(const XcodeProject& project);

}  // namespace velkorin::frameworks::apple
