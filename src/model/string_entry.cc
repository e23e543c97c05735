/*
 * Joins entry fields into textual identities and strips a file prefix off again. UniqueID and
 * UniqueIDView both build through the field-wise AssignUniqueID, whose format must stay in step
 * with UniqueIDView's shortcut for plain keys.
 */
#include "model/string_entry.h"

#include <string>

namespace velkorin::model {

std::string UniqueID(const StringEntry& entry) {
  std::string id;
  AssignUniqueID(id, entry);
  return id;
}

void AssignUniqueID(std::string& id, const StringEntry& entry) {
  AssignUniqueID(id, entry.key, entry.plural_variable, entry.plural_form, entry.array_index);
}

std::string_view UniqueIDView(const StringEntry& entry, std::string& id) {
  // On this path `id` keeps its old contents, so callers must read the returned view.
  if (entry.plural_form.empty() && entry.array_index < 0) return entry.key;
  AssignUniqueID(id, entry);
  return id;
}

void AssignUniqueID(std::string& id, std::string_view key, std::string_view plural_variable,
                    std::string_view plural_form, int64_t array_index) {
  // Overwritten before the plural texts are read, so those must not view `id`. "items", "n",
  // "other" gives "items.n.other".
  id.assign(key);
  if (!plural_form.empty()) {
    if (!plural_variable.empty()) id.append(".").append(plural_variable);
    id.append(".").append(plural_form);
  } else if (array_index >= 0) {
    id.append("[").append(std::to_string(array_index)).append("]");
  }
}

std::string PluralGroupIdentity(std::string_view key, std::string_view plural_variable) {
  std::string out(key);
  if (!plural_variable.empty()) {
    out.push_back('.');
    out.append(plural_variable);
  }
  return out;
}

std::string FileQualifiedKey(std::string_view file, std::string_view key) {
  std::string out;
  out.reserve(file.size() + kFileKeySeparator.size() + key.size());
  out.append(file).append(kFileKeySeparator).append(key);
  return out;
}

std::string_view KeyInFile(std::string_view key, std::string_view file) {
  // The size test keeps substr in range and demands a non-empty remainder: for "a.xml", "a.xml::t"
  // gives "t", while "a.xml::" returns whole.
  if (file.empty() || key.size() <= file.size() + kFileKeySeparator.size() ||
      !key.starts_with(file) ||
      key.substr(file.size(), kFileKeySeparator.size()) != kFileKeySeparator) {
    return key;
  }
  return key.substr(file.size() + kFileKeySeparator.size());
}

}  // namespace velkorin::model
