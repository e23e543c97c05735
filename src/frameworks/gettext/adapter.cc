/*
 * Maps a gettext source file to the PO file of each target language, and extracts, scans, writes
 * and updates those catalogs. Path resolution is string work on the source path followed by a look
 * at the disk, since a project may already keep a dashed folder. Scan, check and write resolve
 * their target through the same lookup, so they agree on one file while the disk stays as it is.
 * Writing follows a fixed order: stop on no entries, validate the language before it enters a
 * path, resolve the target, refuse a bad one, then create or change files.
 */
#include "frameworks/gettext/adapter.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/file_probes.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/update.h"
#include "frameworks/gettext/update_plan.h"
#include "frameworks/gettext/writer.h"
#include "frameworks/path_safety.h"
#include "langutil/langutil.h"
#include "platform/strings.h"
#include "platform/syserror.h"

namespace velkorin::frameworks::gettext {

namespace {

bool IsLanguageName(std::string_view name) { return langutil::NormalizeCode(name).has_value(); }

// The notes of the entries of `keys` in the source file `source_path`, which new entries of a
// target carry; none when the source cannot be read now (the entries keep their own comments).
std::optional<PoNotesByKey> SourceNotes(const std::string& source_path,
                                        const std::unordered_set<std::string_view>& keys) {
  auto text = fileutil::ReadFile(source_path);
  if (!text) return std::nullopt;
  // A failure here is dropped just like a failed read: notes are an extra, so losing them does not
  // fail the write.
  auto notes = ReadPONotes(*text, keys);
  if (!notes) return std::nullopt;
  return std::move(*notes);
}

// The refusals every write makes first: outside the project, or onto the source itself.
clierror::Status CheckTarget(const std::string& target, const std::string& source,
                             const std::string& project_root) {
  if (auto st = EnsureWriteInsideProject(target, project_root); !st) return st;
  return EnsureTargetIsNotSource(target, source);
}

}  // namespace

std::string ToGettextLocale(std::string_view language) {
  std::string locale(language);
  // Case and script parts are kept, so zh-Hant-TW becomes zh_Hant_TW.
  for (char& c : locale) {
    if (c == '-') c = '_';
  }
  return locale;
}

PhoenixTargetLayout PhoenixTargetLayoutOf(std::string_view source_path) {
  const std::string name = fileutil::BaseName(source_path);
  const std::string dir = fileutil::DirName(source_path);
  if (name.ends_with(".pot")) {
    // Cuts the four characters of ".pot": "default.pot" gives "default" and then "default.po".
    // lc_messages keeps its default of true.
    return {.file_name = name.substr(0, name.size() - 4) + ".po", .root = dir};
  }
  if (name.ends_with(".po")) {
    // Climbs one folder above LC_MESSAGES, and a second one if that folder is named as a language.
    // priv/gettext/en/LC_MESSAGES/errors.po has the root priv/gettext, and so has
    // priv/gettext/LC_MESSAGES/default.po, where "gettext" is no language and must stay in the
    // path.
    if (fileutil::BaseName(dir) == "LC_MESSAGES") {
      const std::string language_dir = fileutil::DirName(dir);
      return {.file_name = name,
              .root = IsLanguageName(fileutil::BaseName(language_dir))
                          ? fileutil::DirName(language_dir)
                          : language_dir};
    }
    // A PO file directly in a language folder keeps that flat layout for its targets:
    // en/default.po leads to de/default.po.
    if (IsLanguageName(fileutil::BaseName(dir))) {
      return {.file_name = name, .root = fileutil::DirName(dir), .lc_messages = false};
    }
  }
  return {.file_name = name, .root = dir};
}

namespace {

// The target file of `layout` in the locale folder `locale_dir`.
std::string TargetPathIn(const PhoenixTargetLayout& layout, std::string_view locale_dir) {
  std::string dir = JoinPath(layout.root, std::string(locale_dir));
  if (layout.lc_messages) dir = JoinPath(dir, "LC_MESSAGES");
  return JoinPath(dir, layout.file_name);
}

}  // namespace

std::string PhoenixTargetPath(std::string_view source_path, std::string_view language) {
  return TargetPathIn(PhoenixTargetLayoutOf(source_path), ToGettextLocale(language));
}

std::string PhoenixTargetPathOnDisk(std::string_view source_path, std::string_view language,
                                    OnceWarnings* once) {
  const PhoenixTargetLayout layout = PhoenixTargetLayoutOf(source_path);
  const std::string locale = TargetPathIn(layout, ToGettextLocale(language));
  // Without a dash both spellings give the same path, so there is nothing to look up on disk.
  if (language.find('-') == std::string_view::npos) return locale;
  const std::string as_written = TargetPathIn(layout, language);
  const bool as_written_held = FileExists(as_written);
  if (as_written_held && FileExists(locale)) {
    WarnThrough(once, "Warning: both " + as_written + " and " + locale + " exist for " +
                          platform::Quote(language) + "; using " + as_written +
                          " and leaving the other as it is\n");
  }
  if (as_written_held) return as_written;
  if (FileExists(locale)) return locale;
  // Neither folder holds the file, so the bare language folder decides, whether or not it contains
  // LC_MESSAGES. An empty pt-BR folder therefore draws the new file, even if pt_BR exists too.
  return DirExists(JoinPath(layout.root, std::string(language))) ? as_written : locale;
}

std::vector<std::string> PhoenixSourcesWithoutShadowedPOFiles(
    const std::vector<std::string>& source_paths) {
  // The targets of a layout are named by its root, its target file name and its folders.
  auto target_of = [](const std::string& path) {
    const PhoenixTargetLayout layout = PhoenixTargetLayoutOf(path);
    // The language folder is left out of the key on purpose, as sources in en and en_GB lead to
    // the same targets. CleanPath makes roots such as priv/gettext/. and priv/gettext compare
    // equal.
    return std::tuple(fileutil::CleanPath(layout.root), layout.file_name, layout.lc_messages);
  };
  std::set<std::tuple<std::string, std::string, bool>> templates;
  // The templates are gathered in a pass of their own, so a PO file is recognised as shadowed even
  // when it is listed before its template.
  for (const std::string& path : source_paths) {
    if (path.ends_with(".pot")) templates.insert(target_of(path));
  }
  std::vector<std::string> sources;
  sources.reserve(source_paths.size());
  for (const std::string& path : source_paths) {
    if (path.ends_with(".po") && templates.contains(target_of(path))) continue;
    sources.push_back(path);
  }
  return sources;
}

std::string PhoenixAdapter::TargetPath(const std::string& source_path, std::string_view language) {
  // Passing the adapter's own warnings_ keeps the notice about two existing folders to one per
  // adapter, although nearly every operation resolves the target again.
  return PhoenixTargetPathOnDisk(source_path, language, &warnings_);
}

std::vector<std::string> PhoenixAdapter::GetDefaultPaths() {
  return {JoinPath("priv/gettext", "default.pot")};
}

clierror::Result<std::vector<StringEntry>> PhoenixAdapter::ExtractFromFile(
    const std::string& path) {
  auto text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  return ParsePOFile(*text, path);
}

clierror::Result<std::vector<StringEntry>> PhoenixAdapter::ExtractStrings(
    const std::vector<std::string>& source_paths) {
  return ExtractFromEachFile(PhoenixSourcesWithoutShadowedPOFiles(source_paths),
                             [this](const std::string& path) { return ExtractFromFile(path); });
}

clierror::Result<ExistingKeys> PhoenixAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  ExistingKeys keys;
  auto reader = [this, &language](std::string_view text, const std::string& path,
                                  ExistingKeys& into) {
    return AddTargetTranslationKeys(text, path, language, &warnings_, into);
  };
  // Uses the same filter as ExtractStrings, so the targets scanned are those of the sources whose
  // strings are extracted.
  for (const std::string& path : PhoenixSourcesWithoutShadowedPOFiles(source_paths)) {
    auto st = AddExistingKeysFromFile(TargetPath(path, language), reader, keys);
    if (!st) return clierror::Fail(st.error());
  }
  return keys;
}

