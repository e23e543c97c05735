#include "i18n/locale.h"

#include "i18n/seams.h"

namespace velkorin::i18n {

namespace {

std::string Env(std::string_view name) {
  const auto& lookup = seams().lookup_env;
  return lookup ? lookup(name) : std::string();
}

}  // namespace

std::string DetectLocale() {
  // Taken as given: VELKORIN_LANG is the user's explicit choice and may be a full
  // Accept-Language value.
  if (std::string lang = Env("VELKORIN_LANG"); !lang.empty()) return lang;
  if (std::string platform = GetPlatformLocale(); !platform.empty()) return platform;
  return "en";
}

std::string GetPlatformLocale() {
  for (std::string_view name : {"LC_ALL", "LANG", "LANGUAGE"}) {
    if (std::string value = Env(name); !value.empty()) return ExtractLanguage(value);
  }
  if (std::string user = GetUserLocale(); !user.empty()) return ExtractLanguage(user);
  return "";
}

std::string GetUserLocale() { return Env("LC_MESSAGES"); }

std::string ExtractLanguage(std::string_view locale) {
  for (char cut : {'.', '_', '-'}) locale = locale.substr(0, locale.find(cut));
  return std::string(locale);
}

}  // namespace velkorin::i18n
