/*
 * Turns translated entries into edits of an exported localization bundle and has xcodebuild import
 * the result. Import filters the entries down to units of one project, copies the matching bundle
 * to a temporary folder, rewrites the copy and runs the tool on it. The rewriting works by regular
 * expression on nested pieces of text, from file block to unit to target, and copies everything
 * between the matches unchanged. One XLIFFRewrite is passed down through these levels to gather
 * the count and the placed keys, from which Import reports the entries that found no unit.
 */
#include "frameworks/apple/xcode/import.h"

#include <expat.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "fileutil/fileutil.h"
#include "frameworks/apple/xcode/tools.h"
#include "frameworks/apple/xcode/xliff.h"
#include "frameworks/file_probes.h"
#include "platform/bytes.h"
#include "platform/json_tree.h"
#include "platform/strings.h"
#include "platform/syserror.h"
#include "platform/xml.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

namespace fs = std::filesystem;

// The lazy body stops at the first closing tag, so two neighbouring blocks give two matches, and
// (?s) lets it run across lines.
const re2::RE2& FileBlockPattern() {
  static const re2::RE2 re(R"((?s)<file\b[^>]*>.*?</file>)");
  return re;
}
// Only units that carry a quoted id are matched, since a translation is looked up by that id.
const re2::RE2& UnitPattern() {
  static const re2::RE2 re(
      R"((?s)<trans-unit\b[^>]*\bid=(?:"[^"]*"|'[^']*')[^>]*>.*?</trans-unit>)");
  return re;
}
// A target element, self-closing ones included (so a unit never ends up with two targets).
const re2::RE2& TargetPattern() {
  // The optional attribute part may not end in a slash, so a self-closing tag can only match
  // through the "/>" branch. Otherwise it would run on to the closing tag of a later element.
  static const re2::RE2 re(R"((?s)<target\b(?:[^>]*[^>/])?(?:/>|>.*?</target>))");
  return re;
}
const re2::RE2& SourcePattern() {
  static const re2::RE2 re(R"((?s)<source\b(?:[^>]*[^>/])?(?:/>|>.*?</source>))");
  return re;
}
// Group 1 is the name, group 3 a double-quoted value and group 4 a single-quoted one. The match
// includes the white space before the name, which SetXMLAttrOnStartTag relies on when it replaces
// an attribute.
const re2::RE2& AttributePattern() {
  static const re2::RE2 re(R"re(\s+([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*("([^"]*)"|'([^']*)'))re");
  return re;
}
// An inline start tag (attributes fully spelled out, values free of markup) or end tag.
const re2::RE2& InlineTagPattern() {
  // The anchors require the candidate to be exactly one tag. Values may not hold an ampersand
  // either, because a kept tag is copied without escaping.
  static const re2::RE2 re(
      R"re(^(?:<(?:x|bx|ex|ph|g|mrk|pc|sc|ec|sm|em|cp|bpt|ept|it)(?:\s+[A-Za-z_:][-A-Za-z0-9_:.]*\s*=\s*(?:"[^"<>&]*"|'[^'<>&]*'))*\s*/?>|</(?:x|bx|ex|ph|g|mrk|pc|sc|ec|sm|em|cp|bpt|ept|it)\s*>)$)re");
  return re;
}

// One list serves all inline tags, so a name allowed on one is allowed on the others. The
// comparison is case-sensitive.
const std::set<std::string, std::less<>>& InlineAttributes() {
  static const std::set<std::string, std::less<>> names = {
      "id",       "ctype",    "crc",     "ts",        "equiv-text", "equiv",        "disp",
      "subFlows", "subType",  "x",       "rid",       "mtype",      "mid",          "comment",
      "xid",      "name",     "type",    "copyOf",    "dataRef",    "dataRefStart", "dataRefEnd",
      "startRef", "isolated", "canCopy", "canDelete", "canOverlap", "canReorder",   "orig-file"};
  return names;
}

// Offsets are bytes into the searched text and the groups are views of it, so the text must
// outlive the match. A group that took no part is empty.
struct Match {
  size_t begin;
  size_t end;
  std::vector<re2::StringPiece> groups;
};

// The non-overlapping matches of `re` in `text`, left to right.
std::vector<Match> Matches(const re2::RE2& re, std::string_view text) {
  std::vector<Match> found;
  const re2::StringPiece input(text.data(), text.size());
  // Group 0, the whole match, is not included in the count of capturing groups.
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(n));
  size_t at = 0;
  while (at <= text.size() && re.Match(input, at, text.size(), RE2::UNANCHORED, groups.data(), n)) {
    const size_t begin = static_cast<size_t>(groups[0].data() - text.data());
    const size_t end = begin + groups[0].size();
    found.push_back({begin, end, groups});
    // After an empty match the search moves on one byte, as it would otherwise find the same place
    // forever.
    at = end > begin ? end : end + 1;
  }
  return found;
}

// Takes the reference without its ampersand and semicolon: "#65" and "#x41" both give "A". No
// value means that it is not a valid character reference, and the caller then keeps the text as
// written.
std::optional<std::string> DecodeCharacterReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  uint32_t code = 0;
  const bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits at most keep the sum within 32 bits: the largest hexadecimal value is 0xFFFFFFFF,
  // the largest decimal one 99999999.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  for (char c : digits) {
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : hex && std::isxdigit(static_cast<unsigned char>(c))
                ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                : -1;
    if (d < 0) return std::nullopt;
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  // Zero, values past the end of Unicode and surrogates have no valid UTF-8 form.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  std::string out;
  platform::AppendUtf8(out, static_cast<char32_t>(code));
  return out;
}

// An attribute value as the XML reader sees it: the five entities and character references
// decoded (so an id written with a reference finds its unit, as the export reader read it).
std::string DecodeAttributeValue(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '&') {
      size_t semi = raw.find(';', i);
      if (semi != std::string_view::npos) {
        std::string_view body = raw.substr(i + 1, semi - i - 1);
        std::optional<std::string> decoded;
        if (body == "lt")
          decoded = "<";
        else if (body == "gt")
          decoded = ">";
        else if (body == "amp")
          decoded = "&";
        else if (body == "apos")
          decoded = "'";
        else if (body == "quot")
          decoded = "\"";
        else
          decoded = DecodeCharacterReference(body);
        if (decoded) {
          out += *decoded;
          // Continues behind the semicolon, so decoded text is not decoded again: "&amp;lt;"
          // becomes "&lt;" and not "<".
          i = semi + 1;
          continue;
        }
      }
    }
    // An ampersand that starts no known reference also lands here and is copied as it stands.
    out += raw[i++];
  }
  return out;
}

