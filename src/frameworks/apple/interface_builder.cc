#include "frameworks/apple/interface_builder.h"

#include <expat.h>
#include <sys/stat.h>

#include <climits>
#include <optional>
#include <vector>

#include "fileutil/paths.h"
#include "platform/xml.h"

namespace velkorin::frameworks::apple {
namespace {

using platform::LocalName;

bool IsIDCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsPropertyCharacter(char c) {
  return IsIDCharacter(c) || c == '_' || c == '.' || c == '[' || c == ']';
}

// What the document says of one object the catalog asks about.
struct ObjectTexts {
  // Its attributes, and those of its children that have a "key" as "<key>.<attribute>".
  std::map<std::string, std::string, std::less<>> attributes{};
  // Its <string key="..."> children.
  std::map<std::string, std::string, std::less<>> strings{};
  // The titles of its states ("normal", "highlighted", ...).
  std::map<std::string, std::string, std::less<>> state_titles{};
  // The titles of its segments, in order.
  std::vector<std::string> segment_titles{};
  // The label and hint of its accessibility.
  std::map<std::string, std::string, std::less<>> accessibility{};
};

const std::string* Find(const std::map<std::string, std::string, std::less<>>& map,
                        std::string_view name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// The text of `property` of `object`, or null.
const std::string* PropertyText(const ObjectTexts& object, std::string_view property) {
  // A tool tip is shadowed under a name of its own.
  if (property == "ibShadowedToolTip") property = "toolTip";
  if (const std::string* text = Find(object.strings, property)) return text;
  if (const std::string* text = Find(object.attributes, property)) return text;
  if (property.starts_with("segmentTitles[") && property.ends_with("]")) {
    const std::string_view digits = property.substr(14, property.size() - 15);
    size_t index = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return nullptr;
      index = index * 10 + static_cast<size_t>(c - '0');
    }
    if (digits.empty() || index >= object.segment_titles.size()) return nullptr;
    return &object.segment_titles[index];
  }
  if (property == "accessibilityLabel") return Find(object.accessibility, "label");
  if (property == "accessibilityHint") return Find(object.accessibility, "hint");
  if (property.ends_with("Title")) {
    return Find(object.state_titles, property.substr(0, property.size() - 5));
  }
  return nullptr;
}

// Reads the objects a catalog asks about from expat's events; the first problem stops it.
class TextReader {
 public:
  explicit TextReader(const std::set<std::string, std::less<>>& wanted) {
    for (const std::string& key : wanted) ids_.insert(key.substr(0, key.find('.')));
  }

  clierror::Result<std::map<std::string, ObjectTexts, std::less<>>> Read(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) {
      return clierror::Fail(clierror::Plain("the file is too large"));
    }
    platform::XMLParser parser = platform::NewXMLParser();
    if (!parser) return clierror::Fail(clierror::Plain("out of memory"));
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(
        parser_,
        [](void* self, const XML_Char* name, const XML_Char** attributes) {
          static_cast<TextReader*>(self)->Start(LocalName(name), attributes);
        },
        [](void* self, const XML_Char*) { static_cast<TextReader*>(self)->End(); });
    XML_SetCharacterDataHandler(parser_, [](void* self, const XML_Char* s, int len) {
      static_cast<TextReader*>(self)->Text(std::string_view(s, static_cast<size_t>(len)));
    });
    // Entities could make a small file expand without bound; Interface Builder writes none.
    XML_SetEntityDeclHandler(
        parser_, [](void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                    const XML_Char*, const XML_Char*, const XML_Char*) {
          static_cast<TextReader*>(self)->Stop("entity declarations are not allowed");
        });
    const XML_Status status =
        XML_Parse(parser_, text.data(), static_cast<int>(text.size()), XML_TRUE);
    if (error_) return clierror::Fail(*error_);
    if (status != XML_STATUS_OK) {
      return clierror::Fail(
          clierror::Plain("line " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
                          ": invalid XML: " + XML_ErrorString(XML_GetErrorCode(parser_))));
    }
    return std::move(objects_);
  }

 private:
  // An element being read: the object it is (when the catalog asks about it), and what it gives
  // the object around it.
  struct Open {
    ObjectTexts* object = nullptr;
    enum class Role { kOther, kString, kState, kSegments } role = Role::kOther;
    // A state's or the segments' object; a state's key.
    ObjectTexts* owner = nullptr;
    std::string name{};
    // Where a <string> element's text goes, under `name`.
    std::map<std::string, std::string, std::less<>>* into = nullptr;
  };

  void Stop(std::string what) {
    if (error_) return;
    error_ =
        clierror::Plain("line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " + what);
    XML_StopParser(parser_, XML_FALSE);
  }

  static const XML_Char* Attribute(const XML_Char** attributes, std::string_view name) {
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
      if (LocalName(attributes[i]) == name) return attributes[i + 1];
    }
    return nullptr;
  }

