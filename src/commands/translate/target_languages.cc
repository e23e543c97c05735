#include "commands/translate/target_languages.h"

#include <unordered_set>
#include <utility>

#include "langutil/langutil.h"
#include "platform/strings.h"

namespace velkorin::commands {

// The run handles each target language once: a code listed twice (also in two spellings of
// one language, such as "pt-BR" and "pt_BR") would be sent, charged and written twice. The
// first spelling is kept; the file keeps what the user wrote.
void DeduplicateTargetLanguages(config::Config& config) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  for (const std::string& code : config.target_languages) {
    std::string canonical = langutil::NormalizeCode(code).value_or(code);
    if (seen.insert(std::move(canonical)).second) kept.push_back(code);
  }
  config.target_languages = std::move(kept);
}

std::vector<std::string> FilterTargetLanguages(const std::vector<std::string>& configured,
                                               std::string_view target) {
  std::unordered_set<std::string> wanted;
  for (const std::string& piece : platform::Split(target, ',')) {
    std::string_view trimmed = platform::TrimSpace(piece);
    if (!trimmed.empty()) wanted.emplace(trimmed);
  }
  std::vector<std::string> selected;
  for (const std::string& code : configured) {
    if (wanted.contains(code)) selected.push_back(code);
  }
  return selected;
}

}  // namespace velkorin::commands
