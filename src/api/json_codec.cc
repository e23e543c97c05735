/*
 * Walks a JSON text once with a single token cursor, turning tokens into values without building a
 * tree. Callers first ask Peek for the kind, which leaves the value unread, then call the method
 * that consumes that kind. Two failures are kept apart: the first syntax error makes ok() false
 * and stops the loops, while the first value of a wrong type is stored with its path and reading
 * goes on. Finish comes last and turns whichever was met into one message, the syntax error first.
 */
#include "api/json_codec.h"

#include <charconv>
#include <cmath>

namespace velkorin::api::codec {

// The whole text must be consumed: "12.5" stops at the point and gives false, though `out` already
// holds 12 by then, so use `out` only on true.
bool ParseNumber(std::string_view text, int64_t& out) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && stop == end;
}

bool ParseNumber(std::string_view text, double& out) {
  // Going through int64_t makes "-0" a plain 0; an integer too large for it, such as
  // 9223372036854775808, falls through to the double parse.
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (int64_t integer = 0; ParseNumber(text, integer)) {
      out = static_cast<double>(integer);
      return true;
    }
  }
  const char* end = text.data() + text.size();
  std::from_chars_result read = std::from_chars(text.data(), end, out);
  if (read.ec == std::errc::result_out_of_range) {
    // Beyond a double either way: read wider, a number too small becomes 0 (or -0), one too
    // large stays out of range.
    long double wide = 0;
    read = std::from_chars(text.data(), end, wide);
    out = static_cast<double>(wide);
    if (std::isinf(out)) return false;
  }
  return read.ec == std::errc{} && read.ptr == end;
}

Reader::Reader(std::string_view text) : tokens_(text) {
  // Seeking instead of trimming the view keeps error positions counted from the start of the text.
  if (text.starts_with("\xEF\xBB\xBF")) tokens_.Seek(3);
}

Reader::Kind Reader::Peek() {
  tokens_.SkipSpace();
  if (tokens_.AtEnd()) {
    Syntax("unexpected end of input");
    return Kind::kInvalid;
  }
  switch (tokens_.text()[tokens_.pos()]) {
    case 'n':
      return Kind::kNull;
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
    case 'f':
      return Kind::kBool;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Kind::kNumber;
    default:
      Syntax("invalid character");
      return Kind::kInvalid;
  }
}

// Later errors are dropped, since they tend to follow from the first. Positions count from 1, so
// an error at offset 0 is "byte 1".
void Reader::Syntax(std::string_view reason) {
  if (!ok()) return;
  syntax_ = "syntax error at byte " + std::to_string(tokens_.pos() + 1) + ": ";
  syntax_ += reason;
}

void Reader::Expected(std::string_view what) {
  if (tokens_.AtEnd()) return Syntax("unexpected end of input");
  Syntax("expected " + std::string(what));
}

void Reader::Literal(std::string_view word) {
  if (!tokens_.ReadLiteral(word)) Syntax(tokens_.failure());
}

bool Reader::Bool() {
  // Anything not starting with 't' must read as "false"; on a syntax error the result means
  // nothing until ok() is checked.
  const bool value = tokens_.At('t');
  Literal(value ? "true" : "false");
  return value;
}

// A string without escapes is left as a view in `raw` and `decoded` stays untouched, which is why
// String copies `raw` itself in that case.
bool Reader::Text(std::string_view& raw, bool& escaped, std::string& decoded) {
  if (!tokens_.ReadString(raw, escaped)) {
    Syntax(tokens_.failure());
    return false;
  }
  if (!escaped) return true;
  decoded.clear();
  // A \u escape of a lone surrogate names no character.
  if (!platform::DecodeJSONString(raw, decoded)) {
    Syntax("invalid surrogate escape in a string");
    return false;
  }
  return true;
}

void Reader::String(std::string& out) {
  std::string_view raw;
  bool escaped = false;
  if (Text(raw, escaped, out) && !escaped) out.assign(raw);
}

bool Reader::Open(char open, char close) {
  tokens_.Take(open);
  tokens_.SkipSpace();
  return tokens_.Take(close);
}

std::string_view Reader::Number() {
  const size_t start = tokens_.pos();
  if (!tokens_.ReadNumber()) {
    Syntax(tokens_.failure());
    return {};
  }
  return tokens_.text().substr(start, tokens_.pos() - start);
}

Reader::Step& Reader::Push() {
  // A step left from an earlier, equally deep value is reused, so the index flag an array may have
  // set has to be cleared.
  if (depth_ == path_.size()) path_.emplace_back();
  Step& step = path_[depth_++];
  step.is_index = false;
  return step;
}

