#include "frameworks/apple/stringsdict.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "fileutil/fileutil.h"
#include "frameworks/adapter_helpers.h"
#include "frameworks/apple/encoding.h"
#include "frameworks/apple/lines.h"
#include "frameworks/apple/stringsdict_lines.h"
#include "langutil/langutil.h"
#include "platform/strings.h"

namespace velkorin::frameworks::apple {
namespace {

constexpr std::string_view kFormatKey = "NSStringLocalizedFormatKey";
constexpr std::string_view kSpecTypeKey = "NSStringFormatSpecTypeKey";
constexpr std::string_view kValueTypeKey = "NSStringFormatValueTypeKey";
constexpr std::string_view kPluralRuleType = "NSStringPluralRuleType";

std::string_view LocalName(const XML_Char* name) {
  std::string_view n(name);
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Runs expat over `text` as UTF-8 (whatever the declaration names) and hands the handler three
// kinds of event: element starts and ends by local name, and the trimmed, non-empty character
// data between two pieces of markup. Stops quietly at the first XML error.
class PlistEvents {
 public:
  virtual ~PlistEvents() = default;
  virtual void Start(std::string_view name) = 0;
  virtual void End(std::string_view name) = 0;
  virtual void Text(std::string_view text) = 0;

  void Run(std::string_view text) {
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                        &XML_ParserFree);
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(
        parser.get(),
        [](void* self, const XML_Char* name, const XML_Char**) {
          auto* events = static_cast<PlistEvents*>(self);
          events->Flush();
          events->Start(LocalName(name));
        },
        [](void* self, const XML_Char* name) {
          auto* events = static_cast<PlistEvents*>(self);
          events->Flush();
          events->End(LocalName(name));
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* self, const XML_Char* s, int len) {
      static_cast<PlistEvents*>(self)->text_.append(s, static_cast<size_t>(len));
    });
    XML_SetCommentHandler(parser.get(), [](void* self, const XML_Char*) {
      static_cast<PlistEvents*>(self)->Flush();
    });
    XML_SetProcessingInstructionHandler(parser.get(),
                                        [](void* self, const XML_Char*, const XML_Char*) {
                                          static_cast<PlistEvents*>(self)->Flush();
                                        });
    XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
  }

 private:
  void Flush() {
    std::string_view trimmed = TrimUnicodeSpace(text_);
    if (!trimmed.empty()) Text(trimmed);
    text_.clear();
  }

  std::string text_{};
};

// The reader's state machine over a .stringsdict document.
class StringsDictReader : public PlistEvents {
 public:
  StringsDictReader(const std::string& path,
                    const std::map<std::string, int64_t, std::less<>>& lines)
      : path_(path), lines_(lines) {}

  std::vector<StringEntry> entries{};

  void Start(std::string_view name) override {
    if (name == "plist") {
      state_ = kInPlist;
      return;
    }
    if (name != "dict") return;
    switch (state_) {
      case kInPlist:
        state_ = kInRoot;
        break;
      case kAfterRootKey:
        state_ = kInEntry;
        break;
      case kAwaitingValue:
        state_ = kInVariable;
        variable_ = std::move(pending_variable_);
        pending_variable_.clear();
        break;
      default:
        break;
    }
  }

  void End(std::string_view name) override {
    if (name == "dict") {
      if (state_ == kInRoot) {
        state_ = kInPlist;
      } else if (state_ == kInEntry) {
        state_ = kInRoot;
      } else if (state_ == kInVariable) {
        state_ = kInEntry;
        variable_.clear();
      }
    } else if (name == "string") {
      if (state_ == kAwaitingFormat) {
        state_ = kInEntry;
      } else if (state_ == kAwaitingValue) {
        pending_form_.clear();
        state_ = kInVariable;
      }
    }
  }

  void Text(std::string_view text) override {
    switch (state_) {
      case kInRoot:
        key_ = std::string(text);
        state_ = kAfterRootKey;
        break;
      case kInEntry:
        if (text == kFormatKey) {
          state_ = kAwaitingFormat;
        } else {
          pending_variable_ = std::string(text);
          state_ = kAwaitingValue;
        }
        break;
      case kAwaitingFormat:
        state_ = kInEntry;
        break;
      case kInVariable:
        if (IsPluralForm(text)) pending_form_ = std::string(text);
        state_ = kAwaitingValue;
        break;
      case kAwaitingValue:
        if (!pending_form_.empty()) {
          Emit(text);
          pending_form_.clear();
        }
        state_ = kInVariable;
        break;
      default:
        break;
    }
  }

