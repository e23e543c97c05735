// The reading side of AndroidAdapter: strings files parsed with expat, each value's inner XML
// cut from the file's bytes by the parser's offsets.
#include <expat.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "collections/position_table.h"
#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/android/adapter.h"
#include "frameworks/android/values.h"
#include "frameworks/file_probes.h"
#include "platform/strings.h"
#include "platform/xml.h"

namespace velkorin::frameworks::android {

namespace {

// Whether `rest`, what follows a "<", starts an element that may give an entry ("<string"
// also starts "<string-array", whose items give the entries).
bool StartsEntryElement(std::string_view rest) {
  return rest.starts_with("string") || rest.starts_with("item");
}

// How often "<string" or "<item" occurs in `text`: a cheap upper bound of the entries to expect.
size_t EntriesAtMost(std::string_view text) {
  size_t count = 0;
  for (size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    count += StartsEntryElement(text.substr(lt + 1)) ? 1 : 0;
  }
  return count;
}

// Each line of `content` that declares a resource with name="...": the name (a view of
// `content`) and the line's 1-based number, in order. Lines longer than 64 KiB end the numbering
// (later names get no line), as a line scanner with a 64 KiB buffer would.
template <typename OnName>
void ForEachNameLine(std::string_view content, OnName&& on_name) {
  constexpr size_t kMaxLine = 65535;
  int64_t number = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    size_t end = nl == std::string_view::npos ? content.size() : nl;
    std::string_view line = content.substr(pos, end - pos);
    if (line.size() > kMaxLine) break;
    pos = nl == std::string_view::npos ? content.size() : nl + 1;
    ++number;
    // "<string", "<plurals" or "<item" somewhere on the line.
    bool declares = false;
    for (size_t lt = line.find('<'); lt != std::string_view::npos; lt = line.find('<', lt + 1)) {
      std::string_view rest = line.substr(lt + 1);
      if (StartsEntryElement(rest) || rest.starts_with("plurals")) {
        declares = true;
        break;
      }
    }
    if (!declares) continue;
    size_t attr = line.find("name=\"");
    if (attr == std::string_view::npos) continue;
    size_t begin = attr + 6;
    size_t close = line.find('"', begin);
    if (close == std::string_view::npos) continue;
    on_name(line.substr(begin, close - begin), number);
  }
}

// Resource name to the number of the last line that declares it, as views of the file's text:
// built once per file, looked up once per entry, with no allocation per name.
class LineIndex {
 public:
  explicit LineIndex(std::string_view content) {
    ForEachNameLine(content, [&](std::string_view name, int64_t number) {
      const uint64_t hash = collections::PositionTable::Hash(name);
      const uint32_t at = Find(name, hash);
      if (at != collections::PositionTable::kNone) {
        lines_[at].second = number;
        return;
      }
      if (lines_.size() >= collections::PositionTable::kMaxMembers) return;
      table_.Add(hash);
      lines_.emplace_back(name, number);
    });
  }
  // The line of `name`, or 0. Names are asked for in the order of the file, so the one asked
  // for is most often the name after the last one found, or that name again (the items of
  // plurals): those are tried before the table.
  int64_t Of(std::string_view name) {
    if (next_ < lines_.size() && lines_[next_].first == name) return lines_[next_++].second;
    if (next_ > 0 && lines_[next_ - 1].first == name) return lines_[next_ - 1].second;
    const uint32_t at = Find(name, collections::PositionTable::Hash(name));
    if (at == collections::PositionTable::kNone) return 0;
    next_ = size_t{at} + 1;
    return lines_[at].second;
  }

