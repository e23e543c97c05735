/*
 * Reads, checks and saves the project's YAML configuration, and makes the project id kept in it.
 * Loading goes from the file's text through Parse and Decode to a Config, which must pass Validate
 * before it is returned. Saving normalizes and validates a copy, turns it into text and then tries
 * to carry only the changed settings over into the existing file, so that the user's comments and
 * order survive. If that edit does not read back as the same record, the full text is written
 * instead. Random bytes come through a replaceable hook.
 */
#include "config/config.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "i18n/i18n.h"
#include "platform/strings.h"
#include "platform/syserror.h"
#include "yaml/writer.h"

namespace velkorin::config {

namespace {

// A value of the wrong shape in an otherwise valid YAML document, located in the file.
class DecodeError {
 public:
  DecodeError(const YAML::Node& node, std::string problem) {
    const YAML::Mark mark = node.Mark();
    text = mark.is_null() ? std::move(problem)
                          : "line " + std::to_string(mark.line + 1) + ", column " +
                                std::to_string(mark.column + 1) + ": " + std::move(problem);
  }
  std::string text;
};

// A key with nothing after it reads as empty text. Numbers and booleans are taken as they are
// spelled, so `tone: 5` gives "5".
std::string ReadText(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return "";
  if (!node.IsScalar()) throw DecodeError(node, std::string(key) + ": expected a text value");
  return node.Scalar();
}

std::vector<std::string> ReadList(const YAML::Node& node, std::string_view key) {
  std::vector<std::string> out;
  if (node.IsNull()) return out;
  if (!node.IsSequence()) throw DecodeError(node, std::string(key) + ": expected a list");
  out.reserve(node.size());
  for (const YAML::Node& item : node) {
    if (item.IsNull()) {
      // An empty item keeps its place in the list as an empty string; it is not dropped here.
      out.emplace_back();
    } else if (item.IsScalar()) {
      out.push_back(item.Scalar());
    } else {
      throw DecodeError(item, std::string(key) + ": expected a list of text values");
    }
  }
  return out;
}

// Accepts whole numbers in either spelling: `2` is read as an integer, `2.0` by way of a double,
// and `1.5` is refused. A key without a value gives 0.
int64_t ReadVersion(const YAML::Node& node) {
  if (node.IsNull()) return 0;
  // A quoted scalar is text, whatever it spells.
  if (!node.IsScalar() || node.Tag() == "!") {
    throw DecodeError(node, "version: expected a whole number");
  }
  int64_t whole = 0;
  if (YAML::convert<int64_t>::decode(node, whole)) return whole;
  // The limit of 9.0e18 lies below the largest int64_t, about 9.22e18, so the cast cannot
  // overflow. Infinity and NaN are turned away before the comparison.
  double number = 0;
  if (YAML::convert<double>::decode(node, number) && std::isfinite(number) &&
      number == std::trunc(number) && std::fabs(number) < 9.0e18) {
    return static_cast<int64_t>(number);
  }
  throw DecodeError(node,
                    "version: expected a whole number, got " + platform::Quote(node.Scalar()));
}

// Fills a fresh record from the document: unknown keys are ignored, missing keys leave their
// field empty, and a key given twice is refused (readers disagree on which one wins).
Config Decode(const YAML::Node& root) {
  Config config;
  if (root.IsNull()) return config;
  if (!root.IsMap()) throw DecodeError(root, "expected a mapping of settings");
  std::set<std::string, std::less<>> seen;
  for (const auto& entry : root) {
    const YAML::Node& key = entry.first;
    const YAML::Node& value = entry.second;
    // A list or mapping used as a key cannot name a setting, so it is passed over like an unknown
    // key.
    if (!key.IsScalar()) continue;
    const std::string& name = key.Scalar();
    // Runs before the name is looked at, so an unknown key given twice is refused too.
    if (!seen.insert(name).second) {
      throw DecodeError(key, "key " + platform::Quote(name) + " is defined more than once");
    }
    if (name == "version") {
      config.version = ReadVersion(value);
    } else if (name == "project_id") {
      config.project_id = ReadText(value, name);
    } else if (name == "framework") {
      config.framework = ReadText(value, name);
    } else if (name == "source_language") {
      config.source_language = ReadText(value, name);
    } else if (name == "target_languages") {
      config.target_languages = ReadList(value, name);
    } else if (name == "source_paths") {
      config.source_paths = ReadList(value, name);
    } else if (name == "do_not_translate") {
      config.do_not_translate = ReadList(value, name);
    } else if (name == "tone") {
      config.tone = ReadText(value, name);
    } else if (name == "politeness") {
      config.politeness = ReadText(value, name);
    } else if (name == "domain") {
      config.domain = ReadText(value, name);
    } else if (name == "audience") {
      config.audience = ReadText(value, name);
    }
  }
  return config;
}

std::string ParserMessage(const YAML::Exception& e) {
  if (e.mark.is_null()) return e.msg;
  return "line " + std::to_string(e.mark.line + 1) + ", column " +
         std::to_string(e.mark.column + 1) + ": " + e.msg;
}

// Turns whatever the YAML library or Decode throws into an error that names the file, so no
// exception from reading reaches the callers. DecodeError is not a std::exception and needs its
// own clause; YAML::Exception is one, so it has to be caught first to keep its position.
clierror::Result<Config> Parse(std::string_view content, const std::string& path) {
  std::optional<std::string> problem;
  Config config;
  try {
    config = Decode(YAML::Load(std::string(content)));
  } catch (const DecodeError& e) {
    problem = e.text;
  } catch (const YAML::Exception& e) {
    problem = ParserMessage(e);
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (problem) {
    return clierror::Fail(clierror::Prefix(
        i18n::TWithData("config.error.parse_failed", {{"Path", path}}), clierror::Plain(*problem)));
  }
  return config;
}

// An empty list still writes its key, with an empty sequence. A caller that wants the key left out
// has to test for that itself.
void WriteList(yaml::Writer& out, std::string_view key, const std::vector<std::string>& items) {
  out.Key(key);
  out.BeginSequence();
  for (const std::string& item : items) out.String(item);
  out.EndSequence();
}

// One top-level entry of a block-style document: the key's line and the lines of its value.
struct Segment {
  std::string key;
  size_t begin = 0;  // first line
  size_t end = 0;    // one past the last line
};

// Each line keeps its line end, so putting the pieces together gives the text back exactly: "a\nb"
// becomes "a\n" and "b". Empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

// The key a line at the left margin starts, or none for comments, blank lines, list items and
// document markers.
std::optional<std::string> TopLevelKey(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.front() == '\t' || line.front() == '#' ||
      line.front() == '-' || line.front() == '\n' || line.front() == '\r' ||
      line.starts_with("...")) {
    return std::nullopt;
  }
  std::string_view key = line;
  // The quotes are taken off, so `"tone": x` and `tone: x` give the same key. A quote that is not
  // closed on this line gives no key.
  if (key.front() == '"' || key.front() == '\'') {
    size_t close = key.find(key.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(key.substr(1, close - 1));
  }
  // The key ends at the first colon, and spaces before it are dropped: `tone : warm` gives "tone".
  size_t colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  key = key.substr(0, colon);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
  return std::string(key);
}

// The top-level entries of `lines`: each key line with the indented lines and left-margin list
// items below it; comments and blank lines after them belong to what follows.
std::vector<Segment> FindSegments(const std::vector<std::string>& lines) {
  std::vector<Segment> segments;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string> key = TopLevelKey(lines[i]);
    if (!key) continue;
    Segment seg{*key, i, i + 1};
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const std::string& line = lines[j];
      // A list item may stand at the left margin and still belong to the key above it, while "---"
      // starts a new document and ends the entry.
      bool value_line = !line.empty() && (line.front() == ' ' || line.front() == '\t' ||
                                          (line.front() == '-' && !line.starts_with("---")));
      bool blank = line.find_first_not_of(" \t\r\n") == std::string::npos;
      if (!value_line && !blank) break;
      if (value_line && line.find_first_not_of(" \t") != std::string::npos &&
          line[line.find_first_not_of(" \t")] != '#') {
        seg.end = j + 1;
      }
    }
    segments.push_back(seg);
    // The loop's own increment then goes on with the first line after the entry.
    i = seg.end - 1;
  }
  return segments;
}

// The top-level keys of the configuration in the order of the file layout.
constexpr std::array<std::string_view, 11> kKeyOrder = {
    "version",          "project_id",   "framework",        "source_language",
    "target_languages", "source_paths", "do_not_translate", "tone",
    "politeness",       "domain",       "audience"};

// Whether the setting under `key` is the same in both records.
bool SameSetting(const Config& a, const Config& b, std::string_view key) {
  if (key == "version") return a.version == b.version;
  if (key == "project_id") return a.project_id == b.project_id;
  if (key == "framework") return a.framework == b.framework;
  if (key == "source_language") return a.source_language == b.source_language;
  if (key == "target_languages") return a.target_languages == b.target_languages;
  if (key == "source_paths") return a.source_paths == b.source_paths;
  if (key == "do_not_translate") return a.do_not_translate == b.do_not_translate;
  if (key == "tone") return a.tone == b.tone;
  if (key == "politeness") return a.politeness == b.politeness;
  if (key == "domain") return a.domain == b.domain;
  // Reached for "audience", the one key of kKeyOrder not tested above. A key added to that table
  // needs its own line here, or its changes would be judged by the audience.
  return a.audience == b.audience;
}

// `old_text` (the file as the user keeps it) with only the settings changed that differ from
// `next`: each such entry's lines are replaced by what saving writes for it, a new one goes
// after the entry that precedes it in the layout; comments, key order and keys this program
// does not know stay as they are. None when the file cannot be edited so (then it is written
// whole): not a block mapping this reader understands, or an edit that does not read back as
// `next`.
std::optional<std::string> EditInPlace(std::string_view old_text, const Config& next) {
  Config old;
  try {
    // Reads the old text by the same rules as loading does. A file that fails, for example through
    // a repeated key, gives no edit, and the caller writes the whole text.
    old = Decode(YAML::Load(std::string(old_text)));
  } catch (...) {
    return std::nullopt;
  }
  clierror::Result<std::string> fresh_text = SerializeConfig(next);
  if (!fresh_text) return std::nullopt;
  std::vector<std::string> fresh_lines = SplitLines(*fresh_text);
  std::map<std::string, std::string, std::less<>> fresh;
  // Cuts the newly serialized text into one block per key, so an edited entry looks just as a full
  // save would write it.
  for (const Segment& seg : FindSegments(fresh_lines)) {
    for (size_t i = seg.begin; i < seg.end; ++i) fresh[seg.key] += fresh_lines[i];
  }
  std::vector<std::string> lines = SplitLines(old_text);
  // Without this line end, a block put after the last line would run on from it.
  if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += '\n';
  std::vector<Segment> segments = FindSegments(lines);
  // The pointers lead into `segments`, which must not change while they are in use.
  auto segment_of = [&](std::string_view key) -> const Segment* {
    for (const Segment& seg : segments) {
      if (seg.key == key) return &seg;
    }
    return nullptr;
  };
  std::map<size_t, std::pair<size_t, std::string>> replace;  // first line: (end, text)
  std::map<size_t, std::string> insert_before;               // line: text put before it
  for (size_t k = 0; k < kKeyOrder.size(); ++k) {
    std::string_view key = kKeyOrder[k];
    if (SameSetting(old, next, key)) continue;
    auto found = fresh.find(key);
    // The block is empty when the serializer leaves the setting out. An entry in the file is then
    // replaced by nothing, so clearing `tone` removes its lines; if there is no entry, there is
    // nothing to do.
    std::string block = found == fresh.end() ? "" : found->second;
    if (const Segment* seg = segment_of(key)) {
      replace[seg->begin] = {seg->end, block};
      continue;
    }
    if (block.empty()) continue;
    // The place for a new entry: the end of a file without entries, otherwise before the first
    // one, unless the loop below finds a key that precedes it in the layout.
    size_t at = lines.size();
    const Segment* first = segments.empty() ? nullptr : &segments.front();
    if (first != nullptr) at = first->begin;
    // Walks back from the key before this one down to the first. A new `tone` in a file without
    // `do_not_translate` lands after `source_paths`. For the first key the loop does not run at
    // all, since the test comes before the decrement.
    for (size_t p = k; p-- > 0;) {
      if (const Segment* before = segment_of(kKeyOrder[p])) {
        at = before->end;
        break;
      }
    }
    // Several new entries can meet at one line. They are added in layout order and so come out in
    // it.
    insert_before[at] += block;
  }
  std::string out;
  // Goes one step past the last line, so that text meant for the end of the file is also written.
  // After a replaced entry it jumps to that entry's end, where an insertion can still be waiting.
  for (size_t i = 0; i <= lines.size();) {
    if (auto ins = insert_before.find(i); ins != insert_before.end()) out += ins->second;
    if (i == lines.size()) break;
    if (auto rep = replace.find(i); rep != replace.end()) {
      out += rep->second.second;
      i = rep->second.first;
      continue;
    }
    out += lines[i++];
  }
  try {
    // The line-based view above is simpler than YAML, so the result counts only if the real parser
    // reads exactly `next` from it.
    if (!(Decode(YAML::Load(out)) == next)) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return out;
}

// Fills the whole span or fails. Either source may deliver fewer bytes than asked for, so `filled`
// records how far it got, and the fallback goes on from there.
clierror::Status SystemRandomBytes(std::span<unsigned char> buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t n = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (n < 0) {
      // A signal broke off the call before it delivered anything, so it is simply tried again.
      if (errno == EINTR) continue;
      if (errno != ENOSYS) return clierror::Fail(platform::SystemError("getrandom", "", errno));
      break;  // a kernel without getrandom: read the random device instead
    }
    filled += static_cast<size_t>(n);
  }
  if (filled == buffer.size()) return {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return clierror::Fail(platform::SystemError("open", "/dev/urandom", errno));
  while (filled < buffer.size()) {
    ssize_t n = read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An end of file sets no errno, so it is reported as an input/output error. The number is
      // taken before close(), which may overwrite errno.
      int number = n < 0 ? errno : EIO;
      close(fd);
      return clierror::Fail(platform::SystemError("read", "/dev/urandom", number));
    }
    filled += static_cast<size_t>(n);
  }
  close(fd);
  return {};
}

Hooks DefaultHooks() { return Hooks{.random_bytes = SystemRandomBytes}; }

// A configuration file that does not exist, with the way to make one.
class MissingConfigDetail : public clierror::NotFoundDetail {
 public:
  std::optional<std::string> SuggestedFix() const override {
    return i18n::T("config.error.file_not_found.suggestion");
  }
};

}  // namespace

