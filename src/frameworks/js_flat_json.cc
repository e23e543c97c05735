/*
 * Flattens JSON text into a view that maps dotted paths to leaves, and tests whether another text
 * yields the same view. Both jobs run the one `Scanner`, which walks the text once and hands each
 * path to a sink: `BuildSink` fills the view, while `MatchSink` compares against a finished one
 * and stops at the first difference. Leaves from a scan are slices of the scanned text, so that
 * text must outlive the view; paths, and strings set later, are copied into chunks the view owns.
 * Values are compared by spelling, not meaning, while member order and spacing outside arrays do
 * not count.
 */
#include "frameworks/js_flat_json.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "frameworks/json_parse.h"
#include "platform/strings.h"

namespace velkorin::frameworks {

namespace {

constexpr std::string_view kBOM = "\xef\xbb\xbf";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A strict recursive-descent reader of one JSON text that reports every dotted path of the
// objects outside arrays to `Sink::Add(path, kind, raw)`; Add returns false to stop the scan.
template <typename Sink>
class Scanner {
 public:
  // `keys_` gets its full size here and is never resized, because `Object` holds a reference to
  // one of its lists while nested objects use others.
  Scanner(std::string_view text, Sink& sink)
      : text_(text), sink_(sink), keys_(static_cast<size_t>(kMaxJSONDepth)) {}

  // Whether the whole text was read; on a syntax error `error()` tells what and where (a stop
  // asked for by the sink leaves no error).
  bool Run() {
    if (text_.starts_with(kBOM)) pos_ = kBOM.size();
    SkipSpace();
    if (!Value(1, true)) return false;
    SkipSpace();
    if (pos_ != text_.size()) return Fail("text after the top-level value");
    return true;
  }

  const std::optional<clierror::Error>& error() const { return error_; }

 private:
  bool Fail(std::string_view reason) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = clierror::Plain("invalid JSON at line " + std::to_string(line) + ", column " +
                             std::to_string(column) + ": " + std::string(reason));
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool Add(FlatJSONLeaf::Kind kind, std::string_view raw) { return sink_.Add(path_, kind, raw); }

  // `flat`: the value stands outside any array, so it (and its members) belong to the view.
  bool Value(int depth, bool flat) {
    if (pos_ >= text_.size()) return Fail("unexpected end of input");
    const size_t start = pos_;
    switch (text_[pos_]) {
      case '{':
        // No `Add` follows here because `Object` reports itself before its members.
        return Object(depth, flat);
      case '[':
        if (!Array(depth)) return false;
        break;
      case '"': {
        std::string_view raw;
        if (!String(raw, nullptr)) return false;
        return !flat || Add(FlatJSONLeaf::Kind::kString, raw);
      }
      case 't':
        if (!Literal("true")) return false;
        break;
      case 'f':
        if (!Literal("false")) return false;
        break;
      case 'n':
        if (!Literal("null")) return false;
        break;
      default:
        if (!Number()) return false;
        break;
    }
    // The slice runs from the first character of the value to `pos_`, so an array is one leaf
    // holding its whole text, and `[1,2]` differs from `[1, 2]`. Numbers likewise keep their
    // spelling: `1.0` is not `1.00`.
    return !flat || Add(FlatJSONLeaf::Kind::kOther, text_.substr(start, pos_ - start));
  }

  bool Object(int depth, bool flat) {
    // The limit bounds the recursion and also keeps the `depth - 1` index into `keys_` in range.
    if (depth > kMaxJSONDepth) {
      error_ =
          clierror::Plain("JSON nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels");
      return false;
    }
    if (flat && !Add(FlatJSONLeaf::Kind::kObject, {})) return false;
    ++pos_;  // {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // The names of this object, checked for repeats when it closes; the lists are kept per
    // depth and reused, so reading a large file allocates little.
    std::vector<std::string_view>& keys = keys_[static_cast<size_t>(depth) - 1];
    keys.clear();
    std::string key;
    while (true) {
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a member name");
      std::string_view raw;
      bool escaped = false;
      if (!String(raw, &key, &escaped)) return false;
      keys.push_back(escaped ? decoded_keys_.emplace_back(key) : raw);
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("expected ':' after a name");
      ++pos_;
      SkipSpace();
      const size_t saved = path_.size();
      // For `{"a":{"b":1}}` the sink gets the empty path for the root, then `a`, then `a.b`.
      // Inside arrays `path_` is left alone, as nothing there is reported.
      if (flat) {
        if (!path_.empty()) path_ += '.';
        path_ += key;
      }
      const bool ok = Value(depth + 1, flat);
      // Cuts the path back to this object's own before the next member appends its name.
      path_.resize(saved);
      if (!ok) return false;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        SkipSpace();
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return UniqueKeys(keys);
      }
      return Fail("expected ',' or '}' in an object");
    }
  }

