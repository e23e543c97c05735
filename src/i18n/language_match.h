// Choice of the UI catalog by BCP 47 language matching (ICU's LocaleMatcher).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::i18n {

/// The BCP 47 tags of an HTTP Accept-Language value ("de", "pt_BR", "fr;q=0.5, de"), highest
/// quality first (equal qualities keep their order, q=0 drops a tag). Any ill-formed entry
/// makes the whole value give nothing, as does an empty value.
std::vector<std::string> ParseAcceptLanguage(std::string_view value);

/// Whether `value` names English or no language at all, so that English is chosen without
/// asking ICU: "en" with at most a region ("en_GB", "en-US"), or "C" / "POSIX", each with an
/// optional ".charset" and "@modifier".
bool IsPlainlyEnglish(std::string_view value);

/// Matches preference lists against a fixed set of catalog languages.
class LanguageMatcher {
 public:
  /// `languages` are the catalogs' tags; "en", when present, is the default and wins ties.
  explicit LanguageMatcher(std::span<const std::string_view> languages);
  ~LanguageMatcher();
  LanguageMatcher(const LanguageMatcher&) = delete;
  LanguageMatcher& operator=(const LanguageMatcher&) = delete;

  /// The index in `languages` chosen for the preference list made of `accept_language`'s tags
  /// followed by "en": the first entry that matches a catalog closely enough decides; -1 when
  /// no entry does.
  int Choose(std::string_view accept_language) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkorin::i18n
