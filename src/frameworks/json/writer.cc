/*
 * Reads JSON text into a tree that remembers how each scalar, array and member name was spelled,
 * and writes values back with those spellings where they still hold. ReadRawJSON fills the tree
 * recursively through RawReader, then indexes the names of its objects, which RawJSONValue::Member
 * relies on. WriteJSON hands platform::WriteJSONTree the value together with a KeptRawText, a
 * cursor over the tree in options.original. Without an original, the cursor is null and offers no
 * kept text.
 */
#include "frameworks/json/writer.h"

#include "frameworks/json/parse.h"
#include "platform/json_tokens.h"
#include "platform/json_tree.h"

namespace velkorin::frameworks {

namespace {

// Reads one value of a text known to be valid JSON.
class RawReader {
 public:
  explicit RawReader(std::string_view text) : tokens_(text) {}

  // Calls itself through Container, so the depth limit bounds the recursion; a scalar counts as a
  // level too. On failure `out` may be left partly filled.
  bool Value(RawJSONValue& out, int depth) {
    if (depth > kMaxJSONDepth) return false;
    tokens_.SkipSpace();
    if (tokens_.AtEnd()) return false;
    const size_t start = tokens_.pos();
    const char c = tokens_.text()[start];
    std::string_view raw;
    bool escaped = false;
    bool ok = true;
    if (c == '{' || c == '[') {
      out.kind = c == '{' ? RawJSONValue::Kind::kObject : RawJSONValue::Kind::kArray;
      ok = Container(out, depth, c == '{' ? '}' : ']');
      // Only an array keeps its whole text, brackets included, for KeptRawText to reuse; an object
      // is matched member by member.
      if (c == '[') out.text = tokens_.text().substr(start, tokens_.pos() - start);
      return ok;
    }
    if (c == '"') {
      ok = tokens_.ReadString(raw, escaped);
    } else if (c == 't') {
      ok = tokens_.ReadLiteral("true");
    } else if (c == 'f') {
      ok = tokens_.ReadLiteral("false");
    } else if (c == 'n') {
      ok = tokens_.ReadLiteral("null");
    } else {
      ok = tokens_.ReadNumber();
    }
    out.text = tokens_.text().substr(start, tokens_.pos() - start);
    return ok;
  }

  platform::JSONTokens& tokens() { return tokens_; }

 private:
  // Starts at the opening bracket. For an object, names, raw_names and children grow together, so
  // one index serves all three.
  bool Container(RawJSONValue& out, int depth, char close) {
    tokens_.Seek(tokens_.pos() + 1);
    tokens_.SkipSpace();
    if (tokens_.Take(close)) return true;
    while (true) {
      tokens_.SkipSpace();
      if (close == '}') {
        const size_t start = tokens_.pos();
        std::string_view raw;
        bool escaped = false;
        if (!tokens_.At('"') || !tokens_.ReadString(raw, escaped)) return false;
        std::string name;
        if (escaped) {
          platform::DecodeJSONString(raw, name);
        } else {
          name.assign(raw);
        }
        // The raw name runs from quote to quote with its escapes as written, while `names` holds
        // the decoded form used for lookup.
        out.raw_names.push_back(tokens_.text().substr(start, tokens_.pos() - start));
        out.names.push_back(std::move(name));
        tokens_.SkipSpace();
        if (!tokens_.Take(':')) return false;
      }
      out.children.emplace_back();
      if (!Value(out.children.back(), depth + 1)) return false;
      tokens_.SkipSpace();
      if (tokens_.Take(',')) continue;
      return tokens_.Take(close);
    }
  }

  platform::JSONTokens tokens_;
};

// Whether the scalar text `raw` reads as `v`.
template <typename Json>
bool ReadsAs(std::string_view raw, const Json& v, bool escape_html) {
  if (v.is_structured()) return false;
  if (v.is_string()) {
    if (!raw.starts_with('"')) return false;
    std::string written;
    AppendJSONString(written, v.template get_ref<const std::string&>(), escape_html);
    if (written == raw) return true;
    std::string decoded;
    return platform::DecodeJSONString(raw.substr(1, raw.size() - 2), decoded) &&
           decoded == v.template get_ref<const std::string&>();
  }
  // Numbers compare by value across integer and float, so 1e2 is kept where the value is 100.
  auto parsed = ParseJSON(raw);
  return parsed && *parsed == nlohmann::json(v);
}

// Keeps, while a tree is written, the text of each scalar that still reads as it did in the
// document the tree was read from, and the text of every member name found there.
class KeptRawText {
 public:
  KeptRawText(const RawJSONValue* raw, bool escape_html) : raw_(raw), escape_html_(escape_html) {}

