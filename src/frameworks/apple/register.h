// How this format joins the adapter registry: Init and the lookups of registry.h call Register
// once, in their fixed order.
#pragma once

#include "frameworks/registration.h"

namespace velkorin::frameworks::apple {

/// Registers the Apple adapter ("ios") and the start-up of its tables with `registry`. Its
/// detector joins later; until then "ios" is reached through the configured framework only.
void Register(FormatRegistry& registry);

}  // namespace velkorin::frameworks::apple
