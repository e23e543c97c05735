#include "frameworks/gettext/adapter.h"

#include <sys/stat.h>

#include <cerrno>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/file_probes.h"
#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/update.h"
#include "frameworks/gettext/writer.h"
#include "frameworks/path_safety.h"
#include "langutil/langutil.h"
#include "platform/syserror.h"

namespace velkorin::frameworks::gettext {

namespace {

bool IsLanguageName(std::string_view name) { return langutil::NormalizeCode(name).has_value(); }

// The refusals every write makes first: outside the project, or onto the source itself.
clierror::Status CheckTarget(const std::string& target, const std::string& source,
                             const std::string& project_root) {
  if (auto st = EnsureWriteInsideProject(target, project_root); !st) return st;
  return EnsureTargetIsNotSource(target, source);
}

}  // namespace

std::string ToGettextLocale(std::string_view language) {
  std::string locale(language);
  for (char& c : locale) {
    if (c == '-') c = '_';
  }
  return locale;
}

PhoenixTargetLayout PhoenixTargetLayoutOf(std::string_view source_path) {
  const std::string name = fileutil::BaseName(source_path);
  const std::string dir = fileutil::DirName(source_path);
  if (name.ends_with(".pot")) {
    return {.file_name = name.substr(0, name.size() - 4) + ".po", .root = dir};
  }
  if (name.ends_with(".po")) {
    if (fileutil::BaseName(dir) == "LC_MESSAGES") {
      const std::string language_dir = fileutil::DirName(dir);
      return {.file_name = name,
              .root = IsLanguageName(fileutil::BaseName(language_dir))
                          ? fileutil::DirName(language_dir)
                          : language_dir};
    }
    if (IsLanguageName(fileutil::BaseName(dir))) {
      return {.file_name = name, .root = fileutil::DirName(dir), .lc_messages = false};
    }
  }
  return {.file_name = name, .root = dir};
}

std::string PhoenixTargetPath(std::string_view source_path, std::string_view language) {
  const PhoenixTargetLayout layout = PhoenixTargetLayoutOf(source_path);
  std::string dir = JoinPath(layout.root, ToGettextLocale(language));
  if (layout.lc_messages) dir = JoinPath(dir, "LC_MESSAGES");
  return JoinPath(dir, layout.file_name);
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
  return ExtractFromEachFile(source_paths,
                             [this](const std::string& path) { return ExtractFromFile(path); });
}

clierror::Result<ExistingKeys> PhoenixAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  ExistingKeys keys;
  auto reader = [&language](const std::string& path) {
    return ExtractTargetTranslations(path, language);
  };
  for (const std::string& path : source_paths) {
    auto st = CollectExistingKeysFromFile(PhoenixTargetPath(path, language), reader, keys);
    if (!st) return clierror::Fail(st.error());
  }
  return keys;
}

clierror::Result<std::vector<std::string>> PhoenixAdapter::GetWritePaths(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  return std::vector<std::string>{PhoenixTargetPath(source_path, language)};
}

clierror::Status PhoenixAdapter::WriteStrings(const std::string& source_path,
                                              const std::string& language,
                                              const std::vector<StringEntry>& entries) {
  if (entries.empty()) return {};
  if (auto st = ValidateLanguageForPath(language); !st) return st;
  const std::string target = PhoenixTargetPath(source_path, language);
  if (auto st = CheckTarget(target, source_path, project_root_); !st) return st;
  const std::string dir = fileutil::DirName(target);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }
  const std::string text =
      GeneratePO(GroupGettextEntriesByKey(entries), language, ReadPoClock(clock_));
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
  const std::string target = PhoenixTargetPath(source_path, language);
  if (auto st = CheckTarget(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  auto text = fileutil::ReadFile(target);
  if (!text) {
    if (text.error().As<clierror::NotFoundDetail>() == nullptr) return clierror::Fail(text.error());
    if (auto st = WriteStrings(source_path, language, entries); !st) {
      return clierror::Fail(st.error());
    }
    return UpdateResult{.added = static_cast<int64_t>(entries.size()), .files = {target}};
  }
  auto updated = UpdatePOText(*text, language, entries, target, ReadPoClock(clock_));
  if (!updated) return clierror::Fail(updated.error());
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
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) {
  if (entries.empty()) return std::vector<std::string>{};
  if (auto st = ValidateLanguageForPath(language); !st) return clierror::Fail(st.error());
  const std::string target = PhoenixTargetPath(source_path, language);
  if (auto st = CheckTarget(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  auto text = fileutil::ReadFile(target);
  if (!text) {
    if (text.error().As<clierror::NotFoundDetail>() == nullptr) return clierror::Fail(text.error());
    return std::vector<std::string>{};
  }
  if (auto st = CheckPOTextUpdate(*text, language, entries, target); !st) {
    return clierror::Fail(st.error());
  }
  return std::vector<std::string>{};
}

std::vector<std::string> PhoenixAdapter::RequiredTargetPluralForms(const std::string& language) {
  return GettextRequiredCLDRForms(language);
}

}  // namespace velkorin::frameworks::gettext
