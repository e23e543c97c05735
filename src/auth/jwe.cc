// PBES2-HS256+A128KW / A256GCM compact JWE on OpenSSL.
#include "auth/jwe.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/libcrypto.h"
#include "platform/strings.h"

namespace velkorin::auth::jwe {

using clierror::Fail;
using clierror::Plain;

namespace {

// libcrypto, loaded on first use. The entry points that can report a failure check first that
// it loads.
const platform::LibCrypto& ossl() { return platform::Crypto(); }

constexpr std::string_view kAlgorithm = "PBES2-HS256+A128KW";
constexpr std::string_view kEncryption = "A256GCM";
constexpr size_t kSaltSize = 16;
// Shortest p2s that Decrypt accepts. Encrypt always draws kSaltSize bytes, so this bound matters
// for tokens made elsewhere.
constexpr size_t kMinSaltSize = 8;
constexpr size_t kKekSize = 16;
constexpr size_t kCekSize = 32;
// AES key wrap adds one 8-byte block to its input, so the 32-byte content key becomes 40 bytes.
constexpr size_t kWrappedSize = kCekSize + 8;
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;

// Frees through ossl() because libcrypto is loaded at run time. unique_ptr skips the deleter for a
// null pointer, so a failed allocation needs no special care.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { ossl().EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Key material that is wiped when it goes out of scope.
template <size_t N>
struct SecretBytes {
  // The destructor calls into libcrypto, so an object of this type may be created only after
  // LoadLibCrypto has succeeded. Encrypt and Decrypt both declare theirs below that check.
  std::array<uint8_t, N> b{};
  ~SecretBytes() { ossl().OPENSSL_cleanse(b.data(), b.size()); }
};

clierror::Error Damaged(std::string_view why) {
  return Plain("invalid encrypted item: " + std::string(why));
}

// The undecryptable case: a wrong password and a forged or damaged token look the same.
clierror::Error CannotDecrypt() {
  // Shared by the unwrap failure in KeyWrap and the tag failure in Decrypt, so the message does
  // not show which step refused the token.
  return Plain("cannot decrypt the item: wrong keyring password, or the item is damaged");
}

// Derived key-encryption keys of recent (password, salt, iterations) triples. PBKDF2 is
// deliberately slow, and a token is decrypted before every service request; a token written
// anew gets a fresh salt and so a fresh derivation, so nothing stale is ever used.
class KekCache {
 public:
  // Copies the key out while the lock is held. A reference into the map would dangle once another
  // thread's Put clears it. On a miss, out is left untouched.
  bool Find(const std::string& key, std::array<uint8_t, kKekSize>& out) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    out = it->second;
    return true;
  }
  void Put(const std::string& key, const std::array<uint8_t, kKekSize>& kek) {
    std::lock_guard<std::mutex> lock(mu_);
    // A full map is emptied before the insert, which keeps it at 16 entries or fewer. Dropping
    // entries is harmless: the next Find misses and DeriveKek computes the same key again.
    if (entries_.size() >= kCapacity) entries_.clear();
    entries_[key] = kek;
  }

 private:
  static constexpr size_t kCapacity = 16;
  std::mutex mu_;
  std::map<std::string, std::array<uint8_t, kKekSize>> entries_;
};

KekCache& kekCache() {
  static KekCache* cache = new KekCache();  // never destroyed: used until the process ends
  return *cache;
}

// Fills kek from the cache or, on a miss, with PBKDF2-HMAC-SHA256. The iteration count is not
// checked here: both callers have already held it to kMinIterations..kMaxIterations.
clierror::Status DeriveKek(std::string_view password, std::string_view p2s, int iterations,
                           std::array<uint8_t, kKekSize>& kek) {
  // RFC 7518 4.8.1.1: the PBKDF2 salt is the algorithm name, a zero byte, then p2s.
  std::string salt(kAlgorithm);
  // push_back is used because appending the literal "\0" as a C string would add nothing. With a
  // 16-byte p2s the salt is 18 + 1 + 16 = 35 bytes.
  salt.push_back('\0');
  salt.append(p2s);
  std::string cache_key(password);
  cache_key.push_back('\0');
  cache_key.append(salt);
  // The count belongs in the key because the same password and salt give a different result for
  // another count.
  cache_key.append(std::to_string(iterations));
  bool found = kekCache().Find(cache_key, kek);
  if (!found) {
    // Runs without the cache lock, so a slow derivation does not hold up other threads. Two
    // threads that miss on the same triple both derive it and store identical bytes.
    if (ossl().PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                                 static_cast<int>(salt.size()), iterations, ossl().EVP_sha256(),
                                 static_cast<int>(kek.size()), kek.data()) != 1) {
      // The lookup key contains the password, so this local copy is wiped on the failure path as
      // well as on the normal one.
      ossl().OPENSSL_cleanse(cache_key.data(), cache_key.size());
      return Fail(Plain("key derivation failed"));
    }
    kekCache().Put(cache_key, kek);
  }
  ossl().OPENSSL_cleanse(cache_key.data(), cache_key.size());
  return {};
}

