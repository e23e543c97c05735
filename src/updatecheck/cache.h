// The update notice's memory between runs: update-check.json in the user's cache folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::updatecheck {

/// An instant with nanoseconds, able to hold the zero time (January 1 of the year 1, UTC), which
/// means "never".
struct Timestamp {
  /// Seconds since the Unix epoch; the zero time is kZeroSeconds.
  int64_t seconds = kZeroSeconds;
  int32_t nanos = 0;

  static constexpr int64_t kZeroSeconds = -62135596800;

  static Timestamp FromTimePoint(std::chrono::system_clock::time_point t);
  bool IsZero() const { return seconds == kZeroSeconds && nanos == 0; }
  bool operator==(const Timestamp&) const = default;
};

/// Whether less than `span` has passed from `then` to `now` (true also when `then` lies ahead).
bool LessThanSince(Timestamp now, Timestamp then, std::chrono::nanoseconds span);

/// RFC 3339 in UTC with up to nine fraction digits, trailing zeros dropped
/// ("2024-05-01T10:00:00.5Z"; the zero time is "0001-01-01T00:00:00Z").
std::string FormatRFC3339(Timestamp t);
/// Reads RFC 3339 with any zone offset; none when the text is no such time.
std::optional<Timestamp> ParseRFC3339(std::string_view text);

/// The content of update-check.json.
struct CacheRecord {
  /// When the release list was last asked for, successfully or not.
  Timestamp checked_at;
  /// The newest stable release found, with its "v".
  std::string latest_version;
  /// The release the notice was last printed for.
  std::string last_notified_version;
  /// When the notice was last printed.
  Timestamp last_notified_at;

  bool operator==(const CacheRecord&) const = default;
};

/// Compact JSON: "checked_at", "latest_version" (left out when empty), "last_notified_version"
/// (likewise), "last_notified_at"; no final line break.
std::string EncodeCache(const CacheRecord& record);
/// Reads the JSON form; none when it is malformed or a member has the wrong type.
std::optional<CacheRecord> DecodeCache(std::string_view text);

/// The default cache file: $XDG_CACHE_HOME/velkorin/update-check.json (an absolute
/// XDG_CACHE_HOME only), else ~/.cache/velkorin/update-check.json; "" when neither is known.
std::string DefaultCachePath();

/// The record at `path`; a missing, unreadable or unparsable file gives an empty record.
CacheRecord LoadCache(const std::string& path);
/// Writes the record through a temporary "update-check-<digits>.json" in the same folder
/// (mode 0600, folder made with 0700) renamed over `path`; the temporary file never stays.
clierror::Status SaveCache(const std::string& path, const CacheRecord& record);

}  // namespace velkorin::updatecheck
