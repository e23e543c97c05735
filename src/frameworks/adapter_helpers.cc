#include "frameworks/adapter_helpers.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/file_probes.h"
#include "frameworks/startup.h"
#include "langutil/langutil.h"
#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::frameworks {

clierror::Status ValidateLanguageForPath(std::string_view language) {
  if (RE2::PartialMatch(language, Tables().language_path_pattern)) return {};
  return clierror::Fail(
      clierror::Plain("invalid language code for path: " + platform::Quote(language)));
}

std::vector<std::string> FindJSONFilesInDir(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& [name, is_dir] : ListDirSorted(dir)) {
    if (is_dir || !name.ends_with(".json")) continue;
    files.push_back(JoinPath(dir, name));
  }
  return files;
}

namespace {

clierror::Error ExtractionFailed(const std::string& path, const clierror::Error& cause) {
  return clierror::Prefix("failed to extract strings from " + path, cause);
}

// How a failure to read the target file at `path` ends a collection of its ids: a missing file
// holds none.
clierror::Status KeysReadFailed(const std::string& path, const clierror::Error& cause) {
  if (cause.As<clierror::NotFoundDetail>() != nullptr) return {};
  return clierror::Fail(ExtractionFailed(path, cause));
}

using FileEntries = clierror::Result<std::vector<StringEntry>>;

// Joins the entries read from `source_paths[i]` (got in order from `next`), failing at the first
// file that failed.
template <typename Next>
FileEntries JoinInOrder(const std::vector<std::string>& source_paths, Next&& next) {
  std::vector<StringEntry> all;
  for (const std::string& path : source_paths) {
    FileEntries entries = next();
    if (!entries) return clierror::Fail(ExtractionFailed(path, entries.error()));
    if (all.empty()) {
      all = std::move(*entries);  // the first file's list is taken over, not copied
      continue;
    }
    all.insert(all.end(), std::make_move_iterator(entries->begin()),
               std::make_move_iterator(entries->end()));
  }
  return all;
}

}  // namespace

FileEntries ExtractFromEachFile(const std::vector<std::string>& source_paths,
                                const OneFileReader& reader) {
  size_t i = 0;
  return JoinInOrder(source_paths, [&] { return reader(source_paths[i++]); });
}

FileEntries ExtractFromEachFileSideBySide(platform::WorkerPool& pool,
                                          const std::vector<std::string>& source_paths,
                                          const OneFileReader& reader,
                                          uintmax_t side_by_side_bytes) {
  if (source_paths.size() < 2 || RegularFileBytes(source_paths) < side_by_side_bytes) {
    return ExtractFromEachFile(source_paths, reader);
  }
  std::vector<std::optional<FileEntries>> read(source_paths.size());
  pool.ForEachIndex(
      source_paths.size(), 1, [&](size_t i) { read[i] = reader(source_paths[i]); }, 8);
  size_t i = 0;
  return JoinInOrder(source_paths, [&] { return std::move(*read[i++]); });
}

clierror::Status CollectExistingKeysFromFile(const std::string& path, const OneFileReader& reader,
                                             ExistingKeys& keys) {
  clierror::Result<std::vector<StringEntry>> entries = reader(path);
  if (!entries) return KeysReadFailed(path, entries.error());
  auto blank = [](const StringEntry& e) { return TrimUnicodeSpace(e.value).empty(); };
  keys.reserve(keys.size() + entries->size());
  std::map<std::string_view, std::set<std::string_view>> variables_by_key;
  for (const StringEntry& e : *entries) {
    if (blank(e) || e.plural_form.empty() || e.plural_variable.empty()) continue;
    variables_by_key[e.key].insert(e.plural_variable);
  }
  for (StringEntry& e : *entries) {
    if (blank(e)) continue;
    if (e.plural_form.empty() && e.array_index < 0) {
      keys.insert(std::move(e.key));  // a plain string's id is its key, referenced nowhere else
      continue;
    }
    keys.insert(UniqueID(e));
    if (e.plural_form.empty() || e.plural_variable.empty()) continue;
    auto it = variables_by_key.find(e.key);
    if (it != variables_by_key.end() && it->second.size() == 1) {
      // The older id without the variable, under which the service or a lockfile may name it.
      keys.insert(e.key + "." + e.plural_form);
    }
  }
  return {};
}

clierror::Status AddExistingKeysFromFile(const std::string& path, const KeysReader& reader,
                                         ExistingKeys& keys) {
  clierror::Result<std::string> text = fileutil::ReadFile(path);
  if (!text) return KeysReadFailed(path, text.error());
  if (auto added = reader(*text, path, keys); !added) {
    // A syntax error is the file's failure, and not a missing file, whatever its detail.
    return clierror::Fail(ExtractionFailed(path, added.error()));
  }
  return {};
}

std::vector<std::string> UniqueIDsOfKeys(
    EntryView entries, const std::vector<std::string>& keys,
    const std::function<std::string(const StringEntry&)>& key_of) {
  std::vector<std::string> ids;
  if (keys.empty()) return ids;
  const std::set<std::string, std::less<>> wanted(keys.begin(), keys.end());
  std::set<std::string, std::less<>> seen;
  for (const StringEntry& e : entries) {
    if (!wanted.contains(key_of(e))) continue;
    std::string id = UniqueID(e);
    if (seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

bool HasICUFormat(std::string_view value) {
  return RE2::PartialMatch(value, Tables().icu_message_pattern);
}

bool IsPluralForm(std::string_view word) { return langutil::IsPluralCategory(word); }

namespace {

// The byte length of the white-space character ending at `end` (exclusive), or 0.
size_t SpaceBefore(std::string_view s, size_t end) {
  // Only a one-byte character ends in a byte below 0x80.
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return platform::IsAsciiSpace(last) ? 1 : 0;
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    size_t n = 0;
    int cp = platform::DecodeUtf8(s, end - len, n);
    if (n == len && cp >= 0 && platform::IsUnicodeSpace(cp)) return len;
  }
  return 0;
}

// The byte length of the white-space character starting at `pos` (before the end), or 0.
size_t SpaceAt(std::string_view s, size_t pos) {
  const auto first = static_cast<unsigned char>(s[pos]);
  if (first < 0x80) return platform::IsAsciiSpace(first) ? 1 : 0;
  size_t n = 0;
  int cp = platform::DecodeUtf8(s, pos, n);
  return cp >= 0 && platform::IsUnicodeSpace(cp) ? n : 0;
}

}  // namespace

// Performance-critical (android_bench BM_DryRunExtractStrings): benchmark any change. An ASCII
// end is judged without decoding (SpaceAt, SpaceBefore); platform's test holds IsAsciiSpace to
// IsUnicodeSpace for every ASCII byte.
std::string_view TrimUnicodeSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t n = SpaceAt(s, b);
    if (n == 0) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    size_t n = SpaceBefore(s, e);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

}  // namespace velkorin::frameworks