// Made on first use and shared by the whole process. The reference lets a caller put in another
// source of random bytes, which GenerateProjectID then uses from its next call.
Hooks& hooks() {
  static Hooks current = DefaultHooks();
  return current;
}

clierror::Result<Config> LoadConfigFromPath(const std::string& path) {
  clierror::Result<std::string> content = fileutil::ReadFile(path);
  if (!content) {
    // A missing file gets its own message and a suggestion; other read errors keep their cause
    // under a general heading.
    if (content.error().As<clierror::NotFoundDetail>()) {
      return clierror::Fail(
          clierror::WithDetail(i18n::TWithData("config.error.file_not_found", {{"Path", path}}),
                               std::make_shared<MissingConfigDetail>()));
    }
    return clierror::Fail(clierror::Prefix(i18n::T("config.error.read_failed"), content.error()));
  }
  clierror::Result<Config> config = Parse(*content, path);
  if (!config) return config;
  // A file can be well-formed YAML and still hold settings that do not fit, so a record is
  // returned only after this check.
  if (clierror::Status valid = config->Validate(); !valid) {
    return clierror::Fail(clierror::Prefix(i18n::T("config.error.invalid"), valid.error()));
  }
  return config;
}

clierror::Result<Config> LoadConfig() { return LoadConfigFromPath(std::string(kConfigFileName)); }

