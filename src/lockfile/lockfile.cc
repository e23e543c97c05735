#include "lockfile/lockfile.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <utility>

#include "langutil/langutil.h"
#include "lockfile/internal.h"
#include "platform/bytes.h"
#include "platform/libcrypto.h"
#include "platform/strings.h"

namespace velkorin::lockfile {

namespace {

// Unpadded URL-safe Base64 decoding; line breaks are skipped as the standard decoders do.
std::optional<std::string> DecodeBase64URL(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') joined += c;
  }
  return platform::Base64URLDecode(joined);
}

}  // namespace

std::string EncodeLockfileKey(std::string_view id) {
  std::string key;
  AssignLockfileKey(key, id);
  return key;
}

void AssignLockfileKey(std::string& key, std::string_view id) {
  key.assign(kKeyPrefix);
  platform::AppendBase64URL(key, id);
}

size_t LockfileKeySize(std::string_view id) {
  return kKeyPrefix.size() + platform::Base64URLSize(id.size());
}

std::string DecodeLockfileKey(std::string_view key) {
  if (key.size() >= kKeyPrefix.size() && key.starts_with(kKeyPrefix)) {
    if (auto decoded = DecodeBase64URL(key.substr(kKeyPrefix.size()))) return *decoded;
  }
  return std::string(key);
}

std::optional<std::string> LegacyPluralUID(std::string_view id) {
  size_t i = id.rfind('.');
  if (i == std::string_view::npos || i == 0 || i + 1 >= id.size()) return std::nullopt;
  std::string_view category = id.substr(i + 1);
  if (!langutil::IsPluralCategory(category)) return std::nullopt;
  size_t j = id.rfind('.', i - 1);
  if (j == std::string_view::npos || j == 0 || j + 1 >= i) return std::nullopt;
  std::string older(id.substr(0, j));
  older += '.';
  older += category;
  return older;
}

std::string HashString(std::string_view text) {
  const platform::LibCrypto& ossl = platform::Crypto();
  // The algorithm is fetched once and the context reused: an implicit fetch per call costs
  // more than hashing a short text.
  static EVP_MD* const sha256 = ossl.EVP_MD_fetch(nullptr, "SHA256", nullptr);
  struct Context {
    EVP_MD_CTX* ctx = platform::Crypto().EVP_MD_CTX_new();
    ~Context() { platform::Crypto().EVP_MD_CTX_free(ctx); }
  };
  thread_local Context context;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  ossl.EVP_DigestInit_ex(context.ctx, sha256, nullptr);
  ossl.EVP_DigestUpdate(context.ctx, text.data(), text.size());
  ossl.EVP_DigestFinal_ex(context.ctx, digest, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int k = 0; k < size; ++k) {
    out += kHex[digest[k] >> 4];
    out += kHex[digest[k] & 0xF];
  }
  return out;
}

