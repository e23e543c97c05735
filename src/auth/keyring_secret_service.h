// The Secret Service backend of the keyring (the desktop keyring daemon over the D-Bus
// session bus), through libsecret. Items live in the default collection with the attributes
// "service" and "key".
#pragma once

#include <memory>
#include <string>

#include "auth/keyring.h"
#include "clierror/error.h"

namespace velkorin::auth {

/// Whether a session bus is configured: $DBUS_SESSION_BUS_ADDRESS is set and not empty, or
/// $XDG_RUNTIME_DIR/bus is a socket. No bus is ever launched to find out.
bool SessionBusConfigured();

/// Opens the Secret Service backend for the items of `service_name`. Fails, within the bounds
/// of secretServiceTimeouts(), when no session bus is configured, the service does not answer,
/// there is no default collection, or the default collection stays locked.
clierror::Result<std::unique_ptr<Keyring>> OpenSecretServiceKeyring(
    const std::string& service_name);

}  // namespace velkorin::auth