// A tag without attributes passes. A repeated name is refused, because XML forbids it and the
// finished document would no longer parse.
bool InlineTagAttributesAreAllowed(std::string_view tag) {
  std::set<std::string> seen;
  for (const Match& m : Matches(AttributePattern(), tag)) {
    std::string name(m.groups[1].data(), m.groups[1].size());
    if (!InlineAttributes().contains(name) || !seen.insert(name).second) return false;
  }
  return true;
}

bool IsWellFormedFragment(const std::string& fragment) {
  platform::XMLParser parser = platform::NewXMLParser();
  if (!parser) return false;
  // The wrapper gives the fragment the single root element that a parser demands, so plain text
  // and several sibling tags can be checked too.
  const std::string wrapped = "<target>" + fragment + "</target>";
  // XML_TRUE marks the input as complete; without it, an unclosed tag would not be reported.
  return XML_Parse(parser.get(), wrapped.data(), static_cast<int>(wrapped.size()), XML_TRUE) ==
         XML_STATUS_OK;
}

// Cutting at the first ">" keeps the attribute search away from elements nested in the unit, whose
// own attributes could otherwise be taken for the unit's.
std::string StartTagOf(std::string_view element) {
  size_t close = element.find('>');
  return std::string(close == std::string_view::npos ? element : element.substr(0, close + 1));
}

