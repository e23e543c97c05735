// The quick reader of go-i18n message files (messages.h); its twin, the document reader, is
// DecodeGoI18nFile (adapter.h).
#include <iterator>

#include "frameworks/goi18n/adapter.h"
#include "frameworks/goi18n/messages.h"
#include "frameworks/json/catalog_files.h"
#include "platform/json_tokens.h"

namespace velkorin::frameworks::goi18n {

namespace {

constexpr std::string_view kBOM = "\xef\xbb\xbf";

// How deep the value of a member the reader does not use may nest. The document reader allows
// far more (kMaxJSONDepth), so every value within this limit is one it reads too.
constexpr size_t kMaxSkippedDepth = 32;

// Numbers of more digits than this may overflow to infinity, which the document reader refuses.
constexpr size_t kMaxNumberLength = 300;

// The entries of a file, as ExtractFromFile gives them.
struct EntryList {
  const model::SparseText path;  // one copy of the path for every entry
  const GoI18nLineMap& lines;
  EntryDetail detail;
  std::vector<StringEntry> entries;

  void Reserve(size_t bytes) {
    // The tool's own files take about 140 bytes a message; room that is never touched costs
    // little, growing the list costs a copy of it.
    entries.reserve(bytes / 64);
  }
  void Add(GoI18nMessage& message) { AppendGoI18nEntries(message, path, lines, detail, entries); }
};

// The ids CollectExistingKeysFromFile adds for those entries: their texts are never blank and
// they have no plural variable or array position, so each id is the key, or "key.form".
struct KeySink {
  ExistingKeys& keys;
  std::string id{};  // the id being made, its room kept from one message to the next

  void Reserve(size_t bytes) { keys.reserve(keys.size() + bytes / 128); }
  void Add(GoI18nMessage& message) {
    ForEachGoI18nText(message, [&](const std::string&, int form) {
      if (form < 0) {
        keys.insert(message.id);
        return;
      }
      id.assign(message.id).append(".").append(kGoI18nPluralForms[static_cast<size_t>(form)]);
      keys.insert(id);
    });
  }
};

// The reader behind the quick functions of the header. It takes the subset of JSON on which
// its result is beyond doubt the document reader's and hands each message to
// `Sink::Add(message)` as soon as it is read. Every method returns false where it gives up,
// and the caller then leaves the file to the document reader.
//
// The document reader keeps the first place and the last value of a repeated member name, so
// that a message naming "id", "ID" and "id" again reads "ID"'s text; rather than model that,
// a field named twice with the same spelling makes the reader give up. Other spellings of a
// field are read in turn as the document reader reads them: the last id or description that
// is not null wins, and the last translation.
template <typename Sink>
class QuickReader {
 public:
  QuickReader(std::string_view text, Sink& sink) : tokens_(text), sink_(sink) {}

  bool Read() {
    std::string_view text = tokens_.text();
    if (text.starts_with(kBOM)) tokens_.Seek(kBOM.size());
    tokens_.SkipSpace();
    if (tokens_.At('n')) {
      // A file holding null holds no message; whatever follows the first value is never read,
      // and where that value ends is FirstJSONValue's to say.
      text = FirstJSONValue(text);
      return tokens_.ReadLiteral("null") && tokens_.pos() == text.size();
    }
    if (!tokens_.Take('[')) return false;
    sink_.Reserve(text.size());
    tokens_.SkipSpace();
    if (tokens_.Take(']')) return true;
    while (true) {
      tokens_.SkipSpace();
      // A null element, or any other that is no object, is an error of the document reader.
      if (!tokens_.Take('{') || !Message()) return false;
      tokens_.SkipSpace();
      if (tokens_.Take(',')) continue;
      return tokens_.Take(']');
    }
  }

 private:
  // The members of a message object after its "{"; the message goes to the sink.
  bool Message() {
    message_.id.clear();
    message_.description.clear();
    bool translated = false;
    message_names_.clear();
    tokens_.SkipSpace();
    if (!tokens_.Take('}')) {
      while (true) {
        std::string_view name;
        if (!Name(name)) return false;
        if (SameGoI18nFieldName(name, "id")) {
          if (!FirstSpelling(message_names_, name) || !NullableText(&message_.id)) return false;
        } else if (SameGoI18nFieldName(name, "description")) {
          if (!FirstSpelling(message_names_, name) || !NullableText(&message_.description)) {
            return false;
          }
        } else if (SameGoI18nFieldName(name, "translation")) {
          if (!FirstSpelling(message_names_, name) || !Translation()) return false;
          translated = true;
        } else if (!SkipValue()) {
          return false;
        }
        tokens_.SkipSpace();
        if (tokens_.Take(',')) continue;
        if (tokens_.Take('}')) break;
        return false;
      }
    }
    // Without a translation: "translation is neither a string nor a valid plural object".
    if (!translated) return false;
    sink_.Add(message_);
    return true;
  }

  // The value of a "translation" member: a string, null (an empty text) or a plural object.
  // Only the last such member of a message counts, as in the document reader.
  bool Translation() {
    message_.plural = tokens_.Take('{');
    if (message_.plural) return PluralForms();
    message_.text.clear();
    return NullableText(&message_.text);
  }

