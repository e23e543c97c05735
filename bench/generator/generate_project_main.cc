// velkorin_generate_project: writes a large real-looking project for benchmarks and manual runs.
//
//   velkorin_generate_project --out DIR [--framework android] [--strings 100000] [--files 1]
//       [--source en] [--targets de,fr] [--translated 0.5] [--plurals 0.05] [--arrays 0.02]
//       [--seed 1] [--catalog yes]   (--catalog: with ios, .xcstrings catalogs instead of tables)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/generator/project_generator.h"

namespace {

// Empty pieces are dropped: "de,,fr," gives de and fr, and an empty string gives an empty list.
// The loop condition admits start == s.size(), and the last piece moves start to s.size() + 1,
// which ends it.
std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) out.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

// Each flag takes exactly one value, so the arguments are read in pairs. A repeated flag
// overwrites the earlier value, and flags not given keep the ProjectShape defaults. Exit code 2
// means bad usage, 1 means that generating failed.
int main(int argc, char** argv) {
  velkorin::bench::ProjectShape shape;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "missing value for %s\n", argv[i]);
      return 2;
    }
    // Moves i on to the value, which is why the unknown flag message below prints argv[i - 1].
    std::string value = argv[++i];
    if (flag == "--out") {
      out = value;
    } else if (flag == "--framework") {
      shape.framework = value;
    } else if (flag == "--strings") {
      shape.strings = std::stoull(value);
    } else if (flag == "--files") {
      shape.files = std::stoull(value);
    } else if (flag == "--source") {
      shape.source_language = value;
    } else if (flag == "--targets") {
      // Replaces the default target list as a whole rather than adding to it.
      shape.target_languages = SplitComma(value);
    } else if (flag == "--translated") {
      shape.translated_share = std::stod(value);
    } else if (flag == "--plurals") {
      shape.plural_share = std::stod(value);
    } else if (flag == "--arrays") {
      shape.array_share = std::stod(value);
    } else if (flag == "--catalog") {
      shape.catalog = value == "yes" || value == "true" || value == "1";
    } else if (flag == "--seed") {
      shape.seed = static_cast<uint32_t>(std::stoul(value));
    } else {
      std::fprintf(stderr, "unknown flag %s\n", argv[i - 1]);
      return 2;
    }
  }
  // Checked after the loop so that --out may stand anywhere among the flags.
  if (out.empty()) {
    std::fprintf(stderr, "usage: %s --out DIR [--framework NAME] [--strings N] ...\n", argv[0]);
    return 2;
  }
  auto project = velkorin::bench::GenerateProject(out, shape);
  if (!project) {
    std::fprintf(stderr, "%s\n", project.error().Text().c_str());
    return 1;
  }
  // The count is of entries, so a plural pair adds two and a string array three, while the file
  // count includes marker and target files.
  std::printf("%zu strings in %zu files (%llu bytes); source paths:\n", project->entries.size(),
              project->files.size(), static_cast<unsigned long long>(project->bytes));
  for (const std::string& p : project->source_paths) std::printf("  %s\n", p.c_str());
  return 0;
}
