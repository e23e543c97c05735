// The reading side of AndroidAdapter: strings files parsed with expat, each value's inner XML
// cut from the file's bytes by the parser's offsets.
#include <expat.h>

#include <climits>
#include <optional>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/values.h"
#include "frameworks/file_probes.h"
#include "platform/strings.h"

namespace velkorin::frameworks::android {

namespace {

using LineMap = std::map<std::string, int64_t, std::less<>>;

// The name without its namespace prefix ("xliff:g" gives "g"); a name with more than one colon
// or an empty side is taken whole.
std::string_view LocalName(std::string_view name) {
  size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size() ||
      name.find(':', colon + 1) != std::string_view::npos) {
    return name;
  }
  return name.substr(colon + 1);
}

// The value of the first attribute whose local name is `local`.
std::optional<std::string_view> Attribute(const XML_Char** atts, std::string_view local) {
  for (size_t i = 0; atts[i] != nullptr; i += 2) {
    if (LocalName(atts[i]) == local) return std::string_view(atts[i + 1]);
  }
  return std::nullopt;
}

bool IsTranslatable(const XML_Char** atts) {
  for (size_t i = 0; atts[i] != nullptr; i += 2) {
    if (LocalName(atts[i]) == "translatable" && std::string_view(atts[i + 1]) == "false") {
      return false;
    }
  }
  return true;
}

// The reader's place in the element structure. Only kMain sees comments: those inside an
// element being read belong to its value, those inside a skipped one to nobody.
enum class Mode { kMain, kSkip, kString, kContainer, kItem };

struct ReadState {
  std::string_view content;
  const std::string* path = nullptr;
  LineMap lines;
  XML_Parser parser = nullptr;
  std::vector<StringEntry> entries;
  // When set, the ids of the values that are not blank go here, and no entries are made.
  ExistingKeys* keys = nullptr;
  std::string id;  // the id being made for `keys`
  std::optional<std::string> failure;
  bool saw_element = false;
  std::string pending_comment;
  Mode mode = Mode::kMain;
  int depth = 0;
  bool plurals = false;
  std::string key;
  std::string comment;
  std::string quantity;
  int64_t array_index = 0;
  size_t inner_begin = 0;

