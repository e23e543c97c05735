/*
 * Compiles the regular expressions that spot localization calls and SwiftUI text in source files,
 * and hands them out as one set. The constructor builds them all with the same
 * TablePatternOptions, and Patterns pairs each with a label for the start-up check.
 * InitDiscoveryTables and DiscoveryPatterns both go through TablesOnce<DiscoveryTables>, so
 * neither has to be called before the other.
 */
#include "frameworks/apple/xcode/discovery_tables.h"

namespace velkorin::frameworks::apple::xcode {

// Members are initialised in declaration order, which is the tables' fixed build order.
DiscoveryTables::DiscoveryTables()
    : ns_localized_string_pattern(
          R"re(\bNSLocalizedString(?:FromTable|WithDefaultValue|FromTableInBundle)?\s*\()re",
          TablePatternOptions()),
      string_localized_pattern(R"re(\b(?:String|AttributedString)\s*\(\s*localized\s*:)re",
                               TablePatternOptions()),
      localized_string_resource_pattern(R"re(\bLocalizedStringResource\b)re",
                                        TablePatternOptions()),
      localized_string_key_pattern(R"re(\bLocalizedStringKey\b)re", TablePatternOptions()),
      swiftui_text_literal_pattern(
          R"re(\b(?:Text|Label|Button|Toggle|Picker|NavigationLink|Section|Menu|Link|TextField|SecureField|Stepper|DatePicker|ColorPicker|ProgressView|GroupBox|DisclosureGroup|LabeledContent|ContentUnavailableView)\s*\(\s*")re",
          TablePatternOptions()),
      swiftui_modifier_literal_pattern(
          R"re(\.(?:navigationTitle|navigationSubtitle|alert|confirmationDialog|help|accessibilityLabel|accessibilityHint|accessibilityValue|searchPrompt)\s*\(\s*")re",
          TablePatternOptions()),
      swiftui_labeled_argument_pattern(
          R"re(\.(?:searchable|toolbar|inspector|sheet|popover|fileImporter|fileExporter|alert|confirmationDialog)\s*\((?:[^()]|\([^()]*\))*\b(?:prompt|title|titleKey|message|label)\s*:\s*")re",
          TablePatternOptions()) {}

std::vector<NamedPattern> DiscoveryTables::Patterns() const {
  // The pointers lead to members of this object, so the list must not be used after the object is
  // gone. A pattern added to the constructor needs an entry here too, at the same place in the
  // order, or the list would leave it out.
  return {
      {"nsLocalizedStringPattern", &ns_localized_string_pattern},
      {"stringLocalizedPattern", &string_localized_pattern},
      {"localizedStringResourcePattern", &localized_string_resource_pattern},
      {"localizedStringKeyPattern", &localized_string_key_pattern},
      {"swiftUITextLiteralPattern", &swiftui_text_literal_pattern},
      {"swiftUIModifierLiteralPattern", &swiftui_modifier_literal_pattern},
      {"swiftUILabeledArgumentPattern", &swiftui_labeled_argument_pattern},
  };
}

clierror::Status InitDiscoveryTables() { return TablesOnce<DiscoveryTables>::Init(); }

const DiscoveryTables& DiscoveryPatterns() { return TablesOnce<DiscoveryTables>::Tables(); }

}  // namespace velkorin::frameworks::apple::xcode
