// Test helper: saves one profile through the real store once its standard input closes, so a
// test can release many of these processes at the same moment.
//   auth_profile_saver NAME TOKEN
#include <unistd.h>

#include <cstdio>

#include "auth/credentials.h"
#include "auth/jwe.h"
#include "auth/keyring_file.h"
#include "platform/scoped_override.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: auth_profile_saver NAME TOKEN\n");
    return 2;
  }
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  // As in the test that runs it: the sanitizers make full-strength PBKDF2 slow.
  velkorin::platform::ScopedOverride fast(velkorin::auth::keyringFileIterations(),
                                          velkorin::auth::jwe::kMinIterations);
  velkorin::auth::ProfileCredentials profile{argv[2], "org", "Org", std::string(argv[1]) + "@x"};
  auto saved =
      velkorin::auth::SaveProfile(velkorin::auth::DefaultStoreFactory, argv[1], &profile, false);
  if (!saved) {
    std::fprintf(stderr, "%s: %s\n", argv[1], saved.error().Text().c_str());
    return 1;
  }
  return 0;
}