  void Stop(std::string why) {
    failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  size_t InnerBegin() const {
    return static_cast<size_t>(XML_GetCurrentByteIndex(parser)) +
           static_cast<size_t>(XML_GetCurrentByteCount(parser));
  }
  // The inner XML of the element whose end is being reported (empty for a self-closing tag,
  // whose end comes with no bytes of its own).
  std::string_view Inner() const {
    if (XML_GetCurrentByteCount(parser) == 0) return {};
    size_t end = static_cast<size_t>(XML_GetCurrentByteIndex(parser));
    return content.substr(inner_begin, end - inner_begin);
  }

  StringEntry MakeEntry(std::string value) const {
    StringEntry entry;
    entry.key = key;
    entry.file = *path;
    auto line = lines.find(key);
    entry.line = line == lines.end() ? 0 : line->second;
    entry.comment = comment;
    entry.placeholders = ExtractAndroidPlaceholders(value);
    entry.has_icu_format = value.find('{') != std::string::npos && HasICUFormat(value);
    entry.value = std::move(value);
    return entry;
  }
};

void OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& s = *static_cast<ReadState*>(data);
  s.saw_element = true;
  std::string_view local = LocalName(name);
  switch (s.mode) {
    case Mode::kMain: {
      s.comment = std::move(s.pending_comment);
      s.pending_comment.clear();
      bool is_string = local == "string";
      if (!is_string && local != "string-array" && local != "plurals") return;
      std::optional<std::string_view> key = Attribute(atts, "name");
      if (!IsTranslatable(atts) || !key || key->empty()) {
        s.mode = Mode::kSkip;
        s.depth = 1;
        return;
      }
      s.key.assign(*key);
      if (is_string) {
        s.mode = Mode::kString;
        s.depth = 1;
        s.inner_begin = s.InnerBegin();
      } else {
        s.mode = Mode::kContainer;
        s.plurals = local == "plurals";
        s.array_index = 0;
      }
      return;
    }
    case Mode::kContainer:
      if (local != "item") return;
      s.mode = Mode::kItem;
      s.depth = 1;
      s.inner_begin = s.InnerBegin();
      s.quantity.assign(Attribute(atts, "quantity").value_or(""));
      return;
    case Mode::kSkip:
    case Mode::kString:
    case Mode::kItem:
      ++s.depth;
      return;
  }
}

void OnEnd(void* data, const XML_Char* name) {
  auto& s = *static_cast<ReadState*>(data);
  switch (s.mode) {
    case Mode::kMain:
      return;
    case Mode::kSkip:
      if (--s.depth == 0) s.mode = Mode::kMain;
      return;
    case Mode::kString: {
      if (--s.depth > 0) return;
      s.mode = Mode::kMain;
      if (s.keys != nullptr) {
        if (!ValueFromInnerXMLIsBlank(s.Inner())) s.keys->insert(s.key);
        return;
      }
      std::string value = ValueFromInnerXML(s.Inner());
      if (TrimUnicodeSpace(value).empty()) return;  // a blank string is no entry
      s.entries.push_back(s.MakeEntry(std::move(value)));
      return;
    }
    case Mode::kContainer:
      // The first end tag of the container's name ends it, however deep.
      if (LocalName(name) == (s.plurals ? "plurals" : "string-array")) s.mode = Mode::kMain;
      return;
    case Mode::kItem: {
      if (--s.depth > 0) return;
      s.mode = Mode::kContainer;
      if (s.keys != nullptr) {
        const int64_t index = s.plurals ? -1 : s.array_index++;
        if (ValueFromInnerXMLIsBlank(s.Inner())) return;
        AssignUniqueID(s.id, s.key, "", s.plurals ? s.quantity : "", index);
        s.keys->insert(s.id);
        return;
      }
      // Blank items still give entries, so that later items keep their positions.
      StringEntry entry = s.MakeEntry(ValueFromInnerXML(s.Inner()));
      if (s.plurals) {
        entry.plural_form = s.quantity;
      } else {
        entry.array_index = s.array_index++;
      }
      s.entries.push_back(std::move(entry));
      return;
    }
  }
}

void OnComment(void* data, const XML_Char* text) {
  auto& s = *static_cast<ReadState*>(data);
  if (s.mode == Mode::kMain) s.pending_comment = std::string(TrimUnicodeSpace(text));
}

// How often `needle` occurs in `text`: a cheap upper bound of the entries to expect.
size_t CountOccurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  return platform::AsciiLower(a) == platform::AsciiLower(b);
}

void OnXmlDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
  auto& s = *static_cast<ReadState*>(data);
  if (encoding != nullptr && !EqualFoldAscii(encoding, "utf-8")) {
    s.Stop("encoding " + platform::Quote(encoding) + " declared, but only UTF-8 is read");
  }
}

// Entity declarations would let a file define (and blow up) its own entities; a strings file
// has none, and the values are cut from the raw bytes, where such entities would stay unread.
void OnEntityDecl(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                  const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<ReadState*>(data)->Stop("entity declaration " + std::string(name) +
                                      " is not supported");
}

void OnSkippedEntity(void* data, const XML_Char* name, int) {
  static_cast<ReadState*>(data)->Stop("undefined entity &" + std::string(name) + ";");
}

}  // namespace

std::map<std::string, int64_t, std::less<>> BuildLineNumberMap(std::string_view content) {
  // Longer lines end the numbering (later names get no line), as a line scanner with a 64 KiB
  // buffer would.
  constexpr size_t kMaxLine = 65535;
  LineMap lines;
  int64_t number = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    size_t end = nl == std::string_view::npos ? content.size() : nl;
    std::string_view line = content.substr(pos, end - pos);
    pos = nl == std::string_view::npos ? content.size() : nl + 1;
    if (line.size() > kMaxLine) break;
    ++number;
    if (line.find("<string") == std::string_view::npos &&
        line.find("<plurals") == std::string_view::npos) {
      continue;
    }
    size_t attr = line.find("name=\"");
    if (attr == std::string_view::npos) continue;
    size_t begin = attr + 6;
    size_t close = line.find('"', begin);
    if (close == std::string_view::npos) continue;
    lines.insert_or_assign(std::string(line.substr(begin, close - begin)), number);
  }
  return lines;
}

