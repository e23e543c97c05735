// Detection of the user's UI language from the environment.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::i18n {

/// VELKORIN_LANG unchanged when set, else GetPlatformLocale, else "en".
std::string DetectLocale();

/// The first non-empty of LC_ALL, LANG and LANGUAGE, else GetUserLocale, cut by
/// ExtractLanguage; "" when none gives anything.
std::string GetPlatformLocale();

/// The platform's own idea of the user's message language once the three variables above are
/// empty. On POSIX systems that is the LC_MESSAGES category, set through the environment.
std::string GetUserLocale();

/// `locale` cut before its first ".", then before its first "_", then before its first "-"
/// ("de_DE.UTF-8" gives "de", "pt-BR" gives "pt", "C.UTF-8" gives "C").
std::string ExtractLanguage(std::string_view locale);

}  // namespace velkorin::i18n
