// Android's resource compiler, aapt2 (Debian's package "aapt"), as the judge of strings files in
// tests: a res folder is compiled and linked as Android's build does it, and the values are read
// back from the compiled table as the app will show them, styled spans included.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkorin::testsupport {

/// The aapt2 program: on the search path, else in a build-tools folder of the Debian SDK
/// (/usr/lib/android-sdk/build-tools/*/aapt2); none when it is not installed (scripts/setup
/// installs it).
std::optional<std::string> FindAapt2();

/// A styled span of a shown value: the tag (with its attributes, as aapt2 prints them: "b",
/// "a;href=https://x.test/") and the first and last UTF-16 unit it covers.
struct ShownSpan {
  std::string tag{};
  int first = 0;
  int last = 0;
  bool operator==(const ShownSpan&) const = default;
};

/// One text as the app shows it, with its spans.
struct ShownText {
  std::string text{};
  std::vector<ShownSpan> spans{};
  bool operator==(const ShownText&) const = default;
};

/// The texts of one resource in one configuration: a string's under "", a plural's under each
/// quantity, an array's under "0", "1", ...
using ShownResource = std::map<std::string, ShownText>;

/// The resources of a compiled res folder: by "type/name" (string/title, plurals/days,
/// array/planets), then by configuration ("" for the default folder, "de" for values-de).
using ShownResources = std::map<std::string, std::map<std::string, ShownResource>>;

/// Compiles every file of the values folders of `res_dir`, links them with a minimal manifest
/// and reads the table back (aapt2 compile, link, dump resources). None when aapt2 is missing or
/// refuses a file; `error` then gets why.
std::optional<ShownResources> ShowAndroidResources(const std::string& res_dir, std::string& error);

}  // namespace velkorin::testsupport
