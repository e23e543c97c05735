// An independent YAML 1.1 reader for the tests of the YAML writer and of its users: PyYAML, run
// as a child process, reports what it read, with types.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/common/files.h"

namespace velkorin::yaml::testing {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

/// Runs `command` through the shell and returns its standard output and exit status.
inline std::pair<std::string, int> RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Reads doc0.yml ... doc<n-1>.yml of a folder with every available PyYAML loader (the pure-Python
// SafeLoader, and libyaml's CSafeLoader when PyYAML was built with it) and prints JSON that
// keeps the types apart: strings stay strings, lists and mappings stay so (a key that is no
// string becomes "!type:repr"), and any other value (a boolean, number, null or date that a
// string was misread as) becomes {"type", "repr"}. A document that fails gives {"error"}.
inline constexpr const char* kPyYamlScript = R"PY(
import json, sys
try:
    import yaml
except ImportError:
    sys.exit(3)
def conv(v):
    if isinstance(v, str): return v
    if isinstance(v, list): return [conv(x) for x in v]
    if isinstance(v, dict):
        return {(k if isinstance(k, str) else "!%s:%r" % (type(k).__name__, k)): conv(x)
                for k, x in v.items()}
    return {"type": type(v).__name__, "repr": repr(v)}
loaders = ["SafeLoader"] + (["CSafeLoader"] if hasattr(yaml, "CSafeLoader") else [])
out = {}
for name in loaders:
    results = []
    for i in range(int(sys.argv[2])):
        try:
            with open("%s/doc%d.yml" % (sys.argv[1], i), encoding="utf-8") as f:
                results.append(conv(yaml.load(f, Loader=getattr(yaml, name))))
        except Exception as e:
            results.append({"error": str(e)})
    out[name] = results
sys.stdout.write(json.dumps(out))
)PY";

/// What PyYAML read, or why it could not be asked.
struct PyYamlRead {
  std::optional<std::string> unavailable;  // the reason to skip: no python3, no PyYAML
  nlohmann::json documents;                // per loader name, one typed value per document
};

/// What PyYAML reads from each of `documents`: result.documents[loader][i] in the typed JSON
/// form above. One child process reads them all. A failed run gives {"error": output}.
inline PyYamlRead ReadWithPyYaml(const TempDir& dir, const std::vector<std::string>& documents) {
  WriteFile(dir.Path("read.py"), kPyYamlScript);
  for (size_t i = 0; i < documents.size(); ++i) {
    WriteFile(dir.Path("doc" + std::to_string(i) + ".yml"), documents[i]);
  }
  auto [output, status] = RunCommand("python3 '" + dir.Path("read.py") + "' '" + dir.path() + "' " +
                                     std::to_string(documents.size()) + " 2>&1");
  if (status == 127) return {"python3 is not installed", {}};
  if (status == 3) return {"PyYAML is not installed (scripts/setup installs python3-yaml)", {}};
  if (status != 0) return {std::nullopt, {{"error", output}}};
  return {std::nullopt, nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false)};
}

}  // namespace velkorin::yaml::testing
