// The texts of Interface Builder documents (.storyboard and .xib files) as a string catalog made
// from one names them: Xcode keys each text by the object's id and the property that holds it
// ("1tx-W0-xDw.title", "Kd2-lm-3Qa.normalTitle", "pQ7-Zc-x9e.segmentTitles[1]") and keeps no
// source-language unit for it, since the text lives in the document. The catalog's reader takes
// those texts from here, so that an object id is never taken for a text.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::frameworks::apple {

/// Whether `key` has the form of a catalog key of an Interface Builder text: an object id of
/// three, two and three letters or digits joined by "-", a dot and a property name (letters and
/// digits, an index in brackets, further names after dots).
bool IsInterfaceBuilderKey(std::string_view key);

/// The texts the Interface Builder document `text` holds for the keys of `wanted` (each
/// IsInterfaceBuilderKey), by key: the property of the element with that id, as an attribute
/// ("title", "text", "placeholder"), as a nested <string key="..."> element, as the title of a
/// nested state ("normalTitle" from <state key="normal" title="...">), as one of its segments'
/// titles ("segmentTitles[0]"), or as its accessibility label or hint. A key whose object or
/// property the document lacks is left out. A document that is no well-formed XML is an error
/// naming the line.
clierror::Result<std::map<std::string, std::string, std::less<>>> InterfaceBuilderTexts(
    std::string_view text, const std::set<std::string, std::less<>>& wanted);

/// The Interface Builder document a catalog at `catalog_path` was made from: the .storyboard or
/// .xib of the catalog's name in its folder or the folder above, either directly or in their
/// "Base.lproj" or "<source_language>.lproj"; empty when the project holds none.
std::string FindInterfaceBuilderDocument(const std::string& catalog_path,
                                         const std::string& source_language);

}  // namespace velkorin::frameworks::apple
