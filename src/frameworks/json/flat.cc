#include "frameworks/json/flat.h"

#include <algorithm>
#include <deque>
#include <unordered_set>
#include <vector>

#include "frameworks/json/parse.h"
#include "platform/json_tokens.h"
#include "platform/strings.h"

namespace velkorin::frameworks {

namespace {

constexpr std::string_view kBOM = "\xef\xbb\xbf";

// A strict recursive-descent reader of one JSON text that reports every dotted path of the
// objects outside arrays to `Sink::Add(path, key, kind, raw)` (`key`: the member's own name,
// decoded; empty for the root); Add returns false to stop the scan.
template <typename Sink>
class Scanner {
 public:
  Scanner(std::string_view text, Sink& sink, char separator)
      : tokens_(text),
        sink_(sink),
        separator_(separator),
        keys_(static_cast<size_t>(kMaxJSONDepth)) {}

  // Whether the whole text was read; on a syntax error `error()` tells what and where (a stop
  // asked for by the sink leaves no error).
  // With `first_value_only`, whatever follows the first value is not read.
  bool Run(bool first_value_only = false) {
    if (tokens_.text().starts_with(kBOM)) tokens_.Seek(kBOM.size());
    tokens_.SkipSpace();
    if (!Value(1, true)) return false;
    if (first_value_only) return true;
    tokens_.SkipSpace();
    if (!tokens_.AtEnd()) return Fail("text after the top-level value");
    return true;
  }

  const std::optional<clierror::Error>& error() const { return error_; }

