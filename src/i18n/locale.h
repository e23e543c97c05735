// Detection of the user's UI language from the environment.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::i18n {

/// VELKORIN_LANG when set (unchanged when it is an Accept-Language list, else read by
/// LocaleTag), else GetPlatformLocale, else "en".
std::string DetectLocale();

/// The first non-empty of LC_ALL, LANG and LANGUAGE, else GetUserLocale, read by LocaleTag;
/// "" when none gives anything.
std::string GetPlatformLocale();

/// The platform's own idea of the user's message language once the three variables above are
/// empty. On POSIX systems that is the LC_MESSAGES category, set through the environment.
std::string GetUserLocale();

/// The language tag of a POSIX locale value: its first ":"-separated entry without codeset and
/// modifier, "_" made "-", and the script a "@latin" or "@cyrillic" modifier names
/// ("de_DE.UTF-8" gives "de-DE", "pt_BR:pt" gives "pt-BR", "sr_RS@latin" gives "sr-Latn-RS",
/// "C.UTF-8" gives "C"). Region and script are kept, so that every variable holding the same
/// value chooses the same catalog.
std::string LocaleTag(std::string_view locale);

}  // namespace velkorin::i18n