std::string FormatUTC(std::chrono::system_clock::time_point when, const char* format) {
  std::time_t t =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string Timestamp(platform::Clock& clock) {
  return FormatUTC(clock.WallNow(), "%Y-%m-%dT%H:%M:%SZ");
}

Lockfile NewLockfile(platform::Clock& clock) {
  Lockfile lf;
  lf.version = kVersion;
  lf.generated_at = Timestamp(clock);
  return lf;
}

void Lockfile::UpdateString(std::string_view id, std::string_view text) {
  entries[EncodeLockfileKey(id)] = LockEntry{HashString(text)};
}

void Lockfile::UpdateStrings(const TextByID& texts) {
  for (const auto& [id, text] : texts) UpdateString(id, text);
}

void Lockfile::UpdateEntry(const model::StringEntry& entry) {
  UpdateString(model::UniqueID(entry), entry.value);
}

void Lockfile::UpdateEntries(const std::vector<model::StringEntry>& list) {
  for (const model::StringEntry& e : list) UpdateEntry(e);
}

bool IsValidHash(std::string_view hash) {
  if (hash.size() != 64) return false;
  // Every lookup checks its hash: one pass without branches, which the compiler vectorizes.
  unsigned bad = 0;
  for (char c : hash) {
    const unsigned u = static_cast<unsigned char>(c);
    bad |= static_cast<unsigned>(!((u - '0' < 10u) | (u - 'a' < 6u)));
  }
  return bad == 0;
}

const LockEntry* Lockfile::FindEntry(std::string_view id) const {
  // A damaged hash (cut off, edited, upper case) records nothing: the string counts as new, so
  // a translation already in the target stays as it is instead of being sent again.
  auto find = [&](std::string_view key) -> const LockEntry* {
    auto it = entries.find(key);
    return it == entries.end() || !IsValidHash(it->second.source_hash) ? nullptr : &it->second;
  };
  if (const LockEntry* e = find(id)) return e;
  if (const LockEntry* e = find(EncodeLockfileKey(id))) return e;
  if (std::optional<std::string> older = LegacyPluralUID(id)) {
    if (const LockEntry* e = find(*older)) return e;
    if (const LockEntry* e = find(EncodeLockfileKey(*older))) return e;
  }
  return nullptr;
}

std::string Lockfile::GetStringHash(std::string_view id) const {
  const LockEntry* e = FindEntry(id);
  return e == nullptr ? "" : e->source_hash;
}

bool Lockfile::HasChanged(std::string_view id, std::string_view text) const {
  std::string hash = GetStringHash(id);
  return hash.empty() || hash != HashString(text);
}

bool Lockfile::NeedsTranslation(const model::StringEntry& entry) const {
  return HasChanged(model::UniqueID(entry), entry.value);
}

Lockfile::Change Lockfile::Classify(std::string_view id, std::string_view text) const {
  const LockEntry* e = FindEntry(id);
  if (e == nullptr) return Change::kNew;
  return e->source_hash == HashString(text) ? Change::kUnchanged : Change::kModified;
}

namespace {

std::string FileCopyID(const Lockfile::Copy& copy) {
  return model::FileQualifiedKey(copy.file, copy.id);
}

}  // namespace

Lockfile::Change Lockfile::ClassifyCopy(const Copy& copy, std::string_view text) const {
  if (copy.per_file || copy.maybe_kept_per_file) {
    if (const LockEntry* e = FindEntry(FileCopyID(copy))) {
      return e->source_hash == HashString(text) ? Change::kUnchanged : Change::kModified;
    }
  }
  if (!copy.per_file) return Classify(copy.id, text);
  const LockEntry* shared = FindEntry(copy.id);
  return shared != nullptr && shared->source_hash == HashString(text) ? Change::kUnchanged
                                                                      : Change::kNew;
}

bool Lockfile::HasCopyHash(const Copy& copy) const {
  if (copy.per_file || copy.maybe_kept_per_file) {
    if (FindEntry(FileCopyID(copy)) != nullptr) return true;
    if (copy.per_file) return false;
  }
  return FindEntry(copy.id) != nullptr;
}

void Lockfile::RecordCopy(const Copy& copy, std::string_view text) {
  if (copy.per_file) {
    UpdateString(FileCopyID(copy), text);
    return;
  }
  UpdateString(copy.id, text);
  if (copy.maybe_kept_per_file) {
    const std::string file_key = EncodeLockfileKey(FileCopyID(copy));
    if (entries.contains(file_key)) entries[file_key] = LockEntry{HashString(text)};
  }
}

bool Lockfile::HoldsFileCopies() const {
  for (const auto& [key, entry] : entries) {
    if (DecodeLockfileKey(key).find(model::kFileKeySeparator) != std::string::npos) return true;
  }
  return false;
}

ChangedStrings Lockfile::GetChangedStrings(const TextByID& current) const {
  ChangedStrings changed;
  for (const auto& [id, text] : current) {
    switch (Classify(id, text)) {
      case Change::kNew:
        changed.new_strings.emplace(id, text);
        break;
      case Change::kUnchanged:
        changed.unchanged.emplace(id, text);
        break;
      case Change::kModified:
        changed.modified.emplace(id, text);
        break;
    }
  }
  return changed;
}

void Lockfile::RemoveEntry(std::string_view id) {
  if (auto it = entries.find(id); it != entries.end()) entries.erase(it);
  entries.erase(EncodeLockfileKey(id));
}

void Lockfile::SetSourceFiles(const std::vector<model::StringEntry>& entries) {
  // The lists are sized first, so that none is grown and then copied to give back its room.
  struct FileList {
    size_t count = 0;
    size_t bytes = 0;
    KeyList* keys = nullptr;
  };
  std::map<std::string_view, FileList> lists;
  FileList* current = nullptr;
  const model::SparseText* file = nullptr;
  // The entries of one file mostly come one after another: its list is looked up once a run.
  // They mostly share the file's text too, which tells them alike without comparing paths.
  auto list_of = [&](const model::SparseText& path) -> FileList& {
    if (current == nullptr || *file != path) current = &lists[path.str()];
    file = &path;
    return *current;
  };
  std::string id;
  for (const model::StringEntry& e : entries) {
    if (e.file.empty()) continue;
    FileList& counted = list_of(e.file);
    ++counted.count;
    counted.bytes += LockfileKeySize(model::UniqueIDView(e, id));
  }
  std::map<std::string, KeyList> files;
  for (auto& [path, counted] : lists) {
    counted.keys = &files[std::string(path)];
    counted.keys->reserve(counted.count, counted.bytes);
  }
  std::string key;
  for (const model::StringEntry& e : entries) {
    if (e.file.empty()) continue;
    AssignLockfileKey(key, model::UniqueIDView(e, id));
    list_of(e.file).keys->push_back(key);
  }
  source_files = std::move(files);
}

std::unordered_map<std::string, std::string> Lockfile::BuildSourceMap() const {
  std::unordered_map<std::string, std::string> map;
  // source_files iterates in byte order of paths; the first file that lists an id keeps it.
  for (const auto& [file, keys] : source_files) {
    for (std::string_view key : keys) map.emplace(DecodeLockfileKey(key), file);
  }
  return map;
}

namespace {

// One character of a key as the natural order sees it.
struct KeyChar {
  enum Class { kOther, kDigit, kLetter } kind;
  int64_t code;  // code point; an invalid byte sorts after every code point, by its value
  size_t length;
};

KeyChar ReadKeyChar(std::string_view s, size_t pos) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    KeyChar::Class kind = KeyChar::kOther;
    if (b >= '0' && b <= '9') {
      kind = KeyChar::kDigit;
    } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
      kind = KeyChar::kLetter;
    }
    return {kind, b, 1};
  }
  size_t len = 0;
  int cp = platform::DecodeUtf8(s, pos, len);
  if (cp < 0) return {KeyChar::kOther, 0x110000 + b, 1};
  return {u_isalpha(cp) ? KeyChar::kLetter : KeyChar::kOther, cp, len};
}

