// The encrypted-file keyring backend and its salt.
#include "auth/keyring_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "auth/jwe.h"
#include "fileutil/fileutil.h"
#include "platform/libcrypto.h"
#include "platform/syserror.h"

namespace velkorin::auth {

using clierror::Fail;
using clierror::Plain;
using platform::SystemError;

namespace {

// libcrypto, loaded on first use. The entry points that can report a failure check first that
// it loads.
const platform::LibCrypto& ossl() { return platform::Crypto(); }

// The leading dot is not a byte an item file name can hold, so Keys passes the lock file over.
constexpr std::string_view kSaltLockName = ".keyring-salt.lock";

// Both directions of the file-name encoding rest on this one set, and ShellQuote borrows it.
// Changing it would change the names of items already on disk, and Get would no longer find them.
bool KeptInFileName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A path as a shell command line takes it.
std::string ShellQuote(const std::string& s) {
  // An empty string is not plain: it comes out as '' and so stays a visible argument.
  bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return KeptInFileName(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-';
  });
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new quote opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// What a salt file that raised no read error can look like. GetOrCreateKeyringSalt creates on
// kMissing and replaces on kWrongLength; a failed read is an error instead, so it can lead to
// neither.
enum class SaltState { kGood, kMissing, kWrongLength };

// The bytes are filled in for kGood and stay empty for the other two states.
struct SaltRead {
  SaltState state;
  std::string bytes;
};

clierror::Result<SaltRead> ReadSalt(const std::string& path) {
  auto content = fileutil::ReadFile(path);
  if (!content) {
    if (content.error().As<clierror::NotFoundDetail>()) return SaltRead{SaltState::kMissing, {}};
    // Never replaced: a new salt would make every stored item undecryptable, while the cause
    // of a read failure (permissions, a damaged disk) may well be mended by the user.
    return Fail(clierror::Prefix(
        "cannot read the keyring salt, which is left unchanged so that stored items stay "
        "readable",
        content.error()));
  }
  // Length is the one thing checked about the content, so an empty or cut-off file lands here as
  // well.
  if (content->size() != kKeyringSaltSize) return SaltRead{SaltState::kWrongLength, {}};
  return SaltRead{SaltState::kGood, std::move(*content)};
}

// Puts `bytes` at `path` only when no file is there: written to a temporary file first, so
// no reader ever sees a partial salt, then moved into place without replacing anything.
// Gives false when another process created the salt first.
clierror::Result<bool> CreateExclusively(const std::string& dir, const std::string& path,
                                         const std::string& bytes) {
  // The temporary file lies in the same folder because neither a rename nor a hard link can cross
  // file systems. mkstemp overwrites the X's in place, so temp afterwards holds the real name.
  std::string temp = dir + "/.keyring-salt.tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Fail(SystemError("open", path, errno));
  // Takes an error that is already built, so the unlink here cannot disturb the errno it was made
  // from. The descriptor must be closed before this is called.
  auto abandon = [&](clierror::Error err) -> clierror::Result<bool> {
    ::unlink(temp.c_str());
    return Fail(std::move(err));
  };
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done until the whole salt is
  // out.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in for it. The value is saved before
      // close, which may change errno.
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      return abandon(SystemError("write", path, err));
    }
    done += static_cast<size_t>(n);
  }
  // The bytes are flushed before the file gets its final name, so that the name does not reach the
  // disk ahead of the content.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return abandon(SystemError("sync", path, err));
  }
  if (::close(fd) != 0) return abandon(SystemError("close", path, errno));

  // On success the temporary name is gone, so there is nothing to unlink. If path exists, the call
  // fails with EEXIST and leaves both files alone.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  int err = errno;
  // link gives the file a second name, so the temporary one has to be removed even when it
  // succeeds.
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: a hard link is just as exclusive.
    err = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    if (err == 0) return true;
  } else {
    ::unlink(temp.c_str());
  }
  // Either way of moving the file reports an existing target as EEXIST. That is no failure: the
  // caller goes back and reads the other writer's salt.
  if (err == EEXIST) return false;
  return Fail(SystemError("rename", path, err));
}

clierror::Result<std::string> RandomSalt() {
  std::string bytes(kKeyringSaltSize, '\0');
  // RAND_bytes returns 1 on success. Any other result must stop here, since the buffer was filled
  // with zeros and could otherwise be taken for a salt.
  if (ossl().RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size())) != 1) {
    return Fail(Plain("cannot draw random bytes for the keyring salt"));
  }
  return bytes;
}

// Holds just the folder and the password callback. Nothing read or derived is kept between calls:
// Get and Set ask for the password each time, while Remove and Keys work on file names and need
// none.
class FileKeyring : public Keyring {
 public:
  FileKeyring(std::string dir, KeyringPasswordFunc password)
      : dir_(std::move(dir)), password_(std::move(password)) {}

