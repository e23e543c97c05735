/*
 * Implements the adapter for Android string resources: source files are parsed into entries, and
 * translations go to a target path derived from the source path and the language. The language is
 * validated before any such path is built. Writing generates a whole file, while updating edits
 * the existing text and falls back to writing when the target is missing. CheckUpdate runs an
 * update's path and text checks without writing. Facts read from a source file are kept per path
 * behind a mutex and shared by writes, checks and updates.
 */
#include "frameworks/android/adapter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "fileutil/fileutil.h"
#include "fileutil/paths.h"
#include "frameworks/android/update.h"
#include "frameworks/android/values.h"
#include "frameworks/file_probes.h"
#include "frameworks/path_safety.h"
#include "frameworks/plural_filter.h"
#include "platform/syserror.h"

namespace velkorin::frameworks::android {

// No size threshold is passed, so the helper's default of 1 MiB applies: smaller sets of files are
// read in turn.
clierror::Result<std::vector<StringEntry>> AndroidAdapter::ExtractStrings(
    const std::vector<std::string>& source_paths) {
  // Each file is read by its own parser, with nothing shared but the tables, which are const.
  return ExtractFromEachFileSideBySide(
      pool_, source_paths, [](const std::string& path) { return android::ParseStringsXML(path); });
}

std::vector<std::string> AndroidAdapter::GetDefaultPaths() {
  return {"app/src/main/res/values/strings.xml"};
}

clierror::Result<ExistingKeys> AndroidAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  // Validated once ahead of the loop, so a bad code fails even when there are no sources.
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  ExistingKeys keys;
  for (const std::string& source : source_paths) {
    // A source whose target does not exist yet adds nothing and the loop goes on; any other
    // failure ends it and discards the ids gathered so far.
    auto added = AddExistingKeysFromFile(android::TargetPath(source, language),
                                         android::AddStringsXMLKeys, keys);
    if (!added) return clierror::Fail(added.error());
  }
  return keys;
}

clierror::Result<std::vector<std::string>> AndroidAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  // Tested before the language, as in WriteStrings and UpdateStrings: with no entries there is
  // nothing to write, so even an invalid code gives success.
  if (entries.empty()) return std::vector<std::string>{};
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  return std::vector<std::string>{android::TargetPath(source_path, language)};
}

namespace {

// `entries` without the plural forms `language` does not use (FilterPluralEntriesByCLDR): the
// entries themselves when none is dropped, else a filtered copy kept in `storage`.
const std::vector<StringEntry>& PluralFiltered(const std::vector<StringEntry>& entries,
                                               const std::string& language,
                                               std::vector<StringEntry>& storage) {
  const std::set<std::string, std::less<>> allowed = AllowedCLDRFormSet(language);
  // Looking first avoids copying a list that loses nothing. If the allowed set is only "other", an
  // entry with form "one" triggers the copy; a plain string, whose form is empty, never does. The
  // returned reference points into `entries` or `storage`, so both must outlive its use.
  const bool drops = std::any_of(entries.begin(), entries.end(), [&](const StringEntry& e) {
    return !e.plural_form.empty() && !allowed.contains(e.plural_form);
  });
  if (!drops) return entries;
  storage = FilterPluralEntriesByCLDR(entries, language);
  return storage;
}

}  // namespace

// The text is built from the entries and the source's facts alone. The current target is not read,
// so its content is replaced as a whole; UpdateStrings is the way to keep it.
clierror::Status AndroidAdapter::WriteStrings(const std::string& source_path,
                                              const std::string& language,
                                              const std::vector<StringEntry>& entries) {
  if (entries.empty()) return {};
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  std::vector<StringEntry> storage;
  const std::vector<StringEntry>& filtered = PluralFiltered(entries, language, storage);
  std::string target = android::TargetPath(source_path, language);
  // Both path checks and the generation of the text come before the folder is made, so a failure
  // in any of them leaves the disk as it was.
  if (auto inside = EnsureWriteInsideProject(target); !inside) return inside;
  if (auto not_source = EnsureTargetIsNotSource(target, source_path); !not_source) {
    return not_source;
  }
  const std::shared_ptr<const SourceFacts> facts = FactsOf(source_path);
  const std::set<std::string, std::less<>> forms = AllowedCLDRFormSet(language);
  clierror::Result<std::string> text = android::GenerateXML(filtered, *facts, &forms);
  if (!text) return clierror::Fail(text.error());

  std::string dir = fileutil::RawDir(target);
  if (auto made = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !made) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, made.error()));
  }
  if (auto written = fileutil::WriteFileSecure(target, *text, fileutil::kSharedFileMode);
      !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + target, written.error()));
  }
  return {};
}