clierror::Result<std::vector<std::string>> PhoenixAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  // Tested before the language, so an empty list succeeds even with an invalid code. The write,
  // update and check calls do the same.
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  return std::vector<std::string>{TargetPath(source_path, language)};
}

clierror::Status PhoenixAdapter::WriteStrings(const std::string& source_path,
                                              const std::string& language,
                                              const std::vector<StringEntry>& entries) {
  if (entries.empty()) return {};
  if (auto st = ValidateLanguageForPath(language); !st) return st;
  const std::string target = TargetPath(source_path, language);
  // Must run before the directories are made: if the folder "fr" is a symlink out of the project,
  // making LC_MESSAGES below it would already change something outside.
  if (auto st = CheckTarget(target, source_path, project_root_); !st) return st;
  const std::string dir = fileutil::DirName(target);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }
  const std::map<std::string, PoGroup> groups = GroupGettextEntriesByKey(entries);
  std::unordered_set<std::string_view> keys;
  keys.reserve(groups.size());
  // The set holds views into the keys of `groups`, so `groups` must outlive it and must not lose
  // entries while it is in use.
  for (const auto& [key, group] : groups) keys.insert(key);
  const std::optional<PoNotesByKey> notes = SourceNotes(source_path, keys);
  const std::string text =
      GeneratePO(groups, language, ReadPoClock(clock_), notes ? &*notes : nullptr, &warnings_);
  if (auto st = fileutil::WriteFileSecure(target, text, fileutil::kSharedFileMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to write " + target, st.error()));
  }
  return {};
}