  template <typename Json>
  std::optional<std::string_view> Text(const Json& v) const {
    if (raw_ == nullptr) return std::nullopt;
    if (raw_->kind == RawJSONValue::Kind::kArray) {
      // An array written on one line keeps its line while it holds what it held.
      if (!v.is_array() || raw_->text.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
      }
      // Converting to nlohmann::json sorts members, so the order of names in objects inside the
      // array doesn't affect the comparison.
      auto parsed = ParseJSON(raw_->text);
      if (!parsed || *parsed != nlohmann::json(v)) return std::nullopt;
      return raw_->text;
    }
    if (raw_->kind != RawJSONValue::Kind::kScalar || !ReadsAs(raw_->text, v, escape_html_)) {
      return std::nullopt;
    }
    return raw_->text;
  }
  // Once a name has no counterpart the null passes down, and everything below it is written fresh;
  // `name_text` is then left as it was.
  KeptRawText Member(const std::string& name, std::string_view& name_text) const {
    return {raw_ == nullptr ? nullptr : raw_->Member(name, &name_text), escape_html_};
  }
  // Elements pair up by position, so after an insertion the later ones are compared with their old
  // neighbours and keep text only on a match.
  KeptRawText Element(size_t i) const {
    return {raw_ == nullptr ? nullptr : raw_->Element(i), escape_html_};
  }

 private:
  const RawJSONValue* raw_;
  bool escape_html_;
};

template <typename Json>
clierror::Result<std::string> WriteAny(const Json& value, const JSONWriteOptions& options) {
  const platform::JSONTreeOptions tree{.indent = options.indent,
                                       .colon = options.indent.empty() ? ":" : ": ",
                                       .escape_html = options.escape_html};
  return platform::WriteJSONTree(value, tree, KeptRawText(options.original, options.escape_html));
}

}  // namespace

const RawJSONValue* RawJSONValue::Member(const std::string& name,
                                         std::string_view* raw_name) const {
  if (kind != Kind::kObject) return nullptr;
  auto it = index_.find(name);
  if (it == index_.end()) return nullptr;
  if (raw_name != nullptr) *raw_name = raw_names[it->second];
  return &children[it->second];
}

const RawJSONValue* RawJSONValue::Element(size_t i) const {
  return kind == Kind::kArray && i < children.size() ? &children[i] : nullptr;
}

namespace {

// A repeated name ends up at its last position, in line with the value ParseJSON keeps: for {"k":
// 1, "k": 2} the index gives 1. Positions, unlike pointers, stay right when the tree is moved.
void IndexMembers(RawJSONValue& value, std::unordered_map<std::string, size_t>& index) {
  for (size_t i = 0; i < value.names.size(); ++i) index.insert_or_assign(value.names[i], i);
}

}  // namespace

std::optional<RawJSONValue> ReadRawJSON(std::string_view text) {
  constexpr std::string_view kBOM = "\xef\xbb\xbf";
  RawReader reader(text);
  // ParseJSON skips this mark too, so both readers accept the same start of a text.
  if (text.starts_with(kBOM)) reader.tokens().Seek(kBOM.size());
  RawJSONValue root;
  if (!reader.Value(root, 1)) return std::nullopt;
  // Each object's names are indexed once it is read whole, so that children no longer move.
  std::vector<RawJSONValue*> todo{&root};
  while (!todo.empty()) {
    RawJSONValue* v = todo.back();
    todo.pop_back();
    if (v->kind == RawJSONValue::Kind::kObject) IndexMembers(*v, v->index_);
    for (RawJSONValue& child : v->children) todo.push_back(&child);
  }
  return root;
}

std::string QuoteJSONString(std::string_view s, bool escape_html) {
  std::string out;
  // Two bytes are for the quotes; escapes can make the string grow further.
  out.reserve(s.size() + 2);
  AppendJSONString(out, s, escape_html);
  return out;
}

clierror::Result<std::string> WriteJSON(const nlohmann::json& value,
                                        const JSONWriteOptions& options) {
  return WriteAny(value, options);
}

clierror::Result<std::string> WriteJSON(const nlohmann::ordered_json& value,
                                        const JSONWriteOptions& options) {
  return WriteAny(value, options);
}

}  // namespace velkorin::frameworks