namespace {

// Reads `content` into `state`, whose content, path and output are set; the syntax error, if any.
std::optional<clierror::Error> Read(ReadState& state) {
  // UTF-8 is imposed; a declaration of another encoding is refused in OnXmlDecl.
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) return clierror::Plain("cannot create an XML parser");
  state.parser = parser;
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  if (state.keys == nullptr) XML_SetCommentHandler(parser, OnComment);
  XML_SetXmlDeclHandler(parser, OnXmlDecl);
  XML_SetEntityDeclHandler(parser, OnEntityDecl);
  XML_SetSkippedEntityHandler(parser, OnSkippedEntity);

  const std::string_view content = state.content;
  XML_Status status = XML_STATUS_OK;
  constexpr size_t kChunk = size_t{1} << 30;
  size_t fed = 0;
  do {
    size_t n = std::min(kChunk, content.size() - fed);
    bool last = fed + n == content.size();
    status = XML_Parse(parser, content.data() + fed, static_cast<int>(n), last ? 1 : 0);
    fed += n;
  } while (status == XML_STATUS_OK && fed < content.size());

  std::optional<clierror::Error> error;
  if (status != XML_STATUS_OK) {
    XML_Error code = XML_GetErrorCode(parser);
    // A file without any element (empty, or only white space and comments) holds no strings.
    bool empty_document = code == XML_ERROR_NO_ELEMENTS && !state.saw_element;
    if (!empty_document) {
      std::string why = state.failure ? *state.failure : XML_ErrorString(code);
      error = clierror::Plain("XML syntax error on line " +
                              std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + why);
    }
  }
  XML_ParserFree(parser);
  return error;
}

// A cheap upper bound of the entries in `content`.
size_t EntriesAtMost(std::string_view content) {
  return CountOccurrences(content, "<string") + CountOccurrences(content, "<item");
}

}  // namespace

clierror::Result<std::vector<StringEntry>> ParseStringsXMLContent(std::string_view content,
                                                                  const std::string& path) {
  ReadState state;
  state.content = content;
  state.path = &path;
  state.lines = BuildLineNumberMap(content);
  state.entries.reserve(EntriesAtMost(content));
  if (auto error = Read(state)) return clierror::Fail(*error);
  return std::move(state.entries);
}

clierror::Status AddStringsXMLKeys(std::string_view content, const std::string& path,
                                   ExistingKeys& keys) {
  ReadState state;
  state.content = content;
  state.path = &path;
  state.keys = &keys;
  keys.reserve(keys.size() + EntriesAtMost(content));
  if (auto error = Read(state)) return clierror::Fail(*error);
  return {};
}

clierror::Result<std::vector<StringEntry>> ParseStringsXML(const std::string& path) {
  clierror::Result<std::string> content = fileutil::ReadFile(path);
  if (!content) return clierror::Fail(content.error());
  return ParseStringsXMLContent(*content, path);
}

namespace {

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string TargetPath(const std::string& source_path, std::string_view language) {
  std::string res = fileutil::DirName(fileutil::DirName(source_path));
  return JoinPath(JoinPath(res, "values-" + ToAndroidLocale(language)), BaseName(source_path));
}

clierror::Result<std::vector<StringEntry>> AndroidAdapter::ExtractStrings(
    const std::vector<std::string>& source_paths) {
  // Each file is read by its own parser, with nothing shared but the tables, which are const.
  return ExtractFromEachFileSideBySide(
      source_paths, [](const std::string& path) { return android::ParseStringsXML(path); });
}

std::vector<std::string> AndroidAdapter::GetDefaultPaths() {
  return {"app/src/main/res/values/strings.xml"};
}

clierror::Result<ExistingKeys> AndroidAdapter::GetExistingKeys(
    const std::vector<std::string>& source_paths, const std::string& language) {
  if (auto valid = ValidateLanguageForPath(language); !valid) return clierror::Fail(valid.error());
  ExistingKeys keys;
  for (const std::string& source : source_paths) {
    auto added = AddExistingKeysFromFile(android::TargetPath(source, language),
                                         android::AddStringsXMLKeys, keys);
    if (!added) return clierror::Fail(added.error());
  }
  return keys;
}

}  // namespace velkorin::frameworks::android