// Writes the keys in the order of kKeyOrder, which EditInPlace relies on when it places new
// entries. Version, framework, source language, targets and source paths are written even when
// empty; the other settings appear only when they have a value.
clierror::Result<std::string> SerializeConfig(const Config& config) {
  yaml::Writer out;
  out.BeginMapping();
  out.IntegerEntry("version", config.version);
  if (!config.project_id.empty()) out.StringEntry("project_id", config.project_id);
  out.StringEntry("framework", config.framework);
  out.StringEntry("source_language", config.source_language);
  WriteList(out, "target_languages", config.target_languages);
  WriteList(out, "source_paths", config.source_paths);
  if (!config.do_not_translate.empty()) WriteList(out, "do_not_translate", config.do_not_translate);
  if (!config.tone.empty()) out.StringEntry("tone", config.tone);
  if (!config.politeness.empty()) out.StringEntry("politeness", config.politeness);
  if (!config.domain.empty()) out.StringEntry("domain", config.domain);
  if (!config.audience.empty()) out.StringEntry("audience", config.audience);
  out.EndMapping();
  return out.Finish();
}

clierror::Status SaveConfigToPath(const Config& config, const std::string& path) {
  // Works on a copy, so the caller's record keeps its own version number and lists. The current
  // version is set before the check, whatever number the record came with.
  Config copy = config;
  copy.version = kConfigVersion;
  copy.Normalize();
  if (clierror::Status valid = copy.Validate(); !valid) {
    return clierror::Fail(
        clierror::Prefix(i18n::T("config.error.cannot_save_invalid"), valid.error()));
  }
  // A configuration that is a link leading out of the project is never written through.
  if (clierror::Status inside = fileutil::EnsureWriteInside(path); !inside) {
    return clierror::Fail(clierror::Prefix(i18n::T("config.error.write_failed"), inside.error()));
  }
  clierror::Result<std::string> text = SerializeConfig(copy);
  if (!text) {
    return clierror::Fail(clierror::Prefix(i18n::T("config.error.serialize_failed"), text.error()));
  }
  // The file keeps what the user wrote: comments, key order and other keys.
  if (clierror::Result<std::string> existing = fileutil::ReadFile(path); existing) {
    if (std::optional<std::string> edited = EditInPlace(*existing, copy)) *text = *edited;
  }
  // The configuration is shared with the team like the project's other files: a new one is
  // readable by all (less the umask), a rewritten one keeps the mode it had.
  if (clierror::Status written = fileutil::WriteFileSecure(path, *text, fileutil::kSharedFileMode);
      !written) {
    return clierror::Fail(clierror::Prefix(i18n::T("config.error.write_failed"), written.error()));
  }
  return {};
}