 private:
  bool Fail(std::string_view reason) {
    const std::string_view text = tokens_.text();
    size_t line = 1, column = 1;
    for (size_t i = 0; i < tokens_.pos() && i < text.size(); ++i) {
      if (text[i] == '\n') {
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
  bool TokenFailed() { return Fail(tokens_.failure()); }

  bool Add(FlatJSONLeaf::Kind kind, std::string_view raw) {
    return sink_.Add(path_, key_, key_offset_, kind, raw);
  }

  // `flat`: the value stands outside any array, so it (and its members) belong to the view.
  bool Value(int depth, bool flat) {
    if (tokens_.AtEnd()) return Fail("unexpected end of input");
    const size_t start = tokens_.pos();
    switch (tokens_.text()[start]) {
      case '{':
        return Object(depth, flat);
      case '[':
        if (!Array(depth)) return false;
        break;
      case '"': {
        std::string_view raw;
        bool escaped = false;
        if (!tokens_.ReadString(raw, escaped)) return TokenFailed();
        return !flat || Add(FlatJSONLeaf::Kind::kString, raw);
      }
      case 't':
        if (!tokens_.ReadLiteral("true")) return TokenFailed();
        break;
      case 'f':
        if (!tokens_.ReadLiteral("false")) return TokenFailed();
        break;
      case 'n':
        if (!tokens_.ReadLiteral("null")) return TokenFailed();
        break;
      default:
        if (!tokens_.ReadNumber()) return TokenFailed();
        break;
    }
    return !flat ||
           Add(FlatJSONLeaf::Kind::kOther, tokens_.text().substr(start, tokens_.pos() - start));
  }

  bool Object(int depth, bool flat) {
    if (depth > kMaxJSONDepth) {
      error_ =
          clierror::Plain("JSON nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels");
      return false;
    }
    if (flat && !Add(FlatJSONLeaf::Kind::kObject, {})) return false;
    tokens_.Take('{');
    tokens_.SkipSpace();
    if (tokens_.Take('}')) return true;
    // The names of this object, checked for repeats when it closes; the lists are kept per
    // depth and reused, so reading a large file allocates little.
    std::vector<std::string_view>& keys = keys_[static_cast<size_t>(depth) - 1];
    keys.clear();
    std::string key;
    while (true) {
      if (!tokens_.At('"')) return Fail("expected a member name");
      const size_t key_offset = tokens_.pos();
      std::string_view raw;
      bool escaped = false;
      if (!tokens_.ReadString(raw, escaped)) return TokenFailed();
      if (escaped) {
        key.clear();
        platform::DecodeJSONString(raw, key);
        keys.push_back(decoded_keys_.emplace_back(key));
      } else {
        key.assign(raw);
        keys.push_back(raw);
      }
      tokens_.SkipSpace();
      if (!tokens_.Take(':')) return Fail("expected ':' after a name");
      tokens_.SkipSpace();
      const size_t saved = path_.size();
      if (flat) {
        // Dotted paths join as the readers join them (an empty prefix adds no dot); other
        // separators keep every level, so a path names one member.
        if (depth > 1 && (separator_ != '.' || !path_.empty())) path_ += separator_;
        path_ += key;
        key_ = key;
        key_offset_ = key_offset;
      }
      const bool ok = Value(depth + 1, flat);
      path_.resize(saved);
      if (!ok) return false;
      tokens_.SkipSpace();
      if (tokens_.Take(',')) {
        tokens_.SkipSpace();
        continue;
      }
      if (tokens_.Take('}')) return UniqueKeys(keys);
      return Fail("expected ',' or '}' in an object");
    }
  }

  // The smallest name given twice is reported. Small objects are checked pair by pair, large
  // ones through a hash set (reused), so that the check stays linear.
  bool UniqueKeys(std::vector<std::string_view>& keys) {
    std::optional<std::string_view> repeat;
    auto found = [&](std::string_view k) {
      if (!repeat || k < *repeat) repeat = k;
    };
    if (keys.size() <= 16) {
      for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t j = i + 1; j < keys.size(); ++j) {
          if (keys[i] == keys[j]) found(keys[i]);
        }
      }
    } else {
      seen_.clear();
      seen_.reserve(keys.size());
      for (std::string_view k : keys) {
        if (!seen_.insert(k).second) found(k);
      }
    }
    if (!repeat) return true;
    error_ = clierror::Plain("duplicate key " + platform::Quote(*repeat) + " in JSON object");
    return false;
  }

  bool Array(int depth) {
    if (depth > kMaxJSONDepth) {
      error_ =
          clierror::Plain("JSON nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels");
      return false;
    }
    tokens_.Take('[');
    tokens_.SkipSpace();
    if (tokens_.Take(']')) return true;
    while (true) {
      if (!Value(depth + 1, false)) return false;
      tokens_.SkipSpace();
      if (tokens_.Take(',')) {
        tokens_.SkipSpace();
        continue;
      }
      if (tokens_.Take(']')) return true;
      return Fail("expected ',' or ']' in an array");
    }
  }

  platform::JSONTokens tokens_;
  Sink& sink_;
  char separator_;
  std::string path_;
  std::string_view key_;   // the name of the member being read
  size_t key_offset_ = 0;  // where its name starts
  std::vector<std::vector<std::string_view>> keys_;
  std::unordered_set<std::string_view> seen_;
  std::deque<std::string> decoded_keys_;  // names written with escapes, decoded
  std::optional<clierror::Error> error_;
};

struct BuildSink {
  FlatJSON& view;
  bool Add(const std::string& path, std::string_view, size_t, FlatJSONLeaf::Kind kind,
           std::string_view raw) {
    auto it = view.paths.find(path);
    if (it != view.paths.end()) {
      ++it->second.count;
    } else {
      view.paths.emplace(view.Keep(path), FlatJSONLeaf{kind, raw, 1});
    }
    return true;
  }
};

struct MatchSink {
  const FlatJSON& expected;
  size_t matched = 0;
  bool Add(const std::string& path, std::string_view, size_t, FlatJSONLeaf::Kind kind,
           std::string_view raw) {
    auto it = expected.paths.find(path);
    if (it == expected.paths.end() || it->second.kind != kind || it->second.raw != raw) {
      return false;
    }
    if (++it->second.seen > it->second.count) return false;
    ++matched;
    return true;
  }
};

struct VisitSink {
  const FlatJSONVisitor& visit;
  bool Add(const std::string& path, std::string_view key, size_t key_offset,
           FlatJSONLeaf::Kind kind, std::string_view raw) {
    return visit(path, key, key_offset, kind, raw);
  }
};

}  // namespace

void FlatJSON::SetString(std::string_view path, std::string_view raw) {
  const FlatJSONLeaf leaf{FlatJSONLeaf::Kind::kString, Keep(raw), 1};
  if (auto it = paths.find(path); it != paths.end()) {
    it->second = leaf;
  } else {
    paths.emplace(Keep(path), leaf);
  }
}

void FlatJSON::AddObject(std::string_view path) {
  if (!paths.contains(path)) paths.emplace(Keep(path), FlatJSONLeaf{});
}

clierror::Result<FlatJSON> ScanFlatJSON(std::string_view text, char separator) {
  FlatJSON view;
  view.separator = separator;
  // About one path per line in the usual layout.
  view.paths.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  BuildSink sink{view};
  Scanner<BuildSink> scanner(text, sink, separator);
  if (!scanner.Run()) return clierror::Fail(*scanner.error());
  return view;
}

clierror::Status VisitFlatJSON(std::string_view text, const FlatJSONVisitor& visit,
                               bool first_value_only, char separator) {
  VisitSink sink{visit};
  Scanner<VisitSink> scanner(text, sink, separator);
  if (scanner.Run(first_value_only)) return {};
  if (scanner.error()) return clierror::Fail(*scanner.error());
  return clierror::Fail(clierror::Plain("stopped"));
}

bool MatchesFlatJSON(std::string_view text, const FlatJSON& expected) {
  size_t total = 0;
  for (const auto& [path, leaf] : expected.paths) {
    leaf.seen = 0;
    total += static_cast<size_t>(leaf.count);
  }
  MatchSink sink{expected};
  Scanner<MatchSink> scanner(text, sink, expected.separator);
  return scanner.Run() && sink.matched == total;
}

}  // namespace velkorin::frameworks
