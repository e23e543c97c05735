/*
 * Turns XLIFF text into translation units, units into string entries, and the identity of each
 * entry into a reversible key. ParseXcodeLocalizationExport walks an export folder and hands each
 * .xliff file to ParseIOSXLIFFFile, where expat's callbacks drive one FileReader that collects
 * finished units. SourceEntries and ExistingKeysFor both go through XcodeUnitsToEntries and differ
 * in whether they select a unit's source or its target. MakeIOSXLIFFKey and ParseIOSXLIFFKey are
 * inverses, so a change to the key layout must be made in both.
 */
#include "frameworks/apple/xcode/xliff.h"

#include <expat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/xcode/paths.h"
#include "frameworks/apple/xcode/tools.h"
#include "frameworks/file_probes.h"
#include "langutil/langutil.h"
#include "platform/strings.h"
#include "platform/xml.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using platform::LocalName;

std::string Slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The value of the first attribute with the local name `name`.
std::string Attr(const XML_Char** attributes, std::string_view name) {
  // Expat passes names and values alternately in one array that ends with a null pointer, hence
  // the step of two.
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (LocalName(attributes[i]) == name) return attributes[i + 1];
  }
  return "";
}

// The order of the arguments is the order of preference; callers put the inherited value last.
std::string FirstNonEmpty(std::initializer_list<std::string> texts) {
  for (const std::string& text : texts) {
    if (!text.empty()) return text;
  }
  return "";
}

// A start tag as the inner content writes it: the name without its prefix, each attribute with
// the name as written (a prefix such as xml: kept) and its value escaped.
void AppendStartTag(std::string& out, std::string_view name, const XML_Char** attributes) {
  out += '<';
  out += LocalName(name);
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    out += ' ';
    out += attributes[i];
    out += "=\"";
    // Expat has already resolved the references in the value, so a quote or "<" in it would break
    // the rebuilt tag unless it is escaped again.
    out += EscapeXMLAttr(attributes[i + 1]);
    out += '"';
  }
  // Expat reports an empty tag such as <x/> as a start and an end, so the tag is left open here
  // and FileReader::End adds the </x>.
  out += '>';
}

bool IsBlank(std::string_view text) { return platform::TrimSpace(text).empty(); }

// The reader of one XLIFF file, driven by expat's callbacks.
struct FileReader {
  std::string path{};
  std::string bundle_language{};
  // Starts as the XLIFF path and is replaced by each "file" that names an "original".
  std::string scope{};
  bool has_original = false;
  // Both languages carry over from "xliff" to "file" and from one "file" to the next until an
  // attribute replaces them.
  std::string source_language{};
  std::string target_language{};
  std::vector<XLIFFUnit> units{};

  // The unit being read.
  std::optional<XLIFFUnit> unit{};
  // Local name of the tag that opened the unit, compared again when the unit closes.
  std::string unit_element{};
  // Open elements below the unit's own tag, including the captured one but not the tags inside it,
  // which capture_depth counts.
  int unit_depth = 0;
  // The source, target or note whose content is being gathered.
  enum class Capture { kNone, kSource, kTarget, kNote } capture = Capture::kNone;
  int capture_depth = 0;
  std::string buffer{};

