#include "frameworks/json/writer.h"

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

template <typename Json>
class Writer {
 public:
  Writer(const JSONWriteOptions& options, std::string& out) : options_(options), out_(out) {}

  clierror::Status Write(const Json& v, int level) {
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
        bool first = true;
        for (const Json& item : v) {
          if (!first) out_ += ',';
          first = false;
          NewLine(level + 1);
          if (auto st = Write(item, level + 1); !st) return st;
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
          AppendJSONString(out_, it.key(), options_.escape_html);
          out_ += options_.indent.empty() ? ":" : ": ";
          if (auto st = Write(it.value(), level + 1); !st) return st;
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
  if (auto st = writer.Write(value, 0); !st) return clierror::Fail(st.error());
  return out;
}

}  // namespace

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
