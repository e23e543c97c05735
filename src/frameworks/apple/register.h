// How this format joins the adapter registry: Init and the lookups of registry.h call Register
// once, in their fixed order (second, after Android).
#pragma once

#include "frameworks/registration.h"

namespace velkorin::frameworks::apple {

/// Registers the Apple adapter ("ios"), its detector and the start-up of its tables with
/// `registry`.
void Register(FormatRegistry& registry);

}  // namespace velkorin::frameworks::apple