bool Reader::MemberName(Step& step) {
  tokens_.SkipSpace();
  // This also refuses a trailing comma: after `{"a":1,` a '}' is no member name.
  if (!tokens_.At('"')) {
    Expected("a member name");
    return false;
  }
  if (!Text(step.raw, step.escaped, step.decoded)) return false;
  tokens_.SkipSpace();
  if (!tokens_.Take(':')) {
    Expected("':' after a member name");
    return false;
  }
  return true;
}

// False means either closed or failed, so callers check ok() to tell them apart.
bool Reader::More(char close) {
  tokens_.SkipSpace();
  if (tokens_.Take(',')) return true;
  if (tokens_.Take(close)) return false;
  Expected(close == '}' ? "',' or '}' after a member" : "',' or ']' after an element");
  return false;
}

void Reader::Skip() {
  // Without recursion: whatever a value nests, `open` holds the closing bracket of each level.
  std::string open;
  do {
    switch (Peek()) {
      case Kind::kNull:
        Null();
        break;
      case Kind::kBool:
        Bool();
        break;
      case Kind::kNumber:
        Number();
        break;
      case Kind::kString:
        // Read whole, so that a lone surrogate escape fails here as in a member that is read.
        String(skipped_);
        break;
      case Kind::kObject:
        if (Open('{', '}')) break;
        open += '}';
        // The name goes into a local step, leaving `path_` at the value being skipped; Mismatch
        // relies on that when it records the path afterwards. `continue` goes to the loop
        // condition, then reads the member's value.
        if (Step step; MemberName(step)) continue;
        return;
      case Kind::kArray:
        if (Open('[', ']')) break;
        open += ']';
        continue;
      case Kind::kInvalid:
        return;
    }
    // A value was read: the levels it ends are closed, and the next member or element read.
    while (ok() && !open.empty()) {
      if (!More(open.back())) {
        open.pop_back();
        // A closed container is itself a finished value of its parent, so the parent's separator
        // is checked next. In `[{"a":2}]`, `open` is "]}" after the 2; '}' and then ']' empty it
        // and the skip ends.
        continue;
      }
      if (open.back() == '}') {
        if (Step step; !MemberName(step)) return;
      }
      break;
    }
  } while (ok() && !open.empty());
}

// Needs an open object step, as `depth_ - 1` is used unchecked. Clearing `escaped` makes Name()
// return the new name, not the decoded one.
void Reader::NameMember(std::string_view name) {
  Step& step = path_[depth_ - 1];
  step.raw = name;
  step.escaped = false;
}

// Joins the open steps: member "items", index 2, member "id" give "items[2].id".
void Reader::Remember(std::string got, std::string_view want) {
  if (mismatch_) return;
  DecodeError error{"", std::move(got), std::string(want)};
  for (size_t i = 0; i < depth_; ++i) {
    const Step& step = path_[i];
    if (step.is_index) {
      error.path += '[';
      error.path += std::to_string(step.index);
      error.path += ']';
    } else {
      if (!error.path.empty()) error.path += '.';
      error.path += step.Name();
    }
  }
  mismatch_ = std::move(error);
}

void Reader::Mismatch(std::string_view want) {
  std::string got;
  switch (Peek()) {
    case Kind::kNull:
      got = "null";
      break;
    case Kind::kObject:
      got = "object";
      break;
    case Kind::kArray:
      got = "array";
      break;
    case Kind::kString:
      got = "string";
      break;
    case Kind::kBool:
      got = "bool";
      break;
    case Kind::kNumber: {
      const std::string_view text = Number();
      if (ok()) NumberMismatch(text, want);
      return;
    }
    case Kind::kInvalid:
      return;
  }
  Skip();
  // Recorded only after the value was stepped over whole, since a syntax error inside it takes
  // precedence.
  if (ok()) Remember(std::move(got), want);
}

void Reader::NumberMismatch(std::string_view text, std::string_view want) {
  // The text of a number says little about a type mismatch unless an integer was wanted.
  Remember(want == "integer" ? "number " + std::string(text) : "number", want);
}

std::optional<std::string> Reader::Finish(std::string_view record) {
  if (ok()) {
    tokens_.SkipSpace();
    if (!tokens_.AtEnd()) Syntax("invalid character after the value");
  }
  if (!ok()) return syntax_;
  if (!mismatch_) return std::nullopt;
  // For record "Job", a string at "items[2].id" where an integer was wanted gives "cannot
  // unmarshal string into field Job.items[2].id of type integer". The path is empty when the
  // outermost value itself is of the wrong type.
  const std::string where =
      mismatch_->path.empty()
          ? "value of type " + std::string(record)
          : "field " + std::string(record) + "." + mismatch_->path + " of type " + mismatch_->want;
  return "cannot unmarshal " + mismatch_->got + " into " + where;
}

}  // namespace velkorin::api::codec
