// The quick reader of the lockfile: the layout SerializeLockfile writes, read line by line
// without a YAML parser. ParseLockfile (parse.cc) tries it first and falls back on the full
// reader for any text it refuses.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lockfile/internal.h"
#include "lockfile/lockfile.h"
#include "platform/bytes.h"
#include "platform/strings.h"

namespace velkorin::lockfile {

namespace {
// The quick reader of the layout SerializeLockfile writes. It accepts only lines of that
// layout whose meaning is beyond doubt (simple plain scalars, double-quoted scalars without
// escapes, no comments, blank lines, continuation lines or repeated keys) and gives none for
// anything else, which the full YAML reader then reads. For every text it accepts it gives the
// record the full reader gives.
//
// Given `known`, which tells whether the record being saved holds a key, it reads for a merge
// instead: the entries are not stored in the record it gives but asked of `known`, and those the
// record lacks are kept in `missing`; the keys of the source files are checked and passed over.
// Without a map of the entries, repeated keys are ruled out by requiring the order the writer
// gives them, which is also the order `known` is asked in. Without `keep_lists` the keys of the
// source files are checked and passed over as well.
class LayoutReader {
 public:
  explicit LayoutReader(std::string_view text, const HoldsKeyInOrder* known = nullptr,
                        bool keep_lists = true)
      : text_(text), known_(known), keep_lists_(known == nullptr && keep_lists) {}

  /// The entries the record lacks, in the order of the text.
  std::vector<std::pair<std::string, LockEntry>> missing;

  std::optional<Lockfile> Read() {
    if (text_.empty() || text_.back() != '\n') return std::nullopt;
    Lockfile lf;
    lf.version = 0;
    bool seen_version = false, seen_time = false, seen_files = false, seen_entries = false;
    std::string_view line;
    if (!Next(line)) return std::nullopt;
    while (true) {
      std::string_view rest;
      if (Take(line, "version: ", rest)) {
        if (seen_version || !ReadVersion(rest, lf.version)) return std::nullopt;
        seen_version = true;
        if (!Next(line)) break;
      } else if (Take(line, "generated_at: ", rest)) {
        std::optional<std::string_view> v = Scalar(rest);
        if (seen_time || !v) return std::nullopt;
        lf.generated_at = *v;
        seen_time = true;
        if (!Next(line)) break;
      } else if (line == "source_files:" || line == "source_files: {}") {
        if (seen_files) return std::nullopt;
        seen_files = true;
        const bool block = line == "source_files:";
        bool more = Next(line);
        if (block && !ReadFiles(lf, line, more)) return std::nullopt;
        if (!block && more && line.starts_with(' ')) return std::nullopt;
        if (!more) break;
      } else if (line == "entries:" || line == "entries: {}") {
        if (seen_entries) return std::nullopt;
        seen_entries = true;
        const bool block = line == "entries:";
        // An entry takes about 120 bytes of text; reserving for what is left of the text (the
        // source files' lists come before) avoids rehashing a large map.
        if (known_ == nullptr) lf.entries.reserve((text_.size() - pos_) / 160);
        bool more = Next(line);
        if (block && !ReadEntries(lf, line, more)) return std::nullopt;
        if (!block && more && line.starts_with(' ')) return std::nullopt;
        if (!more) break;
      } else {
        return std::nullopt;
      }
    }
    return lf;
  }

 private:
  // The next line without its line feed; false at the end of the text.
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t nl = text_.find('\n', pos_);
    line = text_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
    return true;
  }

  static bool Take(std::string_view line, std::string_view prefix, std::string_view& rest) {
    if (!line.starts_with(prefix)) return false;
    rest = line.substr(prefix.size());
    return true;
  }

  static bool ReadVersion(std::string_view text, int64_t& out) {
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
    int64_t v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  }

  // Whether the bytes from `at` hold a character that some YAML reader takes for a line break
  // or a byte-order mark (NEL, LS, PS, BOM), or are not valid UTF-8.
  static bool DoubtfulUnicode(std::string_view s, size_t at, size_t& len) {
    int cp = platform::DecodeUtf8(s, at, len);
    return cp < 0 || cp == 0x85 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF ||
           (cp >= 0x80 && cp <= 0x9F);
  }

  // The ASCII bytes that may start a safe plain scalar, and those that may follow.
  static constexpr platform::ByteSet kPlainFirst =
      platform::Union(platform::kAsciiAlphanumerics, platform::BytesOf("_./"));
  static constexpr platform::ByteSet kPlainNext =
      platform::Union(kPlainFirst, platform::BytesOf("-:+=@ "));
  // Those that pass wherever they stand after the first: all but ":" (which a space must not
  // follow).
  static constexpr platform::ByteSet kPlainAfterFirst = platform::Without(kPlainNext, ":");

