// How this format joins the adapter registry: Init and the lookups of registry.h call Register
// once, in their fixed order.
#pragma once

#include "frameworks/registration.h"

namespace velkorin::frameworks::flutter {

/// Registers the Flutter adapter, its detector and the start-up of its tables with `registry`.
void Register(FormatRegistry& registry);

}  // namespace velkorin::frameworks::flutter
