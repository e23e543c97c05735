#include "frameworks/apple/catalog_document.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <deque>

#include "platform/bytes.h"
#include "platform/json_text.h"
#include "platform/json_tokens.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr int kMaxDepth = 512;
// Objects with more members than this are indexed by name; smaller ones are searched in order.
constexpr size_t kIndexedMembers = 16;

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// The code point at `s[i]` (advanced past it); a byte that starts no valid sequence is itself.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  size_t len = 0;
  const int cp = platform::DecodeUtf8(s, i, len);
  const char32_t c = cp < 0 ? static_cast<unsigned char>(s[i]) : static_cast<char32_t>(cp);
  i += len;
  return c;
}

// Counts the escapes and plain characters a string token's text as written shows.
void CountEscapes(std::string_view raw, JSONEscapeEvidence& evidence) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '/') {
      ++evidence.plain_slash;
    } else if (c == '<' || c == '>' || c == '&') {
      ++evidence.plain_html;
    } else if (c >= 0xC0) {
      ++evidence.plain_non_ascii;  // the lead byte of a character beyond ASCII
    } else if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      if (e == '/') {
        ++evidence.escaped_slash;
      } else if (e == 'u' && i + 4 < raw.size()) {
        unsigned v = 0;
        for (size_t k = 1; k <= 4; ++k) {
          v = v * 16 + static_cast<unsigned>(std::max(0, platform::HexDigitValue(raw[i + k])));
        }
        if (v == '<' || v == '>' || v == '&') ++evidence.escaped_html;
        // A character beyond the BMP is two escapes; its low half is not counted again.
        if (v >= 0x80 && !(v >= 0xDC00 && v <= 0xDFFF)) ++evidence.escaped_non_ascii;
        i += 4;
      }
    }
  }
}

// Appends \uXXXX (lower-case hex) of the UTF-16 unit `unit`.
void AppendUnicodeEscape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

