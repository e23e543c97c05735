// The in-place update of an Android target file's text. The text is scanned once (comments,
// CDATA sections, processing instructions and declarations are passed over, so nothing inside
// them is ever edited); every change is an edit of a byte range, and all edits are applied in
// one pass at the end, so untouched bytes stay exactly as they were.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"
#include "frameworks/adapter.h"
#include "frameworks/android/adapter.h"

namespace velkorin::frameworks::android {

/// The updated text of a target file and its counts.
struct UpdatedText {
  std::string text;
  /// Values replaced inside existing elements.
  int64_t updated = 0;
  /// Values inserted (new strings, items of new blocks, new items of existing elements).
  int64_t added = 0;
};

/// `text` with `entries` (already plural-filtered) written in:
///  - the first `string`, `string-array` or `plurals` element of a key (not one inside a
///    comment or CDATA) has its values replaced between its tags, keeping the white space
///    around the old value; a self-closing element becomes a full one;
///  - items an array lacks are appended (a gap up to a new index is filled with the source's
///    reference item there or an empty item, so positions never shift), items beyond the
///    source's count are removed, and plural forms an element lacks are appended to it (with
///    the source's reference items of the forms in `forms`, when given);
///  - new elements go after the last element before </resources> (a `<resources/>` opens up):
///    strings, then arrays, then plurals, each in key order, indented like the file's first
///    resource element, with its line endings and the attributes `facts` gives; the white space
///    before a closing tag stays as it was;
///  - the root element gets the xliff namespace declaration when a written value keeps an
///    xliff:g tag and the root does not declare the prefix.
/// Fails with "missing </resources> in strings.xml" when an element must be appended and the
/// text has no </resources>, and with "resource "<name>" is defined twice" when two elements of
/// one kind share a name and product.
clierror::Result<UpdatedText> UpdateStringsText(
    std::string_view text, const std::vector<StringEntry>& entries, const SourceFacts& facts = {},
    const std::set<std::string, std::less<>>* forms = nullptr);

/// Fails as UpdateStringsText with the same arguments would, without making the text.
clierror::Status CheckStringsText(std::string_view text, EntryView entries,
                                  const SourceFacts& facts = {},
                                  const std::set<std::string, std::less<>>* forms = nullptr);

}  // namespace velkorin::frameworks::android
