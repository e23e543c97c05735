// The refusal, before any job, of source strings whose translation could not come back: a
// job's reply is read up to the client's limit, and a string is always sent whole.
#pragma once

#include <cstdint>

#include "api/client.h"
#include "clierror/error.h"
#include "commands/translate/selection.h"

namespace velkorin::commands {

/// The most content (EstimateEntryContentChars, summed over a plural group or an array, which
/// are sent whole) a string may have: its translation comes back in one reply of at most
/// api::kMaxResponseBody bytes, and a translation, escaped in JSON, may take several times the
/// bytes of its source.
inline constexpr int64_t kMaxSentStringContent = static_cast<int64_t>(api::kMaxResponseBody / 4);

/// Fails with "translate.error.strings_too_large", naming the file and key of every string of
/// `strings_by_language` whose content passes kMaxSentStringContent.
clierror::Status CheckSentStringSizes(const StringsByLanguage& strings_by_language);

}  // namespace velkorin::commands
