/*
 * Turns the update notice's record into JSON and back, and carries it between memory and disk.
 * Loading reads the file and passes its text to the decoder, and a failure at either step ends as
 * an empty record. Saving encodes the record first and then swaps a finished file into place,
 * reporting failures to the caller. Times are held as whole seconds plus a nanosecond part, so the
 * year 1 fits as well as the present.
 */
#include "updatecheck/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>

#include "fileutil/fileutil.h"
#include "platform/strings.h"
#include "platform/syserror.h"

namespace velkorin::updatecheck {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Rounds down where plain division would round toward zero, which matters before 1970: for -1 over
// 86400 the quotient is 0 with a remainder, the signs differ, and the result is day -1, not day 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Reads exactly `n` digits at `pos`.
std::optional<int> Digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

Timestamp Timestamp::FromTimePoint(std::chrono::system_clock::time_point t) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  Timestamp out;
  out.seconds = FloorDiv(ns, kNanosPerSecond);
  out.nanos = static_cast<int32_t>(ns - out.seconds * kNanosPerSecond);
  return out;
}

bool LessThanSince(Timestamp now, Timestamp then, std::chrono::nanoseconds span) {
  // The widening to 128 bits comes before the multiplication because the zero time lies some
  // 6.4e10 seconds back from 2024, or 6.4e19 nanoseconds, and a 64-bit count ends near 9.2e18.
  __int128 diff = static_cast<__int128>(now.seconds - then.seconds) * kNanosPerSecond +
                  (now.nanos - then.nanos);
  return diff < span.count();
}

std::string FormatRFC3339(Timestamp t) {
  int64_t days = FloorDiv(t.seconds, 86400);
  int64_t rest = t.seconds - days * 86400;
  std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(days))};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  std::string out = buf;
  // The padding to nine digits keeps leading zeros: 5000000 becomes "005000000" and then ".005". A
  // nonzero value also guarantees a digit at which the stripping stops.
  if (t.nanos != 0) {
    std::snprintf(buf, sizeof buf, "%09d", t.nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

std::optional<Timestamp> ParseRFC3339(std::string_view s) {
  auto year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
  auto hour = Digits(s, 11, 2), minute = Digits(s, 14, 2), second = Digits(s, 17, 2);
  // The test of `second` has to precede the separators: once it holds, the text has at least 19
  // characters and the fixed indexes are in range.
  if (!year || !month || !day || !hour || !minute || !second || s[4] != '-' || s[7] != '-' ||
      s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year(*year),
                                  std::chrono::month(static_cast<unsigned>(*month)),
                                  std::chrono::day(static_cast<unsigned>(*day))};
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are read but dropped, so the time is cut, not rounded. Shorter
      // fractions are scaled up afterwards: ".5" gives 5, then eight multiplications by ten.
      if (digits < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    while (digits++ < 9) nanos *= 10;
  }
  int64_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    auto oh = Digits(s, pos + 1, 2), om = Digits(s, pos + 4, 2);
    if (!oh || !om || pos + 3 >= s.size() || s[pos + 3] != ':' || *oh > 23 || *om > 59) {
      return std::nullopt;
    }
    // The offset is positive east of UTC and is subtracted below, so 12:00:00+02:00 has 7200 taken
    // off and becomes 10:00:00 UTC.
    offset = (*oh * 3600 + *om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  Timestamp t;
  t.seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  t.nanos = nanos;
  return t;
}

std::string EncodeCache(const CacheRecord& record) {
  nlohmann::ordered_json j;
  j["checked_at"] = FormatRFC3339(record.checked_at);
  if (!record.latest_version.empty()) j["latest_version"] = record.latest_version;
  if (!record.last_notified_version.empty()) {
    j["last_notified_version"] = record.last_notified_version;
  }
  j["last_notified_at"] = FormatRFC3339(record.last_notified_at);
  // Text that is not valid UTF-8 gets replacement characters; the default handler would throw
  // here.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<CacheRecord> DecodeCache(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  CacheRecord r;
  if (j.is_null()) return r;
  if (!j.is_object()) return std::nullopt;
  for (const auto& [key, value] : j.items()) {
    std::string name = platform::AsciiLower(key);
    if (value.is_null()) continue;
    if (name == "checked_at" || name == "last_notified_at") {
      if (!value.is_string()) return std::nullopt;
      auto t = ParseRFC3339(value.get<std::string>());
      if (!t) return std::nullopt;
      (name == "checked_at" ? r.checked_at : r.last_notified_at) = *t;
    } else if (name == "latest_version" || name == "last_notified_version") {
      if (!value.is_string()) return std::nullopt;
      (name == "latest_version" ? r.latest_version : r.last_notified_version) =
          value.get<std::string>();
    }
  }
  return r;
}

std::string DefaultCachePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CACHE_HOME is ignored, as the XDG rules require.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else if (home && home[0] != '\0') {
    base = std::string(home) + "/.cache";
  } else {
    return "";
  }
  return base + "/velkorin/update-check.json";
}

CacheRecord LoadCache(const std::string& path) {
  if (path.empty()) return {};
  auto text = fileutil::ReadFile(path);
  if (!text) return {};
  return DecodeCache(*text).value_or(CacheRecord{});
}

clierror::Status SaveCache(const std::string& path, const CacheRecord& record) {
  std::string dir = fileutil::RawDir(path);
  if (auto st = fileutil::MkdirAllSecure(dir, 0700); !st) return st;
  std::string text = EncodeCache(record);

  std::random_device seed;
  std::mt19937_64 rng(seed());
  std::string temp;
  int fd = -1;
  // O_EXCL refuses a name that already exists, and only that refusal draws another number; other
  // errors end the save at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + "/update-check-" + std::to_string(rng() % 10'000'000'000ULL) + ".json";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      return clierror::Fail(platform::SystemError("create", temp, errno));
  }
  if (fd < 0) return clierror::Fail(clierror::Plain("create a temporary file in " + dir));

  // Has to run straight after the failing call: it reads errno before close and unlink can change
  // it.
  auto fail = [&](const char* what) {
    auto err = platform::SystemError(what, temp, errno);
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return clierror::Fail(err);
  };
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write");
    done += static_cast<size_t>(n);
  }
  if (fchmod(fd, 0600) != 0) return fail("chmod");
  int closed = close(fd);
  // Cleared before the result is checked, so that a failed close does not lead `fail` to close the
  // same descriptor twice.
  fd = -1;
  if (closed != 0) return fail("close");
  // The temporary file shares the folder of `path`, which keeps the rename within one file system;
  // readers find the old file or the complete new one.
  if (rename(temp.c_str(), path.c_str()) != 0) return fail("rename");
  return {};
}

}  // namespace velkorin::updatecheck