// AES key wrap (RFC 3394) of the content key under the key-encryption key, one way or back.
clierror::Result<std::string> KeyWrap(const std::array<uint8_t, kKekSize>& kek,
                                      std::string_view input, bool wrap) {
  CipherCtx ctx(ossl().EVP_CIPHER_CTX_new());
  if (!ctx) return Fail(Plain("out of memory"));
  // OpenSSL refuses wrap-mode ciphers through the EVP interface unless this flag is set, and it
  // must be set before the init call.
  ossl().EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  // The null IV selects the default initial value of RFC 3394. Unwrapping checks for that value,
  // which is how a wrong key-encryption key is noticed.
  if (ossl().EVP_CipherInit_ex(ctx.get(), ossl().EVP_aes_128_wrap(), nullptr, kek.data(), nullptr,
                               wrap ? 1 : 0) != 1) {
    return Fail(Plain("key wrap setup failed"));
  }
  // Room for either direction: wrapping turns 32 bytes into 40 and unwrapping turns 40 into 32, so
  // 16 spare bytes are enough.
  std::string out(input.size() + 16, '\0');
  int len = 0;
  // When unwrapping, the integrity check happens in this call, so a wrong password normally
  // surfaces here and is reported as CannotDecrypt rather than as a setup failure.
  if (ossl().EVP_CipherUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &len, Bytes(input),
                              static_cast<int>(input.size())) != 1 ||
      len <= 0) {
    ossl().OPENSSL_cleanse(out.data(), out.size());
    return Fail(wrap ? Plain("key wrap failed") : CannotDecrypt());
  }
  int tail = 0;
  if (ossl().EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(out.data()) + len, &tail) !=
      1) {
    ossl().OPENSSL_cleanse(out.data(), out.size());
    return Fail(wrap ? Plain("key wrap failed") : CannotDecrypt());
  }
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

// The values need no JSON escaping: two are fixed names, one is a number, and p2s is encoded in
// the Base64url alphabet.
std::string HeaderJson(std::string_view p2s, int iterations) {
  // Written by hand so the member order is fixed: alg, enc, p2c, p2s.
  return std::string(R"({"alg":")") + std::string(kAlgorithm) + R"(","enc":")" +
         std::string(kEncryption) + R"(","p2c":)" + std::to_string(iterations) + R"(,"p2s":")" +
         Base64UrlEncode(p2s) + R"("})";
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) { return platform::Base64URLEncode(bytes); }

clierror::Result<std::string> Base64UrlDecode(std::string_view text) {
  // Four characters carry three bytes, and a remainder of two or three characters carries one or
  // two. A remainder of one holds only 6 bits, less than a byte, so no valid text has that length.
  if (text.size() % 4 == 1) return Fail(Damaged("bad Base64url length"));
  std::optional<std::string> out = platform::Base64URLDecode(text);
  if (!out) return Fail(Damaged("bad Base64url character"));
  // Leftover bits must be zero, so that every token has exactly one spelling.
  if (platform::Base64URLEncode(*out) != text) return Fail(Damaged("bad Base64url padding"));
  // Text that reaches this point re-encodes to itself. "Zh" does not: its first 8 bits are "f",
  // whose only accepted spelling is "Zg".
  return std::move(*out);
}