  // The three states are tested from the innermost outwards: inside a capture, inside a unit,
  // outside both. A tag inside a captured text is therefore content, whatever its name.
  void Start(std::string_view name, const XML_Char** attributes) {
    const std::string_view local = LocalName(name);
    if (capture != Capture::kNone) {
      // Counted for notes too, although their tags are not written out; otherwise the end of a tag
      // inside a note would close the note.
      ++capture_depth;
      if (capture != Capture::kNote) AppendStartTag(buffer, name, attributes);
      return;
    }
    if (unit) {
      ++unit_depth;
      // Matched at any depth within the unit, so a "source" inside a "segment" is found as well as
      // one directly below a "trans-unit".
      if (local == "source" || local == "target" || local == "note") {
        capture = local == "source"   ? Capture::kSource
                  : local == "target" ? Capture::kTarget
                                      : Capture::kNote;
        capture_depth = 0;
        buffer.clear();
      }
      return;
    }
    if (local == "xliff") {
      source_language = FirstNonEmpty({Attr(attributes, "srcLang"), source_language});
      target_language = FirstNonEmpty({Attr(attributes, "trgLang"), target_language});
    } else if (local == "file") {
      // A file without "original" keeps the previous scope for reading, but the import cannot
      // place its units.
      std::string original = Attr(attributes, "original");
      has_original = !original.empty();
      if (has_original) scope = Slashes(std::move(original));
      source_language = FirstNonEmpty(
          {Attr(attributes, "source-language"), Attr(attributes, "srcLang"), source_language});
      target_language = FirstNonEmpty(
          {Attr(attributes, "target-language"), Attr(attributes, "trgLang"), target_language});
    } else if (local == "trans-unit" || local == "unit") {
      // The unit copies scope and languages as they stand now; a later "file" changes the reader's
      // fields but not units already begun.
      unit = XLIFFUnit{.scope = scope,
                       .has_original = has_original,
                       .id = Attr(attributes, "id"),
                       .xcloc_language = bundle_language,
                       .source_language = source_language,
                       .target_language = target_language,
                       .xliff_path = path};
      // Copied because the name belongs to expat and is valid only during this callback.
      unit_element = std::string(local);
      unit_depth = 0;
    }
  }

  // Mirrors Start. For <source>a<x/></source> the end of x finds capture_depth 1, writes </x> and
  // lowers it to 0; the end of source then finds 0 and closes the capture.
  void End(std::string_view name) {
    if (capture != Capture::kNone) {
      if (capture_depth > 0) {
        --capture_depth;
        if (capture != Capture::kNote) {
          buffer += "</";
          buffer += LocalName(name);
          buffer += '>';
        }
        return;
      }
      switch (capture) {
        case Capture::kSource:
          // Assignment, not appending: a later source in the same unit replaces an earlier one,
          // while notes accumulate.
          unit->source = buffer;
          break;
        case Capture::kTarget:
          unit->target = buffer;
          break;
        case Capture::kNote:
          // A blank note adds nothing, so it leaves no empty line between two others.
          if (std::string_view note = platform::TrimSpace(buffer); !note.empty()) {
            if (!unit->note.empty()) unit->note += '\n';
            unit->note += note;
          }
          break;
        case Capture::kNone:
          break;
      }
      capture = Capture::kNone;
      // Takes back the count Start made for the captured element itself. With a source inside a
      // segment the depth goes 1, 2 and back to 1.
      --unit_depth;
      return;
    }
    if (!unit) return;
    if (unit_depth > 0) {
      --unit_depth;
      return;
    }
    // At depth 0 this is the unit's own end tag. A unit without an id is dropped, since the id is
    // part of its key.
    if (LocalName(name) == unit_element && !unit->id.empty()) units.push_back(std::move(*unit));
    unit.reset();
  }

  // Expat may deliver one run of text in several pieces, for example around a reference, so the
  // pieces are appended. Text outside a capture, such as indentation, is ignored.
  void Text(std::string_view text) {
    if (capture != Capture::kNone) buffer += text;
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  static_cast<FileReader*>(data)->Start(name, attributes);
}
void XMLCALL OnEnd(void* data, const XML_Char* name) { static_cast<FileReader*>(data)->End(name); }
void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  // The text from expat has no terminating null, so its length must be passed on.
  static_cast<FileReader*>(data)->Text(std::string_view(text, static_cast<size_t>(length)));
}