  // The members of a plural object after its "{": the forms, by any spelling, are strings or
  // null (which leaves the form as it was); other members may be anything.
  bool PluralForms() {
    for (std::string& form : message_.forms) form.clear();
    form_names_.clear();
    tokens_.SkipSpace();
    if (tokens_.Take('}')) return true;
    while (true) {
      std::string_view name;
      if (!Name(name)) return false;
      size_t f = 0;
      while (f < std::size(kGoI18nPluralForms) &&
             !SameGoI18nFieldName(name, kGoI18nPluralForms[f])) {
        ++f;
      }
      if (f < std::size(kGoI18nPluralForms)) {
        if (!FirstSpelling(form_names_, name) || !NullableText(&message_.forms[f])) return false;
      } else if (!SkipValue()) {
        return false;
      }
      tokens_.SkipSpace();
      if (tokens_.Take(',')) continue;
      return tokens_.Take('}');
    }
  }

  // A member name and its ":", white space before and after; `name` is decoded and stays valid
  // until the next name is read.
  bool Name(std::string_view& name) {
    tokens_.SkipSpace();
    std::string_view raw;
    bool escaped = false;
    if (!tokens_.At('"') || !tokens_.ReadString(raw, escaped)) return false;
    if (escaped) {
      name_.clear();
      if (!platform::DecodeJSONString(raw, name_)) return false;
      name = name_;
    } else {
      name = raw;
    }
    tokens_.SkipSpace();
    if (!tokens_.Take(':')) return false;
    tokens_.SkipSpace();
    return true;
  }

  // Whether `name` is not among the field names of its object read so far (and notes it).
  static bool FirstSpelling(std::vector<std::string>& seen, std::string_view name) {
    for (const std::string& s : seen) {
      if (s == name) return false;
    }
    seen.emplace_back(name);
    return true;
  }

  // A string value, decoded into `out`, or null, which leaves `out` as it was. Anything else is
  // a type error of the document reader.
  bool NullableText(std::string* out) {
    if (!tokens_.At('"')) return tokens_.ReadLiteral("null");
    std::string_view raw;
    bool escaped = false;
    if (!tokens_.ReadString(raw, escaped)) return false;
    if (!escaped) {
      out->assign(raw);
      return true;
    }
    out->clear();
    return platform::DecodeJSONString(raw, *out);
  }

  // Steps over a value of a member the reader does not use, which must be valid all the same;
  // nested objects and arrays are followed on a stack of their own, not by recursion.
  bool SkipValue() {
    bool in_object[kMaxSkippedDepth];
    size_t depth = 0;
    while (true) {
      // At the start of a value.
      tokens_.SkipSpace();
      const bool object = tokens_.At('{');
      if (object || tokens_.At('[')) {
        if (depth == kMaxSkippedDepth) return false;
        tokens_.Seek(tokens_.pos() + 1);
        tokens_.SkipSpace();
        if (!tokens_.Take(object ? '}' : ']')) {
          in_object[depth++] = object;
          if (object && !SkipName()) return false;
          continue;
        }
      } else if (!SkipScalar()) {
        return false;
      }
      // After a value: close what ends here, then go on with the next member or item.
      while (true) {
        if (depth == 0) return true;
        tokens_.SkipSpace();
        const bool in = in_object[depth - 1];
        if (tokens_.Take(',')) {
          if (in && !SkipName()) return false;
          break;
        }
        if (!tokens_.Take(in ? '}' : ']')) return false;
        --depth;
      }
    }
  }

  bool SkipName() {
    std::string_view name;
    return Name(name);
  }

  bool SkipScalar() {
    if (tokens_.At('"')) {
      std::string_view raw;
      bool escaped = false;
      if (!tokens_.ReadString(raw, escaped)) return false;
      // The document reader refuses a lone surrogate anywhere.
      scratch_.clear();
      return !escaped || platform::DecodeJSONString(raw, scratch_);
    }
    if (tokens_.At('t')) return tokens_.ReadLiteral("true");
    if (tokens_.At('f')) return tokens_.ReadLiteral("false");
    if (tokens_.At('n')) return tokens_.ReadLiteral("null");
    const size_t start = tokens_.pos();
    bool exponent = false;
    return tokens_.ReadNumber(&exponent) && !exponent && tokens_.pos() - start <= kMaxNumberLength;
  }

  platform::JSONTokens tokens_;
  Sink& sink_;
  GoI18nMessage message_;  // the message being read; its strings keep their room
  // The field names seen in the message and in its plural object.
  std::vector<std::string> message_names_;
  std::vector<std::string> form_names_;
  std::string name_;     // the last member name written with escapes, decoded
  std::string scratch_;  // skipped strings written with escapes, decoded
};

}  // namespace

std::optional<std::vector<StringEntry>> QuickReadGoI18nEntries(const std::string& path,
                                                               std::string_view text,
                                                               const GoI18nLineMap& lines,
                                                               EntryDetail detail) {
  EntryList list{path, lines, detail, {}};
  if (!QuickReader<EntryList>(text, list).Read()) return std::nullopt;
  return std::move(list.entries);
}

bool QuickAddGoI18nKeys(std::string_view text, ExistingKeys& keys) {
  KeySink sink{keys};
  return QuickReader<KeySink>(text, sink).Read();
}

}  // namespace velkorin::frameworks::goi18n
