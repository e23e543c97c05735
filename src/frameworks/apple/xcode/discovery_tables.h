// The start-up tables of Apple project discovery: the patterns that tell whether a Swift or
// Objective-C source file uses the platform's localization calls, built once at start-up
// (Register's init) or on first use.
#pragma once

#include <re2/re2.h>

#include <vector>

#include "clierror/error.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::apple::xcode {

/// The seven source-signal patterns, in build order. Each is matched anywhere in a file's text;
/// the last three end with the double quote that opens a string literal.
struct DiscoveryTables {
  DiscoveryTables();
  DiscoveryTables(const DiscoveryTables&) = delete;
  DiscoveryTables& operator=(const DiscoveryTables&) = delete;

  /// The patterns in build order, for the start-up check.
  std::vector<NamedPattern> Patterns() const;

  /// NSLocalizedString and its FromTable, WithDefaultValue and FromTableInBundle forms.
  RE2 ns_localized_string_pattern;
  /// String(localized:) and AttributedString(localized:).
  RE2 string_localized_pattern;
  /// The LocalizedStringResource type.
  RE2 localized_string_resource_pattern;
  /// The LocalizedStringKey type.
  RE2 localized_string_key_pattern;
  /// A SwiftUI view built from a string literal, such as Text("...").
  RE2 swiftui_text_literal_pattern;
  /// A SwiftUI modifier given a string literal, such as .navigationTitle("...").
  RE2 swiftui_modifier_literal_pattern;
  /// A SwiftUI modifier with a labelled string literal, such as .searchable(prompt: "...").
  RE2 swiftui_labeled_argument_pattern;
};

/// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
clierror::Status InitDiscoveryTables();

/// The tables, built on first use (aborts like TablesOnce::Tables when a pattern does not
/// compile).
const DiscoveryTables& DiscoveryPatterns();

}  // namespace velkorin::frameworks::apple::xcode