// Appends the code point at `text[i]` (UTF-8) to `out`, escaped; advances `i`.
void AppendEscaped(std::string& out, std::string_view text, size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  switch (byte) {
    case '&':
      out += "&amp;";
      ++i;
      return;
    case '<':
      out += "&lt;";
      ++i;
      return;
    case '>':
      out += "&gt;";
      ++i;
      return;
    case '"':
      out += "&#34;";
      ++i;
      return;
    case '\'':
      out += "&#39;";
      ++i;
      return;
    // A literal tab, line feed or carriage return in an attribute is read back as a space by an
    // XML parser; a reference survives.
    case '\t':
      out += "&#x9;";
      ++i;
      return;
    case '\n':
      out += "&#xA;";
      ++i;
      return;
    case '\r':
      out += "&#xD;";
      ++i;
      return;
    default:
      break;
  }
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (byte < 0x80) {
    // Tab, line feed and carriage return were handled above; the other control characters below
    // 0x20 are not allowed in XML 1.0, not even as references.
    if (byte < 0x20) {
      out += kReplacement;
    } else {
      out += static_cast<char>(byte);
    }
    ++i;
    return;
  }
  // The lead byte gives the sequence length. A stray continuation byte (0x80 to 0xBF) gives 0, and
  // bytes from 0xF8 up, which would count as 4 here, are refused by the next test.
  size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
  if (byte >= 0xF8 || length == 0 || i + length > text.size()) {
    out += kReplacement;
    ++i;
    return;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four.
  uint32_t code = byte & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      out += kReplacement;
      // Only the lead byte is consumed, so the byte that broke the sequence is read afresh: 0xC3
      // followed by "<" gives U+FFFD and then &lt;.
      ++i;
      return;
    }
    // Each continuation byte adds six bits. For C3 A9 the code starts as 3 and becomes 3 * 64 + 41
    // = 233, which is U+00E9.
    code = (code << 6) | (next & 0x3F);
  }
  // A code that would fit a shorter sequence is invalid UTF-8: C0 AF decodes to 0x2F, below the
  // 0x80 needed for two bytes.
  const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                        (length == 4 && code < 0x10000);
  const bool outside =
      (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF;
  if (overlong || outside) {
    out += kReplacement;
  } else {
    out.append(text.substr(i, length));
  }
  // A well-formed but forbidden sequence is consumed whole and gives one U+FFFD: ED A0 80 decodes
  // to the surrogate 0xD800.
  i += length;
}

std::optional<std::string> DecodePart(std::string_view part) {
  // An empty part is a valid encoding of an empty text, which a key for an empty project path
  // contains.
  if (part.empty()) return std::string();
  return platform::Base64URLDecode(part);
}

}  // namespace

std::string EscapeXMLAttr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // AppendEscaped advances i by at least one byte on each path, so the loop needs no step of its
  // own.
  for (size_t i = 0; i < text.size();) AppendEscaped(out, text, i);
  return out;
}

std::string LanguageFromXCLocPath(const std::string& root, const std::string& path) {
  // Only the part below the root is searched, so a ".xcloc" folder above the root does not count.
  std::optional<std::string> relative = RelativePath(root, path);
  if (!relative) return "";
  for (const std::string& element : platform::Split(Slashes(*relative), '/')) {
    // Six is the length of ".xcloc": "de.xcloc" gives "de".
    if (element.ends_with(".xcloc")) return element.substr(0, element.size() - 6);
  }
  return "";
}

clierror::Result<std::vector<XLIFFUnit>> ParseIOSXLIFFFile(const std::string& path,
                                                           const std::string& bundle_language) {
  clierror::Result<std::string> text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  // The path serves as the scope until a "file" names its "original".
  FileReader reader{.path = path, .bundle_language = bundle_language, .scope = Slashes(path)};
  platform::XMLParser parser = platform::NewXMLParser();
  if (!parser) return clierror::Fail(clierror::Plain("XML parser could not be created"));
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  // The whole text goes in as the final piece, so an element still open at the end is an error
  // too. Units read before an error are discarded with the reader.
  if (XML_Parse(parser.get(), text->data(), static_cast<int>(text->size()), XML_TRUE) ==
      XML_STATUS_ERROR) {
    return clierror::Fail(clierror::Plain("XML syntax error in " + path + " on line " +
                                          std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                          ": " + XML_ErrorString(XML_GetErrorCode(parser.get()))));
  }
  return std::move(reader.units);
}

clierror::Result<XcodeExport> ParseXcodeLocalizationExport(const std::string& export_dir,
                                                           const std::string& project_path) {
  // Folder and fingerprint stay unset here; RunXcodeLocalizationExport and RunXcodeExportLeader
  // fill them in.
  XcodeExport exported{.project_path = project_path};
  std::optional<clierror::Error> failure;
  WalkTree(export_dir, [&](const WalkEntry& entry) {
    // After the first failure the remaining entries are passed over, so that error is the one
    // reported.
    if (failure) return false;
    if (entry.is_dir) return true;
    if (!entry.name.ends_with(".xliff")) return false;
    auto units = ParseIOSXLIFFFile(entry.path, LanguageFromXCLocPath(export_dir, entry.path));
    if (!units) {
      failure = units.error();
      return false;
    }
    exported.units.insert(exported.units.end(), std::make_move_iterator(units->begin()),
                          std::make_move_iterator(units->end()));
    return false;
  });
  if (failure) return clierror::Fail(*failure);
  return exported;
}