  clierror::Result<KeyringItem> Get(const std::string& key) override {
    auto path = ItemPath(key);
    if (!path) return Fail(path.error());
    // The file is read before the password is asked for, so looking up a missing item neither
    // prompts nor creates a salt.
    auto token = fileutil::ReadFile(*path);
    if (!token) {
      if (token.error().As<clierror::NotFoundDetail>()) return Fail(ErrKeyringItemNotFound());
      return Fail(token.error());
    }
    auto password = Password();
    if (!password) return Fail(password.error());
    auto payload = jwe::Decrypt(TrimTrailingSpace(*token), *password);
    // Wiped before the result is looked at, so that success and failure both pass through it. The
    // payload is treated the same way below.
    ossl().OPENSSL_cleanse(password->data(), password->size());
    if (!payload) return Fail(clierror::Prefix("cannot decrypt " + *path, payload.error()));
    auto item = DecodePayload(*payload);
    ossl().OPENSSL_cleanse(payload->data(), payload->size());
    if (!item) return Fail(clierror::Prefix("cannot read " + *path, item.error()));
    // DecodePayload leaves the key empty; the item gets the key it was asked for.
    item->key = key;
    return item;
  }

  clierror::Status Set(const KeyringItem& item) override {
    auto path = ItemPath(item.key);
    if (!path) return Fail(path.error());
    if (auto made = fileutil::MkdirAllSecure(dir_, fileutil::kPrivateDirMode); !made) {
      return made;
    }
    // Encoding comes before the password, so text that is not UTF-8 is reported without a prompt.
    auto payload = EncodePayload(item);
    if (!payload) return Fail(payload.error());
    auto password = Password();
    if (!password) return Fail(password.error());
    // The iteration count is looked up on each call, so a change to keyringFileIterations applies
    // to the items written after it.
    auto token = jwe::Encrypt(*payload, *password, keyringFileIterations());
    ossl().OPENSSL_cleanse(password->data(), password->size());
    ossl().OPENSSL_cleanse(payload->data(), payload->size());
    if (!token) return Fail(token.error());
    return fileutil::WriteFileSecure(*path, *token, fileutil::kPrivateFileMode);
  }

  clierror::Status Remove(const std::string& key) override {
    auto path = ItemPath(key);
    if (!path) return Fail(path.error());
    if (::unlink(path->c_str()) != 0) {
      // The same error as Get gives for a missing item, so callers can test for one condition.
      if (errno == ENOENT) return Fail(ErrKeyringItemNotFound());
      return Fail(SystemError("remove", *path, errno));
    }
    return {};
  }

  clierror::Result<std::vector<std::string>> Keys() override {
    std::vector<std::string> keys;
    DIR* d = ::opendir(dir_.c_str());
    if (d == nullptr) {
      // The folder is first made by Set, so a missing one means an empty keyring and not an error.
      if (errno == ENOENT) return keys;
      return Fail(SystemError("open", dir_, errno));
    }
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      // Names that KeyringItemFileName could not have produced are skipped: ".", "..", the salt,
      // the lock and temporary files.
      auto key = KeyringKeyFromFileName(name);
      if (!key) continue;
      // Some file systems do not fill in d_type and report DT_UNKNOWN; stat then decides. An entry
      // with a known type other than a regular file is skipped without a stat.
      if (e->d_type != DT_REG) {
        struct stat st;
        std::string full = dir_ + "/" + std::string(name);
        if (e->d_type != DT_UNKNOWN || ::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
          continue;
        }
      }
      keys.push_back(std::move(*key));
    }
    ::closedir(d);
    // readdir gives entries in no particular order; sorting makes the result repeatable.
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  KeyringBackend backend() const override { return KeyringBackend::kFile; }