 private:
  enum State {
    kOutside,
    kInPlist,
    kInRoot,
    kAfterRootKey,
    kInEntry,
    kAwaitingFormat,
    kInVariable,
    kAwaitingValue
  };

  void Emit(std::string_view value) {
    auto line = lines_.find(key_);
    StringEntry entry{.key = key_,
                      .value = std::string(value),
                      .file = path_,
                      .line = line == lines_.end() ? 0 : line->second,
                      .plural_form = pending_form_,
                      .plural_variable = variable_};
    entry.placeholders = ExtractPlaceholders(entry.value);
    entries.push_back(std::move(entry));
  }

  const std::string& path_;
  const std::map<std::string, int64_t, std::less<>>& lines_;
  State state_ = kOutside;
  std::string key_{};
  std::string pending_variable_{};
  std::string variable_{};
  std::string pending_form_{};
};

// A property-list value as far as the source reading needs it: dictionaries and strings.
struct PlistValue {
  enum Kind { kDict, kString, kOther } kind = kOther;
  std::string text{};
  std::vector<std::pair<std::string, PlistValue>> members{};

  const PlistValue* Member(std::string_view name) const {
    const PlistValue* found = nullptr;
    for (const auto& [key, value] : members) {
      if (key == name) found = &value;  // the last of repeated keys wins
    }
    return found;
  }
};

// Builds the PlistValue tree of a document whose root is a dictionary; fails on an XML error.
class PlistTreeReader {
 public:
  std::optional<PlistValue> Read(std::string_view text) {
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                        &XML_ParserFree);
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(
        parser.get(),
        [](void* self, const XML_Char* name, const XML_Char**) {
          static_cast<PlistTreeReader*>(self)->Start(LocalName(name));
        },
        [](void* self, const XML_Char* name) {
          static_cast<PlistTreeReader*>(self)->End(LocalName(name));
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* self, const XML_Char* s, int len) {
      static_cast<PlistTreeReader*>(self)->text_.append(s, static_cast<size_t>(len));
    });
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) !=
        XML_STATUS_OK) {
      return std::nullopt;
    }
    if (!root_ || root_->kind != PlistValue::kDict) return std::nullopt;
    return std::move(root_);
  }

 private:
  void Start(std::string_view name) {
    text_.clear();
    if (name == "plist") return;
    PlistValue value;
    value.kind = name == "dict"     ? PlistValue::kDict
                 : name == "string" ? PlistValue::kString
                                    : PlistValue::kOther;
    open_.push_back({std::string(name), std::move(value)});
  }

  void End(std::string_view name) {
    if (name == "plist" || open_.empty()) return;
    auto [element, value] = std::move(open_.back());
    open_.pop_back();
    if (element == "key") {
      pending_key_.push_back(text_);
      text_.clear();
      return;
    }
    if (value.kind == PlistValue::kString) value.text = text_;
    text_.clear();
    if (open_.empty()) {
      if (!root_) root_ = std::move(value);
      return;
    }
    PlistValue& parent = open_.back().second;
    if (parent.kind == PlistValue::kDict && !pending_key_.empty()) {
      parent.members.emplace_back(std::move(pending_key_.back()), std::move(value));
      pending_key_.pop_back();
    }
  }

  std::vector<std::pair<std::string, PlistValue>> open_{};
  std::vector<std::string> pending_key_{};
  std::optional<PlistValue> root_{};
  std::string text_{};
};

bool IsPluralRule(const PlistValue* value) {
  if (value == nullptr || value->kind != PlistValue::kDict) return false;
  const PlistValue* spec_type = value->Member(kSpecTypeKey);
  return spec_type != nullptr && spec_type->kind == PlistValue::kString &&
         spec_type->text == kPluralRuleType;
}