  // Sorting puts equal names side by side, so one pass finds a repeat. Reordering the list is
  // harmless because the object is already closed.
  bool UniqueKeys(std::vector<std::string_view>& keys) {
    std::sort(keys.begin(), keys.end());
    auto repeat = std::adjacent_find(keys.begin(), keys.end());
    if (repeat == keys.end()) return true;
    error_ = clierror::Plain("duplicate key " + platform::Quote(*repeat) + " in JSON object");
    return false;
  }

  bool Array(int depth) {
    if (depth > kMaxJSONDepth) {
      error_ =
          clierror::Plain("JSON nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels");
      return false;
    }
    ++pos_;  // [
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      // Passing false keeps everything below an array out of the sink, yet the syntax, depth and
      // duplicate-name checks still apply there.
      if (!Value(depth + 1, false)) return false;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        SkipSpace();
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Fail("expected ',' or ']' in an array");
    }
  }

  // A string token at pos_: its text between the quotes, and its decoded text when asked for.
  bool String(std::string_view& raw, std::string* decoded, bool* escaped = nullptr) {
    // On entry `pos_` is at the opening quote, which the callers have checked.
    const size_t start = ++pos_;
    bool escapes = false;
    while (true) {
      if (pos_ >= text_.size()) return Fail("unterminated string");
      // Unsigned, because with a signed `char` the bytes from 0x80 up would be negative and fall
      // under the control character test.
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') break;
      if (c < 0x20) return Fail("control character in a string");
      if (c == '\\') {
        escapes = true;
        if (pos_ + 1 >= text_.size()) return Fail("unterminated string");
        const char e = text_[pos_ + 1];
        if (e == 'u') {
          for (size_t k = 2; k < 6; ++k) {
            if (pos_ + k >= text_.size() || HexValue(text_[pos_ + k]) < 0) {
              return Fail("invalid \\u escape");
            }
          }
          pos_ += 6;
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
            e != 't') {
          return Fail("invalid escape");
        }
        // Skipping both characters keeps an escaped quote from ending the string.
        pos_ += 2;
        continue;
      }
      if (c >= 0x80) {
        size_t len = 0;
        if (platform::DecodeUtf8(text_, pos_, len) < 0) return Fail("invalid UTF-8 in a string");
        pos_ += len;
        continue;
      }
      ++pos_;
    }
    raw = text_.substr(start, pos_ - start);
    ++pos_;  // closing quote
    if (escaped != nullptr) *escaped = escapes;
    if (decoded != nullptr) {
      if (escapes) {
        *decoded = Decode(raw);
      } else {
        decoded->assign(raw);
      }
    }
    return true;
  }

  // The text of a string whose escapes are known to be well formed.
  static std::string Decode(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        out += raw[i];
        continue;
      }
      const char e = raw[++i];
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto hex4 = [&](size_t at) {
            unsigned v = 0;
            for (size_t k = 0; k < 4; ++k)
              v = v * 16 + static_cast<unsigned>(HexValue(raw[at + k]));
            return v;
          };
          unsigned cp = hex4(i + 1);
          i += 4;  // at the last digit
          if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < raw.size() && raw[i + 1] == '\\' &&
              raw[i + 2] == 'u') {
            const unsigned low = hex4(i + 3);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              i += 6;
            }
          }
          // A lone surrogate names no character; it reads as the replacement character.
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          platform::AppendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:  // " \ /
          out += e;
          break;
      }
    }
    return out;
  }

  bool Literal(std::string_view word) {
    // Only the word itself is checked; in `truex` the `x` is left for the caller to reject.
    if (text_.substr(pos_, word.size()) != word) return Fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool Number() {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // A leading zero ends the integer part, so `012` reads as `0` and the caller then fails on the
    // `1`.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      // Points the error at the start of the value, also when a lone `-` was already consumed.
      pos_ = start;
      return Fail("unexpected character");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return Fail("invalid number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return Fail("invalid number");
    }
    return true;
  }

  std::string_view text_;
  Sink& sink_;
  size_t pos_ = 0;
  std::string path_;
  std::vector<std::vector<std::string_view>> keys_;
  std::deque<std::string> decoded_keys_;  // names written with escapes, decoded
  std::optional<clierror::Error> error_;
};