clierror::Result<UpdateResult> PhoenixAdapter::UpdateStrings(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return UpdateResult{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  const std::string target = TargetPath(source_path, language);
  if (auto st = CheckTarget(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  auto text = fileutil::ReadFile(target);
  if (!text) {
    // Only a missing file leads to a fresh write. Any other read failure is returned, or an
    // existing catalog that cannot be read would be replaced.
    if (text.error().As<clierror::NotFoundDetail>() == nullptr) return clierror::Fail(text.error());
    if (auto st = WriteStrings(source_path, language, entries); !st) {
      return clierror::Fail(st.error());
    }
    // Counts entries, not messages: the "one" and "other" forms of a single plural message add
    // two.
    return UpdateResult{.added = static_cast<int64_t>(entries.size()), .files = {target}};
  }
  // Lives outside the lambda because the lambda returns a pointer into it, which has to stay valid
  // while UpdatePOText runs. A second call would replace the notes behind an earlier pointer. The
  // source is read when notes are asked for, not before.
  std::optional<PoNotesByKey> notes;
  const PoNotesSource notes_of = [&](const std::unordered_set<std::string_view>& keys) {
    notes = SourceNotes(source_path, keys);
    return notes ? &*notes : nullptr;
  };
  auto updated =
      UpdatePOText(*text, language, entries, target, ReadPoClock(clock_), &notes_of, &warnings_);
  if (!updated) return clierror::Fail(updated.error());
  // The rewritten file takes over the mode of the existing one. The mask 07777 drops the file type
  // bits, so a regular file with mode 0640 is written with 0640 again.
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    return clierror::Fail(platform::SystemError("stat", target, errno));
  }
  if (auto written = fileutil::WriteFileSecure(target, updated->text, st.st_mode & 07777);
      !written) {
    return clierror::Fail(written.error());
  }
  return UpdateResult{.updated = updated->updated, .added = updated->added, .files = {target}};
}

clierror::Result<std::vector<std::string>> PhoenixAdapter::CheckUpdate(
    const std::string& source_path, const std::string& language, EntryView entries) {
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  const std::string target = TargetPath(source_path, language);
  if (auto st = CheckTarget(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  auto text = fileutil::ReadFile(target);
  if (!text) {
    if (text.error().As<clierror::NotFoundDetail>() == nullptr) return clierror::Fail(text.error());
    // A missing target would be written whole, so there is no existing text that could refuse the
    // edit.
    return std::vector<std::string>{};
  }
  // Shares warnings_ with UpdateStrings, so a warning given during the check is not repeated by
  // the update that follows.
  if (auto st = CheckPOTextUpdate(*text, language, entries, target, &warnings_); !st) {
    return clierror::Fail(st.error());
  }
  return std::vector<std::string>{};
}

std::vector<std::string> PhoenixAdapter::RequiredTargetPluralForms(const std::string& language) {
  return GettextRequiredCLDRForms(language);
}

}  // namespace velkorin::frameworks::gettext
