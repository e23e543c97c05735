// Choice of the keyring backend.
#include "auth/keyring.h"

#include "auth/keyring_file.h"
#include "auth/keyring_secret_service.h"

namespace velkorin::auth {

using clierror::Fail;

std::string_view KeyringBackendName(KeyringBackend backend) {
  switch (backend) {
    case KeyringBackend::kKeychain:
      return "keychain";
    case KeyringBackend::kWinCred:
      return "wincred";
    case KeyringBackend::kSecretService:
      return "secret-service";
    case KeyringBackend::kPass:
      return "pass";
    case KeyringBackend::kFile:
      return "file";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "unknown";
}

const clierror::Error& ErrKeyringItemNotFound() {
  // Allocated once and never freed, so the reference stays valid until the process ends and
  // comparison by identity has one object to refer to.
  static const clierror::Error* err = new clierror::Error(
      clierror::WithDetail("the specified item could not be found in the keyring",
                           std::make_shared<clierror::NotFoundDetail>()));
  return *err;
}

SecretServiceTimeouts& secretServiceTimeouts() {
  // Returned by mutable reference, so a change made through it applies to later readers in the
  // whole process.
  static SecretServiceTimeouts timeouts;
  return timeouts;
}

clierror::Result<std::unique_ptr<Keyring>> OpenKeyring(const KeyringConfig& config) {
  std::optional<clierror::Error> last;
  for (KeyringBackend backend : config.allowed_backends) {
    clierror::Result<std::unique_ptr<Keyring>> opened;
    switch (backend) {
      case KeyringBackend::kKeychain:
      case KeyringBackend::kWinCred:
      case KeyringBackend::kPass:
        // Not part of this build: the macOS keychain and the Windows Credential Manager do
        // not exist here, and pass is a shell program this build does not run.
        continue;
      case KeyringBackend::kSecretService:
        opened = OpenSecretServiceKeyring(config.service_name);
        break;
      case KeyringBackend::kFile:
        opened = OpenFileKeyring(config.file_dir, config.file_password);
        break;
    }
    if (opened) return opened;
    last = opened.error();
  }
  // If the Secret Service and then the file backend fail, the file backend's error is returned. An
  // empty list, or one with only skipped backends, gets the general message below.
  if (last) return Fail(*last);
  return Fail(clierror::Plain("no keyring backend is available"));
}

}  // namespace velkorin::auth