// Returns the unit unchanged, and uncounted, when it has no translation or has neither a target
// nor a source to put one at.
std::string RewriteUnit(std::string_view unit, const std::string& original,
                        const XLIFFTranslations& translations, XLIFFRewrite& result) {
  const std::string start = StartTagOf(unit);
  const std::string id = ExtractXMLAttrFromString(start, "id");
  std::string slashed = original;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // The path is tried with forward slashes first and then as written, so an original of
  // "App\Main.strings" finds a key stored under "App/Main.strings" or under its own spelling.
  auto it = translations.find(slashed + '\0' + id);
  if (it == translations.end()) it = translations.find(original + '\0' + id);
  if (it == translations.end()) return std::string(unit);
  const std::string element = "<target>" + EscapeXMLPreservingXLIFFInline(it->second) + "</target>";
  // The first target is replaced (later ones belong to alternatives); without one the new
  // target follows the first source.
  std::vector<Match> targets = Matches(TargetPattern(), unit);
  std::string out(unit);
  if (!targets.empty()) {
    // The whole element is exchanged, so attributes on the old target go with it.
    out.replace(targets.front().begin, targets.front().end - targets.front().begin, element);
  } else {
    std::vector<Match> sources = Matches(SourcePattern(), unit);
    if (sources.empty()) return out;
    out.insert(sources.front().end, element);
  }
  ++result.count;
  // Records the key in the spelling the caller's map uses, not the one built here, so that Import
  // can compare the two directly.
  result.placed.insert(it->first);
  return out;
}

// The start tag and the units are handled apart: the tag gets its target language, and the offsets
// of the units count from the text behind it.
std::string RewriteFileBlock(std::string_view block, std::string_view language,
                             const XLIFFTranslations& translations, XLIFFRewrite& result) {
  size_t close = block.find('>');
  if (close == std::string_view::npos) return std::string(block);
  std::string_view start = block.substr(0, close + 1);
  const std::string original = ExtractXMLAttrFromString(start, "original");
  // Without an original no key can be formed, so the block keeps even its language as it was.
  if (original.empty()) return std::string(block);
  std::string out = SetXMLAttrOnStartTag(start, "target-language", language);
  std::string_view rest = block.substr(close + 1);
  size_t at = 0;
  for (const Match& m : Matches(UnitPattern(), rest)) {
    out.append(rest.substr(at, m.begin - at));
    out += RewriteUnit(rest.substr(m.begin, m.end - m.begin), original, translations, result);
    at = m.end;
  }
  // The text after the last unit, or the whole rest when there is no unit.
  out.append(rest.substr(at));
  return out;
}

// The mask drops the file type from the mode. stat follows symbolic links, so a link reports the
// mode of what it points to.
clierror::Result<mode_t> ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return clierror::Fail(platform::SystemError("stat", path, errno));
  }
  return static_cast<mode_t>(info.st_mode & 07777);
}

// Lists files only; returning true for a folder lets the walk go on into it.
std::vector<WalkEntry> FilesBelow(const std::string& root) {
  std::vector<WalkEntry> files;
  WalkTree(root, [&](const WalkEntry& entry) {
    if (entry.is_dir) return true;
    files.push_back(entry);
    return false;
  });
  return files;
}

}  // namespace

std::string ExtractXMLAttrFromString(std::string_view tag, std::string_view name) {
  for (const Match& m : Matches(AttributePattern(), tag)) {
    if (std::string_view(m.groups[1].data(), m.groups[1].size()) != name) continue;
    // An unmatched group is empty, so the single-quoted group is used when the double-quoted one
    // holds nothing. If both are empty the value is "", the same result as for an absent
    // attribute.
    const re2::StringPiece& value = m.groups[3].empty() ? m.groups[4] : m.groups[3];
    return DecodeAttributeValue(std::string_view(value.data(), value.size()));
  }
  return "";
}