std::optional<PluralUnitID> SplitPluralUnitID(std::string_view id) {
  size_t dot = id.rfind('.');
  // Refuses an id without a dot, with nothing before it (".one") or with nothing after it
  // ("items."). Since the last dot counts, "menu.items.one" has the base "menu.items".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == id.size()) return std::nullopt;
  std::string_view form = id.substr(dot + 1);
  if (!IsPluralForm(form)) return std::nullopt;
  return PluralUnitID{std::string(id.substr(0, dot)), std::string(form)};
}

std::vector<StringEntry> XcodeUnitsToEntries(const std::string& project_path,
                                             const std::vector<XLIFFUnit>& units,
                                             const UnitValueSelector& select) {
  // emplace keeps the first unit for a scope and id, so a string present in several language
  // bundles gives one entry. The pointers refer into `units`, which must not change while they are
  // in use.
  std::map<std::pair<std::string, std::string>, const XLIFFUnit*> first;
  for (const XLIFFUnit& unit : units) first.emplace(std::make_pair(unit.scope, unit.id), &unit);
  // Plural bases: a base with more than one form, "other" among them.
  std::map<std::pair<std::string, std::string>, std::set<std::string>> forms;
  // The forms are gathered from all units before any is selected, so a blank value in one form
  // does not change how the others are grouped.
  for (const auto& [scope_id, unit] : first) {
    if (auto plural = SplitPluralUnitID(unit->id)) {
      forms[{unit->scope, plural->base}].insert(plural->form);
    }
  }
  auto is_plural_base = [&](const std::string& scope, const std::string& base) {
    auto it = forms.find({scope, base});
    // "items.one" with "items.other" is a plural; "screen.other" alone stays an ordinary unit
    // under its full id, because its last part may just be a name.
    return it != forms.end() && it->second.size() > 1 && it->second.contains("other");
  };
  std::vector<StringEntry> entries;
  for (const auto& [scope_id, unit] : first) {
    auto [value, keep] = select(*unit);
    if (!keep) continue;
    StringEntry entry;
    std::optional<PluralUnitID> plural = SplitPluralUnitID(unit->id);
    if (plural && is_plural_base(unit->scope, plural->base)) {
      // All forms of a base share this key and differ only in plural_form.
      entry.key = MakeIOSXLIFFKey(project_path, unit->scope, plural->base);
      entry.plural_form = plural->form;
    } else {
      entry.key = MakeIOSXLIFFKey(project_path, unit->scope, unit->id);
    }
    // Must be computed before the next line moves the value away.
    entry.has_icu_format = HasICUFormat(value);
    entry.value = std::move(value);
    entry.file = project_path;
    entry.comment = unit->note;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<StringEntry> XcodeExport::SourceEntries(
    const PlaceholderScan& printf_placeholders) const {
  std::vector<StringEntry> entries = XcodeUnitsToEntries(
      project_path, units,
      [](const XLIFFUnit& unit) { return std::make_pair(unit.source, !IsBlank(unit.source)); });
  for (StringEntry& entry : entries) {
    entry.placeholders = ExtractXLIFFPlaceholders(entry.value, printf_placeholders);
  }
  return entries;
}

ExistingKeys XcodeExport::ExistingKeysFor(const std::string& language) const {
  // Filtering comes first because XcodeUnitsToEntries keeps only the first unit of each scope and
  // id; otherwise a German unit could hide the French one being asked about.
  std::vector<XLIFFUnit> kept;
  for (const XLIFFUnit& unit : units) {
    const bool matches =
        (!unit.target_language.empty() &&
         LanguageCodesEquivalent(unit.target_language, language)) ||
        (!unit.xcloc_language.empty() && LanguageCodesEquivalent(unit.xcloc_language, language));
    if (matches) kept.push_back(unit);
  }
  ExistingKeys keys;
  for (const StringEntry& entry :
       XcodeUnitsToEntries(project_path, kept, [](const XLIFFUnit& unit) {
         return std::make_pair(unit.target, !IsBlank(unit.target));
       })) {
    keys.insert(model::UniqueID(entry));
  }
  return keys;
}

std::string XcodeExport::SourceLanguage() const {
  for (const XLIFFUnit& unit : units) {
    if (!unit.source_language.empty()) return unit.source_language;
  }
  return "";
}

std::string CanonicalIOSProjectKeyPart(std::string_view path) {
  // Returned before cleaning, so an empty path stays empty.
  if (path.empty()) return "";
  return Slashes(CleanPath(Slashes(std::string(path))));
}

std::string MakeIOSXLIFFKey(std::string_view project_path, std::string_view scope,
                            std::string_view id) {
  std::string key = "xliff:";
  // Only the project is canonicalised, so different spellings of one path give the same key. Scope
  // and id are encoded exactly as given.
  platform::AppendBase64URL(key, CanonicalIOSProjectKeyPart(project_path));
  // URL-safe Base64 contains no ":", so the separators stay unambiguous even for a scope such as
  // "a:b".
  key += ':';
  platform::AppendBase64URL(key, scope);
  key += ':';
  platform::AppendBase64URL(key, id);
  return key;
}

std::optional<XLIFFKey> ParseIOSXLIFFKey(std::string_view key) {
  if (!key.starts_with("xliff:")) return std::nullopt;
  std::vector<std::string> parts = platform::Split(key.substr(6), ':');
  // Cutting "a:b" gives two parts and "a:b:c:d" four; both are refused.
  if (parts.size() != 3) return std::nullopt;
  auto project = DecodePart(parts[0]);
  auto scope = DecodePart(parts[1]);
  auto id = DecodePart(parts[2]);
  if (!project || !scope || !id) return std::nullopt;
  return XLIFFKey{*std::move(project), *std::move(scope), *std::move(id)};
}

bool LanguageCodesEquivalent(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto na = langutil::NormalizeCode(a);
  auto nb = langutil::NormalizeCode(b);
  if (na && nb && *na == *nb) return true;
  // The comparison below replaces characters one for one, so texts of different lengths cannot
  // match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    char ca = a[i] == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
    char cb = b[i] == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(b[i])));
    if (ca != cb) return false;
  }
  return true;
}

