/*
 * Reads version strings by consuming a view from the front, and orders two of them by precedence.
 * Parse is the one gate: validity, comparison and the stable form all go through it, so they agree
 * on what a version is. The parts it returns are views into the caller's text and must not outlive
 * it. Numbers stay text throughout, so their length is not limited by an integer type.
 */
#include "updatecheck/semver.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/strings.h"

namespace velkorin::updatecheck {

namespace {

// The "0" defaults make short forms equal full ones: for "v1" Parse returns before it sets minor
// or patch.
struct Parsed {
  std::string_view major, minor = "0", patch = "0";
  std::string_view prerelease;  // without the "-"
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

// A number without leading zeros at the start of `v`; consumed from `v`.
std::optional<std::string_view> Number(std::string_view& v) {
  size_t i = 0;
  while (i < v.size() && IsDigit(v[i])) ++i;
  // A lone "0" passes because i is 1; "01" fails, and `v` is left unconsumed.
  if (i == 0 || (v[0] == '0' && i > 1)) return std::nullopt;
  std::string_view n = v.substr(0, i);
  v.remove_prefix(i);
  return n;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric ones without leading zeros
// when `numeric_rule` is set (pre-releases, not build metadata).
bool Identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      if (!IsIdentChar(c)) return false;
      numeric = numeric && IsDigit(c);
    }
    // "01" fails in a pre-release, while "0" and "0a" pass.
    if (numeric_rule && numeric && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<Parsed> Parse(std::string_view v) {
  if (v.empty() || v[0] != 'v') return std::nullopt;
  v.remove_prefix(1);
  Parsed p;
  auto major = Number(v);
  if (!major) return std::nullopt;
  p.major = *major;
  if (v.empty()) return p;
  if (v[0] != '.') return std::nullopt;
  v.remove_prefix(1);
  auto minor = Number(v);
  if (!minor) return std::nullopt;
  p.minor = *minor;
  if (v.empty()) return p;
  if (v[0] != '.') return std::nullopt;
  v.remove_prefix(1);
  auto patch = Number(v);
  if (!patch) return std::nullopt;
  p.patch = *patch;
  if (!v.empty() && v[0] == '-') {
    // Only '+' ends the pre-release, as '-' may occur inside it. In "-rc.1+007" end is 5, so pre
    // is the 4 characters "rc.1".
    size_t end = v.find('+');
    std::string_view pre = v.substr(1, end == std::string_view::npos ? v.npos : end - 1);
    if (!Identifiers(pre, true)) return std::nullopt;
    p.prerelease = pre;
    v.remove_prefix(1 + pre.size());
  }
  if (!v.empty() && v[0] == '+') {
    if (!Identifiers(v.substr(1), false)) return std::nullopt;
    v = {};
  }
  if (!v.empty()) return std::nullopt;
  return p;
}

// Numbers of any length, compared by value.
int CompareNumbers(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger: "10" beats "9". At equal length, text
  // order is number order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int ComparePrerelease(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // a release is newer than its pre-releases
  if (b.empty()) return -1;
  std::vector<std::string> x = platform::Split(a, '.');
  std::vector<std::string> y = platform::Split(b, '.');
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    bool xn = !x[i].empty() && std::all_of(x[i].begin(), x[i].end(), IsDigit);
    bool yn = !y[i].empty() && std::all_of(y[i].begin(), y[i].end(), IsDigit);
    int c;
    if (xn && yn) {
      c = CompareNumbers(x[i], y[i]);
    } else if (xn != yn) {
      c = xn ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else {
      int raw = x[i].compare(y[i]);
      c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  // The shared identifiers are equal, so the longer list is newer: alpha comes before alpha.1.
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace

bool IsValidSemver(std::string_view v) { return Parse(v).has_value(); }

int CompareSemver(std::string_view a, std::string_view b) {
  auto pa = Parse(a);
  auto pb = Parse(b);
  if (!pa || !pb) {
    if (pa) return 1;
    if (pb) return -1;
    return 0;
  }
  if (int c = CompareNumbers(pa->major, pb->major)) return c;
  if (int c = CompareNumbers(pa->minor, pb->minor)) return c;
  if (int c = CompareNumbers(pa->patch, pb->patch)) return c;
  return ComparePrerelease(pa->prerelease, pb->prerelease);
}

std::optional<std::string> NormalizeStableVersion(std::string_view text) {
  std::string_view t = platform::TrimSpace(text);
  if (t.empty() || t == "dev") return std::nullopt;
  // Text that already starts with "v" gets no second one, so "vdev" reaches Parse as it is and
  // fails there.
  std::string v = t.starts_with('v') ? std::string(t) : "v" + std::string(t);
  auto p = Parse(v);
  if (!p || !p->prerelease.empty()) return std::nullopt;
  return v;
}

}  // namespace velkorin::updatecheck
