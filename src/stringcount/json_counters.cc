// The counter of flat JSON catalogs (i18next, Flutter ARB and JSON, go-i18n message files).
//
// The file is read in one pass of events without building the document: only the top level is
// looked at, so nesting costs nothing.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "fileutil/fileutil.h"
#include "platform/strings.h"
#include "stringcount/counters.h"

namespace velkorin::stringcount {
namespace {

// Counts the top-level keys of an object (each name once, "@" names left out) or the elements of
// an array whose elements are all objects (or null). Any other shape stops the parse.
class TopLevelCounter : public nlohmann::json_sax<nlohmann::json> {
 public:
  int64_t Count() const {
    return top_is_array_ ? array_elements_ : static_cast<int64_t>(object_keys_.size());
  }
  bool ShapeOk() const { return shape_ok_; }

  bool null() override { return Scalar(/*null=*/true); }
  bool boolean(bool) override { return Scalar(false); }
  bool number_integer(number_integer_t) override { return Scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(false); }
  bool string(string_t&) override { return Scalar(false); }
  bool binary(binary_t&) override { return Scalar(false); }
  bool start_object(std::size_t) override {
    if (depth_ == 1 && top_is_array_) ++array_elements_;
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1 && !name.starts_with('@')) object_keys_.insert(name);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      top_is_array_ = true;
    } else if (depth_ == 1 && top_is_array_) {
      shape_ok_ = false;  // an array of arrays
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A scalar is allowed inside the elements and members, as null in place of an object (JSON
  // null decodes as an empty object), and nowhere else at the top.
  bool Scalar(bool is_null) {
    if (depth_ == 0 || (depth_ == 1 && top_is_array_)) {
      if (!is_null) {
        shape_ok_ = false;
        return false;
      }
      if (depth_ == 1) ++array_elements_;
    }
    return true;
  }

  int depth_ = 0;
  bool top_is_array_ = false;
  bool shape_ok_ = true;
  int64_t array_elements_ = 0;
  std::unordered_set<std::string> object_keys_;
};

}  // namespace

clierror::Result<int64_t> CountJSONKeys(const std::string& path) {
  auto content = fileutil::ReadFile(path);
  if (!content) return clierror::Fail(content.error());
  if (platform::TrimSpace(*content).empty()) return 0;
  TopLevelCounter counter;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(*content, &counter);
  } catch (const nlohmann::json::exception&) {
    parsed = false;
  }
  if (!parsed || !counter.ShapeOk()) {
    return clierror::Fail(clierror::Plain(fmt::format("unable to parse JSON file: {}", path)));
  }
  return counter.Count();
}

}  // namespace velkorin::stringcount
