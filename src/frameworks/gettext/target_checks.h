// The refusals of a PO text beyond its syntax: bytes that are not UTF-8, and a target whose
// header declares another charset or more plural forms than are supported.
#pragma once

#include <string_view>

#include "clierror/error.h"
#include "frameworks/gettext/reader.h"

namespace velkorin::frameworks::gettext {

/// Fails with "line <n>, column <c>: invalid multibyte sequence ..." at the first byte of
/// `text` that does not begin a valid UTF-8 character.
clierror::Status CheckPOTextIsUtf8(std::string_view text);

/// The refusals of a target beyond its syntax, with its `header` entry (null without one):
/// a charset other than UTF-8 (checked first, so a Latin-1 file is named as such), bytes that
/// are not UTF-8, a header declaring more than kMaxGettextPluralSlots plural forms.
clierror::Status CheckTargetPOHeader(const PoEntry* header, std::string_view text);

}  // namespace velkorin::frameworks::gettext
