// Generates large, real-looking localization projects for benchmarks: a chosen number of
// strings (plain strings, plural groups and string arrays, with placeholders and comments) in
// the layout of one framework, a source language and target languages of which a chosen part
// is already translated. The output is deterministic for a given seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"

namespace velkorin::bench {

/// What to generate.
struct ProjectShape {
  /// "android", "go-i18n", "react", "react-native", "flutter", "phoenix" or "ios".
  std::string framework = "android";
  /// Number of string entries (every plural form and array item counts as one).
  size_t strings = 100'000;
  /// Number of source files the strings are spread over (modules, namespaces, domains).
  size_t files = 1;
  std::string source_language = "en";
  std::vector<std::string> target_languages = {"de", "fr"};
  /// Share of the strings each target file already translates (0 writes no target files).
  double translated_share = 0.5;
  /// Share of the strings that belong to plural groups ("one" and "other").
  double plural_share = 0.05;
  /// Share of the strings that are string-array items (Android only).
  double array_share = 0.02;
  /// With "ios": each file a .xcstrings string catalog in Xcode's layout, holding the targets'
  /// translations too (plural groups as plural variations), instead of .strings tables.
  bool catalog = false;
  uint32_t seed = 1;
};

/// The strings of a project as an adapter would extract them from its source files (`file` set
/// to the source path relative to the project root; `line` left 0).
std::vector<frameworks::StringEntry> GenerateEntries(const ProjectShape& shape);

/// What GenerateProject wrote.
struct GeneratedProject {
  /// Source paths relative to the root, as the project's configuration would name them.
  std::vector<std::string> source_paths;
  /// Every file written, relative to the root.
  std::vector<std::string> files;
  /// The source entries (see GenerateEntries).
  std::vector<frameworks::StringEntry> entries;
  /// Total bytes written.
  uint64_t bytes = 0;
};

/// Writes the project under `root` (created when missing; existing files are replaced).
clierror::Result<GeneratedProject> GenerateProject(const std::string& root,
                                                   const ProjectShape& shape);

}  // namespace velkorin::bench