  void Start(std::string_view name, const XML_Char** attributes) {
    Open open;
    ObjectTexts* parent = open_.empty() ? nullptr : open_.back().object;
    const Open* parent_open = open_.empty() ? nullptr : &open_.back();
    const XML_Char* key = Attribute(attributes, "key");
    if (const XML_Char* id = Attribute(attributes, "id"); id != nullptr && ids_.contains(id)) {
      open.object = &objects_[id];
      for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        open.object->attributes[std::string(LocalName(attributes[i]))] = attributes[i + 1];
      }
    }
    if (name == "string" && key != nullptr) {
      // A text of its object, or the title of a state of it.
      if (parent != nullptr) {
        open.role = Open::Role::kString;
        open.into = &parent->strings;
        open.name = key;
      } else if (parent_open != nullptr && parent_open->role == Open::Role::kState &&
                 std::string_view(key) == "title") {
        open.role = Open::Role::kString;
        open.into = &parent_open->owner->state_titles;
        open.name = parent_open->name;
      }
    } else if (parent != nullptr && name == "state" && key != nullptr) {
      open.role = Open::Role::kState;
      open.owner = parent;
      open.name = key;
      if (const XML_Char* title = Attribute(attributes, "title")) {
        parent->state_titles[key] = title;
      }
    } else if (parent != nullptr && name == "segments") {
      open.role = Open::Role::kSegments;
      open.owner = parent;
    } else if (parent_open != nullptr && parent_open->role == Open::Role::kSegments &&
               name == "segment") {
      const XML_Char* title = Attribute(attributes, "title");
      parent_open->owner->segment_titles.emplace_back(title == nullptr ? "" : title);
    } else if (parent != nullptr && name == "accessibility") {
      for (const char* a : {"label", "hint"}) {
        if (const XML_Char* value = Attribute(attributes, a)) parent->accessibility[a] = value;
      }
    } else if (parent != nullptr && key != nullptr) {
      for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        const std::string_view attribute = LocalName(attributes[i]);
        if (attribute == "key") continue;
        parent->attributes[std::string(key) + "." + std::string(attribute)] = attributes[i + 1];
      }
    }
    if (open.role == Open::Role::kString) text_.clear();
    open_.push_back(std::move(open));
  }

  void End() {
    if (open_.empty()) return;
    Open& open = open_.back();
    if (open.role == Open::Role::kString && open.into != nullptr) (*open.into)[open.name] = text_;
    open_.pop_back();
  }

  void Text(std::string_view s) {
    if (!open_.empty() && open_.back().role == Open::Role::kString) text_.append(s);
  }

  XML_Parser parser_ = nullptr;
  std::set<std::string, std::less<>> ids_{};
  std::map<std::string, ObjectTexts, std::less<>> objects_{};
  std::vector<Open> open_{};
  std::string text_{};
  std::optional<clierror::Error> error_{};
};

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool IsInterfaceBuilderKey(std::string_view key) {
  // "XXX-XX-XXX." and a property.
  if (key.size() < 12 || key[3] != '-' || key[6] != '-' || key[10] != '.') return false;
  for (size_t i : {0, 1, 2, 4, 5, 7, 8, 9}) {
    if (!IsIDCharacter(key[i])) return false;
  }
  const std::string_view property = key.substr(11);
  if (!((property[0] >= 'a' && property[0] <= 'z') || (property[0] >= 'A' && property[0] <= 'Z'))) {
    return false;
  }
  for (char c : property) {
    if (!IsPropertyCharacter(c)) return false;
  }
  return true;
}

clierror::Result<std::map<std::string, std::string, std::less<>>> InterfaceBuilderTexts(
    std::string_view text, const std::set<std::string, std::less<>>& wanted) {
  TextReader reader(wanted);
  auto objects = reader.Read(text);
  if (!objects) return clierror::Fail(objects.error());
  std::map<std::string, std::string, std::less<>> texts;
  for (const std::string& key : wanted) {
    const size_t dot = key.find('.');
    auto object = objects->find(std::string_view(key).substr(0, dot));
    if (object == objects->end()) continue;
    if (const std::string* found = PropertyText(object->second, key.substr(dot + 1))) {
      texts.emplace(key, *found);
    }
  }
  return texts;
}

std::string FindInterfaceBuilderDocument(const std::string& catalog_path,
                                         const std::string& source_language) {
  std::string name = fileutil::BaseName(catalog_path);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  const std::string folder = fileutil::DirName(catalog_path);
  for (const std::string& dir : {folder, fileutil::DirName(folder)}) {
    for (const std::string& sub :
         {std::string(), std::string("Base.lproj"), source_language + ".lproj"}) {
      const std::string base = sub.empty() ? dir : dir + "/" + sub;
      for (const char* extension : {".storyboard", ".xib"}) {
        const std::string path = fileutil::CleanPath(base + "/" + name + extension);
        if (IsFile(path)) return path;
      }
    }
  }
  return "";
}

}  // namespace velkorin::frameworks::apple
