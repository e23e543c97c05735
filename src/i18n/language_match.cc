#include "i18n/language_match.h"

#include <unicode/localematcher.h>
#include <unicode/locid.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/strings.h"

namespace velkorin::i18n {

namespace {

// A strict BCP 47 parse; "_" is taken as "-" (ICU's parser rejects it).
std::optional<icu::Locale> ParseTag(std::string_view tag) {
  std::string text(tag);
  std::replace(text.begin(), text.end(), '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(text, status);
  if (U_FAILURE(status) || text.empty()) return std::nullopt;
  return locale;
}

// The quality of a ";q=0.8" part (given without the ";"), or nothing when malformed.
std::optional<float> ParseQuality(std::string_view weight) {
  weight = platform::TrimSpace(weight);
  if (!weight.starts_with("q") && !weight.starts_with("Q")) return std::nullopt;
  weight = platform::TrimSpace(weight.substr(1));
  if (!weight.starts_with("=")) return std::nullopt;
  weight = platform::TrimSpace(weight.substr(1));
  float q = 0;
  auto [end, ec] = std::from_chars(weight.data(), weight.data() + weight.size(), q);
  if (ec != std::errc() || end != weight.data() + weight.size() || q < 0 || q > 1) {
    return std::nullopt;
  }
  return q;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string> ParseAcceptLanguage(std::string_view value) {
  struct Entry {
    std::string tag;
    float quality;
  };
  std::vector<Entry> entries;
  for (const std::string& item : platform::Split(value, ',')) {
    std::string_view entry = platform::TrimSpace(item);
    if (entry.empty()) continue;
    float quality = 1;
    if (size_t semi = entry.find(';'); semi != std::string_view::npos) {
      std::optional<float> q = ParseQuality(entry.substr(semi + 1));
      if (!q) return {};
      quality = *q;
      entry = platform::TrimSpace(entry.substr(0, semi));
    }
    std::optional<icu::Locale> locale = ParseTag(entry);
    if (!locale) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale->toLanguageTag<std::string>(status);
    if (U_FAILURE(status)) return {};
    if (quality > 0) entries.push_back({std::move(tag), quality});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.quality > b.quality; });
  std::vector<std::string> tags;
  tags.reserve(entries.size());
  for (Entry& e : entries) tags.push_back(std::move(e.tag));
  return tags;
}

bool IsPlainlyEnglish(std::string_view value) {
  // A POSIX locale name's charset and modifier say nothing about the language.
  value = value.substr(0, std::min(value.find('.'), value.find('@')));
  std::string lower = platform::AsciiLower(value);
  if (lower == "c" || lower == "posix" || lower == "en") return true;
  if (!lower.starts_with("en") || (lower[2] != '-' && lower[2] != '_')) return false;
  std::string_view region = std::string_view(lower).substr(3);
  return (region.size() == 2 && IsAlpha(region[0]) && IsAlpha(region[1])) ||
         (region.size() == 3 && IsDigit(region[0]) && IsDigit(region[1]) && IsDigit(region[2]));
}

struct LanguageMatcher::Impl {
  std::optional<icu::LocaleMatcher> matcher;
  // Index in the caller's list of each supported locale given to ICU.
  std::vector<int> catalog_of;
};

LanguageMatcher::LanguageMatcher(std::span<const std::string_view> languages)
    : impl_(std::make_unique<Impl>()) {
  std::vector<icu::Locale> supported;
  // English goes first: it is the default language and, among equally close catalogs, the
  // earlier one wins.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < languages.size(); ++i) {
      if ((languages[i] == "en") != (pass == 0)) continue;
      std::optional<icu::Locale> locale = ParseTag(languages[i]);
      if (!locale) continue;
      supported.push_back(*locale);
      impl_->catalog_of.push_back(static_cast<int>(i));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  // Without a default locale ICU reports "no match" instead of quietly answering with the
  // first supported locale, so a later entry of the preference list gets its turn.
  icu::LocaleMatcher matcher = icu::LocaleMatcher::Builder()
                                   .setSupportedLocales(supported.begin(), supported.end())
                                   .setNoDefaultLocale()
                                   .build(status);
  if (U_SUCCESS(status)) impl_->matcher.emplace(std::move(matcher));
}

LanguageMatcher::~LanguageMatcher() = default;

int LanguageMatcher::Choose(std::string_view accept_language) const {
  if (!impl_->matcher) return -1;
  std::vector<std::string> preference = ParseAcceptLanguage(accept_language);
  preference.emplace_back("en");
  for (const std::string& tag : preference) {
    std::optional<icu::Locale> desired = ParseTag(tag);
    if (!desired) continue;
    UErrorCode status = U_ZERO_ERROR;
    icu::LocaleMatcher::Result result = impl_->matcher->getBestMatchResult(*desired, status);
    int index = result.getSupportedIndex();
    if (U_SUCCESS(status) && index >= 0 && index < static_cast<int>(impl_->catalog_of.size())) {
      return impl_->catalog_of[index];
    }
  }
  return -1;
}

}  // namespace velkorin::i18n