struct BuildSink {
  FlatJSON& view;
  bool Add(const std::string& path, FlatJSONLeaf::Kind kind, std::string_view raw) {
    auto it = view.paths.find(path);
    // One path can come up twice without a duplicate key, as in `{"a.b":1,"a":{"b":1}}`. The first
    // leaf's kind and text stay and the count becomes 2.
    if (it != view.paths.end()) {
      ++it->second.count;
    } else {
      // The path is copied because the scanner keeps changing the buffer behind it; `raw` is
      // stored as a view of the scanned text.
      view.paths.emplace(view.Keep(path), FlatJSONLeaf{kind, raw, 1});
    }
    return true;
  }
};

struct MatchSink {
  const FlatJSON& expected;
  size_t matched = 0;
  bool Add(const std::string& path, FlatJSONLeaf::Kind kind, std::string_view raw) {
    auto it = expected.paths.find(path);
    if (it == expected.paths.end() || it->second.kind != kind || it->second.raw != raw) {
      return false;
    }
    // Caps each path at its expected count, so `matched` can reach the total only if every path
    // came up exactly as often as expected.
    if (++it->second.seen > it->second.count) return false;
    ++matched;
    return true;
  }
};

}  // namespace

// Copies text into storage whose address never changes: a full chunk is left as it is and a new
// one started, so earlier views stay valid. With 65,500 bytes used of 65,536, a 100-byte text
// opens a new chunk and the last 36 bytes go unused; a text over 64 KiB gets a chunk of its own
// size.
std::string_view FlatJSON::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (chunk_used_ + text.size() > chunk_size_) {
    chunk_size_ = std::max<size_t>(64 * 1024, text.size());
    chunks_.push_back(std::make_unique<char[]>(chunk_size_));
    chunk_used_ = 0;
  }
  char* at = chunks_.back().get() + chunk_used_;
  std::copy(text.begin(), text.end(), at);
  chunk_used_ += text.size();
  return std::string_view(at, text.size());
}

// `raw` must be spelled as it would stand between the quotes in JSON, escapes included, since
// matching compares it with undecoded text. An existing entry is replaced whatever its kind, and
// its count returns to 1.
void FlatJSON::SetString(std::string_view path, std::string_view raw) {
  const FlatJSONLeaf leaf{FlatJSONLeaf::Kind::kString, Keep(raw), 1};
  if (auto it = paths.find(path); it != paths.end()) {
    it->second = leaf;
  } else {
    paths.emplace(Keep(path), leaf);
  }
}

// Leaves an existing entry untouched, even if it is not an object, and adds no parent paths.
void FlatJSON::AddObject(std::string_view path) {
  if (!paths.contains(path)) paths.emplace(Keep(path), FlatJSONLeaf{});
}

clierror::Result<FlatJSON> ScanFlatJSON(std::string_view text) {
  FlatJSON view;
  // About one path per line in the usual layout.
  view.paths.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  BuildSink sink{view};
  Scanner<BuildSink> scanner(text, sink);
  // `BuildSink::Add` never stops the scan, so a failed run always has an error to dereference.
  if (!scanner.Run()) return clierror::Fail(*scanner.error());
  return view;
}

bool MatchesFlatJSON(std::string_view text, const FlatJSON& expected) {
  size_t total = 0;
  for (const auto& [path, leaf] : expected.paths) {
    // The `seen` counters live in the shared view and are reset on each call, so two matches
    // against one view must not overlap.
    leaf.seen = 0;
    total += static_cast<size_t>(leaf.count);
  }
  MatchSink sink{expected};
  Scanner<MatchSink> scanner(text, sink);
  // A completed scan shows that nothing was extra or different; the total shows that nothing was
  // missing. Invalid JSON simply gives false.
  return scanner.Run() && sink.matched == total;
}

}  // namespace velkorin::frameworks