// Draws the salt, content key and nonce, derives the key-encryption key, wraps the content key
// under it, then encrypts the plaintext with the content key. The password therefore never
// encrypts the plaintext directly.
clierror::Result<std::string> Encrypt(std::string_view plaintext, std::string_view password,
                                      int iterations) {
  if (const auto& crypto = platform::LoadLibCrypto(); !crypto) return Fail(crypto.error());
  // The same bounds as in Decrypt, so no token is written that Decrypt would then refuse for its
  // count.
  if (iterations < kMinIterations || iterations > kMaxIterations) {
    return Fail(Plain("iteration count out of range"));
  }
  std::array<uint8_t, kSaltSize> p2s{};
  SecretBytes<kCekSize> cek;
  std::array<uint8_t, kIvSize> iv{};
  // GCM breaks down if a nonce repeats under one key. Here both the content key and the nonce are
  // drawn anew for every token.
  if (ossl().RAND_bytes(p2s.data(), p2s.size()) != 1 ||
      ossl().RAND_bytes(cek.b.data(), cek.b.size()) != 1 ||
      ossl().RAND_bytes(iv.data(), iv.size()) != 1) {
    return Fail(Plain("cannot draw random bytes"));
  }
  std::string_view p2s_view(reinterpret_cast<const char*>(p2s.data()), p2s.size());
  SecretBytes<kKekSize> kek;
  if (auto derived = DeriveKek(password, p2s_view, iterations, kek.b); !derived) {
    return Fail(derived.error());
  }
  auto wrapped =
      KeyWrap(kek.b, std::string_view(reinterpret_cast<const char*>(cek.b.data()), kCekSize), true);
  if (!wrapped) return Fail(wrapped.error());

  // The encoded text, not the JSON, is what gets authenticated below. The same string must also
  // become the first part of the token, or the tag would not verify.
  std::string header = Base64UrlEncode(HeaderJson(p2s_view, iterations));
  CipherCtx ctx(ossl().EVP_CIPHER_CTX_new());
  if (!ctx) return Fail(Plain("out of memory"));
  std::string ciphertext(plaintext.size() + 16, '\0');
  std::array<uint8_t, kTagSize> tag{};
  int len = 0;
  int tail = 0;
  // The order matters: choose the cipher, set the nonce length, then give key and nonce. An update
  // with a null output feeds the header as authenticated data and must precede the plaintext. The
  // second update overwrites len, so it ends up counting ciphertext only. The tag exists only
  // after the final call.
  if (ossl().EVP_EncryptInit_ex(ctx.get(), ossl().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) !=
          1 ||
      ossl().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1 ||
      ossl().EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, cek.b.data(), iv.data()) != 1 ||
      ossl().EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(header),
                               static_cast<int>(header.size())) != 1 ||
      ossl().EVP_EncryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(ciphertext.data()), &len,
                               Bytes(plaintext), static_cast<int>(plaintext.size())) != 1 ||
      ossl().EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(ciphertext.data()) + len,
                                 &tail) != 1 ||
      ossl().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
    return Fail(Plain("content encryption failed"));
  }
  ciphertext.resize(static_cast<size_t>(len + tail));

  auto part = [](const auto& bytes) {
    return Base64UrlEncode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  // Compact order is header, wrapped key, nonce, ciphertext, tag. Decrypt reads the parts by these
  // positions.
  return header + "." + Base64UrlEncode(*wrapped) + "." + part(iv) + "." +
         Base64UrlEncode(ciphertext) + "." + part(tag);
}

