// Strings that live only in Swift and Objective-C sources, read through Xcode's string
// extraction tool (`xcrun xcstringstool extract`): the run itself, the extraction that routes the
// tool's tables to the project's own catalogs and tables, and its helpers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/apple/xcode/project_setup.h"
#include "frameworks/apple/xcode/warnings.h"

namespace velkorin::frameworks::apple::xcode {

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

/// Reads the tables (.strings and .stringsdict files) the tool wrote below a folder: the Apple
/// adapter's reader of resource folders.
using TableFolderReader =
    std::function<clierror::Result<std::vector<StringEntry>>(const std::string& folder)>;

/// The catalog each table name's strings belong to. For each name, the catalogs of that name
/// among `paths`, else those found below the folders among them and below `base`; of several the
/// first in byte order wins, and a warning naming the others is queued once in `warnings`.
std::map<std::string, std::string> CatalogsByTableName(const std::vector<std::string>& paths,
                                                       const std::string& base,
                                                       ExtractionWarnings& warnings);

/// The strings of the setup's source files: the tool's tables (read by `read_tables`) with its
/// placeholders made "%@", each entry's file the catalog of its table name, else the table of
/// that name in "<base>/en.lproj". None without source files; the tool's folder is removed on
/// every way out.
clierror::Result<std::vector<StringEntry>> ExtractWithSourceTools(
    const LocalizationSetup& setup, const TableFolderReader& read_tables,
    ExtractionWarnings& warnings);

}  // namespace velkorin::frameworks::apple::xcode