std::string SetXMLAttrOnStartTag(std::string_view tag, std::string_view name,
                                 std::string_view value) {
  // The leading space serves both paths below: it separates an added attribute and replaces the
  // white space that a match took in.
  const std::string attribute = " " + std::string(name) + "=\"" + EscapeXMLAttr(value) + "\"";
  for (const Match& m : Matches(AttributePattern(), tag)) {
    if (std::string_view(m.groups[1].data(), m.groups[1].size()) != name) continue;
    std::string out(tag);
    out.replace(m.begin, m.end - m.begin, attribute);
    return out;
  }
  std::string out(tag);
  // For a self-closing tag the attribute goes before the slash: "<x/>" with id 1 becomes "<x
  // id="1"/>".
  if (out.ends_with("/>")) return out.insert(out.size() - 2, attribute);
  if (out.ends_with(">")) out.pop_back();
  return out + attribute + ">";
}

// Walks from one "<" to the next and escapes all text in between. In "Tap <x id="1"/> & go" the
// tag stays and the ampersand becomes "&amp;", while in "a < b" no ">" follows, so the rest is
// escaped as text.
std::string EscapeXMLPreservingXLIFFInline(std::string_view translation) {
  std::string out;
  bool markup = false;
  size_t at = 0;
  while (at < translation.size()) {
    size_t open = translation.find('<', at);
    if (open == std::string_view::npos) {
      out += EscapeXMLAttr(translation.substr(at));
      break;
    }
    out += EscapeXMLAttr(translation.substr(at, open - at));
    // The first ">" ends the candidate; a tag with ">" inside a value would be refused by the
    // pattern anyway.
    size_t close = translation.find('>', open);
    if (close == std::string_view::npos) {
      out += EscapeXMLAttr(translation.substr(open));
      break;
    }
    std::string_view candidate = translation.substr(open, close - open + 1);
    if (re2::RE2::FullMatch(re2::StringPiece(candidate.data(), candidate.size()),
                            InlineTagPattern()) &&
        InlineTagAttributesAreAllowed(candidate)) {
      out += candidate;
      // Only kept markup can make the result malformed, so purely escaped text skips the parse at
      // the end.
      markup = true;
    } else {
      out += EscapeXMLAttr(candidate);
    }
    at = close + 1;
  }
  // Tags that do not pair up would break the document: then the whole text is plain text.
  if (markup && !IsWellFormedFragment(out)) return EscapeXMLAttr(translation);
  return out;
}

// Text outside the file blocks is copied byte for byte, so a document without any comes back
// unchanged with a count of 0.
XLIFFRewrite RewriteXLIFFTargets(std::string_view document, std::string_view language,
                                 const XLIFFTranslations& translations) {
  XLIFFRewrite result;
  size_t at = 0;
  for (const Match& m : Matches(FileBlockPattern(), document)) {
    result.text.append(document.substr(at, m.begin - at));
    result.text +=
        RewriteFileBlock(document.substr(m.begin, m.end - m.begin), language, translations, result);
    at = m.end;
  }
  result.text.append(document.substr(at));
  return result;
}

clierror::Result<std::string> ChooseXCLocForImport(const std::string& export_dir,
                                                   std::string_view language,
                                                   std::string_view source_language) {
  std::vector<std::string> targets, sources, all;
  WalkTree(export_dir, [&](const WalkEntry& entry) {
    if (!entry.is_dir) return false;
    // The export folder itself must be entered whatever it is called, so it is let through before
    // its name is looked at.
    if (entry.is_root) return true;
    if (!entry.name.ends_with(".xcloc")) return true;
    // Six is the length of ".xcloc", so "de.xcloc" gives "de".
    const std::string code = entry.name.substr(0, entry.name.size() - 6);
    if (LanguageCodesEquivalent(code, language)) targets.push_back(entry.path);
    if (!source_language.empty() && LanguageCodesEquivalent(code, source_language)) {
      sources.push_back(entry.path);
    }
    all.push_back(entry.path);
    // A bundle is taken as a whole, so the walk does not look for others inside it.
    return false;
  });
  // The first list that is not empty wins. Taking the smallest path makes the choice independent
  // of the order in which the walk meets the bundles.
  for (std::vector<std::string>* list : {&targets, &sources, &all}) {
    if (!list->empty()) return *std::min_element(list->begin(), list->end());
  }
  return clierror::Fail(clierror::Plain("xcodebuild export did not produce an .xcloc package"));
}

