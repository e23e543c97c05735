#include "frameworks/json/writer.h"

#include "frameworks/json/parse.h"
#include "frameworks/json/tokens.h"
#include "platform/json_text.h"

namespace velkorin::frameworks {

namespace {

// Numbers as Go writes them: the shortest text that reads back as the same double, in plain
// decimal for magnitudes from 1e-6 up to 1e21, else in exponent form with at least one exponent
// digit ("1e-7", "1e+21").
clierror::Status AppendFloat(std::string& out, double v) {
  if (!platform::AppendJSONNumber(out, v)) {
    return clierror::Fail(clierror::Plain("json: unsupported value: " + std::to_string(v)));
  }
  return {};
}

// Reads one value of a text known to be valid JSON.
class RawReader {
 public:
  explicit RawReader(std::string_view text) : tokens_(text) {}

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
      return Container(out, depth, c == '{' ? '}' : ']');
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

  JSONTokens& tokens() { return tokens_; }

 private:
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
          DecodeJSONString(raw, name);
        } else {
          name.assign(raw);
        }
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

  JSONTokens tokens_;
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
    return DecodeJSONString(raw.substr(1, raw.size() - 2), decoded) &&
           decoded == v.template get_ref<const std::string&>();
  }
  auto parsed = ParseJSON(raw);
  return parsed && *parsed == nlohmann::json(v);
}

template <typename Json>
class Writer {
 public:
  Writer(const JSONWriteOptions& options, std::string& out) : options_(options), out_(out) {}

  clierror::Status Write(const Json& v, int level, const RawJSONValue* raw) {
    if (raw != nullptr && raw->kind == RawJSONValue::Kind::kScalar &&
        ReadsAs(raw->text, v, options_.escape_html)) {
      out_ += raw->text;
      return {};
    }
    if (raw != nullptr && raw->kind != RawJSONValue::Kind::kObject && v.is_object()) raw = nullptr;
    if (raw != nullptr && raw->kind != RawJSONValue::Kind::kArray && v.is_array()) raw = nullptr;
    switch (v.type()) {
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
        out_ += "null";
        return {};
      case nlohmann::json::value_t::boolean:
        out_ += v.template get<bool>() ? "true" : "false";
        return {};
      case nlohmann::json::value_t::number_integer:
        out_ += std::to_string(v.template get<int64_t>());
        return {};
      case nlohmann::json::value_t::number_unsigned:
        out_ += std::to_string(v.template get<uint64_t>());
        return {};
      case nlohmann::json::value_t::number_float:
        return AppendFloat(out_, v.template get<double>());
      case nlohmann::json::value_t::string:
        AppendJSONString(out_, v.template get_ref<const std::string&>(), options_.escape_html);
        return {};
      case nlohmann::json::value_t::binary:
        return clierror::Fail(clierror::Plain("json: unsupported type: binary"));
      case nlohmann::json::value_t::array: {
        if (v.empty()) {
          out_ += "[]";
          return {};
        }
        out_ += '[';
        size_t i = 0;
        for (const Json& item : v) {
          if (i > 0) out_ += ',';
          NewLine(level + 1);
          const RawJSONValue* element = raw == nullptr ? nullptr : raw->Element(i);
          if (auto st = Write(item, level + 1, element); !st) return st;
          ++i;
        }
        NewLine(level);
        out_ += ']';
        return {};
      }
      case nlohmann::json::value_t::object: {
        if (v.empty()) {
          out_ += "{}";
          return {};
        }
        out_ += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (!first) out_ += ',';
          first = false;
          NewLine(level + 1);
          const RawJSONValue* member = nullptr;
          std::string_view raw_name;
          if (raw != nullptr) member = raw->Member(it.key(), &raw_name);
          if (member != nullptr) {
            out_ += raw_name;
          } else {
            AppendJSONString(out_, it.key(), options_.escape_html);
          }
          out_ += options_.indent.empty() ? ":" : ": ";
          if (auto st = Write(it.value(), level + 1, member); !st) return st;
        }
        NewLine(level);
        out_ += '}';
        return {};
      }
    }
    return {};
  }

 private:
  void NewLine(int level) {
    if (options_.indent.empty()) return;
    out_ += '\n';
    for (int i = 0; i < level; ++i) out_ += options_.indent;
  }

  const JSONWriteOptions& options_;
  std::string& out_;
};

template <typename Json>
clierror::Result<std::string> WriteAny(const Json& value, const JSONWriteOptions& options) {
  std::string out;
  Writer<Json> writer(options, out);
  if (auto st = writer.Write(value, 0, options.original); !st) return clierror::Fail(st.error());
  return out;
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

void IndexMembers(RawJSONValue& value, std::unordered_map<std::string, size_t>& index) {
  for (size_t i = 0; i < value.names.size(); ++i) index.insert_or_assign(value.names[i], i);
}

}  // namespace

std::optional<RawJSONValue> ReadRawJSON(std::string_view text) {
  constexpr std::string_view kBOM = "\xef\xbb\xbf";
  RawReader reader(text);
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
