// The project configuration `.velkorin.yml`: its record, the only ways to read it (loading
// validates) and to write it (saving normalises and validates, so an invalid file is never
// written), and the project's identifier.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"

namespace velkorin::config {

/// The file name of the project configuration, in the working directory.
inline constexpr std::string_view kConfigFileName = ".velkorin.yml";

/// The configuration format version this program reads and writes.
inline constexpr int64_t kConfigVersion = 1;

/// The project configuration, in the key order of the file.
struct Config {
  int64_t version = 0;                        // "version"; must be 1
  std::string project_id;                     // "project_id", left out when empty
  std::string framework;                      // "framework"
  std::string source_language;                // "source_language"
  std::vector<std::string> target_languages;  // "target_languages"
  std::vector<std::string> source_paths;      // "source_paths"
  std::vector<std::string> do_not_translate;  // "do_not_translate", left out when empty
  std::string tone;                           // "tone", left out when empty
  std::string politeness;                     // "politeness", left out when empty
  std::string domain;                         // "domain", left out when empty
  std::string audience;                       // "audience", left out when empty

  /// The first validation rule that fails, as a plain error whose text is the rule's message.
  clierror::Status Validate() const;
  /// Drops repeated target codes (keeping the first, exact comparison) and empty source paths.
  void Normalize();
  /// None when `path` (relative to the working directory) exists; else "Path does not exist"
  /// or "Failed to check path" with the cause. Reads no field of the record.
  clierror::Status CheckPathExists(const std::string& path) const;

  bool operator==(const Config&) const = default;
};

/// The allowed values, in their listed order.
std::span<const std::string_view> ValidFrameworks();
std::span<const std::string_view> ValidTones();
std::span<const std::string_view> ValidPoliteness();
std::span<const std::string_view> ValidDomains();
std::span<const std::string_view> ValidAudiences();

/// Reads, parses and validates the file at `path`; the record is returned as read. A missing
/// file fails with a NotFoundDetail in the chain.
clierror::Result<Config> LoadConfigFromPath(const std::string& path);
/// LoadConfigFromPath of ".velkorin.yml".
clierror::Result<Config> LoadConfig();

/// Normalises and validates a copy of `config` (version set to 1) and writes it owner only
/// (0600) through a temporary file; nothing is written when validation fails. An existing file
/// keeps its comments, key order and unknown keys: only the entries of changed settings are
/// rewritten. A `path` that is a link leading out of its folder is refused.
clierror::Status SaveConfigToPath(const Config& config, const std::string& path);
/// SaveConfigToPath of ".velkorin.yml".
clierror::Status SaveConfig(const Config& config);

/// The YAML text that saving writes for `config` (taken as it is: not normalised or checked).
clierror::Result<std::string> SerializeConfig(const Config& config);

/// Whether ".velkorin.yml" in the working directory can be looked up.
bool ConfigExists();

/// The working directory joined with ".velkorin.yml".
clierror::Result<std::string> GetConfigPath();

/// Stores a new project id when `config`'s id is empty or white space; returns whether it did.
/// A null `config` fails with "config is nil".
clierror::Result<bool> EnsureProjectID(Config* config);

/// A random version-4 UUID in lower-case 8-4-4-4-12 form, from the system's random source.
clierror::Result<std::string> GenerateProjectID();

/// The replaceable functions of this package.
struct Hooks {
  /// Fills the buffer with cryptographically random bytes (getrandom by default).
  std::function<clierror::Status(std::span<unsigned char>)> random_bytes;
};
/// The hooks in use; tests replace them with platform::ScopedOverride.
Hooks& hooks();

}  // namespace velkorin::config
