// The i18next in-place update (I18nextHelper::UpdateStrings) is the nested catalog edit shared
// with the Flutter flat JSON catalogs.
#pragma once

#include "frameworks/json/nested_catalog.h"
