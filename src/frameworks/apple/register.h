// How this format joins the adapter registry: Init and the lookups of registry.h call Register
// once, in their fixed order (second, after Android).
#pragma once

#include "frameworks/registration.h"

namespace velkorin::frameworks::apple {

/// Registers the Apple detector and the start-up of its tables with `registry`. The framework
/// has no adapter yet, so GetAdapter("ios") still reports it unsupported.
void Register(FormatRegistry& registry);

}  // namespace velkorin::frameworks::apple