// The callback cannot return an error, so the first one is kept in failure and handed back after
// the walk. Once it is set, further entries are skipped.
clierror::Status CopyDir(const std::string& from, const std::string& to) {
  std::optional<clierror::Error> failure;
  WalkTree(from, [&](const WalkEntry& entry) {
    if (failure) return false;
    std::optional<std::string> relative = RelativePath(from, entry.path);
    if (!relative) {
      failure = clierror::Plain("cannot place " + entry.path + " below " + from);
      return false;
    }
    const std::string target = JoinPath(to, *relative);
    clierror::Result<mode_t> mode = ModeOf(entry.path);
    if (!mode) {
      failure = mode.error();
      return false;
    }
    // A folder is made before the walk enters it, so the files below always have a place to go.
    if (entry.is_dir) {
      if (auto made = fileutil::MkdirAllSecure(target, *mode & 0777); !made) failure = made.error();
      return !failure;
    }
    clierror::Result<std::string> content = fileutil::ReadFile(entry.path);
    if (!content) {
      failure = content.error();
    } else if (auto written = fileutil::WriteFileSecure(target, *content, *mode & 0777); !written) {
      failure = written.error();
    }
    return false;
  });
  if (failure) return clierror::Fail(*failure);
  return {};
}

// Looks for "Contents.json" and then for the lower-case name. A bundle with neither is left alone
// and counts as success, whereas a file that is not a JSON object is an error.
clierror::Status UpdateXCLocContentsJSON(const std::string& bundle, const std::string& language) {
  std::string path = JoinPath(bundle, "Contents.json");
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (ec) return clierror::Fail(platform::SystemError("stat", path, ec.value()));
    path = JoinPath(bundle, "contents.json");
    if (!fs::exists(path, ec)) {
      if (ec) return clierror::Fail(platform::SystemError("stat", path, ec.value()));
      return {};
    }
  }
  clierror::Result<std::string> text = fileutil::ReadFile(path);
  if (!text) return clierror::Fail(text.error());
  // With exceptions turned off, bad input gives a discarded value, which the next line tests.
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return clierror::Fail(
        clierror::Prefix("failed to parse " + path, clierror::Plain("not a JSON object")));
  }
  bool any = false;
  // Every key that is present is set, so the file cannot name two different target languages.
  for (const char* key : {"targetLocale", "targetLanguage", "locale"}) {
    if (doc.contains(key)) {
      doc[key] = language;
      any = true;
    }
  }
  if (!any) doc["targetLocale"] = language;
  const clierror::Result<std::string> encoded = platform::WriteJSONTree(
      doc, {.indent = "  ", .colon = ": ", .escape_html = true, .final_newline = true});
  if (!encoded) return clierror::Fail(clierror::Prefix("failed to write " + path, encoded.error()));
  // The present permissions are read before the write and passed on to it.
  clierror::Result<mode_t> mode = ModeOf(path);
  if (!mode) return clierror::Fail(mode.error());
  if (auto written = fileutil::WriteFileSecure(path, *encoded, *mode & 0777); !written) {
    return clierror::Fail(clierror::Prefix("failed to write " + path, written.error()));
  }
  return {};
}

clierror::Status RenameSingleXLIFFInXCLoc(const std::string& bundle, const std::string& language) {
  std::vector<std::string> xliffs;
  for (const WalkEntry& entry : FilesBelow(bundle)) {
    if (entry.name.ends_with(".xliff")) xliffs.push_back(entry.path);
  }
  // With no XLIFF file there is nothing to rename, and several could not share one name.
  if (xliffs.size() != 1) return {};
  const std::string renamed = JoinPath(DirName(xliffs.front()), language + ".xliff");
  if (renamed == xliffs.front()) return {};
  std::error_code ec;
  // The status is that of the entry itself, so a dangling symbolic link also counts as taken.
  // Without this test the rename could replace an existing file.
  if (fs::exists(fs::symlink_status(renamed, ec))) return {};
  fs::rename(xliffs.front(), renamed, ec);
  if (ec) return clierror::Fail(platform::SystemError("rename", xliffs.front(), ec.value()));
  return {};
}