std::vector<PlaceholderInfo> ExtractXLIFFPlaceholders(std::string_view value,
                                                      const PlaceholderScan& printf_placeholders) {
  std::vector<PlaceholderInfo> placeholders =
      printf_placeholders ? printf_placeholders(value) : std::vector<PlaceholderInfo>{};
  if (value.find('<') == std::string_view::npos) return placeholders;
  // Expat takes a plain function pointer, so the callback below cannot capture anything and gets
  // the result list through its user data.
  struct Scan {
    std::vector<PlaceholderInfo>* found;
  } scan{&placeholders};
  platform::XMLParser parser = platform::NewXMLParser();
  if (!parser) return placeholders;
  XML_SetUserData(parser.get(), &scan);
  XML_SetStartElementHandler(parser.get(), [](void* data, const XML_Char* name,
                                              const XML_Char** attributes) {
    static const std::set<std::string, std::less<>> kInline = {
        "g", "x", "bx", "ex", "bpt", "ept", "ph", "it", "mrk", "pc", "sc", "ec", "sm", "em", "cp"};
    // Also passes over the added "root" element, which is not in the set.
    if (!kInline.contains(LocalName(name))) return;
    std::string pattern;
    AppendStartTag(pattern, name, attributes);
    auto& found = *static_cast<Scan*>(data)->found;
    // Compared with its attributes, so a repeated <x id="1"> counts once while <x id="2"> is a
    // further placeholder.
    for (const PlaceholderInfo& p : found) {
      if (p.pattern == pattern) return;
    }
    found.push_back(
        PlaceholderInfo{.pattern = pattern, .example = "", .id = Attr(attributes, "id")});
  });
  // The value holds decoded text: a plain "&" in it is text, not the start of a reference.
  std::string wrapped = "<root>";
  for (char c : value) wrapped += c == '&' ? std::string("&amp;") : std::string(1, c);
  wrapped += "</root>";
  XML_Parse(parser.get(), wrapped.data(), static_cast<int>(wrapped.size()), XML_TRUE);
  return placeholders;
}

}  // namespace velkorin::frameworks::apple::xcode