size_t DigitRunEnd(std::string_view s, size_t pos) {
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  return pos;
}

// Compares two runs of ASCII digits: by value (without limit on length), then the shorter run
// first; equal value and length means equal text. Returns <0, 0, >0.
int CompareDigitRuns(std::string_view a, std::string_view b) {
  size_t za = a.find_first_not_of('0');
  size_t zb = b.find_first_not_of('0');
  std::string_view va = za == std::string_view::npos ? std::string_view() : a.substr(za);
  std::string_view vb = zb == std::string_view::npos ? std::string_view() : b.substr(zb);
  if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
  if (int c = va.compare(vb); c != 0) return c;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

// The keys are read as a sequence of pieces, each a maximal run of ASCII digits or a single
// other character, and compared piece by piece. At the first differing piece both keys share
// what came before, so whether the previous piece was a number is the same for both, and each
// situation orders its pieces totally:
//  - after a number: a letter (by code point) before any other character (by code point);
//  - otherwise: other characters (by code point), then numbers (by value, then the shorter
//    run), then letters (by code point).
// A key that ends first comes first. This is a pre-order walk of the trie of pieces, hence a
// strict total order, and it agrees with the character-by-character rules of the format.
bool NaturalKeyLess(std::string_view a, std::string_view b) {
  // Skip the bytes both keys share, then step back to a piece boundary: to the start of a digit
  // run the shared bytes end in, and to the start of a character.
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t shared = std::min(a.size(), b.size());
  size_t p = 0;
  while (p < shared && a[p] == b[p]) ++p;
  if (p == a.size() && p == b.size()) return false;
  auto continues = [](std::string_view s, size_t at) {
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
  };
  while (p > 0 && (continues(a, p) || continues(b, p))) --p;
  while (p > 0 && is_digit(a[p - 1])) --p;
  size_t i = p, j = p;
  bool after_number = p > 0 && is_digit(a[p - 1]);
  while (true) {
    if (i >= a.size() || j >= b.size()) return i >= a.size() && j < b.size();
    const bool da = a[i] >= '0' && a[i] <= '9';
    const bool db = b[j] >= '0' && b[j] <= '9';
    if (da && db) {
      size_t ea = DigitRunEnd(a, i), eb = DigitRunEnd(b, j);
      int c = CompareDigitRuns(a.substr(i, ea - i), b.substr(j, eb - j));
      if (c != 0) return c < 0;
      i = ea;
      j = eb;
      after_number = true;
      continue;
    }
    KeyChar ca = ReadKeyChar(a, i);
    KeyChar cb = ReadKeyChar(b, j);
    if (!da && !db && ca.kind == cb.kind && ca.code == cb.code) {
      i += ca.length;
      j += cb.length;
      after_number = false;
      continue;
    }
    // The rank of each kind of piece in the current situation.
    auto rank = [&](const KeyChar& c) {
      if (after_number) return c.kind == KeyChar::kLetter ? 0 : 1;
      switch (c.kind) {
        case KeyChar::kOther:
          return 0;
        case KeyChar::kDigit:
          return 1;
        case KeyChar::kLetter:
          return 2;
      }
      return 0;
    };
    int ra = rank(ca), rb = rank(cb);
    if (ra != rb) return ra < rb;
    return ca.code < cb.code;
  }
}

namespace {

// The sort key's alphabet. Each piece is written as one byte that places it among the pieces
// that may differ from it in the same situation, followed, for a character outside ASCII, by
// its code in three bytes and, for a number, by its value's digit count, its digits without
// leading zeros and the run's length. Ends of keys need no mark: a key whose pieces are the
// first pieces of another key has a sort key that is a prefix of the other's.
struct SortAlphabet {
  // Situation "otherwise": other characters, numbers, letters.
  uint8_t ascii[128] = {};
  uint8_t other_wide = 0, number = 0, letter_wide = 0;
  // Situation "after a number": letters, then other characters.
  uint8_t ascii_after_number[128] = {};
  uint8_t letter_wide_after_number = 0, other_wide_after_number = 0;

  constexpr SortAlphabet() {
    auto letter = [](int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](int c) { return c >= '0' && c <= '9'; };
    uint8_t next = 1;
    for (int c = 0; c < 128; ++c) {
      if (!letter(c) && !digit(c)) ascii[c] = next++;
    }
    other_wide = next++;
    number = next++;
    for (int c = 0; c < 128; ++c) {
      if (letter(c)) ascii[c] = next++;
    }
    letter_wide = next++;
    next = 1;
    for (int c = 0; c < 128; ++c) {
      if (letter(c)) ascii_after_number[c] = next++;
    }
    letter_wide_after_number = next++;
    for (int c = 0; c < 128; ++c) {
      if (!letter(c) && !digit(c)) ascii_after_number[c] = next++;
    }
    other_wide_after_number = next++;
  }
};

constexpr SortAlphabet kSortAlphabet;

// A count in an order-keeping, self-delimiting form: one byte below 255, else 255 and eight.
void AppendSortCount(std::string& out, size_t n) {
  if (n < 255) {
    out.push_back(static_cast<char>(n));
    return;
  }
  out.push_back(static_cast<char>(255));
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
}

}  // namespace

void AppendNaturalSortKey(std::string_view key, std::string& out) {
  const SortAlphabet& abc = kSortAlphabet;
  bool after_number = false;
  for (size_t i = 0; i < key.size();) {
    if (key[i] >= '0' && key[i] <= '9') {
      const size_t end = DigitRunEnd(key, i);
      size_t first = i;
      while (first < end && key[first] == '0') ++first;
      out.push_back(static_cast<char>(abc.number));
      AppendSortCount(out, end - first);
      out.append(key.substr(first, end - first));
      AppendSortCount(out, end - i);
      i = end;
      after_number = true;
      continue;
    }
    const KeyChar c = ReadKeyChar(key, i);
    i += c.length;
    const bool letter = c.kind == KeyChar::kLetter;
    if (c.code < 128) {
      out.push_back(
          static_cast<char>(after_number ? abc.ascii_after_number[c.code] : abc.ascii[c.code]));
    } else {
      uint8_t lead = after_number
                         ? (letter ? abc.letter_wide_after_number : abc.other_wide_after_number)
                         : (letter ? abc.letter_wide : abc.other_wide);
      out.push_back(static_cast<char>(lead));
      out.push_back(static_cast<char>(c.code >> 16));
      out.push_back(static_cast<char>(c.code >> 8));
      out.push_back(static_cast<char>(c.code));
    }
    after_number = false;
  }
}

namespace {

Seams DefaultSeams() {
  Seams s;
  s.random_uint32 = [] {
    static thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<uint32_t>(engine());
  };
  s.is_retriable = [](const clierror::Error&) { return false; };
  return s;
}

}  // namespace

Seams& seams() {
  static Seams* current = new Seams(DefaultSeams());
  return *current;
}

}  // namespace velkorin::lockfile