// Runs the cheap checks on structure, header and sizes first, then derives the key, unwraps the
// content key and decrypts. Plaintext is returned only after the tag has verified.
clierror::Result<std::string> Decrypt(std::string_view compact, std::string_view password) {
  if (const auto& crypto = platform::LoadLibCrypto(); !crypto) return Fail(crypto.error());
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = compact.find('.', start);
    // Empty parts are kept: "a..b" gives three parts and an empty input gives one. A count of npos
    // takes the rest of the text.
    parts.push_back(compact.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 5) return Fail(Damaged("not a compact JWE (expected five parts)"));

  auto header_text = Base64UrlDecode(parts[0]);
  if (!header_text) return Fail(header_text.error());
  // The false argument turns off exceptions: text that does not parse gives a discarded value,
  // which is_object rejects below.
  nlohmann::json header = nlohmann::json::parse(*header_text, nullptr, false);
  if (!header.is_object()) return Fail(Damaged("the protected header is not a JSON object"));
  // A missing member and one that is not a string both read as empty. That fails the alg and enc
  // comparisons, and an empty p2s is below the minimum size.
  auto text_member = [&](const char* name) -> std::string {
    auto it = header.find(name);
    return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (text_member("alg") != kAlgorithm) {
    return Fail(Damaged("unsupported key management algorithm (want PBES2-HS256+A128KW)"));
  }
  if (text_member("enc") != kEncryption) {
    return Fail(Damaged("unsupported content encryption (want A256GCM)"));
  }
  // Ignoring either would be wrong: zip means the plaintext is compressed, and crit names
  // extensions that a reader must understand or else reject the token.
  if (header.contains("zip") || header.contains("crit")) {
    return Fail(Damaged("unsupported header member (zip or crit)"));
  }
  auto p2c = header.find("p2c");
  // The type is tested before the value is read. The upper bound limits how much derivation work a
  // token can demand: 4000001 is refused before PBKDF2 starts.
  if (p2c == header.end() || !p2c->is_number_integer() || p2c->get<int64_t>() < kMinIterations ||
      p2c->get<int64_t>() > kMaxIterations) {
    return Fail(Damaged("missing or out-of-range p2c"));
  }
  int iterations = static_cast<int>(p2c->get<int64_t>());
  auto p2s = Base64UrlDecode(text_member("p2s"));
  if (!p2s || p2s->size() < kMinSaltSize) return Fail(Damaged("missing or short p2s"));

  auto wrapped = Base64UrlDecode(parts[1]);
  auto iv = Base64UrlDecode(parts[2]);
  auto ciphertext = Base64UrlDecode(parts[3]);
  auto tag = Base64UrlDecode(parts[4]);
  if (!wrapped || !iv || !ciphertext || !tag) return Fail(Damaged("bad Base64url part"));
  // Checked before the slow derivation. The GCM calls below read the nonce and tag through bare
  // pointers, so their lengths must be exact by then.
  if (wrapped->size() != kWrappedSize || iv->size() != kIvSize || tag->size() != kTagSize) {
    return Fail(Damaged("wrong key, nonce or tag size"));
  }

  SecretBytes<kKekSize> kek;
  if (auto derived = DeriveKek(password, *p2s, iterations, kek.b); !derived) {
    return Fail(derived.error());
  }
  auto cek = KeyWrap(kek.b, *wrapped, false);
  if (!cek) return Fail(cek.error());
  // AES-256 reads 32 bytes through a bare pointer, so the length is confirmed before the key is
  // used.
  if (cek->size() != kCekSize) {
    ossl().OPENSSL_cleanse(cek->data(), cek->size());
    return Fail(CannotDecrypt());
  }

  CipherCtx ctx(ossl().EVP_CIPHER_CTX_new());
  if (!ctx) return Fail(Plain("out of memory"));
  std::string plaintext(ciphertext->size() + 16, '\0');
  int len = 0;
  int tail = 0;
  // Authenticates parts[0] exactly as received, so a header with another member order or spacing
  // still verifies. The expected tag must be set before the final call, which compares it. The
  // chain stops at the first failure.
  bool ok =
      ossl().EVP_DecryptInit_ex(ctx.get(), ossl().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) ==
          1 &&
      ossl().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) == 1 &&
      ossl().EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(*cek), Bytes(*iv)) == 1 &&
      ossl().EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(parts[0]),
                               static_cast<int>(parts[0].size())) == 1 &&
      ossl().EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plaintext.data()), &len,
                               Bytes(*ciphertext), static_cast<int>(ciphertext->size())) == 1 &&
      ossl().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                                 const_cast<char*>(tag->data())) == 1 &&
      ossl().EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plaintext.data()) + len,
                                 &tail) == 1;
  // Wiped before the result is examined, so both outcomes are covered.
  ossl().OPENSSL_cleanse(cek->data(), cek->size());
  if (!ok) {
    // The update call has already written decrypted bytes here before the tag was checked, so they
    // are wiped instead of being returned.
    ossl().OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return Fail(CannotDecrypt());
  }
  plaintext.resize(static_cast<size_t>(len + tail));
  return plaintext;
}

}  // namespace velkorin::auth::jwe
