#include "i18n/locale.h"

#include <algorithm>

#include "i18n/seams.h"

namespace velkorin::i18n {

namespace {

std::string Env(std::string_view name) {
  const auto& lookup = seams().lookup_env;
  return lookup ? lookup(name) : std::string();
}

}  // namespace

std::string DetectLocale() {
  // VELKORIN_LANG is the user's explicit choice: a full Accept-Language value stays as it is,
  // a single locale is read as the other variables are, so "de_DE.UTF-8" means the same here.
  if (std::string lang = Env("VELKORIN_LANG"); !lang.empty()) {
    if (lang.find_first_of(",;") != std::string::npos) return lang;
    return LocaleTag(lang);
  }
  if (std::string platform = GetPlatformLocale(); !platform.empty()) return platform;
  return "en";
}

std::string GetPlatformLocale() {
  for (std::string_view name : {"LC_ALL", "LANG", "LANGUAGE"}) {
    if (std::string value = Env(name); !value.empty()) return LocaleTag(value);
  }
  if (std::string user = GetUserLocale(); !user.empty()) return LocaleTag(user);
  return "";
}

std::string GetUserLocale() { return Env("LC_MESSAGES"); }

std::string LocaleTag(std::string_view locale) {
  // language[_territory][.codeset][@modifier], LANGUAGE holding several joined by ":".
  locale = locale.substr(0, locale.find(':'));
  std::string_view modifier;
  if (size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  locale = locale.substr(0, locale.find('.'));
  std::string tag(locale);
  std::replace(tag.begin(), tag.end(), '_', '-');
  const std::string_view script = modifier == "latin"      ? "Latn"
                                  : modifier == "cyrillic" ? "Cyrl"
                                                           : "";
  if (!script.empty() && !tag.empty()) {
    tag.insert(std::min(tag.find('-'), tag.size()), "-" + std::string(script));
  }
  return tag;
}

}  // namespace velkorin::i18n