clierror::Status SaveConfig(const Config& config) {
  return SaveConfigToPath(config, std::string(kConfigFileName));
}

// Looks in the current directory. Whatever has that name counts, even a directory, and a stat that
// fails for any reason counts as absent.
bool ConfigExists() {
  struct stat st;
  return stat(std::string(kConfigFileName).c_str(), &st) == 0;
}

clierror::Result<std::string> GetConfigPath() {
  std::string buffer(4096, '\0');
  // ERANGE means the buffer is too small, so it is doubled from 4096 bytes. The last size tried is
  // 2 MiB, the first above the limit of 1 MiB; after that the error is returned.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) {
      return clierror::Fail(clierror::Prefix(i18n::T("config.error.get_cwd_failed"),
                                             platform::SystemError("getcwd", "", errno)));
    }
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the buffer at the terminating zero; otherwise the padding would end up inside the path.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  // The root directory already ends in a slash, so "/" does not become "//"; other directories get
  // one.
  if (buffer.empty() || buffer.back() != '/') buffer.push_back('/');
  return buffer + std::string(kConfigFileName);
}

clierror::Status Config::CheckPathExists(const std::string& path) const {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return {};
  // Kept at once, because building the messages below can change errno.
  int number = errno;
  // ENOTDIR means that a part of the path is a file, so what lies below it cannot exist either.
  // The link itself is followed, so one that leads nowhere counts as not found too.
  if (number == ENOENT || number == ENOTDIR) {
    return clierror::Fail(
        clierror::WithDetail(i18n::TWithData("config.error.path_not_found", {{"Path", path}}),
                             std::make_shared<clierror::NotFoundDetail>()));
  }
  return clierror::Fail(
      clierror::Prefix(i18n::TWithData("config.error.path_check_failed", {{"Path", path}}),
                       platform::SystemError("stat", path, number)));
}

