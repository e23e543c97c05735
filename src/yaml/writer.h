// A small YAML emitter for the files the program writes (project configuration, lockfile,
// credentials record). Reading stays with yaml-cpp; this writer exists because yaml-cpp leaves
// strings such as `no`, `yes` or `1.0` unquoted, which every YAML 1.1 reader then takes for a
// boolean or a number ("no" is the Norwegian language code).
//
// Output rules:
//  - Block style. Mapping entries are "key: value" lines; a non-empty nested mapping or sequence
//    under a key starts on the next line, indented by `indent` (4 by default) more than the key.
//    Sequence items are "- value"; a collection inside a sequence item starts on the item's line
//    ("- key: v", "- - x") and continues two columns right of the "-".
//  - An empty mapping is written "{}" and an empty sequence "[]", on the line of their key/item.
//  - A string is written plain when no YAML 1.1 or 1.2 reader could take it for anything else
//    (see CanWritePlain); otherwise double-quoted on one line: \" \\ \0 \a \b \t \n \v \f \r
//    \e \L \P, and \xNN or \uNNNN for other control characters, C1 controls (NEL as \x85:
//    yaml-cpp misreads \N), U+FEFF, U+FFFE and U+FFFF; everything else is kept as UTF-8.
//    Integers and booleans are written plain.
//  - Keys follow the string rule and are written in the order given (sort them first with
//    NaturalKeyLess where the format asks for it); a key longer than 1000 bytes is written as
//    an explicit "? key" / ": value" pair (readers limit implicit keys to 1024 characters).
//  - No document marker, no comments, no anchors or tags; the document ends with a line break.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"

namespace velkorin::yaml {

/// How a string scalar is written.
enum class ScalarStyle {
  kAuto,          // plain when safe, else double-quoted
  kDoubleQuoted,  // always double-quoted
};

/// Whether `text` reads back as the same string when written plain, in block context, by YAML
/// 1.1 readers (PyYAML, yaml-cpp, libyaml) and YAML 1.2 readers alike. Expects valid UTF-8.
bool CanWritePlain(std::string_view text);

/// `text` as a YAML double-quoted scalar: `"` and `\` escaped, control and non-printable
/// characters, line and paragraph separators and the byte-order mark written as escapes.
/// Expects valid UTF-8.
std::string DoubleQuote(std::string_view text);

/// `text` as a YAML scalar: plain when CanWritePlain holds, else DoubleQuote.
std::string FormatScalar(std::string_view text);

/// Append DoubleQuote or FormatScalar of `text` to `out`.
void AppendDoubleQuoted(std::string& out, std::string_view text);
void AppendScalar(std::string& out, std::string_view text);

/// The order in which mapping keys that come from a map are written (the writers of the
/// lockfile and of the credentials sort their keys with it): character by character; at the
/// first difference two letters compare by code point; a letter against another character
/// comes first after a digit, last otherwise; else the runs of digits there compare as numbers
/// (the shorter run first when equal, then by code point). A prefix comes first ("a2" < "a10").
bool NaturalKeyLess(std::string_view a, std::string_view b);

/// Writes one YAML document event by event: Begin/End of mappings and sequences, Key before
/// each mapping value, and scalars. Misuse (a value without a key, unbalanced End, a second
/// root) and strings that are not valid UTF-8 are reported by Finish.
class Writer {
 public:
  /// `indent` is the step of nested collections under a key (at least 2).
  explicit Writer(int indent = 4);

  void BeginMapping();
  void EndMapping();
  void BeginSequence();
  void EndSequence();
  /// The key of the next mapping value.
  void Key(std::string_view key);
  void String(std::string_view value, ScalarStyle style = ScalarStyle::kAuto);
  void Integer(int64_t value);
  void Bool(bool value);
  /// Shorthands for Key followed by a scalar.
  void StringEntry(std::string_view key, std::string_view value,
                   ScalarStyle style = ScalarStyle::kAuto);
  void IntegerEntry(std::string_view key, int64_t value);

  /// Makes room for a document of about `bytes` bytes, sparing the copies of a growing text.
  void Reserve(size_t bytes);

  /// The bytes of text written since the writer started or last handed its text over.
  size_t written_size() const { return out_.size(); }
  /// Hands the text written so far to `sink` and forgets it, keeping its room, so that a long
  /// document can go out piece by piece (Finish gives the rest). Between values only: while a
  /// key waits for its value, or after an error, nothing is handed over. Gives what `sink` gave,
  /// or true when nothing was handed over.
  bool HandOver(const std::function<bool(std::string_view)>& sink);

  /// The document text, or the first error met while writing it.
  clierror::Result<std::string> Finish();

 private:
  enum class Kind { kMapping, kSequence };
  struct Frame {
    Kind kind;
    size_t indent = 0;                // column of this collection's entries after the first
    size_t count = 0;                 // entries started so far
    bool header_open = false;         // "key:" or "-" was written; "\n", " " or "{}"/"[]" follows
    bool inline_first = false;        // the first entry continues the line of its "-"
    bool key_pending = false;         // a key was written and waits for its value
    size_t key_at = 0, key_size = 0;  // where that key's text is in the output
  };

  void Begin(Kind kind);
  void End(Kind kind);
  void StartEntry(Frame& frame);
  bool StartValue();
  bool Usable();
  void SetError(std::string text);

  size_t indent_;
  std::string out_;
  std::vector<Frame> frames_;
  bool root_written_ = false;
  std::optional<clierror::Error> error_;
};

}  // namespace velkorin::yaml
