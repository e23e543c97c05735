// A check for commands run with --json: what they print on standard output is one JSON
// document, nothing before or after it.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace velkorin::testsupport {

/// Parses a run's standard output `out` into `doc`: fails, showing `out` and `err`, when it is
/// not one JSON document or the document is not an object with a "status" member.
inline ::testing::AssertionResult OneJSONDocument(const std::string& out, const std::string& err,
                                                  nlohmann::json* doc) {
  try {
    *doc = nlohmann::json::parse(out);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure()
           << "standard output is not one JSON document (" << e.what() << "):\n"
           << out << "\nstandard error:\n"
           << err;
  }
  if (!doc->is_object() || !doc->contains("status")) {
    return ::testing::AssertionFailure() << "no status member:\n" << out;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace velkorin::testsupport
