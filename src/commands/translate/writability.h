// The check, before anything is paid for, of each target the write-back of a language would
// update: a target the update would refuse, or a text no target may carry, fails the scan, and
// strings the update could not place leave the language's selection, so that they are not sent
// again on every run.
#pragma once

#include <string>

#include "clierror/error.h"
#include "commands/translate/selection.h"
#include "frameworks/adapter.h"

namespace velkorin::commands {

/// Checks each target the write-back of `selection` (made on `work`) to `language` would update,
/// as the update itself would (entries without a file go to `default_source_path`). A target it
/// would refuse, or a text sent that no target may carry (IsUnsafeTranslation, so that its
/// translation would never be written), fails with "translate.error.target_refused" and the
/// cause (naming the file, and the string's id for a text);
/// the ids it could not place (the check has reported them) are no longer needed in that target,
/// and what no target needs any more is no longer sent.
/// Whether the text of any of `entries` is one no target of `updater` may carry
/// (IsUnsafeTranslation), looked at once per scan rather than once per language.
bool HoldsUnwritableText(const std::vector<frameworks::StringEntry>& entries,
                         const frameworks::InPlaceUpdater& updater);

clierror::Status CheckSelectionWritable(frameworks::InPlaceUpdater& updater,
                                        const SelectionGroundwork& work,
                                        const std::string& default_source_path,
                                        const std::string& language, LanguageSelection& selection);

}  // namespace velkorin::commands
