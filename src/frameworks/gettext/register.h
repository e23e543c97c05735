// How this format joins the adapter registry: Init and the lookups of registry.h call Register
// once, in their fixed order.
#pragma once

#include "frameworks/registration.h"

namespace velkorin::frameworks::gettext {

/// Registers the Phoenix adapter, its detector and the start-up of its tables and plural table with
/// `registry`.
void Register(FormatRegistry& registry);

}  // namespace velkorin::frameworks::gettext