StringsDictSourceEntry SourceEntryFromPlist(const PlistValue& entry) {
  StringsDictSourceEntry source;
  if (const PlistValue* format = entry.Member(kFormatKey);
      format != nullptr && format->kind == PlistValue::kString) {
    source.format = format->text;
  }
  std::vector<std::string> names = ExtractStringsDictFormatVariables(source.format);
  std::set<std::string, std::less<>> others{};
  for (const auto& [key, value] : entry.members) {
    if (key != kFormatKey) others.insert(key);
  }
  names.insert(names.end(), others.begin(), others.end());
  std::set<std::string, std::less<>> added{};
  for (const std::string& name : names) {
    if (name.empty() || added.contains(name)) continue;
    const PlistValue* member = entry.Member(name);
    if (!IsPluralRule(member)) continue;
    added.insert(name);
    source.variables.push_back(name);
    if (const PlistValue* type = member->Member(kValueTypeKey);
        type != nullptr && type->kind == PlistValue::kString && !type->text.empty()) {
      source.value_types[name] = type->text;
    }
  }
  return source;
}

std::string ValueTypeFor(std::string_view variable, const StringsDictSourceEntry& source) {
  auto it = source.value_types.find(variable);
  return it == source.value_types.end() ? "" : it->second;
}

}  // namespace

std::vector<StringEntry> ParseStringsDict(std::string_view text, const std::string& path) {
  const std::map<std::string, int64_t, std::less<>> lines = BuildStringsDictLineNumbers(text);
  StringsDictReader reader(path, lines);
  reader.Run(text);
  return std::move(reader.entries);
}

clierror::Result<std::vector<StringEntry>> ExtractFromStringsDict(const std::string& path) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) return clierror::Fail(bytes.error());
  return ParseStringsDict(DecodeLocalizationData(*bytes).text, path);
}

std::map<std::string, int64_t, std::less<>> BuildStringsDictLineNumbers(std::string_view text) {
  std::map<std::string, int64_t, std::less<>> numbers{};
  int64_t depth = 0;
  int64_t number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    std::string_view line =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    ++number;
    if (depth == 1) {
      size_t open = line.find("<key>");
      if (open != std::string_view::npos) {
        size_t close = line.find("</key>", open + 5);
        if (close != std::string_view::npos) {
          // Keyed as the reader knows keys: with entities replaced.
          numbers[UnescapeXML(line.substr(open + 5, close - open - 5))] = number;
        }
      }
    }
    bool opens = line.find("<dict>") != std::string_view::npos;
    bool closes = line.find("</dict>") != std::string_view::npos;
    if (opens && !closes) ++depth;
    if (closes && !opens) --depth;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return numbers;
}

std::string StringsDictFormatWithVariables(std::string_view format,
                                           const std::vector<std::string>& names) {
  std::vector<std::string> present = ExtractStringsDictFormatVariables(format);
  std::vector<std::string> references{};
  std::set<std::string, std::less<>> seen(present.begin(), present.end());
  for (const std::string& name : names) {
    if (name.empty() || !seen.insert(name).second) continue;
    references.push_back("%#@" + name + "@");
  }
  std::string joined{};
  for (size_t i = 0; i < references.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += references[i];
  }
  if (format.empty()) return joined;
  if (references.empty()) return std::string(format);
  return std::string(platform::TrimSpace(std::string(format) + " " + joined));
}

std::map<std::string, std::vector<StringEntry>, std::less<>> GroupStringsDictEntriesByVariable(
    const std::vector<StringEntry>& entries, const StringsDictSourceEntry& source,
    const StringsDictBlock& block) {
  std::map<std::string, std::vector<StringEntry>, std::less<>> grouped{};
  for (const StringEntry& e : entries) {
    if (e.plural_form.empty()) continue;
    std::string variable = e.plural_variable;
    if (variable.empty() && !source.variables.empty()) variable = source.variables.front();
    if (variable.empty() && !block.plural_variables.empty()) {
      variable = block.plural_variables.front();
    }
    if (variable.empty()) variable = block.plural_variable;
    if (variable.empty()) variable = "value";
    grouped[variable].push_back(e);
  }
  return grouped;
}

std::vector<std::string> StringsDictVariableOrder(
    const std::map<std::string, std::vector<StringEntry>, std::less<>>& grouped,
    const StringsDictSourceEntry& source, const StringsDictBlock& block) {
  std::vector<std::string> order{};
  auto add = [&](const std::string& name) {
    if (grouped.contains(name) && std::find(order.begin(), order.end(), name) == order.end()) {
      order.push_back(name);
    }
  };
  for (const std::string& name : source.variables) add(name);
  for (const std::string& name : block.plural_variables) add(name);
  for (const auto& [name, entries] : grouped) add(name);
  return order;
}

