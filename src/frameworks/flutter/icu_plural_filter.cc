/*
 * Filters a message by walking its brace groups and copying what stays into one output string.
 * RewriteICUString finds each group and hands a cardinal plural body to RewritePluralBlock, which
 * calls it back for the body of every kept branch; other groups are searched as plain text. The
 * output string and the set of dropped selectors are shared by the whole recursion, so text must
 * be appended strictly from left to right. FilterICUPluralCategories sets up both and starts the
 * walk at depth 0.
 */
#include "frameworks/flutter/icu_plural_filter.h"

#include "frameworks/plural_filter.h"

namespace velkorin::frameworks::flutter {

namespace {

bool IsICUWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Takes an unsigned char because the ranges above 0x7F would never match a negative char. Text is
// judged byte by byte: a UTF-8 é (0xC3 0xA9) ends an identifier after its first byte.
bool IsIdentifierByte(unsigned char c) {
  if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    return true;
  }
  return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

// The offset just after the header's keyword comma ("name , keyword ,"), or none. With
// `need_name` an empty argument name fails too.
struct KeywordHeader {
  ICUBlockKind kind = ICUBlockKind::kOther;
  size_t after_comma = 0;
};

std::optional<KeywordHeader> ReadKeywordHeader(std::string_view body, bool need_name) {
  size_t p = SkipICUWhitespace(body, 0);
  const size_t name_end = ScanIdentifier(body, p);
  if (need_name && name_end == p) return std::nullopt;
  p = SkipICUWhitespace(body, name_end);
  if (p >= body.size() || body[p] != ',') return std::nullopt;
  p = SkipICUWhitespace(body, p + 1);
  KeywordHeader header;
  std::string_view rest = body.substr(p);
  // Only a prefix is compared here. A longer word such as "pluralx" fails at the comma check
  // below, where its "x" is found instead.
  if (rest.starts_with("plural")) {
    header.kind = ICUBlockKind::kPlural;
    p += 6;
  } else if (rest.starts_with("selectordinal")) {
    header.kind = ICUBlockKind::kSelectOrdinal;
    p += 13;
  } else {
    return std::nullopt;
  }
  p = SkipICUWhitespace(body, p);
  if (p >= body.size() || body[p] != ',') return std::nullopt;
  header.after_comma = p + 1;
  return header;
}

}  // namespace

size_t SkipICUWhitespace(std::string_view text, size_t pos) {
  while (pos < text.size() && IsICUWhitespace(text[pos])) ++pos;
  return pos;
}

size_t ScanIdentifier(std::string_view text, size_t pos) {
  while (pos < text.size() && IsIdentifierByte(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// `pos` must be the offset of a "{", so that the depth is 1 after the first step. In "{a{b}c}d"
// the "}" at 4 lowers the depth from 2 to 1, and the one at 6 is returned.
std::optional<size_t> FindMatchingBrace(std::string_view text, size_t pos) {
  int depth = 0;
  for (size_t i = pos; i < text.size(); ++i) {
    if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}') {
      if (depth == 1) return i;
      --depth;
    }
  }
  return std::nullopt;
}

ICUBlockKind ClassifyICUBlock(std::string_view body) {
  std::optional<KeywordHeader> header = ReadKeywordHeader(body, /*need_name=*/true);
  return header ? header->kind : ICUBlockKind::kOther;
}

// Accepts a selectordinal header and a missing name as well, so a caller has to classify the body
// first, as RewriteICUString does.
std::optional<size_t> FindPluralHeaderEnd(std::string_view body) {
  std::optional<KeywordHeader> header = ReadKeywordHeader(body, /*need_name=*/false);
  if (!header) return std::nullopt;
  const size_t p = header->after_comma;
  size_t q = SkipICUWhitespace(body, p);
  // Without an offset the result is `p`, not `q`: the white space stays with the first branch and
  // disappears if that branch is dropped, instead of leaving a double blank.
  if (!body.substr(q).starts_with("offset:")) return p;
  q += 7;
  while (q < body.size() &&
         (body[q] == '+' || body[q] == '-' || (body[q] >= '0' && body[q] <= '9'))) {
    ++q;
  }
  return q;
}

void RewritePluralBlock(std::string_view body, const ICUCategorySet& allowed,
                        ICUCategorySet& dropped, int depth, std::string& out) {
  std::optional<size_t> header_end = FindPluralHeaderEnd(body);
  if (!header_end) {
    out += body;
    return;
  }
  out += body.substr(0, *header_end);
  const std::string_view rest = body.substr(*header_end);
  size_t b = 0;
  // `b` is the start of the part not yet handled, including the white space before the next
  // selector. In " one{a} few{b}" the first round has j = 1, i = 4 and l = 6, and the next starts
  // at b = 7.
  while (b < rest.size()) {
    const size_t j = SkipICUWhitespace(rest, b);
    if (j >= rest.size()) {
      out += rest.substr(b);
      return;
    }
    size_t selector_end = j;
    if (rest[j] == '=') {
      selector_end = j + 1;
      while (selector_end < rest.size() && rest[selector_end] >= '0' && rest[selector_end] <= '9') {
        ++selector_end;
      }
    } else {
      selector_end = ScanIdentifier(rest, j);
    }
    const std::string_view selector = rest.substr(j, selector_end - j);
    // Text that does not read as a branch ends the filtering: the remainder is copied as it is,
    // but branches removed earlier stay removed.
    if (selector.empty()) {
      out += rest.substr(b);
      return;
    }
    const size_t i = SkipICUWhitespace(rest, selector_end);
    if (i >= rest.size() || rest[i] != '{') {
      out += rest.substr(b);
      return;
    }
    std::optional<size_t> l = FindMatchingBrace(rest, i);
    if (!l) {
      out += rest.substr(b);
      return;
    }
    if (selector.starts_with('=') || allowed.contains(selector)) {
      // Copies the leading white space, the selector and the "{" together; the recursion adds the
      // body and the "}" follows.
      out += rest.substr(b, i + 1 - b);
      RewriteICUString(rest.substr(i + 1, *l - i - 1), allowed, dropped, depth + 1, out);
      out += '}';
    } else {
      // The branch goes with its leading white space; nothing inside it is examined.
      dropped.emplace(selector);
    }
    b = *l + 1;
  }
}

void RewriteICUString(std::string_view text, const ICUCategorySet& allowed, ICUCategorySet& dropped,
                      int depth, std::string& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      out += text.substr(pos);
      return;
    }
    out += text.substr(pos, open - pos);
    std::optional<size_t> close = FindMatchingBrace(text, open);
    // An unclosed "{" stops the walk, so complete plural blocks after it are left unfiltered too.
    if (!close) {
      out += text.substr(open);
      return;
    }
    const std::string_view body = text.substr(open + 1, *close - open - 1);
    // Bounds the recursion and also the repeated scans, since FindMatchingBrace reads the inner
    // bytes again at every level.
    if (depth >= kMaxICUNestingDepth) {
      out += text.substr(open, *close - open + 1);
    } else {
      out += '{';
      // Select and selectordinal bodies take the other path, where their branches' braces are
      // found as ordinary groups, so nested plurals are still reached.
      if (ClassifyICUBlock(body) == ICUBlockKind::kPlural) {
        RewritePluralBlock(body, allowed, dropped, depth + 1, out);
      } else {
        RewriteICUString(body, allowed, dropped, depth + 1, out);
      }
      out += '}';
    }
    pos = *close + 1;
  }
}

ICUFilterResult FilterICUPluralCategories(std::string_view value, std::string_view language) {
  ICUFilterResult result;
  if (value.find('{') == std::string_view::npos) {
    result.value = std::string(value);
    return result;
  }
  ICUCategorySet allowed = AllowedCLDRFormSet(language);
  // Added by hand so that "other" survives even for a language whose category set comes back
  // without it.
  allowed.emplace("other");
  ICUCategorySet dropped;
  std::string out;
  // Filtering only leaves bytes out, so the output never outgrows this reservation.
  out.reserve(value.size());
  RewriteICUString(value, allowed, dropped, 0, out);
  // Every dropped branch shortens the output, so equal text means that `dropped` is empty.
  if (out == value) {
    result.value = std::string(value);
    return result;
  }
  result.value = std::move(out);
  result.dropped.assign(dropped.begin(), dropped.end());
  return result;
}

}  // namespace velkorin::frameworks::flutter
