// Helpers of the Flutter adapter's tests (header only; not part of the library): an independent
// check that a written catalog is JSON, and the project fixture's path.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace velkorin::frameworks::flutter_test {

/// "" when python3's json module reads the file at `path` (a UTF-8 byte order mark allowed)
/// with no object naming a member twice; otherwise what python3 reported.
inline std::string PythonJSONProblem(const std::string& path) {
  static const char kScript[] =
      "import json, sys\n"
      "def pairs(items):\n"
      "    seen = set()\n"
      "    for k, _ in items:\n"
      "        if k in seen:\n"
      "            raise ValueError('duplicate key ' + repr(k))\n"
      "        seen.add(k)\n"
      "    return dict(items)\n"
      "with open(sys.argv[1], 'rb') as f:\n"
      "    json.loads(f.read().decode('utf-8-sig'), object_pairs_hook=pairs)\n";
  // The system interpreter starts in a fraction of the time a version manager's shim takes.
  std::string command = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  command += " -c '";
  for (const char* c = kScript; *c != '\0'; ++c) {
    if (*c == '\'') {
      command += "'\\''";
    } else {
      command += *c;
    }
  }
  command += "' '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run python3";
  std::string output;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = ::pclose(pipe);
  if (status != 0) return output.empty() ? "python3 failed" : output;
  return "";
}

/// Expects the file at `path` to be JSON without repeated member names (checked by python3).
#define EXPECT_VALID_JSON_FILE(path) \
  EXPECT_EQ(::velkorin::frameworks::flutter_test::PythonJSONProblem(path), "") << (path)

/// The Flutter project fixture of the repository.
inline std::string FixtureDir() {
  return std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/flutter";
}

/// Copies the fixture project into `dir` (which must exist).
inline void CopyFixture(const std::string& dir) {
  std::filesystem::copy(FixtureDir(), dir, std::filesystem::copy_options::recursive);
}

}  // namespace velkorin::frameworks::flutter_test