  // A plain scalar of letters, digits, "_-./:+=@", inner blanks and non-ASCII characters that
  // starts with a letter, a digit, "_", "." or "/" and cannot read as anything but its text.
  static bool SafePlain(std::string_view s) {
    if (s.empty() || s.back() == ' ' || s.back() == ':') return false;
    if (s == "null" || s == "Null" || s == "NULL") return false;
    for (size_t i = 0; i < s.size();) {
      // Runs of such bytes (most of a key or a hash) are stepped over at once.
      if (i > 0) {
        i = platform::SkipBytesIn(kPlainAfterFirst, s, i);
        if (i == s.size()) break;
      }
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        size_t len = 0;
        if (DoubtfulUnicode(s, i, len)) return false;
        i += len;
        continue;
      }
      if (!(i == 0 ? kPlainFirst : kPlainNext)[c]) return false;
      if (c == ':' && i + 1 < s.size() && s[i + 1] == ' ') return false;
      ++i;
    }
    return true;
  }

  // The text of a scalar that fills `s` wholly: a safe plain one, or a double-quoted one
  // without escapes.
  static std::optional<std::string_view> Scalar(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
      std::string_view inner = s.substr(1, s.size() - 2);
      for (size_t i = 0; i < inner.size();) {
        unsigned char c = static_cast<unsigned char>(inner[i]);
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) return std::nullopt;
        if (c >= 0x80) {
          size_t len = 0;
          if (DoubtfulUnicode(inner, i, len)) return std::nullopt;
          i += len;
          continue;
        }
        ++i;
      }
      return inner;
    }
    if (SafePlain(s)) return s;
    return std::nullopt;
  }

  // A line "<indent><key>:" (value below) or "<indent><key>: <value>"; gives key and value.
  static bool KeyLine(std::string_view line, size_t indent, std::string_view& key,
                      std::optional<std::string_view>& inline_value) {
    if (line.size() <= indent ||
        line.substr(0, indent).find_first_not_of(' ') != std::string_view::npos ||
        line[indent] == ' ') {
      return false;
    }
    std::string_view body = line.substr(indent);
    size_t colon;
    if (body.front() == '"') {
      size_t close = body.find('"', 1);
      if (close == std::string_view::npos) return false;
      colon = close + 1;
    } else {
      colon = body.find(": ");
      if (colon == std::string_view::npos) {
        if (body.back() != ':') return false;
        colon = body.size() - 1;
      }
    }
    if (colon >= body.size() || body[colon] != ':') return false;
    std::optional<std::string_view> k = Scalar(body.substr(0, colon));
    if (!k) return false;
    key = *k;
    std::string_view after = body.substr(colon + 1);
    if (after.empty()) {
      inline_value.reset();
    } else if (after.starts_with(' ') && after.size() > 1) {
      inline_value = after.substr(1);
    } else {
      return false;
    }
    return true;
  }

  bool ReadFiles(Lockfile& lf, std::string_view& line, bool& more) {
    while (more && line.starts_with("    ")) {
      std::string_view key;
      std::optional<std::string_view> value;
      if (!KeyLine(line, 4, key, value)) return false;
      auto [it, inserted] = lf.source_files.try_emplace(std::string(key));
      if (!inserted) return false;
      more = Next(line);
      if (value) {
        if (*value != "[]") return false;
        continue;
      }
      bool any = false;
      while (more && line.starts_with("        - ")) {
        std::optional<std::string_view> item = Scalar(line.substr(10));
        if (!item) return false;
        if (keep_lists_) it->second.push_back(*item);
        any = true;
        more = Next(line);
      }
      if (!any) return false;
    }
    return !more || !line.starts_with(' ');
  }

  bool ReadEntries(Lockfile& lf, std::string_view& line, bool& more) {
    std::optional<std::string_view> previous;  // the key before, for a merge
    while (more && line.starts_with("    ")) {
      std::string_view key;
      std::optional<std::string_view> value;
      if (!KeyLine(line, 4, key, value) || value) return false;
      if (!Next(line)) return false;
      std::string_view hash;
      if (!Take(line, "        source_hash: ", hash)) return false;
      std::optional<std::string_view> h = Scalar(hash);
      if (!h) return false;
      if (known_ != nullptr) {
        if (previous && !NaturalKeyLess(*previous, key)) return false;
        previous = key;
        if (!(*known_)(key)) {
          missing.emplace_back(std::string(key), LockEntry{std::string(*h)});
        }
      } else if (!lf.entries.try_emplace(std::string(key), LockEntry{std::string(*h)}).second) {
        return false;
      }
      more = Next(line);
    }
    return !more || !line.starts_with(' ');
  }

  std::string_view text_;
  const HoldsKeyInOrder* known_;
  // Whether the keys of the source files are kept (else checked and passed over).
  const bool keep_lists_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<Lockfile> ReadWrittenLayout(std::string_view bytes, SourceFileLists lists) {
  return LayoutReader(bytes, nullptr, lists == SourceFileLists::kKept).Read();
}

std::optional<std::vector<std::pair<std::string, LockEntry>>> ReadEntriesMissingFrom(
    std::string_view bytes, const HoldsKeyInOrder& holds) {
  LayoutReader reader(bytes, &holds);
  std::optional<Lockfile> header = reader.Read();
  if (!header || header->version != kVersion) return std::nullopt;
  return std::move(reader.missing);
}

}  // namespace velkorin::lockfile
