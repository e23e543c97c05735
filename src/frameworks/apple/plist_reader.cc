#include "frameworks/apple/plist_reader.h"

#include <expat.h>

#include <climits>
#include <optional>

#include "platform/strings.h"
#include "platform/xml.h"

namespace velkorin::frameworks::apple {
namespace {

using Kind = PlistValue::Kind;

using platform::LocalName;

std::optional<Kind> ValueKind(std::string_view name) {
  if (name == "dict") return Kind::kDict;
  if (name == "array") return Kind::kArray;
  if (name == "string") return Kind::kString;
  if (name == "integer") return Kind::kInteger;
  if (name == "real") return Kind::kReal;
  if (name == "true" || name == "false") return Kind::kBoolean;
  if (name == "date") return Kind::kDate;
  if (name == "data") return Kind::kData;
  return std::nullopt;
}

bool HoldsText(Kind kind) { return kind != Kind::kDict && kind != Kind::kArray; }

// "<name>", for messages.
std::string Tag(std::string_view name) {
  std::string tag = "<";
  tag += name;
  tag += '>';
  return tag;
}

// The tree of a document, built from expat's events; the first problem stops the parse.
class PlistBuilder {
 public:
  clierror::Result<PlistValue> Build(std::string_view text) {
    platform::XMLParser parser = platform::NewXMLParser("UTF-8");
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(
        parser_,
        [](void* self, const XML_Char* name, const XML_Char**) {
          static_cast<PlistBuilder*>(self)->Start(LocalName(name));
        },
        [](void* self, const XML_Char*) { static_cast<PlistBuilder*>(self)->End(); });
    XML_SetCharacterDataHandler(parser_, [](void* self, const XML_Char* s, int len) {
      static_cast<PlistBuilder*>(self)->Text(std::string_view(s, static_cast<size_t>(len)));
    });
    // Entities could make a small file expand without bound, and Apple's reader takes none.
    XML_SetEntityDeclHandler(
        parser_, [](void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                    const XML_Char*, const XML_Char*, const XML_Char*) {
          static_cast<PlistBuilder*>(self)->Stop("entity declarations are not allowed");
        });
    XML_SetSkippedEntityHandler(parser_, [](void* self, const XML_Char* name, int) {
      static_cast<PlistBuilder*>(self)->Stop("undefined entity &" + std::string(name) + ";");
    });
    if (text.size() > static_cast<size_t>(INT_MAX)) {
      return clierror::Fail(clierror::Plain("the file is too large"));
    }
    const XML_Status status =
        XML_Parse(parser_, text.data(), static_cast<int>(text.size()), XML_TRUE);
    if (error_) return clierror::Fail(*error_);
    if (status != XML_STATUS_OK) {
      return clierror::Fail(
          AtLine(static_cast<int64_t>(XML_GetCurrentLineNumber(parser_)),
                 std::string("invalid XML: ") + XML_ErrorString(XML_GetErrorCode(parser_))));
    }
    if (!root_) return clierror::Fail(clierror::Plain("not a property list: it holds no value"));
    return std::move(*root_);
  }

 private:
  // An element being read: a value, the <plist> around the root, or a <key>.
  struct Open {
    enum class Role { kPlist, kKey, kValue } role = Role::kValue;
    PlistValue value{};
    // A dictionary's key waiting for its value.
    std::optional<PlistMember> pending{};
  };

  int64_t Line() const { return static_cast<int64_t>(XML_GetCurrentLineNumber(parser_)); }

  static clierror::Error AtLine(int64_t line, std::string_view what) {
    return clierror::Plain("line " + std::to_string(line) + ": " + std::string(what));
  }

  void Stop(std::string what) {
    if (error_) return;
    error_ = AtLine(Line(), what);
    XML_StopParser(parser_, XML_FALSE);
  }