 private:
  uint32_t Find(std::string_view name, uint64_t hash) const {
    return table_.Find(hash, [&](uint32_t i) { return lines_[i].first == name; });
  }
  std::vector<std::pair<std::string_view, int64_t>> lines_;
  collections::PositionTable table_;
  size_t next_ = 0;  // the index after the last name found
};

using platform::LocalName;

// The value of the first attribute whose local name is `local`.
std::optional<std::string_view> Attribute(const XML_Char** atts, std::string_view local) {
  for (size_t i = 0; atts[i] != nullptr; i += 2) {
    if (LocalName(atts[i]) == local) return std::string_view(atts[i + 1]);
  }
  return std::nullopt;
}

// What a resource's start tag says, read in one pass over its attributes: of each name the
// first one, and whether any says translatable="false".
// Performance-critical (android_bench BM_DryRunExtractStrings): benchmark any change.
struct ResourceAttributes {
  std::optional<std::string_view> type, name, product, formatted;
  bool translatable = true;

  explicit ResourceAttributes(const XML_Char** atts) {
    for (size_t i = 0; atts[i] != nullptr; i += 2) {
      const std::string_view local = LocalName(atts[i]);
      const std::string_view value(atts[i + 1]);
      if (local == "name") {
        if (!name) name = value;
      } else if (local == "type") {
        if (!type) type = value;
      } else if (local == "product") {
        if (!product) product = value;
      } else if (local == "formatted") {
        if (!formatted) formatted = value;
      } else if (local == "translatable" && value == "false") {
        translatable = false;
      }
    }
  }
};

// The reader's place in the element structure. Only kMain sees comments: those inside an
// element being read belong to its value, those inside a skipped one to nobody.
enum class Mode { kMain, kSkip, kString, kContainer, kItem };

struct ReadState {
  // The file's text, in the parser's own buffer.
  std::string_view content;
  // Whether entries are made; when neither this nor `keys` is set, only the facts are read.
  bool makes_entries = false;
  // The path every entry made names (one copy for all of them).
  model::SparseText file;
  // The lines of the names, when entries are made.
  LineIndex* lines = nullptr;
  XML_Parser parser = nullptr;
  std::vector<StringEntry> entries;
  // When set, the ids of the values that are not blank go here, and no entries are made.
  ExistingKeys* keys = nullptr;
  std::string id;  // the id being made for `keys` or the facts
  std::optional<std::string> failure;
  bool saw_element = false;
  std::string pending_comment;
  Mode mode = Mode::kMain;
  int depth = 0;
  bool plurals = false;
  std::string name;  // the resource's name; `key` adds its product
  std::string key;
  std::string comment;
  // When set, what the file says about each resource's writing goes here too.
  SourceFacts* facts = nullptr;
  SourceFacts::Resource* resource = nullptr;
  SourceFacts::Resource fresh;  // the facts of a resource not met before, while it is read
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

