// Test helpers of the JSON adapters (header only; not part of the library): an independent
// check that written files are valid JSON without duplicate member names, by Python's standard
// json module, and a readable form of entries for comparisons.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "api/string_entry_json.h"
#include "frameworks/adapter.h"

namespace velkorin::frameworks::test_util {

/// "" when python3's json module reads every file of `paths` (a leading byte order mark
/// allowed) and no object in them names a member twice; otherwise one line per failing file.
/// One interpreter checks all of them, so tests gather their outputs and check once.
inline std::string PythonJSONCheck(const std::vector<std::string>& paths) {
  static const char kScript[] =
      "import json, sys\n"
      "def pairs(items):\n"
      "    seen = set()\n"
      "    for k, _ in items:\n"
      "        if k in seen:\n"
      "            raise ValueError('duplicate key %r' % k)\n"
      "        seen.add(k)\n"
      "    return dict(items)\n"
      "bad = 0\n"
      "for path in sys.argv[1:]:\n"
      "    try:\n"
      "        with open(path, encoding='utf-8-sig') as f:\n"
      "            json.load(f, object_pairs_hook=pairs)\n"
      "    except Exception as e:\n"
      "        bad = 1\n"
      "        print('%s: %s' % (path, e))\n"
      "sys.exit(bad)\n";
  auto quote = [](std::string_view s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out += c;
      }
    }
    return out + "'";
  };
  // The interpreter itself rather than a version-manager shim, which costs far more to start.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::string command = std::string(python) + " -I -S -c " + quote(kScript);
  for (const std::string& path : paths) command += " " + quote(path);
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run python3";
  std::string output;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
  const int status = ::pclose(pipe);
  if (status == 0) return "";
  return output.empty() ? "python3 failed" : output;
}

/// PythonJSONCheck of one file.
inline std::string PythonJSONCheck(const std::string& path) {
  return PythonJSONCheck(std::vector<std::string>{path});
}

/// One translate pass in process, as the translate command makes it: extract the sources, keep
/// the entries the target of `language` lacks, translate each as "[L] " + its text, update the
/// target in place. Returns the number of entries sent (-1 when a step failed, with a failure
/// recorded by the caller's EXPECTs through `error`).
template <typename Adapter>
long TranslatePass(Adapter& adapter, const std::string& source, const std::string& language,
                   std::string* error) {
  auto entries = adapter.ExtractStrings({source});
  if (!entries) return *error = entries.error().Text(), -1;
  auto existing = adapter.GetExistingKeys({source}, language);
  if (!existing) return *error = existing.error().Text(), -1;
  std::vector<StringEntry> needed;
  for (const StringEntry& e : *entries) {
    if (existing->contains(UniqueID(e))) continue;
    StringEntry translated = e;
    translated.value = "[L] " + e.value;
    needed.push_back(std::move(translated));
  }
  if (needed.empty()) return 0;
  auto updated = adapter.UpdateStrings(source, language, needed);
  if (!updated) return *error = updated.error().Text(), -1;
  return static_cast<long>(needed.size());
}

/// Each entry as its JSON form followed by " @file:line", for comparisons that print well.
inline std::vector<std::string> Describe(const std::vector<StringEntry>& entries) {
  std::vector<std::string> out;
  for (const StringEntry& e : entries) {
    out.push_back(api::StringEntryToJSON(e).dump() + " @" + e.file + ":" + std::to_string(e.line));
  }
  return out;
}

}  // namespace velkorin::frameworks::test_util