std::vector<std::string> BuildStringsDictVariableLines(std::string_view indent,
                                                       std::string_view variable,
                                                       std::string_view value_type,
                                                       const std::vector<StringEntry>& entries) {
  const std::string b = indent.empty() ? "\t\t" : std::string(indent);
  const std::string c = b + "\t";
  std::vector<std::string> lines = {
      b + "<key>" + EscapeXML(variable) + "</key>",
      b + "<dict>",
      c + "<key>" + std::string(kSpecTypeKey) + "</key>",
      c + "<string>" + std::string(kPluralRuleType) + "</string>",
      c + "<key>" + std::string(kValueTypeKey) + "</key>",
      c + "<string>" + EscapeXML(value_type.empty() ? "d" : value_type) + "</string>",
  };
  for (std::string_view form : langutil::kPluralCategories) {
    const StringEntry* last = nullptr;
    for (const StringEntry& e : entries) {
      if (e.plural_form == form) last = &e;
    }
    if (last == nullptr) continue;
    lines.push_back(c + "<key>" + std::string(form) + "</key>");
    lines.push_back(c + "<string>" + EscapeXML(last->value) + "</string>");
  }
  lines.push_back(b + "</dict>");
  return lines;
}

std::vector<std::string> BuildStringsDictEntryLines(std::string_view indent, std::string_view key,
                                                    const std::vector<StringEntry>& entries,
                                                    const StringsDictSourceEntry& source) {
  const StringsDictBlock no_block;
  auto grouped = GroupStringsDictEntriesByVariable(entries, source, no_block);
  std::vector<std::string> order = StringsDictVariableOrder(grouped, source, no_block);
  const std::string format = StringsDictFormatWithVariables(source.format, order);
  const std::string i = indent.empty() ? "\t" : std::string(indent);
  std::vector<std::string> lines = {
      i + "<key>" + EscapeXML(key) + "</key>",
      i + "<dict>",
      i + "\t<key>" + std::string(kFormatKey) + "</key>",
      i + "\t<string>" + EscapeXML(format) + "</string>",
  };
  for (const std::string& variable : order) {
    for (std::string& line : BuildStringsDictVariableLines(
             i + "\t", variable, ValueTypeFor(variable, source), grouped[variable])) {
      lines.push_back(std::move(line));
    }
  }
  lines.push_back(i + "</dict>");
  return lines;
}

std::string GenerateStringsDictFile(const PluralEntriesByKey& entries,
                                    const StringsDictSources& sources) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n";
  const StringsDictSourceEntry none;
  for (const auto& [key, key_entries] : entries) {
    auto source = sources.find(key);
    for (const std::string& line : BuildStringsDictEntryLines(
             "\t", key, key_entries, source == sources.end() ? none : source->second)) {
      out += line + "\n";
    }
  }
  out += "</dict>\n</plist>\n";
  return out;
}

StringsDictSources ReadSourceStringsDictVariables(const std::string& path) {
  clierror::Result<std::string> bytes = fileutil::ReadFile(path);
  if (!bytes) return {};
  const std::string text = DecodeLocalizationData(*bytes).text;

  StringsDictSources sources;
  // The document is read as UTF-8 whatever its declaration names: it has been decoded already.
  if (std::optional<PlistValue> root = PlistTreeReader().Read(text)) {
    for (const auto& [key, value] : root->members) {
      if (value.kind != PlistValue::kDict) continue;
      StringsDictSourceEntry entry = SourceEntryFromPlist(value);
      if (!entry.format.empty() || !entry.variables.empty()) sources[key] = std::move(entry);
    }
    if (!sources.empty()) return sources;
  }

  for (const auto& [key, block] : ParseStringsDictBlocks(SplitLines(text))) {
    if (block.plural_variables.empty() && block.format_string.empty()) continue;
    StringsDictSourceEntry entry{.format = block.format_string,
                                 .variables = block.plural_variables};
    for (const auto& [name, variable] : block.variable_blocks) {
      if (!variable.value_type.empty()) entry.value_types[name] = variable.value_type;
    }
    sources[key] = std::move(entry);
  }
  return sources;
}

}  // namespace velkorin::frameworks::apple