const JSONMember* JSONNode::FindMember(std::string_view name) const {
  if (kind != Kind::kObject) return nullptr;
  if (index_) {
    const uint32_t at = index_->Find(collections::PositionTable::Hash(name),
                                     [&](uint32_t i) { return members[i].name == name; });
    return at == collections::PositionTable::kNone ? nullptr : &members[at];
  }
  for (const JSONMember& m : members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

const JSONNode* JSONNode::Find(std::string_view name) const {
  const JSONMember* member = FindMember(name);
  return member == nullptr ? nullptr : &member->value;
}

const JSONNode* JSONNode::Member(std::string_view name) const {
  const JSONNode* found = Find(name);
  return found == nullptr || found->IsNull() ? nullptr : found;
}

JSONEscapeStyle JSONEscapeEvidence::Style(const JSONEscapeStyle& fallback) const {
  auto mostly = [](size_t escaped, size_t plain, bool otherwise) {
    return escaped + plain == 0 ? otherwise : escaped > plain;
  };
  return {
      .escape_slash = mostly(escaped_slash, plain_slash, fallback.escape_slash),
      .escape_html = mostly(escaped_html, plain_html, fallback.escape_html),
      .escape_non_ascii = mostly(escaped_non_ascii, plain_non_ascii, fallback.escape_non_ascii)};
}

// Reads one text into its document, recursively down to kMaxDepth levels.
class JSONDocumentReader {
 public:
  explicit JSONDocumentReader(JSONDocument& doc) : doc_(doc), tokens_(*doc.text_) {}

  clierror::Status Read() {
    const std::string_view text = tokens_.text();
    if (text.starts_with("\xEF\xBB\xBF")) tokens_.Seek(3);
    tokens_.SkipSpace();
    if (auto read = Value(doc_.root_, 1); !read) return read;
    tokens_.SkipSpace();
    if (!tokens_.AtEnd()) return Invalid("unexpected text after the document");
    return {};
  }

 private:
  clierror::Status Value(JSONNode& node, int depth) {
    if (depth > kMaxDepth) {
      return clierror::Fail(
          clierror::Plain("JSON nesting deeper than " + std::to_string(kMaxDepth) + " levels"));
    }
    node.begin = tokens_.pos();
    if (tokens_.AtEnd()) return Invalid("unexpected end of the text");
    clierror::Status read{};
    switch (tokens_.text()[tokens_.pos()]) {
      case '{':
        read = Object(node, depth);
        break;
      case '[':
        read = Array(node, depth);
        break;
      case '"':
        node.kind = JSONNode::Kind::kString;
        read = String(node.text);
        break;
      case 't':
      case 'f':
        node.kind = JSONNode::Kind::kBoolean;
        node.boolean = tokens_.At('t');
        if (!tokens_.ReadLiteral(node.boolean ? "true" : "false")) read = Invalid();
        break;
      case 'n':
        node.kind = JSONNode::Kind::kNull;
        if (!tokens_.ReadLiteral("null")) read = Invalid();
        break;
      default:
        node.kind = JSONNode::Kind::kNumber;
        if (!tokens_.ReadNumber()) read = Invalid();
    }
    node.end = tokens_.pos();
    return read;
  }

  // An object's members and an array's elements are gathered in a list of their depth's, which
  // keeps its room from one object to the next, and then moved side by side into the document's
  // blocks: a vector of each node's own would allocate several times per object and leave it up
  // to half unused.
  // Performance-critical (apple_bench BM_CatalogRead): benchmark any change.
  std::vector<JSONMember>& Gathered(int depth) {
    while (gathered_.size() <= static_cast<size_t>(depth)) gathered_.emplace_back();
    std::vector<JSONMember>& members = gathered_[depth];
    members.clear();
    return members;
  }

  void Keep(JSONNode& node, std::vector<JSONMember>& members) {
    const size_t count = members.size();
    node.members = JSONMembers(doc_.blocks_.MoveIn(members), count);
  }

  clierror::Status Object(JSONNode& node, int depth) {
    node.kind = JSONNode::Kind::kObject;
    tokens_.Take('{');
    tokens_.SkipSpace();
    if (tokens_.Take('}')) return {};
    std::vector<JSONMember>& members = Gathered(depth);
    while (true) {
      if (tokens_.AtEnd()) return Invalid("unexpected end of the text");
      if (!tokens_.At('"')) return Invalid("expected a member name");
      JSONMember& member = members.emplace_back();
      member.name_begin = tokens_.pos();
      if (auto read = String(member.name); !read) return read;
      if (auto unique = CheckUnique(node, members); !unique) return unique;
      tokens_.SkipSpace();
      if (tokens_.AtEnd()) return Invalid("unexpected end of the text");
      if (!tokens_.Take(':')) return Invalid("expected ':' after a member name");
      tokens_.SkipSpace();
      if (auto read = Value(member.value, depth + 1); !read) return read;
      tokens_.SkipSpace();
      if (tokens_.AtEnd()) return Invalid("unexpected end of the text");
      if (tokens_.Take('}')) {
        Keep(node, members);
        return {};
      }
      if (!tokens_.Take(',')) return Invalid("expected ',' or '}' after a member");
      tokens_.SkipSpace();
    }
  }

  clierror::Status Array(JSONNode& node, int depth) {
    node.kind = JSONNode::Kind::kArray;
    tokens_.Take('[');
    tokens_.SkipSpace();
    if (tokens_.Take(']')) return {};
    std::vector<JSONMember>& elements = Gathered(depth);
    while (true) {
      if (auto read = Value(elements.emplace_back().value, depth + 1); !read) return read;
      tokens_.SkipSpace();
      if (tokens_.AtEnd()) return Invalid("unexpected end of the text");
      if (tokens_.Take(']')) {
        Keep(node, elements);
        return {};
      }
      if (!tokens_.Take(',')) return Invalid("expected ',' or ']' after an element");
      tokens_.SkipSpace();
    }
  }

  // The string token at the position, decoded: a view of the text itself when it holds no
  // escape, else of the decoded copy the document keeps.
  clierror::Status String(std::string_view& out) {
    std::string_view raw;
    bool escaped = false;
    if (!tokens_.ReadString(raw, escaped)) return Invalid();
    CountEscapes(raw, doc_.escapes_);
    if (!escaped) {
      out = raw;
      return {};
    }
    std::string& decoded = doc_.decoded_->emplace_back();
    // A lone surrogate reads as U+FFFD, as JSON readers allow.
    platform::DecodeJSONString(raw, decoded);
    out = decoded;
    return {};
  }

  // A name written twice in one object is an error, as strict JSON readers make it. `members`
  // are the object's so far, the last one just read.
  clierror::Status CheckUnique(JSONNode& node, const std::vector<JSONMember>& members) {
    const size_t count = members.size();
    const JSONMember& member = members.back();
    auto is_name = [&](uint32_t i) { return members[i].name == member.name; };
    if (node.index_) {
      const uint64_t hash = collections::PositionTable::Hash(member.name);
      if (node.index_->Find(hash, is_name) != collections::PositionTable::kNone) {
        return Duplicate(member);
      }
      node.index_->Add(hash);
      return {};
    }
    for (size_t i = 0; i + 1 < count; ++i) {
      if (members[i].name == member.name) return Duplicate(member);
    }
    if (count > kIndexedMembers) {
      node.index_ = std::make_unique<collections::PositionTable>();
      for (size_t i = 0; i < count; ++i) {
        node.index_->Add(collections::PositionTable::Hash(members[i].name));
      }
    }
    return {};
  }

  clierror::Status Duplicate(const JSONMember& member) {
    return clierror::Fail(clierror::Plain("duplicate key " + platform::Quote(member.name) +
                                          " in JSON object at line " +
                                          std::to_string(doc_.LineOf(member.name_begin))));
  }

  clierror::Status Invalid(std::string_view reason = {}) {
    const size_t at = tokens_.pos();
    const std::string_view text = tokens_.text();
    const size_t line_feed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const size_t column = line_feed == std::string_view::npos ? at + 1 : at - line_feed;
    std::string why(reason.empty() ? tokens_.failure() : reason);
    if (why.empty()) why = "unexpected character";
    return clierror::Fail(clierror::Plain("invalid JSON at line " +
                                          std::to_string(doc_.LineOf(at)) + ", column " +
                                          std::to_string(column) + ": " + why));
  }

  JSONDocument& doc_;
  platform::JSONTokens tokens_;
  // The lists of each depth (a deque, so that a deeper level's list leaves them in place).
  std::deque<std::vector<JSONMember>> gathered_;
};

clierror::Result<JSONDocument> JSONDocument::Parse(std::string text) {
  JSONDocument doc;
  *doc.text_ = std::move(text);
  JSONDocumentReader reader(doc);
  if (auto read = reader.Read(); !read) return clierror::Fail(read.error());
  return doc;
}

int64_t JSONDocument::LineOf(size_t offset) const {
  const std::string& text = *text_;
  const size_t end = std::min(offset, text.size());
  return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
}

bool XcodeOrderLess(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(static_cast<unsigned char>(a[i])) && IsDigit(static_cast<unsigned char>(b[j]))) {
      // Runs of digits compare by their numbers: leading zeros aside, the longer is larger.
      size_t ai = i;
      size_t bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      size_t ae = ai;
      size_t be = bj;
      while (ae < a.size() && IsDigit(static_cast<unsigned char>(a[ae]))) ++ae;
      while (be < b.size() && IsDigit(static_cast<unsigned char>(b[be]))) ++be;
      if (ae - ai != be - bj) return ae - ai < be - bj;
      if (int c = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj)); c != 0) return c < 0;
      i = ae;
      j = be;
      continue;
    }
    const char32_t ca = u_foldCase(static_cast<UChar32>(NextCodePoint(a, i)), U_FOLD_CASE_DEFAULT);
    const char32_t cb = u_foldCase(static_cast<UChar32>(NextCodePoint(b, j)), U_FOLD_CASE_DEFAULT);
    if (ca != cb) return ca < cb;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;  // equal but for case or leading zeros: a fixed order all the same
}

void AppendCatalogString(std::string& out, std::string_view s, const JSONEscapeStyle& style) {
  if (!style.escape_slash && !style.escape_non_ascii) {
    platform::AppendJSONString(out, s, style.escape_html);
    return;
  }
  std::string literal;
  platform::AppendJSONString(literal, s, style.escape_html);
  // The literal holds "/" and characters beyond ASCII only as themselves (as valid UTF-8), never
  // inside an escape: each is escaped in turn.
  out.reserve(out.size() + literal.size());
  for (size_t i = 0; i < literal.size();) {
    const unsigned char c = static_cast<unsigned char>(literal[i]);
    if (c == '/' && style.escape_slash) {
      out += "\\/";
      ++i;
    } else if (c >= 0x80 && style.escape_non_ascii) {
      size_t len = 0;
      const char32_t cp = static_cast<char32_t>(platform::DecodeUtf8(literal, i, len));
      if (cp >= 0x10000) {
        AppendUnicodeEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
        AppendUnicodeEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        AppendUnicodeEscape(out, cp);
      }
      i += len;
    } else {
      out += literal[i++];
    }
  }
}

}  // namespace velkorin::frameworks::apple
