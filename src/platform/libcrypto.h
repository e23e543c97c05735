// OpenSSL's libcrypto, opened on first use rather than linked: loading it costs more than the
// rest of a short command's run, and most commands never hash or encrypt anything. The OpenSSL
// headers give the types and constants; every call goes through the table.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "clierror/error.h"

namespace velkorin::platform {

// The functions of libcrypto that velkorin calls.
// clang-format off
#define VELKORIN_LIBCRYPTO_FUNCTIONS(X) \
  X(OPENSSL_cleanse)                    \
  X(RAND_bytes)                         \
  X(HMAC)                               \
  X(PKCS5_PBKDF2_HMAC)                  \
  X(EVP_sha256)                         \
  X(EVP_aes_128_wrap)                   \
  X(EVP_aes_256_gcm)                    \
  X(EVP_MD_fetch)                       \
  X(EVP_MD_CTX_new)                     \
  X(EVP_MD_CTX_free)                    \
  X(EVP_DigestInit_ex)                  \
  X(EVP_DigestUpdate)                   \
  X(EVP_DigestFinal_ex)                 \
  X(EVP_CIPHER_CTX_new)                 \
  X(EVP_CIPHER_CTX_free)                \
  X(EVP_CIPHER_CTX_ctrl)                \
  X(EVP_CIPHER_CTX_set_flags)           \
  X(EVP_CipherInit_ex)                  \
  X(EVP_CipherUpdate)                   \
  X(EVP_CipherFinal_ex)                 \
  X(EVP_EncryptInit_ex)                 \
  X(EVP_EncryptUpdate)                  \
  X(EVP_EncryptFinal_ex)                \
  X(EVP_DecryptInit_ex)                 \
  X(EVP_DecryptUpdate)                  \
  X(EVP_DecryptFinal_ex)
// clang-format on

/// libcrypto's functions, each a member named as the function it points to.
struct LibCrypto {
#define VELKORIN_LIBCRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
  VELKORIN_LIBCRYPTO_FUNCTIONS(VELKORIN_LIBCRYPTO_MEMBER)
#undef VELKORIN_LIBCRYPTO_MEMBER
};

/// libcrypto.so.3, loaded once for the whole process (safe from any thread), or why it could
/// not be ("cannot load libcrypto.so.3: ...").
const clierror::Result<LibCrypto>& LoadLibCrypto();

/// The loaded libcrypto, for callers that have no way to report a failure: when it cannot be
/// loaded the program ends with status 1 after printing why, as it would have had the loader
/// been unable to start it.
const LibCrypto& Crypto();

}  // namespace velkorin::platform