  // The entry of `value` for the resource being read; with `last`, the resource's key and
  // comment are moved into it, as no other entry needs them.
  StringEntry MakeEntry(std::string value, bool last = false) {
    StringEntry entry;
    if (last) {
      entry.key = std::move(key);
      entry.comment = std::move(comment);
    } else {
      entry.key = key;
      entry.comment = comment;
    }
    entry.file = file;
    entry.line = lines->Of(name);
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
      if (local != "string" && local != "item" && local != "string-array" && local != "plurals") {
        return;
      }
      const ResourceAttributes attributes(atts);
      // <item type="string" name="x"> is a string resource written the generic way.
      const bool is_string = local == "string" || (local == "item" && attributes.type == "string");
      if (!is_string && local == "item") return;
      const std::optional<std::string_view>& name = attributes.name;
      if (!attributes.translatable || !name || name->empty()) {
        s.mode = Mode::kSkip;
        s.depth = 1;
        return;
      }
      s.name.assign(*name);
      std::string_view product = attributes.product.value_or("");
      s.key = ResourceKey(*name, product);
      if (s.facts != nullptr) {
        // A resource met before keeps its facts; a new one is read aside and kept at its end
        // only when its facts are not the defaults.
        auto known = s.facts->resources.find(s.key);
        if (known != s.facts->resources.end()) {
          s.resource = &known->second;
        } else {
          s.fresh = SourceFacts::Resource{};
          s.resource = &s.fresh;
        }
        s.resource->product.assign(product);
        s.resource->unformatted = attributes.formatted == "false";
      }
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
    case Mode::kString:
    case Mode::kItem:
    case Mode::kSkip:
      ++s.depth;
      return;
  }
}

// Notes in the facts how the value just read, of plural form `form` or array position `index`,
// writes its tags, when some of them are escaped text.
void NoteTagSplit(ReadState& s, std::string_view inner, std::string_view form, int64_t index) {
  if (s.facts == nullptr) return;
  std::optional<TagSplit> split = TagSplitOf(inner);
  if (!split) return;
  AssignUniqueID(s.id, s.key, "", form, index);
  s.facts->tag_splits.insert_or_assign(s.id, std::move(*split));
}

// At the end of a resource, keeps the facts of a new one unless they are the defaults, which
// are what a resource not found in the facts has.
void KeepFacts(ReadState& s) {
  if (s.facts == nullptr || s.resource != &s.fresh) return;
  const SourceFacts::Resource& r = s.fresh;
  if (r.product.empty() && !r.unformatted && r.items < 0 && r.reference_items.empty() &&
      r.reference_forms.empty()) {
    return;
  }
  s.resource = &s.facts->resources.try_emplace(s.key, std::move(s.fresh)).first->second;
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
      const std::string_view inner = s.Inner();
      NoteTagSplit(s, inner, "", -1);
      KeepFacts(s);
      // A reference (@string/x, ?attr) is no text to translate.
      if (IsResourceReferenceXML(inner)) return;
      if (s.keys != nullptr) {
        if (!ValueFromInnerXMLIsBlank(inner)) s.keys->insert(s.key);
        return;
      }
      if (!s.makes_entries) return;  // only the facts are read
      std::string value = ValueFromInnerXML(inner);
      if (TrimUnicodeSpace(value).empty()) return;  // a blank string is no entry
      s.entries.push_back(s.MakeEntry(std::move(value), /*last=*/true));
      return;
    }
    case Mode::kContainer:
      // The first end tag of the container's name ends it, however deep.
      if (LocalName(name) == (s.plurals ? "plurals" : "string-array")) {
        s.mode = Mode::kMain;
        if (s.resource != nullptr && !s.plurals) s.resource->items = s.array_index;
        KeepFacts(s);
      }
      return;
    case Mode::kItem: {
      if (--s.depth > 0) return;
      s.mode = Mode::kContainer;
      const std::string_view inner = s.Inner();
      NoteTagSplit(s, inner, s.plurals ? s.quantity : "", s.plurals ? -1 : s.array_index);
      if (IsResourceReferenceXML(inner)) {
        // Not translated, but the item keeps its place and belongs in every target.
        std::string raw(TrimUnicodeSpace(inner));
        if (s.plurals) {
          if (s.resource != nullptr) s.resource->reference_forms[s.quantity] = std::move(raw);
        } else {
          if (s.resource != nullptr) s.resource->reference_items[s.array_index] = std::move(raw);
          ++s.array_index;
        }
        return;
      }
      if (s.keys != nullptr) {
        const int64_t index = s.plurals ? -1 : s.array_index++;
        if (ValueFromInnerXMLIsBlank(inner)) return;
        AssignUniqueID(s.id, s.key, "", s.plurals ? s.quantity : "", index);
        s.keys->insert(s.id);
        return;
      }
      if (!s.makes_entries) {  // only the facts are read
        if (!s.plurals) ++s.array_index;
        return;
      }
      // Blank items still give entries, so that later items keep their positions.
      StringEntry entry = s.MakeEntry(ValueFromInnerXML(inner));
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

std::string ResourceKey(std::string_view name, std::string_view product) {
  if (product.empty() || product == "default") return std::string(name);
  std::string key;
  key.reserve(name.size() + 1 + product.size());
  key.append(name);
  key += '#';
  key.append(product);
  return key;
}

const TagSplit* SourceFacts::SplitOf(const StringEntry& entry) const {
  if (tag_splits.empty()) return nullptr;  // most sources write no tag as text
  auto it = tag_splits.find(UniqueID(entry));
  return it == tag_splits.end() ? nullptr : &it->second;
}

std::map<std::string, int64_t, std::less<>> BuildLineNumberMap(std::string_view content) {
  std::map<std::string, int64_t, std::less<>> lines;
  ForEachNameLine(content, [&](std::string_view name, int64_t number) {
    lines.insert_or_assign(std::string(name), number);
  });
  return lines;
}

namespace {

// A parser that reads into `state`. UTF-8 is imposed; a declaration of another encoding is
// refused in OnXmlDecl.
clierror::Result<platform::XMLParser> NewParser(ReadState& state) {
  platform::XMLParser parser = platform::NewXMLParser("UTF-8");
  if (parser == nullptr) return clierror::Fail(clierror::Plain("cannot create an XML parser"));
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  if (state.keys == nullptr) XML_SetCommentHandler(parser.get(), OnComment);
  XML_SetXmlDeclHandler(parser.get(), OnXmlDecl);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
  XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
  return parser;
}

// The syntax error that ended a parse with `status`, if any.
std::optional<clierror::Error> SyntaxError(XML_Parser parser, const ReadState& state,
                                           XML_Status status) {
  if (status == XML_STATUS_OK) return std::nullopt;
  XML_Error code = XML_GetErrorCode(parser);
  // A file without any element (empty, or only white space and comments) holds no strings.
  if (code == XML_ERROR_NO_ELEMENTS && !state.saw_element) return std::nullopt;
  std::string why = state.failure ? *state.failure : XML_ErrorString(code);
  return clierror::Plain("XML syntax error on line " +
                         std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + why);
}

// Room for `size` bytes in the parser's own buffer; null when expat cannot give it (it takes
// at most INT_MAX bytes). An empty text gets room too: expat parses no buffer it did not give.
char* BufferFor(XML_Parser parser, size_t size) {
  if (size > INT_MAX) return nullptr;
  return static_cast<char*>(XML_GetBuffer(parser, std::max(1, static_cast<int>(size))));
}

// Why BufferFor gave no room for `size` bytes.
clierror::Error NoRoomFor(size_t size) {
  if (size > INT_MAX) {
    return clierror::Plain("the file is too large to read: " + std::to_string(size) +
                           " bytes, where the XML reader takes at most 2 GiB");
  }
  return clierror::Plain("out of memory reading " + std::to_string(size) + " bytes of XML");
}

// Copies `text` into the parser's own buffer; the copy.
clierror::Result<std::string_view> PlaceText(XML_Parser parser, std::string_view text) {
  char* buffer = BufferFor(parser, text.size());
  if (buffer == nullptr) return clierror::Fail(NoRoomFor(text.size()));
  std::copy(text.begin(), text.end(), buffer);
  return std::string_view(buffer, text.size());
}

// Reads the file at `path` into the parser's own buffer; the text read.
clierror::Result<std::string_view> PlaceFile(XML_Parser parser, const std::string& path) {
  char* buffer = nullptr;
  size_t size = 0;
  clierror::Result<std::optional<size_t>> read = fileutil::ReadFileInto(path, [&](size_t asked) {
    size = asked;
    return buffer = BufferFor(parser, size);
  });
  if (!read) return clierror::Fail(read.error());
  if (!*read) return clierror::Fail(NoRoomFor(size));
  return std::string_view(buffer, **read);
}

// What a strings file is read from: the file at `path`, or the text `text` when there is no path.
struct Source {
  static Source File(const std::string& path) { return Source{&path, {}}; }
  static Source Text(std::string_view text) { return Source{nullptr, text}; }

  const std::string* path;
  std::string_view text;
};

// Reads `source` into `state`, whose output is set. The text is held once, in the parser's own
// buffer (a file is read straight into it): expat parses it there in one piece, and the values
// are cut from it. Fails on a read or a syntax error.
clierror::Status Read(ReadState& state, const Source& source) {
  clierror::Result<platform::XMLParser> parser = NewParser(state);
  if (!parser) return clierror::Fail(parser.error());
  clierror::Result<std::string_view> text = source.path != nullptr
                                                ? PlaceFile(parser->get(), *source.path)
                                                : PlaceText(parser->get(), source.text);
  if (!text) return clierror::Fail(text.error());
  state.content = *text;
  std::optional<LineIndex> lines;
  if (state.makes_entries) {
    lines.emplace(state.content);
    state.lines = &*lines;
    state.entries.reserve(EntriesAtMost(state.content));
  }
  const XML_Status status =
      XML_ParseBuffer(parser->get(), static_cast<int>(state.content.size()), XML_TRUE);
  if (auto error = SyntaxError(parser->get(), state, status)) return clierror::Fail(*error);
  return {};
}

// The entries of `source`, read as the file `path`.
clierror::Result<std::vector<StringEntry>> ReadEntries(const Source& source,
                                                       const std::string& path) {
  ReadState state;
  state.makes_entries = true;
  state.file = path;
  if (auto read = Read(state, source); !read) return clierror::Fail(read.error());
  return std::move(state.entries);
}

clierror::Result<SourceFacts> ReadFacts(const Source& source) {
  SourceFacts facts;
  ReadState state;
  state.facts = &facts;
  if (auto read = Read(state, source); !read) return clierror::Fail(read.error());
  return facts;
}

}  // namespace

clierror::Result<std::vector<StringEntry>> ParseStringsXML(const std::string& path) {
  return ReadEntries(Source::File(path), path);
}

clierror::Result<std::vector<StringEntry>> ParseStringsXMLContent(std::string_view content,
                                                                  const std::string& path) {
  return ReadEntries(Source::Text(content), path);
}

clierror::Status AddStringsXMLKeys(std::string_view content, const std::string& /*path*/,
                                   ExistingKeys& keys) {
  ReadState state;
  state.keys = &keys;
  keys.reserve(keys.size() + EntriesAtMost(content));
  return Read(state, Source::Text(content));
}

clierror::Result<SourceFacts> ReadSourceFacts(std::string_view content) {
  return ReadFacts(Source::Text(content));
}

SourceFacts ReadSourceFactsOrNone(const std::string& path) {
  clierror::Result<SourceFacts> facts = ReadFacts(Source::File(path));
  return facts ? std::move(*facts) : SourceFacts{};
}

namespace {

// Android's old codes of three languages, whose folders older projects still carry.
std::optional<std::string_view> LegacyLanguage(std::string_view base) {
  if (base == "he") return "iw";
  if (base == "id") return "in";
  if (base == "yi") return "ji";
  return std::nullopt;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string TargetPath(const std::string& source_path, std::string_view language) {
  std::string res = fileutil::DirName(fileutil::DirName(source_path));
  std::string qualifier = ToAndroidLocale(language);
  std::string folder = JoinPath(res, "values-" + qualifier);
  size_t dash = language.find('-');
  std::optional<std::string_view> legacy = LegacyLanguage(language.substr(0, dash));
  if (legacy) {
    // The qualifier starts with the language itself ("he", "he-rIL") or "b+" and it.
    size_t at = qualifier.starts_with("b+") ? 2 : 0;
    std::string old_qualifier = qualifier;
    old_qualifier.replace(at, 2, *legacy);
    std::string old_folder = JoinPath(res, "values-" + old_qualifier);
    if (!IsDirectory(folder) && IsDirectory(old_folder)) folder = std::move(old_folder);
  }
  return JoinPath(folder, fileutil::BaseName(source_path));
}

}  // namespace velkorin::frameworks::android