 private:
  // The result is a view into s, so the string behind it must outlive the result. It lets a token
  // with a line end after it still decrypt.
  static std::string_view TrimTrailingSpace(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
      s.remove_suffix(1);
    }
    return s;
  }

  clierror::Result<std::string> ItemPath(const std::string& key) const {
    // An empty key would encode to an empty name, and the path would be the folder itself. For
    // other keys the encoded name holds no slash, so the item lies directly in dir_.
    if (key.empty()) return Fail(Plain("a keyring item needs a key"));
    return dir_ + "/" + KeyringItemFileName(key);
  }

  clierror::Result<std::string> Password() const {
    // Calling an empty std::function throws, so a keyring opened without a callback gives an error
    // here. Its Keys and Remove still work.
    if (!password_) return Fail(Plain("no password for the encrypted-file keyring"));
    return password_("Enter passphrase to unlock " + dir_);
  }

  static clierror::Result<std::string> EncodePayload(const KeyringItem& item) {
    nlohmann::ordered_json j;
    j["key"] = item.key;
    // JSON strings must be UTF-8 while the data may be any bytes, such as 00 FF, so it is stored
    // as Base64url.
    j["data"] = jwe::Base64UrlEncode(item.data);
    j["label"] = item.label;
    j["description"] = item.description;
    try {
      // dump throws on a string that is not valid UTF-8. The exception is turned into an error
      // here so that Set does not throw it.
      return j.dump();
    } catch (const nlohmann::json::exception&) {
      return Fail(Plain("the key, label and description of a keyring item must be UTF-8"));
    }
  }

  static clierror::Result<KeyringItem> DecodePayload(std::string_view payload) {
    // With exceptions switched off, a parse error gives a discarded value, which is not an object
    // either. The one check below covers both cases.
    nlohmann::json j = nlohmann::json::parse(payload, nullptr, false);
    if (!j.is_object()) return Fail(Plain("the decrypted item is not a JSON object"));
    // A missing member reads as an empty string; a member that is not a string gives nothing and
    // makes the whole item an error.
    auto text = [&](const char* name) -> std::optional<std::string> {
      auto it = j.find(name);
      if (it == j.end()) return std::string();
      if (!it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto data = text("data");
    auto label = text("label");
    auto description = text("description");
    if (!data || !label || !description) {
      return Fail(Plain("the decrypted item has a member of the wrong type"));
    }
    auto bytes = jwe::Base64UrlDecode(*data);
    if (!bytes) return Fail(Plain("the decrypted item's data is not Base64url"));
    return KeyringItem{{}, std::move(*bytes), std::move(*label), std::move(*description)};
  }

  std::string dir_;
  KeyringPasswordFunc password_;
};

}  // namespace

// Gives a reference to the one process-wide count, so assigning to the result changes it for all
// keyrings.
int& keyringFileIterations() {
  static int iterations = jwe::kDefaultIterations;
  return iterations;
}

