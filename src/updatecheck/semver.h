// Semantic versions in the "v" form (v1, v1.2, v1.2.3, v1.2.3-rc.1, v1.2.3+build.5): validity,
// precedence, and the stable versions the update notice compares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkorin::updatecheck {

/// Whether `v` is a semantic version in the "v" form. The short forms v1 and v1.2 are valid;
/// a pre-release ("-...") or build metadata ("+...") needs all three numbers. Numbers have no
/// leading zeros.
bool IsValidSemver(std::string_view v);

/// Precedence of two versions: negative, zero or positive as `a` is older than, equal to or
/// newer than `b`. Short forms count as their full forms with zeros, build metadata is ignored,
/// and an invalid version is older than any valid one (all invalid ones compare equal).
int CompareSemver(std::string_view a, std::string_view b);

/// The stable version a text names: trimmed, "v" put in front unless present, and valid
/// without a pre-release part. Empty text and "dev" name none. The result keeps its short
/// form and build metadata as written.
std::optional<std::string> NormalizeStableVersion(std::string_view text);

}  // namespace velkorin::updatecheck
