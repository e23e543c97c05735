// The fixture of whole translate runs in process over a go-i18n-shaped project (see
// ProjectRunTest).
#pragma once

#include "commands/translate/translate_test_support.h"

namespace velkorin::commands::testing {

/// Runs `translate` in a go-i18n-shaped temp project against the fake service.
class TranslateRunTest : public ProjectRunTest {
 protected:
  TranslateRunTest() : ProjectRunTest("go-i18n") {}
};

}  // namespace velkorin::commands::testing
