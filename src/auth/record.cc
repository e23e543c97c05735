// YAML form of the credentials record: written through the project's emitter, read with
// yaml-cpp.
#include "auth/record.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <optional>

#include "platform/bytes.h"
#include "platform/strings.h"
#include "yaml/writer.h"

namespace velkorin::auth {

using clierror::Fail;
using clierror::Plain;

namespace {

struct Field {
  const char* key;
  std::string ProfileCredentials::*member;
};

constexpr Field kProfileFields[] = {
    {"auth_token", &ProfileCredentials::auth_token},
    {"organization_id", &ProfileCredentials::organization_id},
    {"organization_name", &ProfileCredentials::organization_name},
    {"email", &ProfileCredentials::email},
};

// The text of a scalar field, "" for null; nothing for a collection.
std::optional<std::string> ScalarText(const YAML::Node& node) {
  if (!node.IsDefined() || node.IsNull()) return std::string();
  if (!node.IsScalar()) return std::nullopt;
  return node.Scalar();
}

std::string Where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) return "";
  return fmt::format("line {}: ", mark.line + 1);
}

}  // namespace

clierror::Result<std::string> EncodeCredentials(const Credentials& record) {
  // The emitter's own error would quote the offending text, and a token must never appear in
  // an error; so the check comes first and names the field only.
  for (const auto& [name, profile] : record.profiles) {
    if (!platform::IsValidUtf8(name)) return Fail(Plain("a profile name is not valid UTF-8"));
    for (const Field& f : kProfileFields) {
      if (!platform::IsValidUtf8(profile.*f.member)) {
        return Fail(Plain(
            fmt::format("the {} of profile {} is not valid UTF-8", f.key, platform::Quote(name))));
      }
    }
  }
  if (!platform::IsValidUtf8(record.selected_profile)) {
    return Fail(Plain("the selected profile name is not valid UTF-8"));
  }

  yaml::Writer w(4);
  w.BeginMapping();
  w.Key("profiles");
  w.BeginMapping();
  for (const auto& [name, profile] : record.profiles) {
    w.Key(name);
    w.BeginMapping();
    for (const Field& f : kProfileFields) w.StringEntry(f.key, profile.*f.member);
    w.EndMapping();
  }
  w.EndMapping();
  w.StringEntry("selected_profile", record.selected_profile);
  w.EndMapping();
  return w.Finish();
}

clierror::Result<Credentials> DecodeCredentials(std::string_view yaml) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(yaml));
  } catch (const YAML::Exception& e) {
    // The parser's messages describe the syntax fault, not the text around it.
    return Fail(Plain(
        fmt::format("yaml: line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg)));
  }
  Credentials record;
  if (!root.IsDefined() || root.IsNull()) return record;
  if (!root.IsMap()) return Fail(Plain("yaml: the credentials record is not a mapping"));

  try {
    YAML::Node profiles = root["profiles"];
    if (profiles.IsDefined() && !profiles.IsNull()) {
      if (!profiles.IsMap()) {
        return Fail(Plain(Where(profiles) + "yaml: \"profiles\" is not a mapping"));
      }
      for (const auto& entry : profiles) {
        auto name = ScalarText(entry.first);
        if (!name) return Fail(Plain(Where(entry.first) + "yaml: a profile name is not a string"));
        ProfileCredentials profile;
        const YAML::Node& body = entry.second;
        // A profile written as a bare key (a null value) is an empty profile: it then fails
        // later as one without a token, rather than here.
        if (body.IsDefined() && !body.IsNull()) {
          if (!body.IsMap()) {
            return Fail(Plain(Where(body) + fmt::format("yaml: profile {} is not a mapping",
                                                        platform::Quote(*name))));
          }
          for (const Field& f : kProfileFields) {
            auto text = ScalarText(body[f.key]);
            if (!text) {
              return Fail(Plain(Where(body[f.key]) +
                                fmt::format("yaml: the {} of profile {} is not a string", f.key,
                                            platform::Quote(*name))));
            }
            profile.*f.member = std::move(*text);
          }
        }
        record.profiles[*name] = std::move(profile);
      }
    }
    auto selected = ScalarText(root["selected_profile"]);
    if (!selected) return Fail(Plain("yaml: \"selected_profile\" is not a string"));
    record.selected_profile = std::move(*selected);
  } catch (const YAML::Exception& e) {
    return Fail(Plain(fmt::format("yaml: line {}: {}", e.mark.line + 1, e.msg)));
  }
  return record;
}

}  // namespace velkorin::auth
