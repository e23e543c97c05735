// The counters of Apple string resources read as text: ".strings" tables and ".xcstrings"
// string catalogs. (Plural dictionaries are XML: see xml_counters.cc.)
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "fileutil/fileutil.h"
#include "platform/bytes.h"
#include "platform/strings.h"
#include "stringcount/counters.h"

namespace velkorin::stringcount {
namespace {

// How many leading bytes are looked at to recognise UTF-16 without a byte order mark.
constexpr size_t kEncodingSniffBytes = 4096;

std::string DecodeUTF16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit_at = [&](size_t i) -> char32_t {
    auto lo = static_cast<unsigned char>(bytes[little_endian ? i : i + 1]);
    auto hi = static_cast<unsigned char>(bytes[little_endian ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t next = unit_at(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        platform::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone surrogate cannot be written as UTF-8.
    platform::AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t{0xFFFD} : unit);
  }
  if (i < bytes.size()) platform::AppendUtf8(out, 0xFFFD);  // an odd last byte
  return out;
}

// The text of a JSON library error without its "[json.exception...] " tag.
std::string JSONReason(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    size_t end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace

std::string DecodeStringsTableText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return DecodeUTF16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUTF16(bytes.substr(2), false);
  // UTF-8 text holds no NUL bytes, while UTF-16 holds one in every ASCII character: in the low
  // half's partner byte, at odd offsets for little-endian and even ones for big-endian.
  std::string_view head = bytes.substr(0, std::min(bytes.size(), kEncodingSniffBytes));
  size_t even_nuls = 0;
  size_t odd_nuls = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\0') ++(i % 2 == 0 ? even_nuls : odd_nuls);
  }
  if (even_nuls == 0 && odd_nuls == 0) return std::string(bytes);
  return DecodeUTF16(bytes, odd_nuls >= even_nuls);
}

clierror::Result<int64_t> CountStringsTable(const std::string& path) {
  auto content = fileutil::ReadFile(path);
  if (!content) return clierror::Fail(content.error());
  const std::string text = DecodeStringsTableText(*content);
  int64_t count = 0;
  auto status = ForEachLine(text, path, [&](std::string_view raw) {
    std::string_view line = platform::TrimSpace(raw);
    if (line.empty() || line.starts_with("//") || line.starts_with("/*")) return;
    if (line.starts_with('"') && line.find('=') != std::string_view::npos) ++count;
  });
  if (!status) return clierror::Fail(status.error());
  return count;
}

clierror::Result<int64_t> CountStringCatalog(const std::string& path) {
  auto content = fileutil::ReadFile(path);
  if (!content) return clierror::Fail(content.error());
  auto fail = [&](std::string_view reason) {
    return clierror::Fail(clierror::Plain(fmt::format("parse {}: {}", path, reason)));
  };
  nlohmann::json catalog;
  try {
    catalog = nlohmann::json::parse(*content);
  } catch (const nlohmann::json::exception& e) {
    return fail(JSONReason(e));
  }
  if (catalog.is_null()) return 0;
  if (!catalog.is_object()) return fail("a string catalog must be a JSON object");
  auto strings = catalog.find("strings");
  if (strings == catalog.end() || strings->is_null()) return 0;
  if (!strings->is_object()) return fail("\"strings\" must be a JSON object");
  int64_t count = 0;
  for (const auto& [key, entry] : strings->items()) {
    if (entry.is_null()) {
      ++count;
      continue;
    }
    if (!entry.is_object()) {
      return fail(fmt::format("string {} must be a JSON object", platform::Quote(key)));
    }
    auto flag = entry.find("shouldTranslate");
    if (flag == entry.end() || flag->is_null()) {
      ++count;
    } else if (flag->is_boolean()) {
      if (flag->get<bool>()) ++count;
    } else {
      return fail(
          fmt::format("\"shouldTranslate\" of string {} must be a boolean", platform::Quote(key)));
    }
  }
  return count;
}

}  // namespace velkorin::stringcount
