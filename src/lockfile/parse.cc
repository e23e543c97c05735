// Reading the lockfile with a YAML parser: the events are turned straight into the record (no
// node tree, so large files read quickly), with the type checks of a typed decoder: a value of
// the wrong kind or a key defined twice makes the file invalid. The quick reader of the written
// layout, tried first, is its twin in quick_parse.cc.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

#include "i18n/i18n.h"
#include "lockfile/internal.h"
#include "lockfile/lockfile.h"
#include "platform/strings.h"

namespace velkorin::lockfile {

namespace {

// The integer a plain scalar resolves to, as a YAML decoder into a 64-bit integer reads it:
// decimal, 0x/0o/0b prefixes, a leading 0 for octal, "_" between digits, or a float with an
// integral value.
std::optional<int64_t> ResolveInteger(std::string_view text) {
  // Underscores are dropped wherever they stand, so "1_000" is read as "1000". The sign is then
  // taken off s but stays in plain, which the float attempt further down parses again in full.
  std::string plain;
  for (char c : text) {
    if (c != '_') plain += c;
  }
  std::string_view s = plain;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Covers an empty text and a lone sign; past this point plain has at least one character, so
  // f[0] below is valid.
  if (s.empty()) return std::nullopt;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16, s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) {
    base = 8, s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2, s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0' && s.find_first_not_of("01234567") == std::string::npos) {
    base = 8, s.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // The whole text must be consumed; "1.0" stops at the point and goes on to the float attempt.
  if (ec == std::errc() && end == s.data() + s.size()) {
    if (!negative && magnitude <= static_cast<uint64_t>(INT64_MAX)) {
      return static_cast<int64_t>(magnitude);
    }
    // The negative range reaches one further than the positive one. For -9223372036854775808 the
    // magnitude is 2^63, and subtracting it from 0 in unsigned arithmetic gives the bit pattern of
    // INT64_MIN without signed overflow.
    if (negative && magnitude <= static_cast<uint64_t>(INT64_MAX) + 1) {
      return static_cast<int64_t>(0 - magnitude);
    }
    return std::nullopt;
  }
  if (base != 10) return std::nullopt;
  // A float such as "1.0" or "1e0"; only digits, one point and one exponent are allowed.
  std::string_view f = plain;
  // Without this filter from_chars would also take words such as "inf" and "nan".
  if (f.find_first_not_of("+-.0123456789eE") != std::string_view::npos) return std::nullopt;
  double value = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over; a minus is left for it
  // to read.
  auto [fend, fec] = std::from_chars(f.data() + (f[0] == '+'), f.data() + f.size(), value);
  // "1e0" passes as 1 and "1.5" fails the floor test. The bound lies just below 2^63 (about
  // 9.223e18), so the cast cannot overflow.
  if (fec != std::errc() || fend != f.data() + f.size() || std::floor(value) != value ||
      std::fabs(value) >= 9.2e18) {
    return std::nullopt;
  }
  return static_cast<int64_t>(value);
}

// Fills the Lockfile from parser events, with a stack holding one frame per open container. The
// frame on top decides what the next event means. A type error is recorded and parsing goes on, so
// error() must be checked before the record is used.
class Builder : public YAML::EventHandler {
 public:
  explicit Builder(Lockfile& out) : out_(out) {}

