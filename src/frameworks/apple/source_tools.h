// Strings that live only in Swift and Objective-C sources, read through Xcode's string
// extraction tool (`xcrun xcstringstool extract`): the run itself and the helpers that turn the
// tool's tables into entries of the project's own catalogs and tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"

namespace velkorin::frameworks::apple {

/// Runs the extraction tool in `dir` on `files`, writing its tables into `output_dir`. A failure
/// is "xcrun xcstringstool extract failed (requires Xcode 15+): <cause>\n<output>".
clierror::Status RunXcstringstoolExtract(const std::string& dir, const std::string& output_dir,
                                         const std::vector<std::string>& files);

/// Each file relative to `base` where it lies below it, else the cleaned file (one per file).
std::vector<std::string> IOSSourceFilesRelativeToBase(const std::string& base,
                                                      const std::vector<std::string>& files);

/// `text` with the tool's "%arg" / "%1$arg" placeholders written as "%@" / "%1$@".
std::string NormalizeArgPlaceholders(std::string_view text);

/// `entries` without repeats of one file and UniqueID; the first stays, order kept.
std::vector<StringEntry> UniqueStringEntries(const std::vector<StringEntry>& entries);

}  // namespace velkorin::frameworks::apple
