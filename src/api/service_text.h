// Texts that come from the translation service are shown to the user, so a reply can never
// drive the terminal: control characters in them are written as visible escapes.
#pragma once

#include <string>
#include <string_view>

#include "api/types.h"

namespace velkorin::api {

/// `text` with every control character except tab and line feed written as an escape: C0
/// controls and DEL as "\x1b", C1 controls (U+0080 to U+009F) as "\u009b", and the
/// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
/// U+2069) as "\u202e". Bytes that are not valid UTF-8 stay as they are (the terminal shows them
/// as replacement characters).
std::string EscapeControls(std::string_view text);

/// Whether `text` holds a control character that no localization file may carry: NUL and the
/// other C0 controls and DEL, except tab, line feed and carriage return.
bool HasForbiddenControl(std::string_view text);

/// Whether `text` holds what no XML 1.0 document can carry, so that an XML file written with it
/// could not be read back: a C0 control but tab, line feed and carriage return, the
/// noncharacters U+FFFE and U+FFFF, or bytes that are not UTF-8.
bool HasCharacterXMLCannotHold(std::string_view text);

/// The display texts of a reply with EscapeControls applied: names, e-mail addresses, plan
/// names, job errors and failure messages. Ids, languages and translations stay as they are.
void EscapeDisplayTexts(AccountResponse& reply);
void EscapeDisplayTexts(AuthPollResponse& reply);
void EscapeDisplayTexts(AuthVerifyResponse& reply);
void EscapeDisplayTexts(TranslateJobStatusResponse& reply);
void EscapeDisplayTexts(TranslateJobsStatusResponse& reply);
void EscapeDisplayTexts(TranslateResultResponse& reply);
void EscapeDisplayTexts(PendingJobSummary& reply);
void EscapeDisplayTexts(PendingJobsResponse& reply);

}  // namespace velkorin::api