  void Start(std::string_view name) {
    if (error_) return;
    const std::optional<Kind> kind = ValueKind(name);
    if (open_.empty()) {
      if (root_ || (name != "plist" && !kind)) {
        return Stop("not a property list: " + Tag(name) + " at its root");
      }
      if (name == "plist") {
        open_.push_back({Open::Role::kPlist, {}, {}});
        return;
      }
    }
    if (!open_.empty()) {
      Open& parent = open_.back();
      if (parent.role == Open::Role::kKey ||
          (parent.role == Open::Role::kValue && HoldsText(parent.value.kind))) {
        return Stop(Tag(name) + " inside a text element");
      }
      if (name == "key") {
        if (parent.role != Open::Role::kValue || parent.value.kind != Kind::kDict) {
          return Stop("<key> outside a dictionary");
        }
        if (parent.pending) return Stop(Unanswered(*parent.pending));
        open_.push_back({Open::Role::kKey, {.line = Line()}, {}});
        return;
      }
      if (!kind) return Stop("unknown element " + Tag(name));
      if (parent.role == Open::Role::kPlist && root_) {
        return Stop("a property list holds one value");
      }
      if (parent.role == Open::Role::kValue && parent.value.kind == Kind::kDict &&
          !parent.pending) {
        return Stop(Tag(name) + " in a dictionary without a <key> before it");
      }
    }
    if (!kind) return Stop("unknown element " + Tag(name));
    PlistValue value{.kind = *kind, .line = Line()};
    if (*kind == Kind::kBoolean) value.text = std::string(name);
    open_.push_back({Open::Role::kValue, std::move(value), {}});
  }

  void End() {
    if (error_ || open_.empty()) return;
    Open done = std::move(open_.back());
    open_.pop_back();
    if (done.role == Open::Role::kPlist) return;
    if (done.role == Open::Role::kKey) {
      open_.back().pending =
          PlistMember{.key = std::move(done.value.text), .line = done.value.line};
      return;
    }
    if (done.pending) return Stop(Unanswered(*done.pending));
    if (open_.empty() || open_.back().role == Open::Role::kPlist) {
      root_ = std::move(done.value);
      return;
    }
    Open& parent = open_.back();
    if (parent.value.kind == Kind::kDict) {
      parent.pending->value = std::move(done.value);
      parent.value.members.push_back(std::move(*parent.pending));
      parent.pending.reset();
    } else {
      parent.value.members.push_back({.line = done.value.line, .value = std::move(done.value)});
    }
  }

  void Text(std::string_view text) {
    if (error_ || open_.empty()) return;
    Open& top = open_.back();
    if (top.role == Open::Role::kKey ||
        (top.role == Open::Role::kValue && HoldsText(top.value.kind))) {
      if (top.value.kind == Kind::kBoolean && top.role == Open::Role::kValue) {
        if (!platform::TrimSpace(text).empty()) Stop("<true/> and <false/> hold no text");
        return;
      }
      top.value.text.append(text);
      return;
    }
    if (!platform::TrimSpace(text).empty()) Stop("text outside any value");
  }

  static std::string Unanswered(const PlistMember& key) {
    return "<key>" + key.key + "</key> (line " + std::to_string(key.line) + ") has no value";
  }

  XML_Parser parser_ = nullptr;
  std::vector<Open> open_{};
  std::optional<PlistValue> root_{};
  std::optional<clierror::Error> error_{};
};

}  // namespace

const PlistValue* PlistValue::Member(std::string_view key) const {
  const PlistValue* found = nullptr;
  for (const PlistMember& m : members) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

std::string_view PlistValue::KindName(Kind kind) {
  switch (kind) {
    case Kind::kDict:
      return "dict";
    case Kind::kArray:
      return "array";
    case Kind::kString:
      return "string";
    case Kind::kInteger:
      return "integer";
    case Kind::kReal:
      return "real";
    case Kind::kBoolean:
      return "true or false";
    case Kind::kDate:
      return "date";
    case Kind::kData:
      return "data";
  }
  return "value";
}

clierror::Result<PlistValue> ParsePlist(std::string_view text) {
  return PlistBuilder().Build(text);
}

}  // namespace velkorin::frameworks::apple