// Makes a random UUID in lower case. The 16 bytes give 32 hex digits, and four dashes bring it to
// 36 characters.
clierror::Result<std::string> GenerateProjectID() {
  std::array<unsigned char, 16> bytes{};
  if (clierror::Status got = hooks().random_bytes(bytes); !got) {
    return clierror::Fail(clierror::Prefix("generate project id", got.error()));
  }
  // Keeps the low four bits and sets the high ones to 4, so 0xff becomes 0x4f and the third group
  // starts with "4".
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Keeps the low six bits under the fixed top bits 10: 0xff becomes 0xbf, and the fourth group
  // starts with 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0x0f]);
  }
  return id;
}

// Returns true when a new id was put into the record, false when it already had one. Nothing is
// saved here, so a caller who gets true has to write the record to keep the id. An id of spaces
// alone counts as missing, and on failure the record stays as it was.
clierror::Result<bool> EnsureProjectID(Config* config) {
  if (config == nullptr) return clierror::Fail(clierror::Plain("config is nil"));
  if (!platform::TrimSpace(config->project_id).empty()) return false;
  clierror::Result<std::string> id = GenerateProjectID();
  if (!id) return clierror::Fail(id.error());
  config->project_id = std::move(*id);
  return true;
}

}  // namespace velkorin::config