clierror::Status CheckPrivateFolder(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    // Set creates the folder later, so its absence is no reason to refuse.
    if (errno == ENOENT) return {};
    return Fail(SystemError("stat", dir, errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    return Fail(clierror::New(
        "refusing to use the keyring folder " + dir + ": it is not a folder",
        {clierror::WithSuggestion("Move the file " + ShellQuote(dir) + " out of the way.")}));
  }
  if (st.st_uid != ::geteuid()) {
    return Fail(clierror::New(
        fmt::format("refusing to use the keyring folder {}: it is owned by user id {}, not by "
                    "the current user (id {})",
                    dir, st.st_uid, ::geteuid()),
        {clierror::WithSuggestion("Remove the folder or give it to your own user.")}));
  }
  // 022 is the write bit of group and of others. Mode 0770 leaves 020 and is refused; 0755 leaves
  // 0 and passes, since reading is allowed.
  if ((st.st_mode & 022) != 0) {
    return Fail(clierror::New(
        fmt::format("refusing to use the keyring folder {}: it is writable by group or others "
                    "(mode {:04o})",
                    dir, st.st_mode & 07777),
        {clierror::WithSuggestion("Make it private with: chmod 700 " + ShellQuote(dir))}));
  }
  return {};
}

clierror::Result<std::unique_ptr<Keyring>> OpenFileKeyring(const std::string& dir,
                                                           KeyringPasswordFunc password) {
  // With an empty folder name the item paths would start at the root directory.
  if (dir.empty()) return Fail(Plain("no folder is set for the encrypted-file keyring"));
  if (auto checked = CheckPrivateFolder(dir); !checked) return Fail(checked.error());
  // The keyring's methods call libcrypto without checking that it loaded, so a failure has to
  // surface here. The password callback is not called while opening.
  if (const auto& crypto = platform::LoadLibCrypto(); !crypto) return Fail(crypto.error());
  return std::unique_ptr<Keyring>(new FileKeyring(dir, std::move(password)));
}

std::string KeyringItemFileName(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(key.size());
  for (char ch : key) {
    // The shift below needs an unsigned value: a negative char would give a negative index into
    // kHex.
    auto c = static_cast<unsigned char>(ch);
    if (KeptInFileName(c)) {
      out.push_back(ch);
    } else {
      // "%" is not a kept byte, so it is escaped itself and the encoding can be undone. ":" is
      // 0x3A and becomes "%3A"; "a%" becomes "a%25".
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> KeyringKeyFromFileName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // Lower-case digits are refused because KeyringItemFileName writes upper case; accepting them
  // would give one key two file names.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string key;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (KeptInFileName(c)) {
      key.push_back(name[i]);
      continue;
    }
    // Both digits must be there: in "x%4" the "%" is at index 1, and 1 + 2 reaches the size 3, so
    // the name is refused.
    if (c != '%' || i + 2 >= name.size()) return std::nullopt;
    int hi = hex(name[i + 1]);
    int lo = hex(name[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    auto byte = static_cast<unsigned char>(hi * 16 + lo);
    // Only the one spelling KeyringItemFileName gives counts.
    if (KeptInFileName(byte)) return std::nullopt;
    key.push_back(static_cast<char>(byte));
    // Skips the two digits; the loop's own step skips the "%". For "%3A" the byte is 3 * 16 + 10 =
    // 58, which is ":".
    i += 2;
  }
  return key;
}

clierror::Result<std::string> GetOrCreateKeyringSalt(const std::string& dir) {
  const std::string path = dir + "/" + std::string(kKeyringSaltFileName);
  // The usual case ends with this read: a good salt is returned without taking the lock or
  // touching the folder.
  auto first = ReadSalt(path);
  if (!first) return Fail(first.error());
  if (first->state == SaltState::kGood) return std::move(first->bytes);

  // Creating or replacing the salt is rare and must not race another process doing the same:
  // a salt replaced after the other process encrypted with it would strand that item.
  if (auto made = fileutil::MkdirAllSecure(dir, fileutil::kPrivateDirMode); !made) {
    return Fail(made.error());
  }
  fileutil::FileLock lock(dir + "/" + std::string(kSaltLockName));
  if (auto locked = lock.Lock(); !locked) return Fail(locked.error());
  // A further round is needed only when CreateExclusively found a file that appeared after the
  // read. The limit keeps a file that comes and goes from holding the caller forever.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Read again under the lock, because another process may have made the salt between the first
    // read and the lock.
    auto current = ReadSalt(path);
    if (!current) return Fail(current.error());
    if (current->state == SaltState::kGood) return std::move(current->bytes);
    auto salt = RandomSalt();
    if (!salt) return Fail(salt.error());
    // A file is already at the path, so exclusive creation could not succeed; this one is
    // overwritten while the lock is held.
    if (current->state == SaltState::kWrongLength) {
      if (auto written = fileutil::WriteFileSecure(path, *salt, fileutil::kPrivateFileMode);
          !written) {
        return Fail(written.error());
      }
      return std::move(*salt);
    }
    auto created = CreateExclusively(dir, path, *salt);
    if (!created) return Fail(created.error());
    if (*created) return std::move(*salt);
    // Another writer (one that did not take the lock) got there first: use its salt.
  }
  return Fail(Plain("the keyring salt " + path + " keeps changing; try again"));
}

std::string DeriveKeyringPassword(std::string_view salt, std::string_view host,
                                  std::string_view user) {
  // The message is host and user with nothing between them: "host" and "user" give "hostuser". Any
  // change to this layout gives another password, and items stored under the old one stop
  // decrypting.
  std::string message(host);
  message.append(user);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  ossl().HMAC(ossl().EVP_sha256(), salt.data(), static_cast<int>(salt.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
              &mac_len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Two hex digits for each byte: the 32 bytes of SHA-256 give 64 characters.
  out.reserve(mac_len * 2);
  for (unsigned int i = 0; i < mac_len; ++i) {
    out.push_back(kHex[mac[i] >> 4]);
    out.push_back(kHex[mac[i] & 15]);
  }
  ossl().OPENSSL_cleanse(mac, sizeof mac);
  return out;
}

std::string KeyringUserName() {
  const char* user = std::getenv("USER");
  // An empty USER counts as unset. The name feeds the derived password, so items stored under one
  // name do not open under another.
  if (user != nullptr && *user != '\0') return user;
  const char* username = std::getenv("USERNAME");
  if (username != nullptr) return username;
  return "";
}

std::string KeyringHostName() {
  char buf[256] = {};
  // The last byte is held back and stays zero, so the name is terminated even if gethostname cuts
  // it off.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

clierror::Result<std::string> KeyringFilePassword(const std::string& dir) {
  // Comes first because drawing a salt and computing the HMAC both use libcrypto without a check
  // of their own.
  if (const auto& crypto = platform::LoadLibCrypto(); !crypto) return Fail(crypto.error());
  const char* setting = std::getenv(std::string(kKeyringPasswordEnv).c_str());
  // Returns before the salt is touched, so with the setting in place no salt file is read or
  // created.
  if (setting != nullptr && *setting != '\0') return std::string(setting);
  auto salt = GetOrCreateKeyringSalt(dir);
  if (!salt) return Fail(clierror::Prefix("failed to initialize keyring salt", salt.error()));
  std::string password = DeriveKeyringPassword(*salt, KeyringHostName(), KeyringUserName());
  ossl().OPENSSL_cleanse(salt->data(), salt->size());
  return password;
}

}  // namespace velkorin::auth