namespace {

// The target of an update with the checks every write of it passes, and its current text (none
// when the file is missing).
struct TargetText {
  std::string path;
  // An empty file holds "" and is edited; only a missing one holds no value and is created.
  std::optional<std::string> text;
};

clierror::Result<TargetText> ReadCheckedTarget(const std::string& source_path,
                                               const std::string& language) {
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  TargetText target{android::TargetPath(source_path, language), std::nullopt};
  // The path is checked before the file is read, so a refused target is not even opened.
  if (auto inside = EnsureWriteInsideProject(target.path); !inside) {
    return clierror::Fail(inside.error());
  }
  if (auto not_source = EnsureTargetIsNotSource(target.path, source_path); !not_source) {
    return clierror::Fail(not_source.error());
  }
  clierror::Result<std::string> content = fileutil::ReadFile(target.path);
  if (content) {
    target.text = std::move(*content);
  } else if (content.error().As<clierror::NotFoundDetail>() == nullptr) {
    return clierror::Fail(content.error());
  }
  return target;
}

// The edit of an existing target, failing as the update does.
clierror::Result<android::UpdatedText> EditTarget(const TargetText& target,
                                                  const SourceFacts& facts,
                                                  const std::string& language,
                                                  const std::vector<StringEntry>& entries) {
  // The target must have text, since it is dereferenced here; UpdateStrings handles the missing
  // file before calling.
  const std::set<std::string, std::less<>> forms = AllowedCLDRFormSet(language);
  clierror::Result<android::UpdatedText> updated =
      android::UpdateStringsText(*target.text, entries, facts, &forms);
  if (!updated) {
    return clierror::Fail(clierror::Prefix("failed to update " + target.path, updated.error()));
  }
  return updated;
}

}  // namespace

// The lock is not held while the file is read, so a slow read does not block lookups of other
// sources. Two threads may therefore read the same source at once; try_emplace keeps whichever
// result is stored first and both callers receive that one. Later calls get the stored facts
// without reading the file again.
std::shared_ptr<const SourceFacts> AndroidAdapter::FactsOf(const std::string& source_path) {
  {
    std::lock_guard lock(facts_mu_);
    if (auto it = facts_.find(source_path); it != facts_.end()) return it->second;
  }
  auto facts = std::make_shared<const SourceFacts>(ReadSourceFactsOrNone(source_path));
  std::lock_guard lock(facts_mu_);
  return facts_.try_emplace(source_path, std::move(facts)).first->second;
}

clierror::Result<std::vector<std::string>> AndroidAdapter::CheckUpdate(
    const std::string& source_path, const std::string& language, EntryView entries) {
  // Also with no entries: the target's path is checked.
  auto target = ReadCheckedTarget(source_path, language);
  if (!target) return clierror::Fail(target.error());
  // Without a current text there is nothing to edit, so the path checks are all that applies.
  if (target->text && !entries.empty()) {
    const std::set<std::string, std::less<>> forms = AllowedCLDRFormSet(language);
    if (auto checked =
            android::CheckStringsText(*target->text, entries, *FactsOf(source_path), &forms);
        !checked) {
      // Worded as in EditTarget, so that the check and the update report a failure alike.
      return clierror::Fail(clierror::Prefix("failed to update " + target->path, checked.error()));
    }
  }
  return std::vector<std::string>{};
}

// Answers false only when the target is known to be missing. lstat does not follow links, so a
// link whose destination is gone still counts as present. Other failures, such as a denied folder,
// also give true; errno is read only after lstat has failed.
bool AndroidAdapter::CheckReadsEntries(const std::string& source_path,
                                       const std::string& language) {
  if (!ValidateLanguageForPath(language)) return true;  // CheckUpdate reports it
  struct stat st;
  return ::lstat(android::TargetPath(source_path, language).c_str(), &st) == 0 || errno != ENOENT;
}

clierror::Result<UpdateResult> AndroidAdapter::UpdateStrings(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return UpdateResult{};
  auto target = ReadCheckedTarget(source_path, language);
  if (!target) return clierror::Fail(target.error());
  std::vector<StringEntry> storage;
  const std::vector<StringEntry>& filtered = PluralFiltered(entries, language, storage);
  if (!target->text) {
    // The list is already filtered, so the filter inside WriteStrings finds nothing more to drop.
    if (auto written = WriteStrings(source_path, language, filtered); !written) {
      return clierror::Fail(written.error());
    }
    // Each plural form is an entry of its own and dropped ones are not counted: three entries of
    // which one is dropped give 2.
    return UpdateResult{
        .updated = 0, .added = static_cast<int64_t>(filtered.size()), .files = {target->path}};
  }
  // The pointer returned by FactsOf lives until the end of this statement, which keeps the facts
  // valid throughout the edit.
  auto updated = EditTarget(*target, *FactsOf(source_path), language, filtered);
  if (!updated) return clierror::Fail(updated.error());
  struct stat st;
  if (::stat(target->path.c_str(), &st) != 0) {
    return clierror::Fail(platform::SystemError("stat", target->path, errno));
  }
  // The existing file's permissions are carried over. The mask removes the file type bits from the
  // mode: 0100644 becomes 0644.
  if (auto written = fileutil::WriteFileSecure(target->path, updated->text, st.st_mode & 07777);
      !written) {
    return clierror::Fail(written.error());
  }
  return UpdateResult{
      .updated = updated->updated, .added = updated->added, .files = {target->path}};
}

}  // namespace velkorin::frameworks::android
