/*
 * Fills a table of function pointers from libcrypto.so.3 and keeps the outcome for the whole
 * process. Crypto goes through LoadLibCrypto, so both share one load.
 */
#include "platform/libcrypto.h"

#include <cstdio>
#include <cstdlib>

#include "platform/shared_library.h"

namespace velkorin::platform {

namespace {

clierror::Result<LibCrypto> Load() {
  auto lib = SharedLibrary::Open("libcrypto.so.3");
  if (!lib) return clierror::Fail(lib.error());
  LibCrypto crypto;
// The first name that cannot be bound ends the load, so no partly filled table is returned.
#define VELKORIN_LIBCRYPTO_BIND(name)                       \
  if (auto bound = lib->Bind(#name, crypto.name); !bound) { \
    return clierror::Fail(bound.error());                   \
  }
  VELKORIN_LIBCRYPTO_FUNCTIONS(VELKORIN_LIBCRYPTO_BIND)
#undef VELKORIN_LIBCRYPTO_BIND
  return crypto;
}

}  // namespace

const clierror::Result<LibCrypto>& LoadLibCrypto() {
  // A failure is kept too; later calls do not retry.
  static const clierror::Result<LibCrypto> loaded = Load();
  return loaded;
}

const LibCrypto& Crypto() {
  const auto& loaded = LoadLibCrypto();
  if (!loaded) {
    std::fprintf(stderr, "velkorin: %s\n", loaded.error().Text().c_str());
    std::_Exit(1);
  }
  return *loaded;
}

}  // namespace velkorin::platform
