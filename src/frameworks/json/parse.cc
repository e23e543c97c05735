#include "frameworks/json/parse.h"

#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/strings.h"

namespace velkorin::frameworks {

namespace {

// 1-based line and column of byte `offset` of `text`.
std::pair<size_t, size_t> LineColumn(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

std::string At(std::string_view text, size_t offset) {
  auto [line, column] = LineColumn(text, offset);
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The reason of a nlohmann parse error without its "[json.exception.parse_error.101] parse
// error at line 1, column 2: " preamble.
std::string Reason(const std::string& what) {
  size_t pos = what.find(": ");
  return pos == std::string::npos ? what : what.substr(pos + 2);
}

// Builds the value with nlohmann's SAX interface, so depth and duplicates are checked while
// reading, before a deep or duplicated value is ever built.
template <typename Json>
class CheckedBuilder : public nlohmann::json_sax<Json> {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  CheckedBuilder(const JSONParseOptions& options, std::string_view text)
      : options_(options), text_(text) {}

  bool null() override { return Put(Json(nullptr)); }
  bool boolean(bool v) override { return Put(Json(v)); }
  bool number_integer(number_integer_t v) override { return Put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Put(Json(v)); }
  bool string(string_t& v) override { return Put(Json(std::move(v))); }
  // JSON text holds no binary values; the interface requires the callback.
  bool binary(binary_t&) override { return Put(Json()); }

  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& k) override {
    Frame& top = stack_.back();
    // Each name is looked up once in a hash index of its object, so reading an object stays
    // linear in its members (an ordered object's own lookup is a scan of its members).
    auto [it, fresh] = top.positions.try_emplace(k, top.value.size());
    if (!fresh && options_.reject_duplicate_keys) {
      error_ = clierror::Plain("duplicate key " + platform::Quote(k) + " in JSON object");
      return false;
    }
    top.pending_position = it->second;
    top.pending_fresh = fresh;
    top.pending_key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // `position` counts the bytes read, the offending one included.
    error_ = clierror::Plain("invalid JSON at " + At(text_, position == 0 ? 0 : position - 1) +
                             ": " + Reason(ex.what()));
    return false;
  }

  clierror::Result<Json> Take() {
    if (error_) return clierror::Fail(*error_);
    return std::move(root_);
  }

 private:
  struct Frame {
    Json value;
    string_t pending_key;
    // Where each name stands among the members; a repeated name replaces the value in place
    // (the last one wins, at the place of the first).
    std::unordered_map<string_t, size_t> positions;
    size_t pending_position = 0;
    bool pending_fresh = true;
  };

  bool Put(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.value.is_array()) {
      top.value.push_back(std::move(v));
    } else if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
      using Members = typename Json::object_t::Container;
      auto& members =
          static_cast<Members&>(*top.value.template get_ptr<typename Json::object_t*>());
      if (top.pending_fresh) {
        members.emplace_back(std::move(top.pending_key), std::move(v));
      } else {
        members[top.pending_position].second = std::move(v);
      }
    } else {
      top.value[std::move(top.pending_key)] = std::move(v);
    }
    return true;
  }

  bool Open(Json container) {
    if (static_cast<int>(stack_.size()) + 1 > options_.max_depth) {
      error_ = clierror::Plain("JSON nesting deeper than " + std::to_string(options_.max_depth) +
                               " levels");
      return false;
    }
    stack_.push_back(Frame{std::move(container), {}, {}, 0, true});
    return true;
  }

  bool Close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return Put(std::move(frame.value));
  }

  const JSONParseOptions& options_;
  std::string_view text_;
  std::vector<Frame> stack_;
  Json root_;
  std::optional<clierror::Error> error_;
};

template <typename Json>
clierror::Result<Json> Parse(std::string_view text, const JSONParseOptions& options) {
  CheckedBuilder<Json> builder(options, text);
  try {
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                    /*strict=*/true);
  } catch (const nlohmann::json::exception& e) {
    return clierror::Fail(clierror::Plain(std::string("invalid JSON: ") + e.what()));
  }
  return builder.Take();
}

}  // namespace

clierror::Result<nlohmann::json> ParseJSON(std::string_view text, const JSONParseOptions& options) {
  return Parse<nlohmann::json>(text, options);
}

clierror::Result<nlohmann::ordered_json> ParseOrderedJSON(std::string_view text,
                                                          const JSONParseOptions& options) {
  return Parse<nlohmann::ordered_json>(text, options);
}

template <typename Json>
bool ExceedsJSONDepth(const Json& value, int max_depth) {
  std::vector<std::pair<const Json*, int>> todo{{&value, 1}};
  while (!todo.empty()) {
    auto [v, level] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (level > max_depth) return true;
    for (const Json& child : *v) todo.emplace_back(&child, level + 1);
  }
  return false;
}

template bool ExceedsJSONDepth<nlohmann::json>(const nlohmann::json&, int);
template bool ExceedsJSONDepth<nlohmann::ordered_json>(const nlohmann::ordered_json&, int);

}  // namespace velkorin::frameworks