  // The bottom frame; Event reads the top of the stack unconditionally and depends on it being
  // there.
  void OnDocumentStart(const YAML::Mark&) override { stack_.push_back({Kind::kDocument}); }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t) override { Event(Ev::kNull, mark, "", ""); }
  // The alias is still passed to Event after the error, so that it takes up its place as key or
  // value and the alternation of the enclosing mapping is kept.
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
    Fail(mark, "aliases are not supported");
    Event(Ev::kAlias, mark, "", "");
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t,
                const std::string& value) override {
    Event(Ev::kScalar, mark, tag, value);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {
    Event(Ev::kSequence, mark, "", "");
  }
  // Pops without checking, which is right because each sequence or map start pushes exactly one
  // frame, also for values that are rejected or ignored.
  void OnSequenceEnd() override { stack_.pop_back(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {
    Event(Ev::kMap, mark, "", "");
  }
  void OnMapEnd() override { stack_.pop_back(); }

  /// The first type error met, if any.
  const std::optional<std::string>& error() const { return error_; }

 private:
  enum class Kind { kDocument, kRoot, kSourceFiles, kFileList, kEntries, kEntry, kSkip };
  enum class Ev { kNull, kScalar, kAlias, kSequence, kMap };
  // want_key flips between key and value in a mapping. list is set for a kFileList frame and entry
  // for a kEntry frame; both point into the maps of out_, and nothing is inserted into those maps
  // while such a frame is open.
  struct Frame {
    Kind kind;
    bool want_key = true;
    bool skip_value = false;  // the key was unusable; its value is passed over
    std::string key{};
    KeyList* list = nullptr;
    LockEntry* entry = nullptr;
    std::set<std::string> keys{};  // keys seen, for the small mappings
  };

  // Keeps the first error and drops later ones. Marks count lines from 0, hence the added 1. It
  // does not stop the parser, so callers must still open a frame for a container.
  void Fail(const YAML::Mark& mark, const std::string& text) {
    if (!error_) error_ = "line " + std::to_string(mark.line + 1) + ": " + text;
  }

  // Pushes the frame a container event opens (a skipped one when `kind` is kSkip).
  void Open(Ev ev, Kind kind, KeyList* list = nullptr, LockEntry* entry = nullptr) {
    // Scalars, nulls and aliases have no end event, so a frame pushed for them would not be
    // popped.
    if (ev != Ev::kSequence && ev != Ev::kMap) return;
    Frame f{kind};
    f.list = list;
    f.entry = entry;
    stack_.push_back(std::move(f));
  }

  static const char* What(Ev ev) {
    switch (ev) {
      case Ev::kSequence:
        return "a list";
      case Ev::kMap:
        return "a mapping";
      default:
        return "a single value";
    }
  }

  void Event(Ev ev, const YAML::Mark& mark, const std::string& tag, const std::string& value) {
    // This reference points into stack_, and a push may move the frames, so top must not be
    // touched after Open.
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::kSkip:
        Open(ev, Kind::kSkip);
        return;
      case Kind::kDocument:
        // A null document is no error and leaves the record as it was, with version 0.
        if (ev == Ev::kMap) {
          stack_.push_back({Kind::kRoot});
        } else if (ev != Ev::kNull) {
          Fail(mark, std::string("the lockfile is ") + What(ev) + ", not a mapping");
          Open(ev, Kind::kSkip);
        }
        return;
      case Kind::kFileList:
        if (ev == Ev::kScalar) {
          top.list->push_back(value);
        } else if (ev == Ev::kNull) {
          // A null item keeps its place in the list as an empty element.
          top.list->push_back({});
        } else {
          Fail(mark, std::string("a source file's key is ") + What(ev) + ", not a string");
          Open(ev, Kind::kSkip);
        }
        return;
      default:
        break;
    }
    // A mapping: a key, then its value.
    if (top.want_key) {
      top.want_key = false;
      top.skip_value = false;
      if (ev == Ev::kScalar || ev == Ev::kNull || ev == Ev::kAlias) {
        top.key = value;
        // Repeats in the root and in an entry are caught here; those among source files and
        // entries show up below, when try_emplace finds the key taken.
        if ((top.kind == Kind::kRoot || top.kind == Kind::kEntry) &&
            !top.keys.insert(top.key).second) {
          Fail(mark, "mapping key " + platform::Quote(top.key) + " already defined");
        }
        return;
      }
      Fail(mark, "a mapping key is not a single value");
      // Must be set before Open. Once the container used as key has ended, this mapping is on top
      // again and its next event is the value to pass over.
      top.skip_value = true;
      Open(ev, Kind::kSkip);
      return;
    }
    top.want_key = true;
    if (top.skip_value) {
      Open(ev, Kind::kSkip);
      return;
    }
    switch (top.kind) {
      case Kind::kRoot:
        RootValue(ev, mark, tag, value);
        return;
      case Kind::kSourceFiles: {
        // The file is added before its value is looked at, so a null value leaves it in the record
        // with an empty list.
        auto [it, inserted] = out_.source_files.try_emplace(top.key);
        if (!inserted) Fail(mark, "mapping key " + platform::Quote(top.key) + " already defined");
        if (ev == Ev::kSequence) {
          Open(ev, Kind::kFileList, &it->second);
        } else if (ev != Ev::kNull) {
          Fail(mark, "the keys of source file " + platform::Quote(top.key) + " are " + What(ev) +
                         ", not a list");
          Open(ev, Kind::kSkip);
        }
        return;
      }
      case Kind::kEntries: {
        auto [it, inserted] = out_.entries.try_emplace(top.key);
        if (!inserted) Fail(mark, "mapping key " + platform::Quote(top.key) + " already defined");
        if (ev == Ev::kMap) {
          Open(ev, Kind::kEntry, nullptr, &it->second);
        } else if (ev != Ev::kNull) {
          Fail(mark, "entry " + platform::Quote(top.key) + " is " + What(ev) + ", not a mapping");
          Open(ev, Kind::kSkip);
        }
        return;
      }
      case Kind::kEntry:
        // Unknown members of an entry are ignored, whatever their kind.
        if (top.key != "source_hash") {
          Open(ev, Kind::kSkip);
        } else if (ev == Ev::kScalar) {
          top.entry->source_hash = value;
        } else if (ev != Ev::kNull) {
          Fail(mark, std::string("source_hash is ") + What(ev) + ", not a string");
          Open(ev, Kind::kSkip);
        }
        return;
      default:
        return;
    }
  }

  void RootValue(Ev ev, const YAML::Mark& mark, const std::string& tag, const std::string& value) {
    const std::string& key = stack_.back().key;
    if (key == "version") {
      if (ev == Ev::kNull) {
        out_.version = 0;
      } else if (ev == Ev::kScalar && (tag == "?" || tag == "tag:yaml.org,2002:int")) {
        if (auto v = ResolveInteger(value)) {
          out_.version = *v;
        } else {
          Fail(mark, "version " + platform::Quote(value) + " is not an integer");
        }
      } else {
        Fail(mark, std::string("version is ") + (ev == Ev::kScalar ? "a string" : What(ev)) +
                       ", not an integer");
        Open(ev, Kind::kSkip);
      }
    } else if (key == "generated_at") {
      if (ev == Ev::kScalar) {
        out_.generated_at = value;
      } else if (ev != Ev::kNull) {
        Fail(mark, std::string("generated_at is ") + What(ev) + ", not a string");
        Open(ev, Kind::kSkip);
      }
    } else if (key == "source_files" || key == "entries") {
      Kind kind = key == "entries" ? Kind::kEntries : Kind::kSourceFiles;
      if (ev == Ev::kMap) {
        Open(ev, kind);
      } else if (ev != Ev::kNull) {
        Fail(mark, key + " is " + What(ev) + ", not a mapping");
        Open(ev, Kind::kSkip);
      }
    } else {
      Open(ev, Kind::kSkip);  // members this version does not know are ignored
    }
  }

  Lockfile& out_;
  std::vector<Frame> stack_;
  std::optional<std::string> error_;
};

// The parser's text goes into both the translated message and the cause; the path is carried in
// the detail.
clierror::Error InvalidFormat(const std::string& path, const std::string& parser_error) {
  clierror::Error cause = clierror::Plain(parser_error);
  return clierror::WithDetail(i18n::T("lockfile.error.parse_failed") + ": " + parser_error,
                              std::make_shared<InvalidFormatDetail>(path), cause);
}

}  // namespace

clierror::Result<Lockfile> ParseLockfileAsYAML(std::string_view bytes, const std::string& path) {
  Lockfile lf;
  lf.version = 0;  // a missing version reads as 0
  Builder builder(lf);
  try {
    std::istringstream in{std::string(bytes)};
    YAML::Parser parser(in);
    // Reads the first document only. Text without a document produces no events, which leaves
    // version 0 for ParseLockfile to compare.
    parser.HandleNextDocument(builder);
  } catch (const YAML::Exception& e) {
    return clierror::Fail(InvalidFormat(path, e.what()));
  }
  if (builder.error()) return clierror::Fail(InvalidFormat(path, *builder.error()));
  return lf;
}

clierror::Result<Lockfile> ParseLockfile(std::string_view bytes, const std::string& path,
                                         SourceFileLists lists) {
  // An empty result means the layout was not recognised, not that the file is invalid; errors of
  // format come from the full reader.
  std::optional<Lockfile> quick = ReadWrittenLayout(bytes, lists);
  if (!quick) {
    clierror::Result<Lockfile> full = ParseLockfileAsYAML(bytes, path);
    if (!full) return full;
    quick = std::move(*full);
    // The full reader stores the lists regardless, so they are emptied here. The file names stay,
    // as they do in the quick reader, and both paths give the same record.
    if (lists == SourceFileLists::kPassedOver) {
      for (auto& [file, keys] : quick->source_files) keys = KeyList();
    }
  }
  Lockfile& lf = *quick;
  // Checked for both readers alike; a file without a version arrives here as 0.
  if (lf.version != kVersion) {
    return clierror::Fail(clierror::WithDetail(
        i18n::TWithData("lockfile.error.version_mismatch",
                        {{"Got", std::to_string(lf.version)}, {"Want", std::to_string(kVersion)}}),
        std::make_shared<VersionMismatchDetail>(lf.version, kVersion)));
  }
  // lf is a reference into quick, so without the move the record would be copied.
  return std::move(lf);
}

}  // namespace velkorin::lockfile
