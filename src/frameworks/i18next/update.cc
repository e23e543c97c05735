/*
 * Writes translated entries into the catalog of one language, and can tell beforehand which of
 * them would not fit. UpdateStrings and CheckUpdate share the same path: derive the target from
 * the source, check it, read it, and place the flat keys by the source's own member paths through
 * EditNestedJSONCatalog. They part where the target does not exist: the update then writes a fresh
 * catalog, while the check looks at the keys alone. CheckUpdate creates no folder and writes no
 * file.
 */
#include "frameworks/i18next/update.h"

#include <algorithm>
#include <string_view>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/file_probes.h"
#include "frameworks/i18next/catalog.h"
#include "frameworks/json/catalog_files.h"
#include "frameworks/json/flat.h"
#include "frameworks/json/lines.h"
#include "frameworks/json/parse.h"
#include "frameworks/json/writer.h"
#include "platform/strings.h"

namespace velkorin::frameworks::i18next {

using nlohmann::ordered_json;

clierror::Result<UpdateResult> I18nextHelper::UpdateStrings(
    const std::string& source_path, const std::string& language,
    const std::vector<StringEntry>& entries) const {
  if (entries.empty()) return UpdateResult{};
  const std::string target = DetermineTargetPath(source_path, language);
  // Comes before the folder is created, so a refused target leaves no new folder on disk.
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  const std::string dir = fileutil::DirName(target);
  if (auto st = fileutil::MkdirAllSecure(dir, fileutil::kSharedDirMode); !st) {
    return clierror::Fail(clierror::Prefix("failed to create directory " + dir, st.error()));
  }
  auto text = fileutil::ReadFile(target);
  if (!text) {
    // Only a missing file leads to a fresh catalog; after another read error the existing content
    // could be lost by writing.
    if (text.error().As<clierror::NotFoundDetail>() == nullptr) return clierror::Fail(text.error());
    auto written = WriteStrings(source_path, language, entries);
    if (!written) return clierror::Fail(written.error());
    return UpdateResult{.added = *written, .files = {target}};
  }

  std::map<std::string, std::string> pending;
  // Entries with the same flat key collapse into one, and the last value wins.
  for (const StringEntry& e : entries) pending[I18nextFlatKey(e)] = e.value;
  auto edit = EditNestedJSONCatalog(*text, target, pending, MemberPathsOf(source_path));
  if (!edit) return clierror::Fail(edit.error());
  // The edit is complete in memory by now, so a failed edit never touches the file.
  if (auto st = WriteKeepingMode(target, edit->text); !st) return clierror::Fail(st.error());
  return UpdateResult{.updated = edit->updated, .added = edit->added, .files = {target}};
}

clierror::Result<std::vector<std::string>> I18nextHelper::CheckUpdate(
    const std::string& source_path, const std::string& language, EntryView entries) const {
  if (entries.empty()) return std::vector<std::string>{};
  const std::string target = DetermineTargetPath(source_path, language);
  if (auto st = CheckTargetPath(target, source_path, project_root_); !st) {
    return clierror::Fail(st.error());
  }
  const JSONMemberPaths& paths = MemberPathsOf(source_path);
  std::vector<std::string> unplaced_keys;
  auto text = fileutil::ReadFile(target);
  if (!text) {
    if (text.error().As<clierror::NotFoundDetail>() == nullptr) return clierror::Fail(text.error());
    // The flat keys are read off the entries (I18nextFlatKey), not made.
    CheckNestedKeysPlaceable(
        entries.size(),
        [&](size_t i) {
          return FlatKeyParts{entries[i].key, entries[i].plural_form};
        },
        target, paths, &unplaced_keys);
  } else {
    std::map<std::string, std::string> pending;
    // Same map as in UpdateStrings, so both give the edit the same input.
    for (const StringEntry& e : entries) pending[I18nextFlatKey(e)] = e.value;
    auto edit = EditNestedJSONCatalog(*text, target, pending, paths);
    if (!edit) return clierror::Fail(edit.error());
    unplaced_keys = std::move(edit->unplaced);
  }
  // Turns flat keys back into the ids of the entries: "count_one" into "count.one".
  return UniqueIDsOfKeys(entries, unplaced_keys, I18nextFlatKey);
}

}  // namespace velkorin::frameworks::i18next