// Gathers the results of all files, leaving the text of the total empty. A key whose unit occurs
// in two files adds 2 to the count but appears once in placed.
clierror::Result<XLIFFRewrite> RewriteXLIFFTargetsInXCLoc(const std::string& bundle,
                                                          std::string_view language,
                                                          const XLIFFTranslations& translations) {
  XLIFFRewrite total;
  for (const WalkEntry& entry : FilesBelow(bundle)) {
    if (!entry.name.ends_with(".xliff")) continue;
    clierror::Result<std::string> text = fileutil::ReadFile(entry.path);
    if (!text) return clierror::Fail(text.error());
    XLIFFRewrite rewritten = RewriteXLIFFTargets(*text, language, translations);
    // A file in which no unit was written stays as it is on disk, even though the rewritten text
    // may carry a new target language.
    if (rewritten.count == 0) continue;
    clierror::Result<mode_t> mode = ModeOf(entry.path);
    if (!mode) return clierror::Fail(mode.error());
    if (auto written = fileutil::WriteFileSecure(entry.path, rewritten.text, *mode & 0777);
        !written) {
      return clierror::Fail(written.error());
    }
    total.count += rewritten.count;
    total.placed.insert(rewritten.placed.begin(), rewritten.placed.end());
  }
  return total;
}

// ---- The import ----

namespace {

// The translations of `entries` that belong to `project`, by unit, and the UniqueID of the entry
// behind each unit.
struct ProjectTranslations {
  XLIFFTranslations by_unit;
  // Filled together with by_unit and under the same keys, so each unit can be traced back to its
  // entry.
  std::map<std::string, std::string> unique_id_by_unit;
};

// Entries whose key does not parse or names another project are passed over silently; Import fails
// only if nothing is left.
ProjectTranslations TranslationsForProject(const XcodeProject& project,
                                           const std::vector<StringEntry>& entries) {
  const std::string project_key = CanonicalIOSProjectKeyPart(project.path);
  ProjectTranslations translations;
  for (const StringEntry& entry : entries) {
    std::optional<XLIFFKey> key = ParseIOSXLIFFKey(entry.key);
    // A key without a project part fits any project.
    if (!key || (!key->project.empty() && key->project != project_key)) continue;
    std::string unit = key->scope + '\0' + key->id;
    // A plural form is a unit of its own: id "count" with form "one" is looked up as "count.one".
    if (!entry.plural_form.empty()) unit += "." + entry.plural_form;
    // If two entries name the same unit, the later one wins in both maps, which keeps them in
    // step.
    translations.by_unit[unit] = entry.value;
    translations.unique_id_by_unit[unit] = model::UniqueID(entry);
  }
  return translations;
}

// Copies the export's bundle for `language` to `copy` as a bundle of that language and writes
// the translations into its units; the units rewritten and the keys placed.
clierror::Result<XLIFFRewrite> PrepareImportBundle(const XcodeExport& exported,
                                                   const std::string& language,
                                                   const XLIFFTranslations& translations,
                                                   const std::string& copy) {
  clierror::Result<std::string> bundle =
      ChooseXCLocForImport(exported.dir(), language, exported.SourceLanguage());
  if (!bundle) return clierror::Fail(bundle.error());
  // All later steps work on the copy; the bundle in the cached export is only read, so it can
  // serve further imports.
  if (auto copied = CopyDir(*bundle, copy); !copied) return clierror::Fail(copied.error());
  if (auto updated = UpdateXCLocContentsJSON(copy, language); !updated) {
    return clierror::Fail(updated.error());
  }
  if (auto renamed = RenameSingleXLIFFInXCLoc(copy, language); !renamed) {
    return clierror::Fail(renamed.error());
  }
  return RewriteXLIFFTargetsInXCLoc(copy, language, translations);
}

}  // namespace

// Exports and snapshots are held by reference and must outlive the importer.
Importer::Importer(ExportCache& exports, SnapshotRegistry& snapshots, platform::Clock& clock)
    : exports_(exports), snapshots_(snapshots), clock_(clock) {}

Importer::~Importer() = default;

