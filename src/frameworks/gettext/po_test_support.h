// Helpers of this package's tests (header only; not part of the library): builders of the
// entries handed to the writer and the updater, the headers of German and Russian targets, and
// an update of a text that expects success.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frameworks/adapter.h"
#include "frameworks/gettext/update.h"

namespace velkorin::frameworks::gettext::test_entries {

/// A singular translation.
inline StringEntry Text(std::string key, std::string value) {
  return StringEntry{.key = std::move(key), .value = std::move(value)};
}

/// One plural form, with the plural source when given.
inline StringEntry Form(std::string key, std::string form, std::string value,
                        std::string source = "") {
  return StringEntry{.key = std::move(key),
                     .value = std::move(value),
                     .plural_form = std::move(form),
                     .plural_source = std::move(source)};
}

/// The header of a German target (its table's Plural-Forms).
inline constexpr std::string_view kDeHeader =
    "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n";

/// The header of a Russian target (its table's Plural-Forms).
inline constexpr std::string_view kRuHeader =
    "msgid \"\"\nmsgstr \"\"\n\"Language: ru\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100 != 11 ? 0 : n%10>=2 && n%10<=4 && "
    "(n%100<10||n%100>=20) ? 1 : 2);\\n\"\n";

/// UpdatePOText of `text` as the file priv/gettext/x/LC_MESSAGES/default.po, which must succeed.
inline PoTextUpdate Update(std::string_view text, std::string_view language,
                           const std::vector<StringEntry>& entries) {
  auto result = UpdatePOText(text, language, entries, "priv/gettext/x/LC_MESSAGES/default.po", {});
  EXPECT_TRUE(result.has_value()) << result.error().Text();
  return result.value_or(PoTextUpdate{});
}

}  // namespace velkorin::frameworks::gettext::test_entries
