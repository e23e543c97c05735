// The credentials record: every signed-in profile and the selected one, and its YAML form.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::auth {

/// One signed-in profile. YAML keys, in this order: "auth_token", "organization_id",
/// "organization_name", "email".
struct ProfileCredentials {
  std::string auth_token;
  std::string organization_id;
  std::string organization_name;
  std::string email;

  bool operator==(const ProfileCredentials&) const = default;
};

/// Every stored profile by name and the name of the selected one (empty when none is).
/// YAML keys, in this order: "profiles", "selected_profile".
struct Credentials {
  std::map<std::string, ProfileCredentials> profiles;
  std::string selected_profile;

  bool operator==(const Credentials&) const = default;
};

/// The YAML text of `record`: four-space indentation, keys in the order above, profiles in
/// ascending byte order of their names, empty strings written as "". The error of a field that
/// is not valid UTF-8 names the field, never its value.
clierror::Result<std::string> EncodeCredentials(const Credentials& record);

/// The record in `yaml`. Missing keys and null values read as empty (a null profile is an
/// empty profile); unknown keys are ignored. Errors name the place, never a value.
clierror::Result<Credentials> DecodeCredentials(std::string_view yaml);

}  // namespace velkorin::auth