// mu_ guards only the map and is released on return, so imports of different projects do not wait
// for each other. The map holds pointers and no entry is removed here, so the returned reference
// stays valid while others are added.
std::mutex& Importer::LockFor(const XcodeProject& project) {
  std::lock_guard lock(mu_);
  // The cleaned path is the key, so that different spellings of one path share a lock.
  std::unique_ptr<std::mutex>& mu = locks_[CleanPath(project.path)];
  if (!mu) mu = std::make_unique<std::mutex>();
  return *mu;
}

// Runs from the cheap checks to the costly steps: the path and the keys are checked before the
// lock is taken, and the tool runs only once at least one unit was rewritten. Each failure returns
// at once.
clierror::Result<UpdateResult> Importer::Import(const std::string& source_path,
                                                const std::string& language,
                                                const std::vector<StringEntry>& entries) {
  std::optional<XcodeProject> project = ProjectFromPath(source_path);
  if (!project) {
    return clierror::Fail(
        clierror::Plain("expected Xcode project or workspace path, got " + source_path));
  }
  const ProjectTranslations translations = TranslationsForProject(*project, entries);
  if (translations.by_unit.empty()) {
    return clierror::Fail(clierror::Plain(
        "no XLIFF-formatted iOS translation keys were provided for " + project->path +
        "; pass entries extracted from the Xcode project/workspace rather than catalog or plain "
        ".strings keys"));
  }
  // The import lock is held from before the export is fetched, so an import running meanwhile
  // cannot leave this one writing back targets of an export older than its own writes.
  std::lock_guard import_lock(LockFor(*project));
  clierror::Result<std::shared_ptr<const XcodeExport>> exported = exports_.Get(*project);
  if (!exported) return clierror::Fail(exported.error());
  clierror::Result<std::string> work = MakeTempDir("velkorin-ios-import-*");
  if (!work) return clierror::Fail(work.error());
  // From here on the folder belongs to this object, whichever return below is taken. It must stay
  // in scope until xcodebuild has read the copy.
  OwnedFolder owned_work(*work);
  const std::string copy = JoinPath(*work, language + ".xcloc");
  clierror::Result<XLIFFRewrite> rewritten =
      PrepareImportBundle(**exported, language, translations.by_unit, copy);
  if (!rewritten) return clierror::Fail(rewritten.error());
  // Nothing was placed, so the import stops before the snapshot and the project are touched.
  if (rewritten->count == 0) {
    return clierror::Fail(clierror::Plain(
        "no matching XLIFF translation units found for " + project->path +
        "; the project may have been edited since the last extract, or the export may use an "
        "unsupported XLIFF version"));
  }
  clierror::Result<std::vector<std::string>> args =
      BuildXcodeLocalizationArgs(*project, "-importLocalizations", copy, {});
  if (!args) return clierror::Fail(args.error());
  // The files must be saved before xcodebuild runs, since the import changes them in place. If
  // saving fails, the import is not started; without an active snapshot it goes ahead.
  if (std::shared_ptr<XcodeSnapshot> snapshot = snapshots_.ActiveFor(*project)) {
    if (auto saved = snapshot->EnsureAllSpilled(); !saved) {
      return clierror::Fail(clierror::Prefix("spill snapshot for " + project->path, saved.error()));
    }
  }
  platform::RunResult run = xcodeToolRunners().xcodebuild(".", *args);
  if (!run.status) {
    return clierror::Fail(clierror::Plain(XcodebuildRunFailure(
        clock_, "-importLocalizations", project->path, run.status.error(), run.output)));
  }
  // The count is of units written into the bundle. With three translations of which two found a
  // unit once each, updated is 2 and unplaced names the third.
  UpdateResult result{.updated = rewritten->count, .added = 0, .files = {project->path}};
  // Translations whose unit the import could not place are not written: they are reported so
  // that nothing records them as done.
  for (const auto& [unit, unique_id] : translations.unique_id_by_unit) {
    if (!rewritten->placed.contains(unit)) result.unplaced.push_back(unique_id);
  }
  return result;
}

}  // namespace velkorin::frameworks::apple::xcode
