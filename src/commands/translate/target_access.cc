#include "commands/translate/target_access.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fileutil/fileutil.h"
#include "i18n/i18n.h"

namespace velkorin::commands {

namespace {

using frameworks::StringEntry;

// Whether `a` and `b` are entries of one kind for the paths a write makes: the same plural form,
// both of a plural variable or neither, both array items or neither.
bool SameKind(const StringEntry& a, const StringEntry& b) {
  return a.plural_form == b.plural_form && a.plural_variable.empty() == b.plural_variable.empty() &&
         (a.array_index < 0) == (b.array_index < 0);
}

// Of the entries the write-back of `language` would hand each source path if every sent text
// came back (each sent entry into every file that needs it; with --all, its own file), one of
// each kind: which files a write makes depends on the kinds of the entries (plural forms, array
// items, plain keys), never on how many there are, so a path is judged on a handful of light
// copies, not on a copy of every sent entry.
std::map<std::string, std::vector<StringEntry>> WriteGroupsOf(
    const ScanResult& scan, const std::string& language, const EntryList& sent,
    const std::string& default_source_path) {
  const auto needed_at = scan.needed_by_language.find(language);
  const NeededTargets* needed =
      needed_at == scan.needed_by_language.end() ? nullptr : &needed_at->second;
  std::map<std::string, std::vector<StringEntry>> groups;
  // The entries of a file mostly come one after another: a run of them finds its group once.
  const std::string* run_file = nullptr;
  std::vector<StringEntry>* run_group = nullptr;
  auto add = [&](const StringEntry& e, const std::string& file) {
    if (&file != run_file) {
      run_group = &groups[file.empty() ? default_source_path : file];
      run_file = &file;
    }
    std::vector<StringEntry>& group = *run_group;
    for (const StringEntry& kind : group) {
      if (SameKind(kind, e)) return;
    }
    group.push_back(StringEntry{.key = e.key,
                                .file = file,
                                .plural_form = e.plural_form,
                                .plural_variable = e.plural_variable,
                                .array_index = e.array_index});
  };
  for (size_t i = 0; i < sent.size(); ++i) {
    const StringEntry& e = sent[i];
    const std::vector<std::string>* files = nullptr;
    if (needed != nullptr && !scan.slot_of_entry.empty()) {
      files = needed->FindSlot(scan.slot_of_entry[sent.positions()[i]]);
    }
    if (files == nullptr || files->empty()) {
      add(e, e.file);
      continue;
    }
    for (const std::string& file : *files) add(e, file);
  }
  return groups;
}

}  // namespace

std::set<std::string> WriteTargetsOf(const ScanResult& scan,
                                     const std::string& default_source_path) {
  std::set<std::string> targets;
  if (!scan.adapter) return targets;
  auto* updater = frameworks::QueryAbility<frameworks::InPlaceUpdater>(*scan.adapter);
  if (updater == nullptr) return targets;
  for (const auto& [language, sent] : scan.strings_by_language) {
    if (sent.empty()) continue;
    for (const auto& [source_path, entries] :
         WriteGroupsOf(scan, language, sent, default_source_path)) {
      // A target the update itself would refuse has been refused by the scan already.
      auto paths = updater->GetWritePaths(source_path, language, entries);
      if (!paths) continue;
      targets.insert(paths->begin(), paths->end());
    }
  }
  return targets;
}

clierror::Status CheckTargetsWritable(const std::set<std::string>& targets) {
  std::vector<std::string> refused;
  for (const std::string& target : targets) {
    if (auto writable = fileutil::CheckWritable(target); !writable) {
      refused.push_back(writable.error().Text());
    }
  }
  if (refused.empty()) return {};
  std::string text = i18n::TWithData("translate.error.targets_not_writable",
                                     {{"Count", std::to_string(refused.size())}});
  for (const std::string& line : refused) text += "\n  " + line;
  return clierror::Fail(
      clierror::WithFix(clierror::Plain(std::move(text)),
                        i18n::T("translate.error.targets_not_writable.suggestion")));
}

}  // namespace velkorin::commands
