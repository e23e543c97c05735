// How this format joins the adapter registry: Init and the lookups of registry.h call Register
// once, in their fixed order.
#pragma once

#include "frameworks/registration.h"

namespace velkorin::frameworks::i18next {

/// Registers the React and then the React Native adapter with their detectors, and the start-up of
/// the i18next tables with `registry`.
void Register(FormatRegistry& registry);

}  // namespace velkorin::frameworks::i18next
