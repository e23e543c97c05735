// Password-based JSON Web Encryption in compact form: key wrapping "PBES2-HS256+A128KW" and
// content encryption "A256GCM" (RFC 7516, RFC 7518), the format of the items of the
// encrypted-file keyring.
#pragma once

#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::auth::jwe {

/// PBKDF2 iterations of newly encrypted tokens.
inline constexpr int kDefaultIterations = 100000;
/// Bounds on the iteration count a token may ask for when it is decrypted.
inline constexpr int kMinIterations = 1000;
inline constexpr int kMaxIterations = 4000000;

/// Unpadded URL-safe Base64 of `bytes`.
std::string Base64UrlEncode(std::string_view bytes);
/// The bytes of unpadded URL-safe Base64 text; fails on any other character or a bad length.
clierror::Result<std::string> Base64UrlDecode(std::string_view text);

/// Encrypts `plaintext` under `password` with a fresh random salt, key and nonce and returns
/// the compact serialisation (five Base64url parts joined by dots).
clierror::Result<std::string> Encrypt(std::string_view plaintext, std::string_view password,
                                      int iterations = kDefaultIterations);

/// Decrypts a compact token made by Encrypt or by any standard implementation. A wrong
/// password and a damaged token fail alike, without telling the two apart.
clierror::Result<std::string> Decrypt(std::string_view compact, std::string_view password);

}  // namespace velkorin::auth::jwe
